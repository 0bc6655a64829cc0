/*
 * Exercises searching, replacing and jumping on a whole workspace with a single open tab. A query
 * and its options are put on the tab, the find component searches or replaces, and the results are
 * read back from the tab's matches, selected index, error and text and from the status message.
 * Long texts are searched in the background, so those tests must let the search finish and deliver
 * its posted answer before they look at the matches. Short texts have theirs as soon as the call
 * returns.
 */
#include "markdown/page/OutlineItem.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/editing/WorkspaceFormattedEdits.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Replaces whatever tabs the fixture had, so the active session in the tests is the one made here.
// The id is returned for tests that change the session directly or check that it is still the same
// tab.
QUuid openOnly(test::WorkspaceFixture& w, const QString& text)
{
    const DocumentSession tab(text);
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    return tab.id;
}

// Writes the options and the query straight into the session in one change, rather than through
// setActiveSearchQuery, and leaves it to the caller to refresh the matches or replace. A tab must
// be active, since its id is dereferenced.
void setFind(test::WorkspaceFixture& w, const QString& query, const QString& replacement, SearchOptions options)
{
    w.find().setActiveReplaceText(replacement);
    w.editorContent().updateSession(*w.tabs().activeSessionID(), [&](DocumentSession& s) {
        s.searchOptions = options;
        s.searchQuery = query;
    });
}

// Runs Replace All once for each row and checks both the text and the reported count, since a
// count could be right for a wrong text and the other way round.
TEST(FindReplace, ReplaceAllTable)
{
    struct Case {
        const char* name;
        QString text;
        QString query;
        QString replacement;
        SearchOptions options;
        QString expected;
        int count;
    };
    // In the options the second value asks for whole words and the third for a regular expression.
    // With "(a)b" on "ab ab", the template "[$1]" turns both hits into "[a]", but with whole words
    // added "$1" is inserted as typed. "x*" matches "abc" only with empty hits, which are skipped,
    // so the count is 0. "(a+)" takes the three letters of "baaa" as one hit and yields "b[aaa]".
    const QList<Case> cases = {
        {"plain", "banana", "a", "o", {}, "bonono", 3},
        {"regex template", "ab ab", "(a)b", "[$1]", {false, false, true}, "[a] [a]", 2},
        {"template with whole words is literal", "ab ab", "(a)b", "$1", {false, true, true}, "$1 $1", 2},
        {"empty matches are never replaced", "abc", "x*", "Y", {false, false, true}, "abc", 0},
        {"line start alone replaces nothing", "abc", "^", "Y", {false, false, true}, "abc", 0},
        {"one group", "baaa", "(a+)", "[$1]", {false, false, true}, "b[aaa]", 1},
        {"no match", "abc", "z", "y", {}, "abc", 0},
    };
    // A workspace for each row keeps text, options and status from carrying over.
    for (const Case& c : cases) {
        test::WorkspaceFixture w;
        const test::EnglishTexts english(w.localization);
        openOnly(w, c.text);
        setFind(w, c.query, c.replacement, c.options);
        // No refresh comes first: Replace All has to work from the query itself and not from
        // matches found earlier.
        w.find().replaceAllMatches();
        EXPECT_EQ(w.tabs().activeSession().text(), c.expected) << c.name;
        EXPECT_EQ(w.status().statusMessage(), QStringLiteral("Replaced %1 occurrence(s)").arg(c.count)) << c.name;
    }
}

