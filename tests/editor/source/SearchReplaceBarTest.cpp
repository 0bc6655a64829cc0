/*
 * Operates the find and replace bar with keystrokes and clicks, and checks both its widgets and
 * the workspace state behind it. What is typed or toggled goes to the active tab's session, whose
 * matches come back to the bar as the counter; stepping also leaves a selection request and a
 * status message. Most tests begin with open(), which installs a fresh tab and opens its find bar.
 * Focus requests are carried out by the event loop, so settle() must run before focus is checked.
 */
#include "editor/source/SearchReplaceBar.h"

#include "editor/source/PasteFriendlyTextField.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// A window with the bar over a stand-in editor, bound to a workspace holding one document with the
// bar open.
class SearchReplaceBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bar = new SearchReplaceBar(w.find(), w.tabs(), w.announcements(), &window);
        // Next to the bar in the focus chain, so that focus reaching the editor is the bar's doing.
        auto* neighbour = new QLineEdit(&window);
        editor = new QPlainTextEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(bar);
        layout->addWidget(neighbour);
        layout->addWidget(editor);
        // Closing the bar hands the keyboard to this widget, which the Escape test relies on.
        bar->setFocusReturnTarget(editor);
        window.show();
        QApplication::setActiveWindow(&window);
    }

    // Replaces the whole tab list, so no query, option or undo step carries over from an earlier
    // call in the same test. The tab has to be in the list before its identifier can be made
    // active, and find opens on the active tab.
    void open(const QString& text)
    {
        const DocumentSession tab(text);
        w.tabs().setSessions({tab});
        w.tabs().setActiveSessionID(tab.id);
        w.find().openFind();
        settle();
    }

    // Lets the field's focus step, which runs on the next turn of the event loop, take place.
    static void settle() { QCoreApplication::processEvents(); }

    // Keys are sent directly to the given field, whether or not it has focus, and add to the text
    // already there.
    void type(PasteFriendlyTextField* field, const QString& text) { QTest::keyClicks(field, text); }

    QString counter() const { return bar->counterLabel()->text(); }
    QColor counterColor() const { return bar->counterLabel()->palette().color(QPalette::WindowText); }
    // Gives no value when the tab has no selection request, so a comparison then fails instead of
    // reading an empty optional.
    std::optional<DocumentTextRange> selectionRequestRange()
    {
        const std::optional<TextSelectionRequest> request = w.tabs().activeSession().selectionRequest;
        return request ? std::optional(request->range) : std::nullopt;
    }

    // Declared before the window so that it is destroyed after it: the window deletes the bar, and
    // the bar was built on parts of this workspace.
    test::WorkspaceFixture w;
    test::EnglishTexts english{w.localization};
    QWidget window;
    SearchReplaceBar* bar = nullptr;
    QPlainTextEdit* editor = nullptr;
};

TEST_F(SearchReplaceBarTest, TypingAQuerySelectsTheFirstMatchAndEnterStepsWrappingBothWays)
{
    EXPECT_FALSE(bar->isVisible()) << "the welcome tab has not opened its find bar";
    open("cat dog cat cat");
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(counter(), "0/0");
    EXPECT_EQ(bar->queryField()->placeholderText(), "Find");

    // An empty query has nothing to step to.
    const auto requestBefore = w.tabs().activeSession().selectionRequest;
    QTest::keyClick(bar->queryField(), Qt::Key_Return);
    EXPECT_EQ(counter(), "0/0");
    EXPECT_EQ(w.tabs().activeSession().selectionRequest, requestBefore);

    type(bar->queryField(), "cat");
    EXPECT_EQ(w.tabs().activeSession().searchQuery, "cat");
    EXPECT_EQ(counter(), "1/3");
    ASSERT_TRUE(w.tabs().activeSession().revealRequest.has_value());
    // Typing reveals the first match, while the Enter steps below are checked through the
    // selection request.
    EXPECT_EQ(w.tabs().activeSession().revealRequest->range, (DocumentTextRange{0, 3}));

    struct Step {
        Qt::KeyboardModifiers modifiers;
        QString counter;
        DocumentTextRange selection;
    };
    // The matches start at 0, 8 and 12. Return goes from 1 to 2, 3 and round to 1; Shift+Return
    // goes back round to 3, then 2; Enter on the keypad goes forward to 3.
    const QList<Step> steps = {
        {Qt::NoModifier, "2/3", {8, 3}},     {Qt::NoModifier, "3/3", {12, 3}},   {Qt::NoModifier, "1/3", {0, 3}},
        {Qt::ShiftModifier, "3/3", {12, 3}}, {Qt::ShiftModifier, "2/3", {8, 3}}, {Qt::KeypadModifier, "3/3", {12, 3}},
    };
    for (const Step& step : steps) {
        QTest::keyClick(bar->queryField(), step.modifiers == Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return,
                        step.modifiers);
        EXPECT_EQ(counter(), step.counter);
        EXPECT_EQ(selectionRequestRange(), step.selection) << step.counter.toStdString();
        // The status text is derived from the counter, so "2/3" becomes "Match 2 of 3". The copy
        // is needed because replace() changes the string in place.
        EXPECT_EQ(w.status().statusMessage(), "Match " + QString(step.counter).replace('/', " of "));
    }
    // The keys stepped the matches; none of them reached the field's text.
    EXPECT_EQ(bar->queryField()->text(), "cat");

    bar->previousButton()->click();
    EXPECT_EQ(counter(), "2/3");
    bar->nextButton()->click();
    EXPECT_EQ(counter(), "3/3");
}

