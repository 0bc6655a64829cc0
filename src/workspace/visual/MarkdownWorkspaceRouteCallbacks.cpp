// What a tab's route controller asks of the workspace: reads, confirmations, the end of an undo group, the entry
// caret, kept input and status lines. The controller holds no text; every answer here is checked against the tab
// as it is now, and each callback holds the workspace weakly so that a controller outliving it only refuses.

#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MarkdownVisualRecoveryEvidence.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace lumaroo {

namespace {

using Case = MacEditorRouteError::Case;
using EditorRevision = MarkdownWorkspaceEditingState::EditorRevision;

// Persisting happens a turn later so that a callback made from inside an editor's input handling never writes
// while that handling is still open.
void persistRecoveryLater(MarkdownWorkspace* workspace)
{
    // A zero timer runs once control is back in the event loop. The guarded pointer turns null if
    // the workspace is destroyed before then, and the write is skipped.
    QTimer::singleShot(0, [guarded = QPointer<MarkdownWorkspace>(workspace)] {
        if (guarded)
            guarded->projectedRecovery().persistProjectedRecoveryRecords();
    });
}

// Turns a vanished workspace into an error for the callbacks that must return a value. The
// reference is meant for the call at hand and should not be stored, since it does not keep the
// workspace alive.
MarkdownWorkspace& requireWorkspace(const QPointer<MarkdownWorkspace>& workspace)
{
    if (!workspace)
        throw MacEditorRouteError(Case::unavailable);
    return *workspace;
}

// Input kept for this document blocks a ready read, so the tab does not move on while that input
// is still waiting.
bool holdsRetainedProjectedInput(MarkdownWorkspace& workspace, const QUuid& documentID)
{
    for (const MacRetainedProjectedInput& input : workspace.launchRestore().retainedProjectedInputs()) {
        if (input.snapshot.documentID == documentID)
            return true;
    }
    return false;
}

// The checks of a ready read that do not ask the editors anything.
bool readDescribesActiveTab(MarkdownWorkspace& workspace, const MarkdownVisualOwnerRead& read, const QUuid& documentID)
{
    // With no active tab the optional is empty, which compares unequal to the document ID, so the
    // read is refused as well.
    if (workspace.activeSessionID() != documentID || workspace.isProjectedRecoveryBusy() ||
        !workspace.history().historyLoadingDocumentIDs().isEmpty() ||
        !workspace.history().historyClosingDocumentIDs().isEmpty() ||
        holdsRetainedProjectedInput(workspace, documentID))
        return false;
    // The index is looked up anew on each call, since a position found earlier may point at
    // another tab once tabs open, close or move.
    const std::optional<qsizetype> index = indexOfSession(workspace.sessions(), documentID);
    return index && workspace.sessions()[*index].editingState.currentRevision() == read.revision;
}

// An empty answer for a closed tab compares unequal to any expected revision, so callers can
// refuse both cases with one comparison.
std::optional<EditorRevision> currentRevisionOf(const MarkdownWorkspace& workspace, const QUuid& documentID)
{
    const std::optional<qsizetype> index = indexOfSession(workspace.sessions(), documentID);
    if (!index)
        return std::nullopt;
    return workspace.sessions()[*index].editingState.currentRevision();
}

} // namespace

