// The editors' callbacks on their own, over a context and components of the test's making rather than a whole
// workspace: an editor's full-text report for a tab in the background commits it as one undoable edit without
// touching what belongs to the active tab, a report or an undo for a tab that is not there or not in front is
// refused, and typing marks the tab and holds the input flag until the pause after the last key.

#include "workspace/editing/WorkspaceEditing.h"
#include "platform/localization/Localization.h"
#include "platform/tasks/DelayedTask.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QUrl>

#include <exception>
#include <stdexcept>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Two untitled tabs, the first in front; the workspace's one tab-update primitive and its text replacement as
// plainly as a test can give them.
class WorkspaceEditingOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    // Runs once the components below exist, so they are built over a context without these tabs.
    // gtest makes a new fixture for each test, so no edit carries over.
    WorkspaceEditingOverAContext()
    {
        const DocumentSession front(QStringLiteral("front\n"), std::nullopt, true);
        const DocumentSession back(QStringLiteral("back\n"), std::nullopt, true);
        frontID = front.id;
        backID = back.id;
        tabs.storeSessions({front, back});
        tabs.storeActiveSessionID(frontID);
        // Drops the announcements caused by storing the two tabs.
        delivered.clear();
    }

    // Refers into the stored list, which updateSession replaces, so the tests look the tab up
    // again after each edit. An unknown id throws and thereby fails the test.
    const DocumentSession& tab(const QUuid& id) const
    {
        for (const DocumentSession& session : tabs.sessions()) {
            if (session.id == id)
                return session;
        }
        throw std::logic_error("no such tab");
    }

    bool updateSession(QUuid id, const std::function<void(DocumentSession&)>& change)
    {
        // The change works on a copy of the list. If it throws, the copy is dropped, the stored
        // tabs stay as they were and the caller gets false.
        QList<DocumentSession> sessions = tabs.sessions();
        for (DocumentSession& session : sessions) {
            if (session.id != id)
                continue;
            try {
                change(session);
            } catch (const std::exception&) {
                return false;
            }
            // The list is moved from here, so the loop must not go on; the return below sees to
            // that.
            tabs.storeSessions(std::move(sessions));
            return true;
        }
        return false;
    }

    QUuid frontID;
    QUuid backID;
    // Counts calls of the asset baseline callback, which a background report must not cause.
    int assetBaselines = 0;

    // Members are built in the order they are declared, and the components take others declared
    // above them. Moving one above something it uses would hand over an object not yet
    // constructed.
    WorkspaceSaving saving{runner, [] {}, [] {}};
    WorkspaceSheets sheets{{[] {}, [] {}, [] {}}};
    // Still restoring the persisted history: nothing here writes any.
    WorkspaceHistory history{context, {sheets, saving}, {}, [] {}, [] {}, [] {}};
    WorkspaceFileOperations fileOperations{context, {saving, history}, {}, [] {}};
    // Reached only for the active tab, which these reports leave alone.
    WorkspaceFind find{context, runner, defaults, {sheets}, {}, [] {}};
    WorkspaceDerivedState derivedState{context, runner, defaults, {}, [] {}};
    WorkspaceDocumentSaves saves{context, defaults, {saving, fileOperations, history}, {}};
    // Kept as a member of the fixture and lent to the drafts, so a test can see directly whether a
    // draft write is scheduled.
    DelayedTask persistTask{runner};
    WorkspaceDrafts drafts{context, defaults, AutosavedDraftWriter::Thread::caller, persistTask, {history}, {}};
    // Comes last because it takes nearly everything above. Its callbacks lead back to the
    // fixture's tabs; confirmEditorContent always agrees, since no editor is attached whose typing
    // could hold up an edit or an undo.
    WorkspaceEditing editing{
        context,
        runner,
        {sheets, fileOperations, find, derivedState, drafts, saves},
        {
            .updateSession = [this](QUuid id, const std::function<void(DocumentSession&)>& change) {
                return updateSession(id, change);
            },
            .setSessions = [this](QList<DocumentSession> sessions) { tabs.storeSessions(std::move(sessions)); },
            .replaceSessionText =
                [](const QString& text, DocumentSession& session, DocumentTextRange selection, bool,
                   DocumentEditOrigin origin) {
                    // Replacing the text through the editing state is what gives canUndo something
                    // to report. The selection goes both there and into the session, whose own
                    // copy the tests read.
                    session.editingState.replaceMaterializedText(text, selection, origin);
                    session.selectedTextRange = selection;
                },
            .confirmEditorContent = [](QUuid, bool) { return true; },
            .activeSelectionRange = [] { return DocumentTextRange{}; },
            .documentText = [this](QUuid id) { return std::optional<QString>(tab(id).text()); },
            .refreshActiveAssetBaseline = [this] { ++assetBaselines; },
            .slashCommandCount = [] { return 0; },
            .insertSlashCommand = [](int) {},
        },
        announcer(QStringLiteral("editorModes"))};
};