TEST_F(SearchReplaceBarTest, ReplaceAndReplaceAllAreEachOneUndoStep)
{
    open("ab ab ab");
    type(bar->queryField(), "ab");
    type(bar->replaceField(), "X");
    EXPECT_EQ(w.tabs().activeSession().replaceText, "X");
    EXPECT_EQ(w.tabs().activeSession().text(), "ab ab ab") << "typing a replacement changes nothing yet";

    bar->replaceButton()->click();
    EXPECT_EQ(w.tabs().activeSession().text(), "X ab ab");
    // Replacing the current match leaves two, at 2 and 5, and the first of them becomes the
    // current one.
    EXPECT_EQ(counter(), "1/2");
    bar->replaceAllButton()->click();
    EXPECT_EQ(w.tabs().activeSession().text(), "X X X");
    // A query without matches reads "Not found"; "0/0" is what an empty query shows.
    EXPECT_EQ(counter(), "Not found");
    EXPECT_EQ(w.status().statusMessage(), "Replaced 2 occurrence(s)");

    // One undo brings back both occurrences changed by Replace All, the next the single
    // replacement. Nothing is left after that, so typing in the bar's fields added no undo steps
    // to the document.
    ASSERT_TRUE(w.editing().undoFromEditor());
    EXPECT_EQ(w.tabs().activeSession().text(), "X ab ab");
    ASSERT_TRUE(w.editing().undoFromEditor());
    EXPECT_EQ(w.tabs().activeSession().text(), "ab ab ab");
    EXPECT_FALSE(w.editing().canUndo(*w.tabs().activeSessionID()));
}

TEST_F(SearchReplaceBarTest, ReplaceAllExpandsGroupsOnlyInPlainRegularExpressionMode)
{
    struct Case {
        const char* name;
        QString text;
        QString query;
        QString replacement;
        bool wholeWord;
        QString expected;
    };
    // In the first case each "ab" becomes "ba", even inside "xab". With whole words on, "xab" is
    // skipped and "$2$1" goes in literally. In the last, "x*" matches only empty stretches of
    // "abc", so the text stays as it was.
    const QList<Case> cases = {
        {"groups swap", "ab xab ab", "(a)(b)", "$2$1", false, "ba xba ba"},
        {"whole words insert the template as it is", "ab xab ab", "(a)(b)", "$2$1", true, "$2$1 xab $2$1"},
        {"empty matches replace nothing", "abc", "x*", "Y", false, "abc"},
    };
    for (const Case& c : cases) {
        open(c.text);
        // A click flips the toggle, so this turns the mode on only because open() brought a new
        // tab with its options off.
        bar->regexToggle()->click();
        if (c.wholeWord)
            bar->wholeWordToggle()->click();
        type(bar->queryField(), c.query);
        type(bar->replaceField(), c.replacement);
        bar->replaceAllButton()->click();
        EXPECT_EQ(w.tabs().activeSession().text(), c.expected) << c.name;
        EXPECT_TRUE(w.tabs().activeSession().searchOptions.regex) << c.name;
        EXPECT_EQ(bar->wholeWordToggle()->isChecked(), c.wholeWord) << c.name;
    }
}

TEST_F(SearchReplaceBarTest, AnInvalidPatternShowsItsMessageInRedUntilTheQueryIsMended)
{
    // Sets a known theme, so that the counter's normal colour can be compared once the error is
    // gone.
    bar->setInterfaceTheme(InterfaceTheme::arcticFrost, w.defaults);
    open("(a) a");
    bar->regexToggle()->click();
    type(bar->queryField(), "(a");
    EXPECT_EQ(counter(), "Invalid regular expression");
    EXPECT_EQ(counterColor(), SearchReplaceBar::errorColor());
    // An invalid pattern must leave the document untouched, even when a replacement is asked for.
    bar->replaceAllButton()->click();
    EXPECT_EQ(w.tabs().activeSession().text(), "(a) a");

    // This completes the pattern to "(a)", a group that matches the letter alone, so "(a) a" holds
    // two matches, at 1 and 4.
    type(bar->queryField(), ")");
    EXPECT_EQ(counter(), "1/2");
    EXPECT_EQ(counterColor(), QColor("#64707A"));

    // The same text is a literal query once the pattern mode is off.
    bar->queryField()->setText("(a");
    // Switching the mode must recount without a new keystroke. Read literally, "(a" occurs once,
    // at the start.
    bar->regexToggle()->click();
    EXPECT_EQ(counter(), "1/1");
}

