/*
 * Checks the commands behind the find bar by running them on a whole workspace and reading back
 * the status message, the focus request and the active tab. Without a tab they are refused with a
 * message; with one, opening asks for focus anew and reveals a match if a query is set, and
 * stepping moves a selected index round the list of matches.
 */
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

TEST(FindBarCommands, WithoutADocumentNothingOpensOrSteps)
{
    test::WorkspaceFixture w;
    const test::EnglishTexts english(w.localization);
    w.tabs().setSessions({});
    const QUuid focusRequest = w.find().findFocusRequestID();
    // The status is emptied first, so the message must come from this command and not from the one
    // before.
    const auto expectRefused = [&](const std::function<void()>& command) {
        w.status().setStatusMessage({});
        command();
        EXPECT_EQ(w.status().statusMessage(), "No document is open.");
        EXPECT_EQ(w.find().findFocusRequestID(), focusRequest);
    };
    expectRefused([&] { w.find().openFind(); });
    expectRefused([&] { w.find().findNextMatch(+1); });
    // Closing with nothing open is harmless.
    w.find().closeFind();
    EXPECT_EQ(w.status().statusMessage(), "No document is open.");
}

TEST(FindBarCommands, OpeningAsksForFocusAndRevealsOnlyWhenThereIsAQuery)
{
    test::WorkspaceFixture w;
    const test::EnglishTexts english(w.localization);
    const DocumentSession tab("one two one");
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);

    const QUuid before = w.find().findFocusRequestID();
    w.find().openFind();
    EXPECT_TRUE(w.tabs().activeSession().isFindVisible);
    EXPECT_NE(w.find().findFocusRequestID(), before);
    EXPECT_FALSE(w.tabs().activeSession().revealRequest.has_value());
    EXPECT_EQ(w.status().statusMessage(), "Find and replace");

    w.editorContent().updateSession(tab.id, [](DocumentSession& s) { s.searchQuery = "two"; });
    w.find().openFind();
    ASSERT_TRUE(w.tabs().activeSession().revealRequest.has_value());
    // "two" starts after "one " at offset 4 and is 3 units long.
    EXPECT_EQ(w.tabs().activeSession().revealRequest->range, (DocumentTextRange{4, 3}));
}

TEST(FindBarCommands, SteppingWrapsForStepsOfAnySize)
{
    test::WorkspaceFixture w;
    const test::EnglishTexts english(w.localization);
    const DocumentSession tab("a a a");
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    w.find().setActiveSearchQuery("a");
    struct Step {
        int step;
        int index;
    };
    // The index runs on from row to row, starting at 0 with three matches. From 0, a step of -4
    // gives -4, which wraps to 2; from 2, +7 gives 9, which wraps to 0.
    for (const Step& s : QList<Step>{{-1, 2}, {-1, 1}, {+1, 2}, {+1, 0}, {-4, 2}, {+7, 0}}) {
        w.find().findNextMatch(s.step);
        EXPECT_EQ(w.tabs().activeSession().selectedSearchMatchIndex, s.index) << s.step;
    }
    EXPECT_EQ(w.tabs().activeSession().selectionRequest->range, (DocumentTextRange{0, 1}));
}

} // namespace
} // namespace lumaroo