TEST_F(WorkspaceEditingOverAContext, ABackgroundTabsReportCommitsOneUndoableEditAndLeavesTheActiveTabsWorkAlone)
{
    // Shows that the history starts empty, so the undo step found below must come from the report.
    EXPECT_FALSE(editing.canUndo(backID));

    // Unit 12 is the end of "back, edited", just before the line feed.
    ASSERT_TRUE(editing.updateSessionCursor(QStringLiteral("back, edited\n"), {12, 0}, backID));

    EXPECT_EQ(tab(backID).text(), "back, edited\n");
    EXPECT_EQ(tab(backID).selectedTextRange, (DocumentTextRange{12, 0}));
    EXPECT_TRUE(editing.canUndo(backID));
    EXPECT_FALSE(editing.canRedo(backID));
    // Each tab has its own history: the edit behind must not become undoable in front.
    EXPECT_FALSE(editing.canUndo(frontID));
    EXPECT_EQ(assetBaselines, 0) << "the asset baseline is the active tab's";
    EXPECT_FALSE(saving.autoSaveTask().isPending()) << "an autosave follows the active tab's edits only";
    EXPECT_TRUE(persistTask.isPending()) << "the drafts keep every tab";
    EXPECT_TRUE(context.status().statusMessage().isEmpty());
}

TEST_F(WorkspaceEditingOverAContext, ReportsAndUndoForATabNotThereOrNotInFrontAreRefused)
{
    // Gives the back tab something to undo, so that the refusal below cannot be put down to an
    // empty history.
    ASSERT_TRUE(editing.updateSessionCursor(QStringLiteral("back, edited\n"), {12, 0}, backID));

    EXPECT_FALSE(editing.updateSessionCursor(QStringLiteral("x"), {0, 0}, QUuid::createUuid()));
    EXPECT_FALSE(editing.undoFromEditor(backID)) << "only the tab in front is undone from its editor";
    EXPECT_EQ(tab(backID).text(), "back, edited\n");
    EXPECT_FALSE(editing.sourceEditorState(QUuid::createUuid()));

    // Without an id the undo goes to the tab in front. That tab has no edit, so the answer is
    // false with a status message, although the tab behind could still be undone.
    EXPECT_FALSE(editing.undoFromEditor());
    EXPECT_EQ(context.status().statusMessage(), localizedString(QStringLiteral("status.nothingToUndo")));
    EXPECT_EQ(tab(frontID).text(), "front\n");
}

TEST_F(WorkspaceEditingOverAContext, TypingMarksTheTabAndHoldsTheInputFlagUntilThePauseAfterTheLastKey)
{
    editing.noteEditorInput(frontID);
    EXPECT_TRUE(tab(frontID).hasPendingEditorInput);
    EXPECT_TRUE(editing.isEditorInputActive());

    // With the delay called d, the first key would end the input at d. This second key, at d -
    // 0.5, moves the end to 2d - 0.5.
    runner.advance(WorkspaceEditing::editorInputIdleDelay - 0.5);
    editing.noteEditorInput(frontID);
    runner.advance(WorkspaceEditing::editorInputIdleDelay - 0.5);
    // The clock is now at 2d - 1, still 0.5 short of the new end.
    EXPECT_TRUE(editing.isEditorInputActive()) << "a key within the pause puts the end off";

    // Takes the clock to 2d, past the end at 2d - 0.5, so the idle task has run.
    runner.advance(1);
    EXPECT_FALSE(editing.isEditorInputActive());

    // The flag is already down here, so the checks show that a key in the back tab neither raises
    // it nor starts the idle task, though the tab itself is still marked.
    editing.noteEditorInput(backID);
    EXPECT_TRUE(tab(backID).hasPendingEditorInput);
    EXPECT_FALSE(editing.isEditorInputActive()) << "typing in a tab behind does not count";
    EXPECT_FALSE(editing.editorInputIdleTask().isPending());
}

} // namespace
} // namespace lumaroo