TEST(FindReplace, InvalidPatternsReportAndKeepTheText)
{
    test::WorkspaceFixture w;
    const test::EnglishTexts english(w.localization);
    // The text contains the very character searched for, so falling back to a literal search would
    // find a hit and be noticed.
    openOnly(w, "(a)");
    setFind(w, "(", "x", {false, false, true});
    w.find().refreshSearchMatches(true);
    EXPECT_TRUE(w.tabs().activeSession().searchMatches.isEmpty());
    // An index of -1 means that no match is selected.
    EXPECT_EQ(w.tabs().activeSession().selectedSearchMatchIndex, -1);
    EXPECT_EQ(w.tabs().activeSession().searchError, QString("Invalid regular expression"));

    // The error of the first search is wiped, so the one seen below must have been set by Replace
    // All.
    w.editorContent().updateSession(*w.tabs().activeSessionID(), WorkspaceFind::clearSearchResultsChange);
    w.find().replaceAllMatches();
    EXPECT_EQ(w.tabs().activeSession().text(), "(a)");
    EXPECT_EQ(w.tabs().activeSession().searchError, QString("Invalid regular expression"));
    EXPECT_EQ(w.status().statusMessage(), "Nothing was replaced: the regular expression is invalid.");
}

// Prose of about `units` UTF-16 units in lines of ordinary length, every fourth line naming a fox.
QString prose(qsizetype units)
{
    const QStringList sentences = {
        QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank."),
        QStringLiteral("Writers keep their notes in plain text so that any editor can open them later."),
        QStringLiteral("A long paragraph of ordinary words, with commas, full stops and a little rhythm."),
        QStringLiteral("Nothing in this line matches the search, however long the document grows."),
    };
    QString text;
    // Whole lines are added until the length is reached, so the text ends with a newline and
    // exceeds the wanted length by less than one line.
    for (qsizetype k = 0; text.size() < units; ++k)
        text += sentences[k % sentences.size()] + u'\n';
    return text;
}

// Lets a search under way in the background end and hand its matches to the tab.
void finishSearch(test::WorkspaceFixture& w)
{
    w.find().search().waitForIdle();
    QCoreApplication::sendPostedEvents();
}

// Grows the document tenfold with one pattern, and expects every line with a fox to be found and
// replaced at each size without an error.
TEST(FindReplace, RegularExpressionsRunOverLongDocuments)
{
    // The time limit holds for each match, so the length of the document alone never makes a pattern fail.
    for (const qsizetype units : {100'000, 300'000, 1'000'000}) {
        SCOPED_TRACE(units);
        test::WorkspaceFixture w;
        const test::EnglishTexts english(w.localization);
        const QString text = prose(units);
        // The text is the yardstick: "fox" occurs once in a line that has it, so this is also the
        // number of matches to expect.
        const int foxes = int(text.count(QStringLiteral("fox")));
        openOnly(w, text);
        // The dot does not cross a line end, so the greedy pattern gives one match per line, from
        // its start up to the word. "$0" puts the whole match back, so "The quick brown fox"
        // becomes "The quick brown fox and hound".
        setFind(w, ".*fox", "$0 and hound", {true, false, true});
        w.find().refreshSearchMatches(true);
        finishSearch(w);
        EXPECT_EQ(w.tabs().activeSession().searchError, std::nullopt);
        EXPECT_EQ(w.tabs().activeSession().searchMatches.size(), foxes);

        // Nothing is waited for afterwards: text and status must be complete when the call
        // returns, even at this length.
        w.find().replaceAllMatches();
        EXPECT_EQ(w.status().statusMessage(), QStringLiteral("Replaced %1 occurrence(s)").arg(foxes));
        EXPECT_EQ(w.tabs().activeSession().text().count(QStringLiteral("fox and hound")), foxes);
    }
}

// Prose of about `units` units with an accented word on every line, so that a plain search folds the text.
QString accentedProse(qsizetype units)
{
    QString text;
    for (qsizetype k = 0; text.size() < units; ++k)
        text += (k % 3 == 0 ? QStringLiteral("Le caf\u00E9 du coin ouvre t\u00F4t, line %1.\n")
                            : QStringLiteral("Ordinary words between the cafes, line %1.\n"))
                    .arg(k);
    return text;
}

