// Edits made through the real window, each reached as a person reaches it: keys on the focused editor,
// clicks on the bars' buttons, the menu's actions. Whatever the path, the workspace, the editor, the find
// bar's counter, the preview and the file on disk must end up holding the same text.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/PasteFriendlyTextField.h"
#include "editor/source/SearchReplaceBar.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/shortcuts/MarkdownShortcutBar.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {

namespace {

using test::AppFixture;

// One row of the edit table: the file's first bytes, a caret or selection, an action, and the text
// that must result. The first test runs each row against a fixture of its own.
struct EditCase {
    const char* name;
    // Bytes rather than a string, because this is what the file holds on disk before it is opened.
    QByteArray initial;
    // Where the caret or selection starts, as a user would have put it.
    DocumentTextRange selection;
    // Runs once the selection is in place. A failed ASSERT in here or in a helper returns from
    // that function alone, so the checks that follow the action still run.
    std::function<void(AppFixture&)> act;
    // Compared as a string with the workspace and the editor, and as UTF-8 with the file.
    QString expected;
};

// Places the caret (length 0) or a selection, then lets queued events run, so that the action
// after it starts from a settled editor. The helpers return void because ASSERT macros need that.
void selectInEditor(AppFixture& f, DocumentTextRange range)
{
    MarkdownNSTextView* view = f.editorView();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    view->setSelectedRange(TextRange{range.location, range.length}, true);
    QCoreApplication::processEvents();
}

// Takes the focus back to the editor before each key, so a row can press keys whatever held the
// focus before. It does not wait for the result; expectEverywhere does the waiting.
void key(AppFixture& f, int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    MarkdownNSTextView* view = f.editorView();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    QTest::keyClick(view, Qt::Key(keyCode), modifiers);
}

void trigger(AppFixture& f, const QString& action)
{
    QAction* item = f.menuAction(action);
    ASSERT_NE(item, nullptr) << action.toStdString();
    // Triggering a disabled QAction does nothing, so without this check a greyed-out item would
    // show up only later, as a wrong text.
    ASSERT_TRUE(item->isEnabled()) << action.toStdString();
    f.editorView()->setFocus();
    item->trigger();
}

void clickBarButton(AppFixture& f, const QString& name)
{
    // The name is the button's Qt object name, not its label, and the search goes through all the
    // bar's descendants. Renaming a button in the bar breaks the rows that use it.
    auto* button = f.content().editorPane()->markdownShortcutBar()->findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    // Unlike key and trigger, this leaves the focus and the selection alone: the button must act
    // on what the row selected beforehand.
    QTest::mouseClick(button, Qt::LeftButton);
}

// Types a word and lets the editor's own pause commit it, so that undo has a step to take back.
void typeAndSettle(AppFixture& f, const QString& text)
{
    f.typeKeys(text);
    // Both halves are needed: the text shows that the word arrived, and the flag shows that no
    // input is still waiting to be committed.
    ASSERT_TRUE(AppFixture::waitFor([&] {
        return !f.tabs().activeSession().hasPendingEditorInput && f.tabs().activeSession().text().contains(text);
    })) << "the typing never reached the workspace";
}

// Opens the bar and fills both fields but presses neither button, so the caller chooses between
// Replace and All.
void findAndReplace(AppFixture& f, const QString& query, const QString& replacement)
{
    f.find().openFind();
    // Lets the bar be laid out and shown before its visibility is checked and its fields receive
    // keys.
    QCoreApplication::processEvents();
    SearchReplaceBar* bar = f.content().editorPane()->findBar();
    ASSERT_TRUE(bar->isVisible());
    bar->queryField()->setFocus();
    QTest::keyClicks(bar->queryField(), query);
    bar->replaceField()->setFocus();
    QTest::keyClicks(bar->replaceField(), replacement);
    QCoreApplication::processEvents();
}

// One event of an input method: the pre-edit it shows and the text it commits, either possibly empty.
void inputMethod(AppFixture& f, const QString& preedit, const QString& commit)
{
    // In one event Qt applies the commit string first and then shows the new pre-edit after it. A
    // single event can therefore end one composition and start another.
    QInputMethodEvent event(preedit, {});
    if (!commit.isEmpty())
        event.setCommitString(commit);
    QCoreApplication::sendEvent(f.editorView(), &event);
    QCoreApplication::processEvents();
}

// Waits for the workspace first, then reads the editor at once, then waits for the file and the
// preview. These are EXPECTs, so one failing place does not hide the others.
void expectEverywhere(AppFixture& f, const QString& path, const QString& expected, const char* name)
{
    SCOPED_TRACE(name);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().text() == expected; }))
        << "workspace: " << f.tabs().activeSession().text().toStdString();
    EXPECT_EQ(f.editorView()->rawText(), expected);
    // No row of the first test asks for a save, so the file has to receive the text without one.
    EXPECT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == expected.toUtf8(); }))
        << "disk: " << test::readFileBytes(path).toStdString();
    // The preview is rendered from the same text: its last line's words are in it.
    const QString lastWord = expected.trimmed().section(QLatin1Char(' '), -1).remove(QLatin1Char('*'));
    // The asterisks are removed because emphasis marks turn into tags in HTML. For "foo bar foo
    // baz foo typed\n" the word looked for is "typed".
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.derivedState().cachedPreviewHTML().contains(lastWord); }))
        << "preview lacks " << lastWord.toStdString();
    // The edit must not end with the unconfirmed message in the status line. Both sides go through
    // the same localization key, so the check does not depend on the language.
    EXPECT_NE(f.status().statusMessage(), localizedString(QStringLiteral("editor.content.unconfirmed")));
}

} // namespace

