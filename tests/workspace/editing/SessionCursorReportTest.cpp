/*
 * Follows an editor's text and selection report into a tab through updateSessionCursor. A report
 * for any open tab is committed with its line endings normalized and schedules the draft write,
 * but only one for the active tab refreshes derived state and the status message. While a file
 * move is in progress the report is refused and leaves no trace.
 */
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Null when no tab has the id. The result points into the session list, so read it before the
// sessions change again.
const DocumentSession* find(test::WorkspaceFixture& w, const QUuid& id)
{
    for (const DocumentSession& session : w.tabs().sessions()) {
        if (session.id == id)
            return &session;
    }
    return nullptr;
}

} // namespace

TEST(SessionCursorReport, ABackgroundTabTakesTheTextWithoutTheActiveTabsFollowUps)
{
    test::WorkspaceFixture w;
    const DocumentSession active(QStringLiteral("active"));
    const DocumentSession background(QStringLiteral("old"));
    w.tabs().setSessions({active, background});
    w.tabs().setActiveSessionID(active.id);
    w.status().setStatusMessage("before");
    QSignalSpy derived(&w.announcements(), &WorkspaceAnnouncements::derivedStateRefreshRequested);
    // Clears whatever the setup may have scheduled, so that a task pending later can only come
    // from the report.
    w.saving().autosavedDraftPersistTask().cancel();
    w.find().searchRefreshTask().cancel();

    // Every CR LF before the selection counts one unit less once it is a line feed.
    ASSERT_TRUE(w.editing().updateSessionCursor("a\r\nb\r\nc", {6, 1}, background.id));
    const DocumentSession* changed = find(w, background.id);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->text(), "a\nb\nc");
    EXPECT_EQ(changed->selectedTextRange, (DocumentTextRange{4, 1}));
    EXPECT_EQ(changed->cursorLine, 3);
    EXPECT_EQ(changed->cursorColumn, 1);
    EXPECT_TRUE(w.saving().autosavedDraftPersistTask().isPending());
    EXPECT_FALSE(w.find().searchRefreshTask().isPending());
    EXPECT_EQ(derived.count(), 0);
    EXPECT_EQ(w.status().statusMessage(), "before");

    ASSERT_TRUE(w.editing().updateSessionCursor("active!", {7, 0}, active.id));
    // The spy has been listening since before the background report, so a total of one belongs to
    // this call alone.
    EXPECT_EQ(derived.count(), 1);
    EXPECT_EQ(w.status().statusMessage(), localizedString("status.editing"));
}

TEST(SessionCursorReport, NothingIsCommittedWhileAFileMoves)
{
    test::WorkspaceFixture w;
    const DocumentSession tab(QStringLiteral("kept"));
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    w.fileOperations().setIsFileMoveInProgress(true);
    w.saving().autosavedDraftPersistTask().cancel();
    QSignalSpy derived(&w.announcements(), &WorkspaceAnnouncements::derivedStateRefreshRequested);
    EXPECT_FALSE(w.editing().updateSessionCursor("changed", {7, 0}, tab.id));
    EXPECT_EQ(w.tabs().activeSession().text(), "kept");
    EXPECT_FALSE(w.saving().autosavedDraftPersistTask().isPending());
    EXPECT_EQ(derived.count(), 0);
    EXPECT_FALSE(w.editing().updateSessionCursor("x", {0, 0}, QUuid::createUuid())) << "no tab with that id";
}

} // namespace lumaroo
