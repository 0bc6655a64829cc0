// The source editor's own entry points in the real window: the keys it claims (Ctrl+F, Ctrl+V, Tab) and the
// window's keys it leaves alone (Ctrl+G), its context menu, the Edit menu's paste into it, the find marks it
// draws over the workspace's matches, and the menu items this platform cannot serve.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/source/PasteFriendlyTextField.h"
#include "editor/source/SearchReplaceBar.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lumaroo {

namespace {

using test::AppFixture;

QString workspaceText(AppFixture& f)
{
    return f.tabs().activeSession().text();
}

QString editorText(AppFixture& f)
{
    return f.editorView() ? f.editorView()->rawText() : QString();
}

// Hands what the editor holds to the workspace at once, as the editor's commit does after its pause.
void commitEditor(AppFixture& f)
{
    f.content().editorPane()->sourceEditor()->coordinator()->flushPendingTextCommit();
    QCoreApplication::processEvents();
}

// The editor with the caret at `position`, focused as after a click into it.
MarkdownNSTextView& focusEditorAt(AppFixture& f, qsizetype position)
{
    MarkdownNSTextView& view = *f.editorView();
    view.activateWindow();
    view.setFocus(Qt::MouseFocusReason);
    view.setSelectedRange(TextRange{position, 0});
    QCoreApplication::processEvents();
    return view;
}

SearchReplaceBar& findBar(AppFixture& f)
{
    return *f.content().editorPane()->findBar();
}

bool findFieldHasFocus(AppFixture& f)
{
    return QApplication::focusWidget() == findBar(f).queryField();
}

QList<TextRange> workspaceMatchRanges(AppFixture& f)
{
    QList<TextRange> ranges;
    for (const SearchMatch& match : f.tabs().activeSession().searchMatches)
        ranges.append(TextRange{match.range.location, match.range.length});
    return ranges;
}

// Opens the find bar from the menu and types the query into its field, as a writer does.
void searchFor(AppFixture& f, const QString& query)
{
    f.menuAction(QStringLiteral("openFind:"))->trigger();
    ASSERT_TRUE(AppFixture::waitFor([&] { return findFieldHasFocus(f); }));
    QTest::keyClicks(findBar(f).queryField(), query);
    ASSERT_TRUE(AppFixture::waitFor([&] { return !f.tabs().activeSession().searchMatches.isEmpty(); }));
}

} // namespace

// Each way of asking for Find from inside the editor opens the bar with the caret in its query field, so that
// what the writer types next is the query and the document stays as it was.
TEST(RealWindowEditorWiring, FindFromTheEditorOpensTheBarAndTheNextKeysGoToTheQuery)
{
    struct Case {
        const char* name;
        std::function<void(AppFixture&, MarkdownNSTextView&)> askForFind;
    };
    const Case cases[] = {
        {"Ctrl+F",
         [](AppFixture&, MarkdownNSTextView& view) { QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier); }},
        {"context menu Find and Replace",
         [](AppFixture&, MarkdownNSTextView& view) {
             const std::unique_ptr<QMenu> menu(view.createContextMenu());
             QAction* item = menu->findChild<QAction*>(QStringLiteral("findReplace"));
             ASSERT_NE(item, nullptr);
             ASSERT_TRUE(item->isEnabled());
             item->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        const QByteArray bytes = "alpha beta alpha\n";
        f.openFile(QStringLiteral("notes.md"), bytes);
        MarkdownNSTextView& view = focusEditorAt(f, 0);
        ASSERT_FALSE(f.tabs().activeSession().isFindVisible);

        c.askForFind(f, view);
        EXPECT_TRUE(f.tabs().activeSession().isFindVisible);
        EXPECT_TRUE(AppFixture::waitFor([&] { return findFieldHasFocus(f); }));
        EXPECT_TRUE(findBar(f).isVisible());

        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("alpha"));
        EXPECT_EQ(f.find().activeSearchQuery(), QStringLiteral("alpha"));
        commitEditor(f);
        EXPECT_EQ(workspaceText(f), QString::fromUtf8(bytes));
        EXPECT_EQ(editorText(f), QString::fromUtf8(bytes));
        EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().searchMatches.size() == 2; }));
    }
}