TEST(RealWindowEditing, EveryEditPathReachesTheWorkspaceTheEditorThePreviewAndTheDisk)
{
    // Offsets the rows rely on: "bar" is at 4, the middle "foo" at 8, "baz" at 12, and 19 is the
    // end of the line, just before the newline. Changing this text means changing the selections
    // too.
    const QByteArray words = "foo bar foo baz foo\n";
    const QList<EditCase> cases = {
        {"typing",
         words,
         {19, 0},
         [](AppFixture& f) { f.typeKeys(QStringLiteral(" typed")); },
         "foo bar foo baz foo typed\n"},
        {"Ctrl+Z",
         words,
         {19, 0},
         [](AppFixture& f) {
             typeAndSettle(f, QStringLiteral(" gone"));
             key(f, Qt::Key_Z, Qt::ControlModifier);
         },
         "foo bar foo baz foo\n"},
        {"Ctrl+Shift+Z",
         words,
         {19, 0},
         [](AppFixture& f) {
             typeAndSettle(f, QStringLiteral(" back"));
             key(f, Qt::Key_Z, Qt::ControlModifier);
             // The line ends in "foo back", then "foo" after the undo, then "foo back" again after
             // the redo.
             key(f, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
         },
         "foo bar foo baz foo back\n"},
        {"Edit > Undo",
         words,
         {19, 0},
         [](AppFixture& f) {
             typeAndSettle(f, QStringLiteral(" gone"));
             trigger(f, QStringLiteral("undo:"));
         },
         "foo bar foo baz foo\n"},
        {"Edit > Redo",
         words,
         {19, 0},
         [](AppFixture& f) {
             typeAndSettle(f, QStringLiteral(" back"));
             trigger(f, QStringLiteral("undo:"));
             trigger(f, QStringLiteral("redo:"));
         },
         "foo bar foo baz foo back\n"},
        {"B button",
         words,
         {4, 3},
         [](AppFixture& f) { clickBarButton(f, QStringLiteral("B")); },
         "foo **bar** foo baz foo\n"},
        {"Ctrl+B",
         words,
         {4, 3},
         [](AppFixture& f) { key(f, Qt::Key_B, Qt::ControlModifier); },
         "foo **bar** foo baz foo\n"},
        {"I button",
         words,
         {8, 3},
         [](AppFixture& f) { clickBarButton(f, QStringLiteral("I")); },
         "foo bar *foo* baz foo\n"},
        {"Bullets button",
         words,
         {0, 0},
         [](AppFixture& f) { clickBarButton(f, QStringLiteral("toolbar.format.bulletList")); },
         "- foo bar foo baz foo\n"},
        {"H2 button",
         words,
         {0, 0},
         [](AppFixture& f) { clickBarButton(f, QStringLiteral("H2")); },
         "## foo bar foo baz foo\n"},
        {"typing, then a button before the pause",
         words,
         {19, 0},
         [](AppFixture& f) {
             // No wait here, on purpose of the row: " new" may still be pending when the button is
             // clicked. The result must hold both the typed word and the bold marks.
             f.typeKeys(QStringLiteral(" new"));
             // Offset 4 lies before the typed text, so "bar" is still at 4 to 7 although the line
             // has grown.
             selectInEditor(f, {4, 3});
             clickBarButton(f, QStringLiteral("B"));
         },
         "foo **bar** foo baz foo new\n"},
        {"a composition over a selection",
         words,
         {12, 3},
         [](AppFixture& f) {
             // The selection covers "baz". The two pre-edits only show provisional text; the last
             // event commits "quux", which must stand in place of the selected word with no trace
             // of "q" or "qu".
             inputMethod(f, QStringLiteral("q"), QString());
             inputMethod(f, QStringLiteral("qu"), QString());
             inputMethod(f, QString(), QStringLiteral("quux"));
         },
         "foo bar foo quux foo\n"},
        {"a commit that starts the next composition",
         words,
         {19, 0},
         [](AppFixture& f) {
             inputMethod(f, QStringLiteral("x"), QString());
             // Commits " x" and opens a new composition with "y" in the same event. The line is
             // then "foo x" with "y" provisional, and the next event's commit makes it "foo xy".
             inputMethod(f, QStringLiteral("y"), QStringLiteral(" x"));
             inputMethod(f, QString(), QStringLiteral("y"));
         },
         "foo bar foo baz foo xy\n"},
        {"Replace",
         words,
         {0, 0},
         [](AppFixture& f) {
             findAndReplace(f, QStringLiteral("foo"), QStringLiteral("barbaz"));
             // Of the three matches only the first is replaced, giving "barbaz bar foo baz foo".
             QTest::mouseClick(f.content().editorPane()->findBar()->replaceButton(), Qt::LeftButton);
         },
         "barbaz bar foo baz foo\n"},
        {"Replace, then All",
         words,
         {0, 0},
         [](AppFixture& f) {
             findAndReplace(f, QStringLiteral("foo"), QStringLiteral("barbaz"));
             SearchReplaceBar* bar = f.content().editorPane()->findBar();
             QTest::mouseClick(bar->replaceButton(), Qt::LeftButton);
             // The first click has left two matches, and All must take both. "barbaz" does not
             // contain "foo", so the replaced text adds no new match.
             QTest::mouseClick(bar->replaceAllButton(), Qt::LeftButton);
         },
         "barbaz bar barbaz baz barbaz\n"},
    };
    for (const EditCase& c : cases) {
        // A fresh fixture for each row keeps the undo history, the find bar and the file of one
        // row away from the next.
        AppFixture f;
        const QString path = f.openFile(QStringLiteral("edit.md"), c.initial);
        // This ASSERT stands in the test body, so it ends the whole test; the steps below use the
        // editor without checking it again.
        ASSERT_NE(f.editorView(), nullptr) << c.name;
        selectInEditor(f, c.selection);
        c.act(f);
        expectEverywhere(f, path, c.expected, c.name);
    }
}

// The find bar's counter and the editor's highlights are worked out again from the replaced text.
TEST(RealWindowEditing, ReplacingRefreshesTheMatchCounter)
{
    AppFixture f;
    const QString path = f.openFile(QStringLiteral("count.md"), "foo bar foo baz foo\n");
    findAndReplace(f, QStringLiteral("foo"), QStringLiteral("barbaz"));
    SearchReplaceBar* bar = f.content().editorPane()->findBar();
    ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().searchMatches.size() == 3; }));
    // Read only once all three matches are in, so that the text after the replacement is compared
    // with a settled one.
    const QString before = bar->counterLabel()->text();
    QTest::mouseClick(bar->replaceButton(), Qt::LeftButton);
    // One replacement takes the count from 3 to 2, and All then takes it to 0.
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().searchMatches.size() == 2; }));
    EXPECT_NE(bar->counterLabel()->text(), before);
    QTest::mouseClick(bar->replaceAllButton(), Qt::LeftButton);
    EXPECT_TRUE(AppFixture::waitFor([&] { return f.tabs().activeSession().searchMatches.isEmpty(); }));
    expectEverywhere(f, path, QStringLiteral("barbaz bar barbaz baz barbaz\n"), "replace all");
}

