// The editor input left behind on its own, over a context and components of the test's making rather than a whole
// workspace: typed text a closing editor held opens as unsaved tabs through the tab callbacks, and a resolved
// missing-input review hands the document's routes a check that follows the tab's revision.

#include "workspace/recovery/WorkspaceEditorInputRecovery.h"
#include "document/editing/EditorContentParticipantFakes.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

class WorkspaceEditorInputRecoveryOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:
    MarkdownEditorContentBoundary boundary;
    WorkspaceLaunchRestore launchRestore{announcer(QStringLiteral("recovery"))};

    QList<QUuid> activated;
    int tabStores = 0;
    int workspaceChanges = 0;
    // The checks handed to the routes, by document.
    QList<std::pair<QUuid, WorkspaceEditorInputRecovery::SourceConfirmation>> flushes;

    WorkspaceEditorInputRecovery recovery{
        context,
        {boundary, history, launchRestore},
        {
            .tabTitle = [](const DocumentSession& tab) { return QStringLiteral("tab ") + tab.text(); },
            .isProjectedRecoveryBusy = [] { return false; },
            .setSessions = [this](QList<DocumentSession> sessions) { tabs.storeSessions(std::move(sessions)); },
            .activateOpenedTab =
                [this](QUuid id) {
                    tabs.storeActiveSessionID(id);
                    activated.append(id);
                },
            .persistSessionState = [this] { ++tabStores; },
            .announceWorkspaceChange = [this] { ++workspaceChanges; },
            .flushStagedRecoverySources =
                [this](QUuid documentID, const WorkspaceEditorInputRecovery::SourceConfirmation& confirm) {
                    flushes.append({documentID, confirm});
                },
        },
        announcer(QStringLiteral("sheets"))};

    // An editor of the document that goes away while it holds typed text nobody confirmed; with `readable` false
    // it cannot even say what that was, which leaves only a review of missing input.
    void detachEditor(const QUuid& document, const QString& text, const QString& typed, bool readable = true)
    {
        const auto editor = std::make_shared<test::FakeSourceEditor>("closing", document, text);
        editor->selection = {text.size(), 0};
        const MarkdownEditorContentBoundary::Registration registration = boundary.registerParticipant(editor, document);
        editor->type(typed);
        editor->viewExists = readable;
        boundary.unregisterParticipant(registration, readable && editor->discardsOnTeardown());
    }
};

TEST_F(WorkspaceEditorInputRecoveryOverAContext, DetachedTypingOpensAsUnsavedTabsThroughTheTabCallbacks)
{
    const DocumentSession open(QStringLiteral("kept"));
    tabs.storeSessions({open});
    detachEditor(open.id, QStringLiteral("kept"), QStringLiteral(" more"));
    ASSERT_TRUE(recovery.hasDetachedEditorInput());
    const QList<WorkspaceEditorInputRecovery::EditorRecoveryCopy> copies = recovery.editorRecoveryCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().title, "tab kept \u00B7 1");
    EXPECT_EQ(copies.first().text, "kept more");

    recovery.openEditorRecoveryCopies();

    ASSERT_EQ(tabs.sessions().size(), 2);
    const DocumentSession& opened = tabs.sessions()[1];
    EXPECT_EQ(opened.text(), "kept more");
    EXPECT_FALSE(opened.fileURL.has_value());
    EXPECT_TRUE(opened.editingState.editingStateRequiresSave());
    // No tab was active: the opened one becomes it.
    EXPECT_EQ(activated, QList<QUuid>{opened.id});
    EXPECT_EQ(tabStores, 1);
    EXPECT_EQ(workspaceChanges, 1);
    EXPECT_FALSE(recovery.hasDetachedEditorInput());
    EXPECT_EQ(recovery.editorRecoveryCopies(), copies);
}

TEST_F(WorkspaceEditorInputRecoveryOverAContext, AResolvedReviewHandsTheRoutesACheckOfTheTabsRevision)
{
    const DocumentSession tab(QStringLiteral("text"));
    tabs.storeSessions({tab});
    detachEditor(tab.id, QStringLiteral("text"), QStringLiteral(" lost"), false);
    const QList<MissingInputRecoveryItem> items = recovery.missingInputRecoveryItems();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().title, "tab text");

    delivered.clear();
    recovery.setIsMissingInputRecoveryVisible(true);
    EXPECT_TRUE(recovery.isMissingInputRecoveryVisible());
    EXPECT_EQ(delivered, QStringList{"sheets"});
    dialogs.alertAnswers = {1};
    recovery.resolveMissingInputRecovery(items.first());

    EXPECT_TRUE(recovery.missingInputRecoveryItems().isEmpty());
    EXPECT_EQ(status.statusMessage(), "The lost input notice was cleared.");
    EXPECT_EQ(workspaceChanges, 1);
    ASSERT_EQ(flushes.size(), 1);
    EXPECT_EQ(flushes.first().first, tab.id);
    const WorkspaceEditorInputRecovery::SourceConfirmation& confirm = flushes.first().second;
    const MarkdownWorkspaceEditingState::EditorRevision revision = tab.editingState.currentRevision();
    EXPECT_TRUE(confirm(revision, QStringLiteral("text")));
    DocumentSession edited = tab;
    edited.editingState.replaceMaterializedText(QStringLiteral("text!"), {0, 0}, DocumentEditOrigin::formatting);
    tabs.storeSessions({edited});
    EXPECT_FALSE(confirm(revision, QStringLiteral("text")));
}

} // namespace
} // namespace lumaroo