// Follows one tab through overlapping searches and edits: queries typed in quick succession, a
// step and a replacement right after an edit, and an edit while a search is under way. In the end
// the matches must fit the current query and the current text.
TEST(FindReplace, ALongDocumentIsSearchedInTheBackgroundAndOnlyTheNewestAnswerCounts)
{
    test::WorkspaceFixture w;
    const test::EnglishTexts english(w.localization);
    // Twice the limit, so the text is sure to be long enough for the background search.
    const QString text = accentedProse(BackgroundFind::backgroundTextLength * 2);
    const int cafes = int(text.count(QStringLiteral("caf\u00E9")));
    // Counts both kinds of line, as "caf" begins the accented and the plain word alike, which
    // makes this number larger than the one above.
    const int cafs = int(text.count(QStringLiteral("caf"), Qt::CaseInsensitive));
    const QUuid id = openOnly(w, text);

    // Each key of the query returns at once; the matches of the last one arrive later and replace nothing
    // found for an earlier one.
    w.find().setActiveSearchQuery("ca");
    w.find().setActiveSearchQuery("caf");
    // Looked at before anything is delivered: a search done inside the call would already have
    // filled the list.
    EXPECT_TRUE(w.tabs().activeSession().searchMatches.isEmpty()) << "the search ran in the typing thread";
    finishSearch(w);
    EXPECT_EQ(w.tabs().activeSession().searchMatches.size(), cafs);
    ASSERT_TRUE(w.tabs().activeSession().revealRequest);

    // "CAFE" folds to the accented word too; an answer for a query since changed is dropped.
    w.find().setActiveSearchQuery(QStringLiteral("CAF\u00C9"));
    w.find().setActiveSearchQuery(QStringLiteral("caf\u00E9"));
    finishSearch(w);
    EXPECT_EQ(w.tabs().activeSession().searchQuery, QStringLiteral("caf\u00E9"));
    EXPECT_EQ(w.tabs().activeSession().searchMatches.size(), cafes);
    EXPECT_EQ(w.tabs().activeSession().revealRequest->range, (DocumentTextRange{3, 4}));

    // Stepping and replacing act on the matches of the text as it is now, without waiting for the pause
    // after an edit: the first hit gone, the step lands on what was the third.
    ASSERT_TRUE(w.formattedEdits().applyFormattingReplacement({0, 8}, "Le bar", std::nullopt, false,
                                                               DocumentEditOrigin::formatting));
    w.find().setActiveReplaceText("tea");
    w.find().findNextMatch(+1);
    EXPECT_EQ(w.tabs().activeSession().searchMatches.size(), cafes - 1);
    EXPECT_EQ(w.tabs().activeSession().selectedSearchMatchIndex, 1);
    // Copied before the replacement, which changes the list of matches.
    const DocumentTextRange second = w.tabs().activeSession().searchMatches[1].range;
    w.find().replaceCurrentMatch();
    EXPECT_EQ(w.tabs().activeSession().text().mid(second.location, 3), QStringLiteral("tea"));
    finishSearch(w);
    // One hit went with the edit and one with the replacement.
    EXPECT_EQ(w.tabs().activeSession().searchMatches.size(), cafes - 2);

    // A stale answer never lands on a tab whose text changed under it.
    w.find().setActiveSearchQuery(QStringLiteral("t\u00F4t"));
    // The inserted character moves all later text by one unit while the search for the old text
    // may still be running.
    ASSERT_TRUE(w.formattedEdits().applyFormattingReplacement({0, 0}, "x", std::nullopt, false,
                                                               DocumentEditOrigin::formatting));
    finishSearch(w);
    const DocumentSession tab = w.tabs().activeSession();
    EXPECT_EQ(tab.id, id);
    // The insertion changes no occurrence, so the number alone would also fit outdated matches.
    // The loop below compares the text under each range, where an answer for the old text would be
    // one unit off.
    EXPECT_EQ(tab.searchMatches.size(), tab.text().count(QStringLiteral("t\u00F4t")));
    for (const SearchMatch& match : tab.searchMatches)
        EXPECT_EQ(tab.text().mid(match.range.location, match.range.length), QStringLiteral("t\u00F4t"));
}