TEST_F(SearchReplaceBarTest, OptionTogglesChangeTheTabsOptionsAndRecount)
{
    open("ab AB cab");
    type(bar->queryField(), "Ab");
    // Ignoring case, "Ab" is found in all three words.
    EXPECT_EQ(counter(), "1/3");
    bar->caseSensitiveToggle()->click();
    EXPECT_EQ(w.tabs().activeSession().searchOptions, (SearchOptions{true, false, false}));
    EXPECT_EQ(counter(), "Not found");
    // Case sensitivity goes off again first, so the next count shows whole words alone: "ab" and
    // "AB" match, "cab" does not.
    bar->caseSensitiveToggle()->click();
    bar->wholeWordToggle()->click();
    EXPECT_EQ(w.tabs().activeSession().searchOptions, (SearchOptions{false, true, false}));
    EXPECT_EQ(counter(), "1/2");
}

TEST_F(SearchReplaceBarTest, EscapeClosesTheBarReturnsFocusAndReopeningRecountsTheKeptQuery)
{
    open("one two one");
    type(bar->queryField(), "one");
    bar->wholeWordToggle()->click();
    // click() presses a button without moving the focus, so the Escape below still starts from the
    // query field.
    ASSERT_TRUE(bar->queryField()->hasFocus());

    QTest::keyClick(bar->queryField(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    // Closing drops what was computed, namely the matches, the selected index and the reveal
    // request, but keeps the query and options for the next opening.
    const DocumentSession closed = w.tabs().activeSession();
    EXPECT_FALSE(closed.isFindVisible);
    EXPECT_TRUE(closed.searchMatches.isEmpty());
    EXPECT_EQ(closed.selectedSearchMatchIndex, -1);
    EXPECT_FALSE(closed.revealRequest.has_value());
    EXPECT_EQ(closed.searchQuery, "one");
    EXPECT_TRUE(closed.searchOptions.wholeWord);

    w.find().openFind();
    settle();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(w.status().statusMessage(), "Find and replace");
    // The matches were cleared on closing, so this count comes from a new search with whole words
    // still on.
    EXPECT_EQ(counter(), "1/2");
    EXPECT_TRUE(bar->wholeWordToggle()->isChecked());

    // From a toggle, which leaves the key to the bar, as well.
    bar->regexToggle()->setFocus();
    QTest::keyClick(bar->regexToggle(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(editor->hasFocus());

    w.find().openFind();
    settle();
    bar->closeButton()->click();
    EXPECT_FALSE(w.tabs().activeSession().isFindVisible);
}

TEST_F(SearchReplaceBarTest, AFocusRequestFocusesTheQueryOnceWithItsTextSelected)
{
    open("alpha beta");
    EXPECT_TRUE(bar->queryField()->hasFocus());
    type(bar->queryField(), "beta");

    editor->setFocus();
    // Later changes of the tab carry the same request and leave the focus where the user put it.
    w.find().setActiveReplaceText("gamma");
    settle();
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(bar->replaceField()->text(), "gamma");

    // Opening find while the bar is already visible makes a new focus request, and the old query
    // is selected so that typing replaces it.
    w.find().openFind();
    settle();
    EXPECT_TRUE(bar->queryField()->hasFocus());
    EXPECT_EQ(bar->queryField()->selectedText(), "beta");
}

TEST_F(SearchReplaceBarTest, SwitchingTabsShowsThatTabsFindState)
{
    DocumentSession first("red red");
    first.isFindVisible = true;
    first.searchQuery = "red";
    first.replaceText = "blue";
    DocumentSession second("red");
    second.searchOptions = {true, false, false};
    w.tabs().setSessions({first, second});
    w.tabs().setActiveSessionID(first.id);
    // The session was filled in by hand without any matches; setting the query through find is
    // what produces the count of 1/2.
    w.find().setActiveSearchQuery("red");
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->queryField()->text(), "red");
    EXPECT_EQ(bar->replaceField()->text(), "blue");
    EXPECT_EQ(counter(), "1/2");

    // The second tab never opened its find bar, so the bar hides although the first tab's is still
    // open.
    w.tabs().setActiveSessionID(second.id);
    EXPECT_FALSE(bar->isVisible());
    w.find().openFind();
    // The first tab's query must not leak into this one, while the case option set on this session
    // must show.
    EXPECT_TRUE(bar->queryField()->text().isEmpty());
    EXPECT_TRUE(bar->caseSensitiveToggle()->isChecked());
    EXPECT_EQ(counter(), "0/0");

    // With no tab left there is no find state to show, and the open bar has to hide.
    w.tabs().setSessions({});
    EXPECT_FALSE(bar->isVisible());
}

} // namespace
} // namespace lumaroo