// Ctrl+G is the window's: from the editor it steps to the next match and selects it in the editor.
TEST(RealWindowEditorWiring, CtrlGInTheEditorSelectsTheNextMatch)
{
    AppFixture f;
    f.openFile(QStringLiteral("notes.md"), "foo x foo y foo\n");
    searchFor(f, QStringLiteral("foo"));
    ASSERT_EQ(workspaceMatchRanges(f), (QList<TextRange>{{0, 3}, {6, 3}, {12, 3}}));
    const int before = f.tabs().activeSession().selectedSearchMatchIndex;

    MarkdownNSTextView& view = focusEditorAt(f, 0);
    QTest::keyClick(&view, Qt::Key_G, Qt::ControlModifier);
    const int expected = (std::max(before, 0) + 1) % 3;
    EXPECT_EQ(f.tabs().activeSession().selectedSearchMatchIndex, expected);
    EXPECT_TRUE(AppFixture::waitFor([&] { return view.selectedRange() == workspaceMatchRanges(f)[expected]; }))
        << view.selectedRange().location;
    EXPECT_EQ(view.highlightOverlay().currentRange(), std::optional(workspaceMatchRanges(f)[expected]));
    commitEditor(f);
    EXPECT_EQ(workspaceText(f), QStringLiteral("foo x foo y foo\n"));
    EXPECT_EQ(editorText(f), workspaceText(f));
}

// An edit moves the matches; the marks the editor draws follow the workspace's refreshed matches instead of
// staying where the words used to be.
TEST(RealWindowEditorWiring, FindMarksFollowTheMatchesAfterAnEdit)
{
    AppFixture f;
    f.openFile(QStringLiteral("notes.md"), "foo bar foo\n");
    searchFor(f, QStringLiteral("foo"));
    MarkdownNSTextView& view = *f.editorView();
    ASSERT_TRUE(AppFixture::waitFor([&] { return view.highlightOverlay().searchRanges() == workspaceMatchRanges(f); }));
    ASSERT_EQ(view.highlightOverlay().searchRanges(), (QList<TextRange>{{0, 3}, {8, 3}}));

    focusEditorAt(f, 0);
    f.type(QStringLiteral("xx "));
    ASSERT_EQ(workspaceText(f), QStringLiteral("xx foo bar foo\n"));
    EXPECT_EQ(editorText(f), workspaceText(f));
    const QList<TextRange> moved{{3, 3}, {11, 3}};
    ASSERT_TRUE(AppFixture::waitFor([&] { return workspaceMatchRanges(f) == moved; }));
    EXPECT_TRUE(AppFixture::waitFor([&] { return view.highlightOverlay().searchRanges() == moved; }))
        << "the editor still marks " << view.highlightOverlay().searchRanges().size() << " old ranges at "
        << view.highlightOverlay().searchRanges().value(0).location;
    const std::optional<DocumentTextRange> current = f.find().selectedSearchMatchRange();
    ASSERT_TRUE(current.has_value());
    EXPECT_EQ(view.highlightOverlay().currentRange(), std::optional(TextRange{current->location, current->length}));
}

// Ctrl+V and Edit ▸ Paste are one paste: HTML arrives as Markdown, plain text as it is, in the editor and then
// in the workspace.
TEST(RealWindowEditorWiring, CtrlVAndEditPastePasteTheSameMarkdown)
{
    struct Clipboard {
        const char* name;
        std::function<QMimeData*()> make;
        QString inserted;
    };
    const Clipboard clipboards[] = {
        {"HTML only",
         [] {
             auto* data = new QMimeData;
             data->setHtml(QStringLiteral("<p>Hello <b>bold</b> and <a href=\"https://example.com/\">link</a></p>"));
             return data;
         },
         QStringLiteral("Hello **bold** and [link](https://example.com/)")},
        {"text only",
         [] {
             auto* data = new QMimeData;
             data->setText(QStringLiteral("plain *text*\nsecond"));
             return data;
         },
         QStringLiteral("plain *text*\nsecond")},
        {"HTML and text",
         [] {
             auto* data = new QMimeData;
             data->setHtml(QStringLiteral("<p><i>rich</i></p>"));
             data->setText(QStringLiteral("rich"));
             return data;
         },
         QStringLiteral("*rich*")},
    };
    struct Path {
        const char* name;
        std::function<void(AppFixture&, MarkdownNSTextView&)> paste;
    };
    const Path paths[] = {
        {"Ctrl+V",
         [](AppFixture&, MarkdownNSTextView& view) { QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier); }},
        {"Edit > Paste",
         [](AppFixture& f, MarkdownNSTextView&) {
             QAction* paste = f.menuAction(QStringLiteral("paste:"));
             ASSERT_NE(paste, nullptr);
             ASSERT_TRUE(paste->isEnabled());
             paste->trigger();
         }},
    };
    for (const Clipboard& clipboard : clipboards) {
        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(clipboard.name) + " by " + path.name);
            AppFixture f;
            f.openFile(QStringLiteral("notes.md"), "Start\n");
            MarkdownNSTextView& view = focusEditorAt(f, 5);
            ASSERT_EQ(QApplication::focusWidget(), &view);
            QGuiApplication::clipboard()->setMimeData(clipboard.make());

            path.paste(f, view);
            const QString expected = QStringLiteral("Start") + clipboard.inserted + QStringLiteral("\n");
            EXPECT_EQ(editorText(f), expected);
            commitEditor(f);
            EXPECT_EQ(workspaceText(f), expected);
            EXPECT_EQ(view.selectedRange(), TextRange(5 + clipboard.inserted.size(), 0));
        }
    }
}

