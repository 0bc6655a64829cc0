// The quick-insert list answers only for the slash that opened it, in the real window and with real keys: it has
// no filter, so any other key, a click elsewhere or a tab switch means the writer is not choosing a command; the
// list closes and the key edits the text as usual. Checked in the editor, the workspace and the file on disk.

#include "editor/source/MarkdownNSTextView.h"
#include "support/AppFixture.h"
#include "support/Keyboard.h"
#include "support/VisualWindowSteps.h"
#include "ui/content/ContentView.h"
#include "ui/palette/SlashCommandPalette.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failures: texts as UTF-8.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace lumaroo {

namespace {

using test::AppFixture;
using test::pressKey;
using test::pressKeys;

bool isListShown(AppFixture& f)
{
    return f.sheets().isSlashCommandVisible() && f.content().slashPalette()->isVisible();
}

bool isListGone(AppFixture& f)
{
    return !f.sheets().isSlashCommandVisible() && !f.content().slashPalette()->isVisible();
}

// Brings the main window to the front and waits until it has the keyboard, as a window manager decides.
void activateMainWindow(AppFixture& f)
{
    f.window().activateWindow();
    f.window().raise();
    ASSERT_TRUE(AppFixture::waitFor([&] { return QApplication::activeWindow() == &f.window(); }))
        << "the main window never became active";
}

// Opens a file, clicks into its source editor and takes the caret to the end with Ctrl+End, as a writer does.
QString openAtEnd(AppFixture& f, const QString& name, const QString& text)
{
    const QString path = f.openFile(name, text.toUtf8());
    activateMainWindow(f);
    MarkdownNSTextView* view = f.editorView();
    EXPECT_NE(view, nullptr);
    if (!view)
        return path;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == view; }))
        << "the click left the keyboard elsewhere";
    pressKey(Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->selectedRange(), (TextRange{text.size(), 0}));
    return path;
}

// The editor, the workspace (once the editor's typing is taken) and, after Ctrl+S, the file all hold `expected`.
void expectEverywhere(AppFixture& f, const QString& path, const QString& expected)
{
    EXPECT_EQ(f.editorView()->rawText(), expected);
    pressKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == expected.toUtf8(); }))
        << "disk: " << test::readFileBytes(path).toStdString();
    EXPECT_EQ(f.tabs().activeSession().text(), expected);
}

void clickTab(AppFixture& f, int index)
{
    const QList<QToolButton*> buttons = f.tabSelectButtons();
    ASSERT_LT(index, buttons.size());
    QTest::mouseClick(buttons[index], Qt::LeftButton);
    QCoreApplication::processEvents();
}

} // namespace

TEST(RealWindowSlashPaletteKeys, TypingOnAfterTheSlashClosesTheListAndReturnBreaksTheLine)
{
    // One key at a time as fast as the loop runs, and at a writer's pace while the editor's commit waits.
    for (const int msPerKey : {0, 30}) {
        SCOPED_TRACE(msPerKey);
        AppFixture f;
        const QString path = openAtEnd(f, QStringLiteral("paths.md"), QStringLiteral("Intro\n"));
        pressKeys(QStringLiteral("/"), msPerKey);
        ASSERT_TRUE(isListShown(f));
        pressKeys(QStringLiteral("u"), msPerKey);
        EXPECT_TRUE(isListGone(f)) << "a letter after the slash is no choice from the list";
        pressKeys(QStringLiteral("sr/local\nnext"), msPerKey);
        EXPECT_TRUE(isListGone(f)) << "a slash inside a word opens nothing";
        expectEverywhere(f, path, QStringLiteral("Intro\n/usr/local\nnext"));
    }
}