std::shared_ptr<MacEditorRouteController> MarkdownWorkspace::makeEditorRouteController(const QUuid& documentID)
{
    auto controller = std::make_shared<MacEditorRouteController>(documentID);
    // The callbacks copy this guarded pointer and the document ID, not `this`. They hold no
    // reference back to the controller either, so storing them in it makes no ownership cycle.
    const QPointer<MarkdownWorkspace> workspace(this);

    controller->readOwner = [workspace, documentID] { return requireWorkspace(workspace).visualOwnerRead(documentID); };
    // A yes-or-no question answers false when the workspace is gone, whereas the callbacks that
    // hand back a read throw unavailable.
    controller->flush = [workspace, documentID] {
        return workspace && workspace->confirmEditorContent(documentID, true);
    };
    controller->endGroup = [workspace, documentID](const EditorRevision& expected) {
        return requireWorkspace(workspace).endVisualEditGroup(documentID, expected);
    };
    controller->retainSourceRecovery = [workspace](const MarkdownEditorContentBoundary::Registration& registration,
                                                   const MarkdownEditorContentSnapshot& snapshot) {
        if (workspace)
            workspace->retainSourceInput(registration, snapshot);
        // Passing a null workspace is fine here: the delayed step tests the pointer again before
        // using it.
        persistRecoveryLater(workspace);
    };
    controller->navigationIsReady = [workspace, documentID](const MarkdownVisualOwnerRead& read) {
        return workspace && workspace->isVisualReadReady(read, documentID);
    };
    controller->reportNavigationFallback = [workspace] {
        if (workspace)
            workspace->setStatusMessage(localizedString(QStringLiteral("editor.navigation.sourceFallback")));
    };
    controller->selectEntryCaret = [workspace, documentID](const DocumentTextRange& range,
                                                           const EditorRevision& expected) {
        return requireWorkspace(workspace).selectVisualEntryCaret(range, documentID, expected);
    };
    controller->reportEntryCaretMapping = [workspace] {
        if (workspace)
            workspace->setStatusMessage(localizedString(QStringLiteral("visual.entry.caretMoved")));
    };
    controller->reportFailure = [workspace](const MacEditorRouteError& error) {
        // Only an unsupported selection gets its own message; every other case is reported as
        // unconfirmed content.
        const QString key = error.errorCase() == Case::unsupportedSelection
                                ? QStringLiteral("visual.entry.selectionUnavailable")
                                : QStringLiteral("editor.content.unconfirmed");
        if (workspace)
            workspace->setStatusMessage(localizedString(key));
    };

    // Registered after the callbacks are in place, so the registry does not receive a half-wired
    // controller.
    registerEditorRouteController(controller);
    return controller;
}

// The cheap checks run first and short-circuit, so the editors are not asked about a read that is
// already out of date.
bool MarkdownWorkspace::isVisualReadReady(const MarkdownVisualOwnerRead& read, const QUuid& documentID)
{
    // Asking the editors to confirm may itself change the tab, so every check runs again afterwards.
    return readDescribesActiveTab(*this, read, documentID) &&
           m_editorContentBoundary.editorsConfirmText(documentID, read.source) &&
           readDescribesActiveTab(*this, read, documentID);
}

MarkdownVisualOwnerRead MarkdownWorkspace::endVisualEditGroup(const QUuid& documentID, const EditorRevision& expected)
{
    const auto refuse = [] { throw MacEditorRouteError(Case::unconfirmedInput); };
    // Refuses before the editors are asked anything. A closed tab fails here too, because its
    // revision comes back empty.
    if (fileOperations().isFileMoveInProgress() || fileOperations().isFileRecoveryBusy() ||
        saving().terminationSaveCompletion() || currentRevisionOf(*this, documentID) != expected)
        refuse();
    const std::optional<QString> text = documentText(documentID);
    if (!text || !m_editorContentBoundary.editorsConfirmText(documentID, *text))
        refuse();
    // Asking the editors to confirm may change or close the tab, so both index and revision are
    // taken again. If the expected revision was 7 and confirming moved it to 8, the group is not
    // ended.
    const std::optional<qsizetype> index = indexOfSession(sessions(), documentID);
    if (!index || sessions()[*index].editingState.currentRevision() != expected)
        refuse();

    // The change is made on a copy of the session list and published in one step. The reference
    // into that copy must not be used after the move.
    QList<DocumentSession> updated = sessions();
    MarkdownWorkspaceEditingState& state = updated[*index].editingState;
    // These three belong together: the history may no longer join the previous group, and neither
    // a discarded group nor an active one is left for a later edit to continue.
    state.session.history.setMayJoinPreviousGroup(false);
    state.session.history.setDiscardedUndoGroup(std::nullopt);
    state.session.groupingPolicy.activeGroup.reset();
    state.editorContextID = QUuid::createUuid();
    setSessions(std::move(updated));
    // Read again after publishing, so the caller receives the state with the group ended and the
    // new context ID in place, not the one it came with.
    return visualOwnerRead(documentID);
}