// A reader takes a leading U+FEFF for the byte-order mark. Typed as the first character of a file without
// one, it must still be there, as text, when the file is closed and opened again.
TEST(RealWindowEditing, AZeroWidthNoBreakSpaceTypedAtTheStartSurvivesASaveAndAReopen)
{
    const QString mark(QChar(0xFEFF));
    struct Case {
        const char* name;
        QByteArray initial;
        // The same bytes in both cases: the first EF BB BF is the file's mark, the second is the
        // typed character. With just one, the reader would take it for the mark and the character
        // would be lost.
        QByteArray saved;
    };
    const QList<Case> cases = {
        {"a file without a mark", "text\n",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "text\n"},
        {"a file with a mark",
         "\xEF\xBB\xBF"
         "text\n",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "text\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture f;
        const QString path = f.openFile(QStringLiteral("mark.md"), c.initial);
        ASSERT_NE(f.editorView(), nullptr);
        selectInEditor(f, {0, 0});
        // A format character has no key of its own: it arrives as an input method's commit, as a compose
        // sequence or a character picker hands it over.
        QInputMethodEvent commit;
        commit.setCommitString(mark);
        QCoreApplication::sendEvent(f.editorView(), &commit);
        // The same text in both cases, since a mark already in the file is not part of the
        // session's text.
        const QString typed = mark + QStringLiteral("text\n");
        ASSERT_TRUE(AppFixture::waitFor([&] {
            return !f.tabs().activeSession().hasPendingEditorInput && f.tabs().activeSession().text() == typed;
        })) << "the character never reached the workspace";
        ASSERT_EQ(f.tabs().activeSession().text(), typed);
        trigger(f, QStringLiteral("save:"));
        // Compares raw bytes, because decoding could swallow the very mark under test; the message
        // prints hex as the character is invisible.
        ASSERT_TRUE(AppFixture::waitFor([&] { return test::readFileBytes(path) == c.saved; }))
            << "disk: " << test::readFileBytes(path).toHex().toStdString();
        // The bytes on disk and the session's own saved state are separate conditions, and the tab
        // is closed only after both hold.
        ASSERT_TRUE(
            AppFixture::waitFor([&] { return !f.tabs().activeSession().editingState.editingStateRequiresSave(); }));

        trigger(f, QStringLiteral("closeCurrentTab:"));
        // The old session or its editor must be gone first, or the checks below could read the
        // text typed earlier instead of the text loaded again.
        ASSERT_TRUE(AppFixture::waitFor([&] { return f.tabs().sessions().isEmpty() || !f.editorView(); }));
        // The file dialog's answer has to be queued before the action that asks for it is
        // triggered.
        f.dialogs.fileAnswers.push_back({QUrl::fromLocalFile(path)});
        QAction* open = f.menuAction(QStringLiteral("openDocument:"));
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(open->isEnabled());
        open->trigger();
        ASSERT_TRUE(AppFixture::waitFor([&] {
            // The index is tested first so that the active session is read only when there is one.
            return f.tabs().activeSessionIndex() && f.tabs().activeSession().fileURL == QUrl::fromLocalFile(path) &&
                   f.editorView();
        }));
        EXPECT_EQ(f.tabs().activeSession().text(), typed);
        EXPECT_EQ(f.editorView()->rawText(), typed);
        // Opening the file must not count as an edit, and the bytes must stay as they were saved.
        EXPECT_FALSE(f.tabs().activeSession().editingState.editingStateRequiresSave());
        EXPECT_EQ(test::readFileBytes(path), c.saved);
    }
}

} // namespace lumaroo