TEST(RealWindowSlashPaletteKeys, EveryOtherKeyOrAClickElsewhereClosesTheListAndEditsAsUsual)
{
    struct Case {
        const char* name;
        std::function<void(AppFixture&)> leave;
        QString expected; // after leaving, Return and "x"
    };
    const Case cases[] = {
        {"backspace deletes the slash", [](AppFixture&) { pressKey(Qt::Key_Backspace); }, QStringLiteral("Intro\n\nx")},
        {"left leaves the slash", [](AppFixture&) { pressKey(Qt::Key_Left); }, QStringLiteral("Intro\n\nx/")},
        {"space", [](AppFixture&) { pressKeys(QStringLiteral(" ")); }, QStringLiteral("Intro\n/ \nx")},
        {"shift return", [](AppFixture&) { pressKey(Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r")); },
         QStringLiteral("Intro\n/\n\nx")},
        {"home", [](AppFixture&) { pressKey(Qt::Key_Home); }, QStringLiteral("Intro\n\nx/")},
        {"click in the first line",
         [](AppFixture& f) {
             MarkdownNSTextView* view = f.editorView();
             QTextCursor start(view->document());
             start.setPosition(2);
             QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(start).center());
         },
         QStringLiteral("In\nxtro\n/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        const QString path = openAtEnd(f, QStringLiteral("leave.md"), QStringLiteral("Intro\n"));
        pressKeys(QStringLiteral("/"));
        ASSERT_TRUE(isListShown(f));
        c.leave(f);
        QCoreApplication::processEvents();
        EXPECT_TRUE(isListGone(f));
        pressKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        pressKeys(QStringLiteral("x"));
        EXPECT_TRUE(isListGone(f));
        EXPECT_EQ(f.status().statusMessage().contains(QStringLiteral("Inserted")), false);
        expectEverywhere(f, path, c.expected);
    }
}

TEST(RealWindowSlashPaletteKeys, TheListStaysWithItsTabAndReturnInAnotherTabIsALineBreak)
{
    AppFixture f;
    const QString first = f.openFile(QStringLiteral("first.md"), "Notes\n");
    const QUuid firstID = *f.tabs().activeSessionID();
    const QString second = openAtEnd(f, QStringLiteral("second.md"), QStringLiteral("inner alpha\nbeta\n"));
    const QUuid secondID = *f.tabs().activeSessionID();
    clickTab(f, 0);
    ASSERT_EQ(QApplication::focusWidget(), f.editorView()) << "the tab's editor did not take the keyboard";
    pressKey(Qt::Key_End, Qt::ControlModifier);
    pressKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));

    clickTab(f, 1);
    ASSERT_EQ(f.tabs().activeSessionID(), secondID);
    EXPECT_TRUE(isListGone(f)) << "the list followed the keyboard into another tab";
    test::keepPicture(&f.window(), QStringLiteral("slash-palette-after-tab-switch.png"));
    ASSERT_EQ(QApplication::focusWidget(), f.editorView());
    // The end of "inner alpha", then Return: a line break there, never a heading.
    pressKey(Qt::Key_Home, Qt::ControlModifier);
    pressKey(Qt::Key_End);
    pressKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    pressKeys(QStringLiteral("gamma"));
    EXPECT_TRUE(isListGone(f));
    const QString expected = QStringLiteral("inner alpha\ngamma\nbeta\n");
    EXPECT_EQ(f.editorView()->rawText(), expected);
    test::keepPicture(&f.window(), QStringLiteral("slash-palette-after-return-in-other-tab.png"));
    // Autosave writes the tab in front as it was typed; the first tab keeps its slash as a slash.
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(second) == expected.toUtf8(); }))
        << "disk: " << test::readFileBytes(second).toStdString();
    EXPECT_EQ(f.tabs().activeSession().text(), expected);
    EXPECT_EQ(f.editorContent().documentText(firstID), QStringLiteral("Notes\n/"));

    // Back in the first tab the list does not come back by itself; Return there is a line break too.
    clickTab(f, 0);
    EXPECT_TRUE(isListGone(f));
    pressKey(Qt::Key_End, Qt::ControlModifier);
    pressKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    expectEverywhere(f, first, QStringLiteral("Notes\n/\n"));
    EXPECT_EQ(test::readFileBytes(second), expected.toUtf8());
}

TEST(RealWindowSlashPaletteKeys, TheListsOwnKeysStillChooseAfterItOpens)
{
    // The four keys of the list stay its own: Down, Up, Down and Return choose the second heading level, and
    // Escape closes it with the slash kept.
    AppFixture f;
    const QString path = openAtEnd(f, QStringLiteral("choose.md"), QStringLiteral("Intro\n"));
    pressKeys(QStringLiteral("/"), 30);
    ASSERT_TRUE(isListShown(f));
    pressKey(Qt::Key_Down);
    pressKey(Qt::Key_Up);
    pressKey(Qt::Key_Down);
    EXPECT_TRUE(isListShown(f));
    EXPECT_EQ(f.sheets().slashCommandSelectionIndex(), 1);
    pressKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_TRUE(isListGone(f));
    pressKeys(QStringLiteral("Plan"), 30);
    pressKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    pressKeys(QStringLiteral("/"), 30);
    ASSERT_TRUE(isListShown(f));
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(isListGone(f));
    pressKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    expectEverywhere(f, path, QStringLiteral("Intro\n## Plan\n/\n"));
}

TEST(RealWindowSlashPaletteKeys, TheVisualEditorTypesASlashAsTextAndTakesTheListFromNoOne)
{
    AppFixture f;
    const QString path = openAtEnd(f, QStringLiteral("visual.md"), QStringLiteral("Intro\n"));
    // A slash in the source editor, then the tab turns to the visual editor by its mode button: the list goes.
    pressKeys(QStringLiteral("/"));
    ASSERT_TRUE(isListShown(f));
    test::chooseEditorMode(f, MacExperimentalEditorRoute::visual);
    EXPECT_TRUE(isListGone(f));
    MacVisualWorkspaceTextView* view = test::activeVisualView(f);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(AppFixture::waitFor([&] { return QApplication::focusWidget() == view; }));
    // The caret after the slash, then a path and Return, typed into the visual editor.
    pressKey(Qt::Key_End, Qt::ControlModifier);
    pressKeys(QStringLiteral(" /usr/local\nnext"), 30);
    EXPECT_TRUE(isListGone(f));
    EXPECT_EQ(view->rawText(), QStringLiteral("Intro\n/ /usr/local\nnext"));
    pressKey(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(AppFixture::waitFor([&] {
        return test::readFileBytes(path) == QByteArrayLiteral("Intro\n/ /usr/local\nnext");
    })) << "disk: "
        << test::readFileBytes(path).toStdString();
    EXPECT_EQ(f.tabs().activeSession().text(), QStringLiteral("Intro\n/ /usr/local\nnext"));
}

} // namespace lumaroo