// Tab and Shift+Tab on a list item nest and un-nest it, in a file just opened and right after typing into it,
// with no refusal in the status line.
TEST(RealWindowEditorWiring, TabAndShiftTabNestAListItem)
{
    const QString original = QStringLiteral("- one\n- two");
    struct Case {
        const char* name;
        QByteArray bytes;
        // What happens between opening and Tab, which leaves the text `original`.
        std::function<void(AppFixture&, MarkdownNSTextView&)> before;
    };
    const Case cases[] = {
        {"freshly opened", "- one\n- two", [](AppFixture&, MarkdownNSTextView&) {}},
        // Typed at the end of the text, without waiting for the editor's commit.
        {"right after typing", "- one\n- tw",
         [](AppFixture&, MarkdownNSTextView& view) { QTest::keyClicks(&view, QStringLiteral("o")); }},
        // An edit of the workspace's own, made while the editor is open.
        {"after a find bar replace", "- one\n- t",
         [](AppFixture& f, MarkdownNSTextView& view) {
             searchFor(f, QStringLiteral("t"));
             QTest::keyClicks(findBar(f).replaceField(), QStringLiteral("two"));
             findBar(f).replaceButton()->click();
             view.setFocus(Qt::MouseFocusReason);
             view.setSelectedRange(TextRange{view.textLength(), 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        f.openFile(QStringLiteral("list.md"), c.bytes);
        MarkdownNSTextView& view = focusEditorAt(f, c.bytes.size());
        c.before(f, view);
        const QString refusal = localizedString(QStringLiteral("editor.list.indentationUnavailable"));

        QTest::keyClick(&view, Qt::Key_Tab);
        EXPECT_EQ(editorText(f), QStringLiteral("- one\n  - two"));
        commitEditor(f);
        EXPECT_EQ(workspaceText(f), QStringLiteral("- one\n  - two"));
        EXPECT_NE(f.status().statusMessage(), refusal);

        QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(editorText(f), original);
        commitEditor(f);
        EXPECT_EQ(workspaceText(f), original);
        EXPECT_NE(f.status().statusMessage(), refusal);
    }
}

// This platform has no iCloud container: its three menu items are shown disabled, and their shortcut does
// nothing, even with a document open.
TEST(RealWindowEditorWiring, TheICloudItemsAreDisabled)
{
    AppFixture f;
    f.openFile(QStringLiteral("notes.md"), "text\n");
    QCoreApplication::processEvents();
    for (const char* name : {"saveToICloud:", "openICloudLibraryAsProject:", "revealICloudFolderInFinder:"}) {
        QAction* item = f.menuAction(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_FALSE(item->isEnabled()) << name;
    }
    // The neighbours that can work stay enabled.
    EXPECT_TRUE(f.menuAction(QStringLiteral("saveAs:"))->isEnabled());

    MarkdownNSTextView& view = focusEditorAt(f, 0);
    f.status().setStatusMessage(QString());
    QTest::keyClick(&view, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(f.status().statusMessage().isEmpty()) << f.status().statusMessage().toStdString();
    EXPECT_FALSE(f.projects().selectedProject().has_value());
    commitEditor(f);
    EXPECT_EQ(workspaceText(f), QStringLiteral("text\n"));
    EXPECT_EQ(editorText(f), workspaceText(f));
}

} // namespace lumaroo