// Gives Replace All three regular expressions it has to refuse for different reasons. Each must
// leave the text whole, put a short error on the tab and explain itself in the status.
TEST(FindReplace, RefusalsSayWhatWentWrong)
{
    struct Case {
        const char* name;
        QString text;
        QString query;
        QString replacement;
        QString searchError; // after Replace All
        QString status;
    };
    // "(a)b" has one group, so "$2" names none. The last pattern can split the 40 letters into
    // runs in 2 to the power of 39 ways, and the "!" makes the end anchor fail for them, so
    // backtracking runs into the time limit.
    const QList<Case> cases = {
        {"pattern that does not compile", "(a)", "(", "x", "Invalid regular expression",
         "Nothing was replaced: the regular expression is invalid."},
        {"template naming a missing group", "ab ab", "(a)b", "[$2]", "No group",
         "Nothing was replaced: the replacement names a group the expression does not have."},
        {"pattern that runs out of time", QString(40, u'a') + u'!', "(a+)+$", "x", "Too slow",
         "Nothing was replaced: the regular expression takes too long on this document."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WorkspaceFixture w;
        const test::EnglishTexts english(w.localization);
        openOnly(w, c.text);
        setFind(w, c.query, c.replacement, {true, false, true});
        w.find().replaceAllMatches();
        // The text must be unchanged as a whole: a refusal may not leave some of the hits
        // replaced.
        EXPECT_EQ(w.tabs().activeSession().text(), c.text);
        EXPECT_EQ(w.tabs().activeSession().searchError, c.searchError);
        EXPECT_EQ(w.status().statusMessage(), c.status);
    }

    // Find itself reports a time-out as one, not as an invalid pattern.
    test::WorkspaceFixture w;
    const test::EnglishTexts english(w.localization);
    openOnly(w, QString(40, u'a') + u'!');
    setFind(w, "(a+)+$", "", {true, false, true});
    w.find().refreshSearchMatches(true);
    // A search that ran out of time leaves no partial list behind.
    EXPECT_TRUE(w.tabs().activeSession().searchMatches.isEmpty());
    EXPECT_EQ(w.tabs().activeSession().searchError, QString("Too slow"));
}

// Takes one short tab through a new query, a step, two edits and an emptied query, and checks how
// matches, index and requests follow. No search is waited for, since a text this short has its
// matches at once.
TEST(FindReplace, MatchesFollowQueryAndEdits)
{
    test::WorkspaceFixture w;
    const test::EnglishTexts english(w.localization);
    const QUuid id = openOnly(w, "banana");
    w.find().setActiveSearchQuery("a");
    // A copy of the session, which does not follow later changes, so it has to be fetched again
    // further down.
    DocumentSession tab = w.tabs().activeSession();
    EXPECT_EQ(tab.searchMatches.size(), 3);
    // A new query selects the first hit. In "banana" the hits lie at 1, 3 and 5, hence the reveal
    // at offset 1.
    EXPECT_EQ(tab.selectedSearchMatchIndex, 0);
    ASSERT_TRUE(tab.revealRequest);
    EXPECT_EQ(tab.revealRequest->range, (DocumentTextRange{1, 1}));

    w.editorContent().updateSession(id, [](DocumentSession& s) { s.selectedSearchMatchIndex = 1; }); // find next
    w.find().selectCurrentSearchMatch();
    // Index 1 is the hit at offset 3. The message counts from one, so it calls this match 2.
    EXPECT_EQ(w.tabs().activeSession().selectionRequest->range, (DocumentTextRange{3, 1}));
    EXPECT_EQ(w.status().statusMessage(), "Match 2 of 3");

    // An edit elsewhere keeps the index; one that leaves a single match resets it.
    ASSERT_TRUE(w.formattedEdits().applyFormattingReplacement({0, 0}, "x", std::nullopt, false,
                                                               DocumentEditOrigin::formatting));
    // The text is now "xbanana" with hits at 2, 4 and 6. There are still three, so index 1 remains
    // valid.
    EXPECT_EQ(w.tabs().activeSession().selectedSearchMatchIndex, 1);
    ASSERT_TRUE(w.formattedEdits().applyFormattingReplacement({1, 6}, "ba", std::nullopt, false,
                                                               DocumentEditOrigin::formatting));
    // Replacing the 6 units after the "x" leaves "xba" with a single hit, so index 1 would point
    // past the end and goes back to 0.
    EXPECT_EQ(w.tabs().activeSession().searchMatches.size(), 1);
    EXPECT_EQ(w.tabs().activeSession().selectedSearchMatchIndex, 0);

    // An empty query matches nothing rather than everything, and takes the selection and the
    // pending reveal away with the matches.
    w.find().setActiveSearchQuery("");
    tab = w.tabs().activeSession();
    EXPECT_TRUE(tab.searchMatches.isEmpty());
    EXPECT_EQ(tab.selectedSearchMatchIndex, -1);
    EXPECT_FALSE(tab.revealRequest);
}

// Replacing a single match inserts the replacement as typed even for a regular expression, unlike
// Replace All, which fills in the groups.
TEST(FindReplace, ReplaceOneIsLiteral)
{
    test::WorkspaceFixture w;
    const test::EnglishTexts english(w.localization);
    openOnly(w, "ab ab");
    setFind(w, "(a)b", "$1", {false, false, true});
    // The single replacement acts on the selected match, so the matches must be found first. The
    // first hit is selected, which is why only the first "ab" changes.
    w.find().refreshSearchMatches(true);
    w.find().replaceCurrentMatch();
    EXPECT_EQ(w.tabs().activeSession().text(), "$1 ab");
    EXPECT_EQ(w.status().statusMessage(), "Replaced one occurrence");
}

// Checks that line, column, outline and range targets are brought within the text before the caret
// is placed or the selection made.
TEST(FindReplace, JumpsToLinesAndHeadings)
{
    struct Case {
        QString text;
        int line;
        int column;
        qint64 caret;
        int reported;
    };
    const QList<Case> cases = {
        {"a\nb\nc", 999, 1, 4, 3},
        {"a\nb\nc\n", 4, 1, 6, 4},
        {"a\nhello\nc", 2, 50, 7, 2},
        {QStringLiteral("ab\U0001F600c"), 1, 4, 2, 1}, // would split the emoji
        {"", 3, 3, 0, 1},
    };
    for (const Case& c : cases) {
        test::WorkspaceFixture w;
        const test::EnglishTexts english(w.localization);
        openOnly(w, c.text);
        // The prompt is opened first, so that finding it closed below is the work of the jump.
        w.sheets().setIsGoToLinePromptVisible(true);
        w.find().jumpToLine(c.line, c.column);
        EXPECT_EQ(w.tabs().activeSession().selectionRequest->range, (DocumentTextRange{c.caret, 0})) << c.text.toStdString();
        EXPECT_EQ(w.status().statusMessage(), QStringLiteral("Jumped to line %1").arg(c.reported));
        EXPECT_FALSE(w.sheets().isGoToLinePromptVisible());
    }

    test::WorkspaceFixture w;
    const test::EnglishTexts english(w.localization);
    // "# A" and the two newlines take up 5 units, so the second heading starts at offset 5, the
    // value handed over in the outline item.
    openOnly(w, "# A\n\n## B\n");
    w.find().jumpToOutlineItem(OutlineItem{2, "B", 5});
    EXPECT_EQ(w.tabs().activeSession().selectionRequest->range, (DocumentTextRange{5, 0}));
    EXPECT_EQ(w.status().statusMessage(), "Jumped to B");

    // The id tells a new request from the old one even if both cover the same range.
    const QUuid before = w.tabs().activeSession().selectionRequest->id;
    w.find().selectTextRange(2, 0); // an empty range is never selected
    EXPECT_EQ(w.tabs().activeSession().selectionRequest->id, before);
    w.find().selectTextRange(2, 100);
    // The text is 10 units long, so a length of 100 from offset 2 is cut to 8.
    EXPECT_EQ(w.tabs().activeSession().selectedTextRange, (DocumentTextRange{2, 8}));
}

} // namespace
} // namespace lumaroo