MarkdownVisualOwnerRead MarkdownWorkspace::selectVisualEntryCaret(DocumentTextRange range, const QUuid& documentID,
                                                                  const EditorRevision& expected)
{
    const auto changed = [] { throw MacEditorRouteError(Case::ownerChanged); };
    const MarkdownVisualOwnerRead before = visualOwnerRead(documentID);
    // Both tests come before the selection is touched, so a stale request leaves the caret where
    // it was.
    if (before.revision != expected || !isVisualReadReady(before, documentID))
        changed();
    const MarkdownVisualOwnerRead after = selectVisualSource(range, documentID, expected);
    // Document, owner and revision number are compared one by one instead of the whole revision,
    // which leaves room for its other parts to differ after selecting.
    const bool sameOwner = after.revision.documentID == expected.documentID &&
                           after.revision.ownerID == expected.ownerID && after.revision.revision == expected.revision;
    // Moving the caret must not alter the text, so source and raw snapshot have to match the
    // earlier read, and the selection must be exactly the requested range. The final read comes
    // last because the readiness check asks the editors, which may itself change the tab.
    if (!sameOwner || after.source != before.source || after.rawSnapshot != before.rawSnapshot ||
        after.selection != range || !isVisualReadReady(after, documentID) ||
        visualOwnerRead(documentID).revision != after.revision)
        changed();
    return after;
}

void MarkdownWorkspace::recordVisualRecoveryEvidence(const MarkdownVisualRecoveryEvidence& evidence)
{
    // The input is kept in the workspace first and written out a turn later, so the delayed write
    // finds it already there.
    retainProjectedInput(evidence.detachedInputSnapshot());
    setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
    persistRecoveryLater(this);
}

void MarkdownWorkspace::openProjectedRecovery()
{
    // The sheet becomes visible at once; storing the records and reloading them follow on the next
    // turn of the event loop.
    sheets().setIsProjectedRecoveryVisible(true);
    QTimer::singleShot(0, [workspace = QPointer<MarkdownWorkspace>(this)] {
        if (workspace)
            workspace->projectedRecovery().persistThenReloadProjectedRecovery();
    });
}

bool MarkdownWorkspace::prepareExperimentalRoutesForDocument(const QList<QUuid>& documentIDs)
{
    // Works on a filtered copy of the live list, so routes of documents not named are left alone.
    // If none match, the check passes and the answer is true.
    QList<std::shared_ptr<MacEditorRouteController>> kept = m_editorRoutes->liveRoutes();
    kept.removeIf([&](const auto& controller) { return !documentIDs.contains(controller->documentID); });
    // Every route is checked before any is invalidated, so that a refusal leaves all of them in place.
    bool allSettled = std::all_of(kept.cbegin(), kept.cend(),
                                  [](const auto& controller) { return controller->routeSurfacesAreSettled(); });
    // The flag comes first in the condition, so nothing is invalidated once it is false. Should
    // the second of three routes fail to return to source, the first has already returned and the
    // third is not asked.
    for (const std::shared_ptr<MacEditorRouteController>& controller : kept)
        allSettled = allSettled && controller->returnToSourceAndInvalidate();
    if (!allSettled)
        setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
    return allSettled;
}

bool MarkdownWorkspace::settleEditorRoutesForReplacement(QUuid documentID)
{
    for (const std::shared_ptr<MacEditorRouteController>& controller : m_editorRoutes->liveRoutes()) {
        // A matching route without a source registration blocks the replacement. Nothing is
        // invalidated here, and a document with no live route passes.
        if (controller->documentID == documentID && !controller->routeReviewSourceRegistration()) {
            setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
            return false;
        }
    }
    return true;
}

} // namespace lumaroo
