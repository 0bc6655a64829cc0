// What a tab's route controller asks of the workspace: reads, confirmations, the end of an undo group, the entry
// caret, kept input and status lines. The controller holds no text; every answer here is checked against the tab
// as it is now, and each callback holds the routes weakly so that a controller outliving them only refuses.

#include "workspace/visual/WorkspaceEditorRoutes.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/MarkdownVisualRecoveryEvidence.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <QTimer>

#include <algorithm>

namespace lumaroo {

namespace {

using Case = MacEditorRouteError::Case;
using EditorRevision = MarkdownWorkspaceEditingState::EditorRevision;

// Serves the callbacks that return an owner read and so have no value that could mean refusal: a
// lapsed handle becomes a thrown `unavailable`. Callbacks that return a bool or nothing test the
// handle themselves and answer false or do nothing.
WorkspaceEditorRoutes& requireRoutes(WorkspaceEditorRoutes* routes)
{
    if (!routes)
        throw MacEditorRouteError(Case::unavailable);
    return *routes;
}

// Matches on the document named inside the retained snapshot; one match is enough to hold the
// document back from being read as ready.
bool holdsRetainedProjectedInput(const WorkspaceLaunchRestore& launchRestore, const QUuid& documentID)
{
    for (const MacRetainedProjectedInput& input : launchRestore.retainedProjectedInputs()) {
        if (input.snapshot.documentID == documentID)
            return true;
    }
    return false;
}

// A closed tab gives an empty optional, which compares unequal to any revision, so a caller
// testing `!= expected` refuses a missing tab without a separate check.
std::optional<EditorRevision> currentRevisionOf(const WorkspaceTabs& tabs, const QUuid& documentID)
{
    const std::optional<qsizetype> index = indexOfSession(tabs.sessions(), documentID);
    if (!index)
        return std::nullopt;
    return tabs.sessions()[*index].editingState.currentRevision();
}

// An empty optional means there is no such tab; a tab whose document is empty still gives a
// string, and callers must keep the two apart.
std::optional<QString> documentText(const WorkspaceTabs& tabs, const QUuid& documentID)
{
    for (const DocumentSession& session : tabs.sessions()) {
        if (session.id == documentID)
            return session.text();
    }
    return std::nullopt;
}

} // namespace

void WorkspaceEditorRoutes::persistRecoveryLater()
{
    // A zero timer fires on a later turn of the event loop, once the current call has unwound. The
    // routes may be gone by then, hence the weak handle and the second look inside.
    QTimer::singleShot(0, [weak = weakRoutes()] {
        if (WorkspaceEditorRoutes* routes = weak.get())
            routes->m_components.projectedRecovery.persistProjectedRecoveryRecords();
    });
}

// Holds only while the document is the active tab, nothing is being recovered, loaded or closed,
// and the tab's revision is still the one in the read. The text itself is not compared here; the
// revision stands for it.
bool WorkspaceEditorRoutes::readDescribesActiveTab(const MarkdownVisualOwnerRead& read, const QUuid& documentID) const
{
    const WorkspaceTabs& tabs = m_components.tabs;
    const WorkspaceHistory& history = m_components.history;
    // The two history lists are tested for being empty, not for this document, so a load or close
    // under way for another tab refuses the read too.
    if (tabs.activeSessionID() != documentID || isProjectedRecoveryBusy() ||
        !history.historyLoadingDocumentIDs().isEmpty() || !history.historyClosingDocumentIDs().isEmpty() ||
        holdsRetainedProjectedInput(m_components.launchRestore, documentID))
        return false;
    const std::optional<qsizetype> index = indexOfSession(tabs.sessions(), documentID);
    return index && tabs.sessions()[*index].editingState.currentRevision() == read.revision;
}

// The callbacks capture the weak handle and the document ID but never the controller, since a
// shared pointer to itself inside its own callbacks would keep it alive for good.
std::shared_ptr<MacEditorRouteController> WorkspaceEditorRoutes::makeEditorRouteController(const QUuid& documentID)
{
    auto controller = std::make_shared<MacEditorRouteController>(documentID);
    const WeakRoutes weak = weakRoutes();

    controller->readOwner = [weak, documentID] { return requireRoutes(weak.get()).visualOwnerRead(documentID); };
    controller->flush = [weak, documentID] {
        WorkspaceEditorRoutes* routes = weak.get();
        return routes && routes->m_callbacks.confirmEditorContent(documentID, true);
    };
    controller->endGroup = [weak, documentID](const EditorRevision& expected) {
        return requireRoutes(weak.get()).endVisualEditGroup(documentID, expected);
    };
    controller->retainSourceRecovery = [weak](const MarkdownEditorContentBoundary::Registration& registration,
                                              const MarkdownEditorContentSnapshot& snapshot) {
        // The input is handed over before the write is queued, so the deferred write finds it
        // already retained.
        if (WorkspaceEditorRoutes* routes = weak.get()) {
            routes->m_callbacks.retainSourceInput(registration, snapshot);
            routes->persistRecoveryLater();
        }
    };
    controller->navigationIsReady = [weak, documentID](const MarkdownVisualOwnerRead& read) {
        WorkspaceEditorRoutes* routes = weak.get();
        return routes && routes->isVisualReadReady(read, documentID);
    };
    controller->reportNavigationFallback = [weak] {
        if (WorkspaceEditorRoutes* routes = weak.get())
            routes->m_context.setStatusMessage(localizedString(QStringLiteral("editor.navigation.sourceFallback")));
    };
    controller->selectEntryCaret = [weak, documentID](const DocumentTextRange& range, const EditorRevision& expected) {
        return requireRoutes(weak.get()).selectVisualEntryCaret(range, documentID, expected);
    };
    controller->reportEntryCaretMapping = [weak] {
        if (WorkspaceEditorRoutes* routes = weak.get())
            routes->m_context.setStatusMessage(localizedString(QStringLiteral("visual.entry.caretMoved")));
    };
    controller->reportFailure = [weak](const MacEditorRouteError& error) {
        // Only an unsupported selection has its own message; every other error case falls through
        // to the general one about unconfirmed content.
        const QString key = error.errorCase() == Case::unsupportedSelection
                                ? QStringLiteral("visual.entry.selectionUnavailable")
                                : QStringLiteral("editor.content.unconfirmed");
        if (WorkspaceEditorRoutes* routes = weak.get())
            routes->m_context.setStatusMessage(localizedString(key));
    };

    // Registration comes last, when each callback set here is in place, so that a registered
    // controller is never met half wired.
    registerEditorRouteController(controller);
    return controller;
}

bool WorkspaceEditorRoutes::isVisualReadReady(const MarkdownVisualOwnerRead& read, const QUuid& documentID)
{
    // Asking the editors to confirm may itself change the tab, so every check runs again afterwards.
    return readDescribesActiveTab(read, documentID) &&
           m_components.contentBoundary.editorsConfirmText(documentID, read.source) &&
           readDescribesActiveTab(read, documentID);
}

// Closes the open undo group without touching the text, so that the next edit starts a group of
// its own. It throws unless the tab is still at the expected revision both before and after the
// editors confirm its text. The caller must go on with the returned read, because the editor
// context is renewed here.
MarkdownVisualOwnerRead WorkspaceEditorRoutes::endVisualEditGroup(const QUuid& documentID,
                                                                  const EditorRevision& expected)
{
    const auto refuse = [] { throw MacEditorRouteError(Case::unconfirmedInput); };
    const WorkspaceTabs& tabs = m_components.tabs;
    if (m_components.fileOperations.isFileMoveInProgress() || m_components.fileOperations.isFileRecoveryBusy() ||
        m_components.saving.terminationSaveCompletion() || currentRevisionOf(tabs, documentID) != expected)
        refuse();
    const std::optional<QString> text = documentText(tabs, documentID);
    if (!text || !m_components.contentBoundary.editorsConfirmText(documentID, *text))
        refuse();
    // Confirming may have changed the tab or the list, so the index is looked up afresh and the
    // revision compared a second time.
    const std::optional<qsizetype> index = indexOfSession(tabs.sessions(), documentID);
    if (!index || tabs.sessions()[*index].editingState.currentRevision() != expected)
        refuse();

    // The changes are made in a copy of the list, which detaches on the first write, so the stored
    // tabs stay as they were until setSessions takes the whole list.
    QList<DocumentSession> updated = tabs.sessions();
    MarkdownWorkspaceEditingState& state = updated[*index].editingState;
    // The group is remembered in both the history and the grouping policy, and it is ended in
    // both.
    state.session.history.setMayJoinPreviousGroup(false);
    state.session.history.setDiscardedUndoGroup(std::nullopt);
    state.session.groupingPolicy.activeGroup.reset();
    // A new context ID sets apart edits prepared before the group ended, as selectVisualSource
    // does when the selection moves.
    state.editorContextID = QUuid::createUuid();
    // The list is moved away here, so `state` must not be used below this line; the result is read
    // back from the stored tab.
    m_callbacks.setSessions(std::move(updated));
    return visualOwnerRead(documentID);
}

// Moves the caret and proves that nothing but the selection changed, by comparing reads taken
// before and after. Its own refusals are `ownerChanged`, but the reads and the selection it calls
// can throw their own errors too.
MarkdownVisualOwnerRead WorkspaceEditorRoutes::selectVisualEntryCaret(DocumentTextRange range, const QUuid& documentID,
                                                                      const EditorRevision& expected)
{
    const auto changed = [] { throw MacEditorRouteError(Case::ownerChanged); };
    const MarkdownVisualOwnerRead before = visualOwnerRead(documentID);
    if (before.revision != expected || !isVisualReadReady(before, documentID))
        changed();
    const MarkdownVisualOwnerRead after = selectVisualSource(range, documentID, expected);
    // Whole revisions cannot be compared, since moving the caret, say from 3 to 8, renews the
    // context ID. The document, the owner and the revision number must stay the same.
    const bool sameOwner = after.revision.documentID == expected.documentID &&
                           after.revision.ownerID == expected.ownerID && after.revision.revision == expected.revision;
    // The selection is compared with the requested range to catch one the session did not take as
    // given. The last read comes after the editors were asked again, so the returned revision is
    // still the current one.
    if (!sameOwner || after.source != before.source || after.rawSnapshot != before.rawSnapshot ||
        after.selection != range || !isVisualReadReady(after, documentID) ||
        visualOwnerRead(documentID).revision != after.revision)
        changed();
    return after;
}

void WorkspaceEditorRoutes::recordVisualRecoveryEvidence(const MarkdownVisualRecoveryEvidence& evidence)
{
    m_callbacks.retainProjectedInput(evidence.detachedInputSnapshot());
    m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
    persistRecoveryLater();
}

void WorkspaceEditorRoutes::openProjectedRecovery()
{
    // The sheet is marked visible at once, while the write and reload wait for a later turn of the
    // event loop.
    m_components.sheets.setIsProjectedRecoveryVisible(true);
    QTimer::singleShot(0, [weak = weakRoutes()] {
        if (WorkspaceEditorRoutes* routes = weak.get())
            routes->m_components.projectedRecovery.persistThenReloadProjectedRecovery();
    });
}

// Returns the routes of the listed documents to source and tells whether all of them gave way.
// With no live route among those documents there is nothing to settle, and the answer is true
// without a status message.
bool WorkspaceEditorRoutes::prepareExperimentalRoutesForDocument(const QList<QUuid>& documentIDs)
{
    QList<std::shared_ptr<MacEditorRouteController>> kept = liveRoutes();
    kept.removeIf([&](const auto& controller) { return !documentIDs.contains(controller->documentID); });
    // Every route is checked before any is invalidated, so that a refusal leaves all of them in place.
    bool allSettled = std::all_of(kept.cbegin(), kept.cend(),
                                  [](const auto& controller) { return controller->routeSurfacesAreSettled(); });
    // The flag is tested first, so after an unsettled route or a controller that answers false, no
    // further controller is invalidated.
    for (const std::shared_ptr<MacEditorRouteController>& controller : kept)
        allSettled = allSettled && controller->returnToSourceAndInvalidate();
    if (!allSettled)
        m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
    return allSettled;
}

// Stops at the first route of this document that yields no source registration. Routes of other
// documents are not asked, and a document without a route passes.
bool WorkspaceEditorRoutes::settleEditorRoutesForReplacement(QUuid documentID)
{
    for (const std::shared_ptr<MacEditorRouteController>& controller : liveRoutes()) {
        if (controller->documentID == documentID && !controller->routeReviewSourceRegistration()) {
            m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
            return false;
        }
    }
    return true;
}

} // namespace lumaroo
