// Visual input a detached editor left behind, returned to its document once it is safe in a record, and earlier
// observations forgotten once their record reads back.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/recovery/PersistingRecoveryHold.h"
#include "workspace/recovery/RecoveryErrorDescription.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace lumaroo {

namespace {

using Store = MarkdownProjectedInputRecoveryStore;
using Record = Store::Record;
using Revision = MarkdownWorkspaceEditingState::EditorRevision;
using BoundaryError = MarkdownEditorContentBoundaryError;

// The editor revision of the tab showing the document, or none when no tab shows it.
std::optional<Revision> tabRevision(const MarkdownWorkspace& workspace, const QUuid& documentID)
{
    const std::optional<qsizetype> index = indexOfSession(workspace.sessions(), documentID);
    if (!index)
        return std::nullopt;
    return workspace.sessions().at(*index).editingState.currentRevision();
}

} // namespace

// Works in three steps: write the input to a record, read the record back, then apply the input to
// the document or, if no tab shows it, discard the review. The workspace can change during either
// wait, so its state is compared again after each one. The result is true only when the last step
// is done. Failures set a message, except for the refusal at the start and the end of the
// workspace itself.
QCoro::Task<bool>
MarkdownWorkspace::restoreDetachedProjectedInput(MarkdownEditorContentBoundary::DetachedInputReview review)
{
    const std::shared_ptr<Store> store = launchRestore().projectedRecoveryStore();
    if (isProjectedRecoveryBusy() || isPersistingProjectedRecovery() ||
        !m_editorContentBoundary.isDetachedInputReviewValid(review) || !store)
        co_return false;
    // Retained copies of exactly this input are collected now: they share the record once it is
    // written, and they are released when the input has been applied or discarded.
    QList<QUuid> retainedIDs;
    for (const MacRetainedProjectedInput& retained : launchRestore().retainedProjectedInputs()) {
        if (retained.snapshot.matchesExactly(review.snapshot))
            retainedIDs.append(retained.id);
    }
    // Stays empty when no tab shows the document, so the later comparison also notices a tab that
    // was opened or closed in the meantime.
    const std::optional<Revision> expected = tabRevision(*this, review.documentID);

    // The workspace may be destroyed while the coroutine is suspended, or during a call that runs
    // other code. Each such point is followed by a check of this pointer before a member is
    // touched.
    const QPointer<MarkdownWorkspace> weak(this);
    // Lives in the coroutine's frame, so it spans both waits and ends with whichever co_return is
    // reached.
    const PersistingRecoveryHold persisting(*this);
    const ProjectedObservations captured = currentProjectedObservations(launchRestore().projectedInputProviders());
    const auto failWith = [this](const std::exception_ptr& error) {
        setProjectedRecoveryMessage(m_services.localization.localizedFormat(QStringLiteral("visual.recovery.message15"),
                                                                            {recoveryErrorDescription(error)}));
    };
    const auto changedError = [] {
        return std::make_exception_ptr(BoundaryError(BoundaryError::Case::workspaceChanged));
    };

    // One write per review: asking again finds the evidence identifier, and so the record, of the first attempt.
    const auto writeOf = [this](const QUuid& reviewID) {
        // Gives the position of the review's write, or the list's size when there is none. A
        // position is looked up anew for each use, because an iterator would not survive a change
        // of the list.
        const QList<MacDetachedProjectedRecoveryWrite>& writes = m_projectedRecovery->detachedProjectedWrites();
        return std::find_if(
                   writes.cbegin(), writes.cend(),
                   [&](const MacDetachedProjectedRecoveryWrite& write) { return write.review.id == reviewID; }) -
               writes.cbegin();
    };
    // The entry goes in before the write starts and stays after a failure, which is what lets a
    // second attempt reuse its identifier.
    if (writeOf(review.id) == m_projectedRecovery->detachedProjectedWrites().size())
        m_projectedRecovery->detachedProjectedWrites().append({review, QUuid::createUuid(), std::nullopt});
    const QUuid evidenceID = m_projectedRecovery->detachedProjectedWrites()[writeOf(review.id)].evidenceID;

    // The operation owns copies of the store pointer, the review and the identifier, so it does
    // not depend on the workspace while it runs.
    QFuture<RecoveryStoreResult<Record>> writing = m_projectedRecovery->startRecoveryStoreOperation<Record>(
        [store, review, evidenceID] { return writeDetachedProjectedRecoveryRecord(*store, review, evidenceID); });
    RecoveryStoreResult<Record> written = co_await writing;
    if (!weak)
        co_return false;
    if (written.error) {
        failWith(written.error);
        co_return false;
    }
    const Record record = *written.value;
    // The list may have changed while the store worked: the write is found again by its review.
    if (const qsizetype position = writeOf(review.id); position < m_projectedRecovery->detachedProjectedWrites().size())
        m_projectedRecovery->detachedProjectedWrites()[position].record = record;
    // Done before the checks below, so even if this attempt stops there, the retained copies have
    // a record and discardRetainedProjectedInput can accept them.
    for (const QUuid& id : retainedIDs)
        m_projectedRecovery->retainedProjectedRecords().insert(id, record);

    const auto stillAsSeen = [&] {
        return !isProjectedRecoveryBusy() && tabRevision(*this, review.documentID) == expected &&
               m_editorContentBoundary.isDetachedInputReviewValid(review);
    };
    // A change here stops the return to the document but not the write: the record already exists,
    // and its entry stays in the list for the next attempt.
    if (!projectedObservationsUnchanged(captured) || !stillAsSeen()) {
        failWith(changedError());
        co_return false;
    }

    // The text is not needed: reading it proves that the record is on disk and readable before the input goes.
    QFuture<RecoveryStoreResult<QString>> reading = m_projectedRecovery->startRecoveryStoreOperation<QString>(
        [store, record] { return store->displayText(record); });
    RecoveryStoreResult<QString> readBack = co_await reading;
    if (!weak)
        co_return false;
    if (readBack.error) {
        failWith(readBack.error);
        co_return false;
    }
    // The read was a second suspension, so the earlier check no longer proves anything. From here
    // to the end there is no further wait.
    if (!projectedObservationsUnchanged(captured) || !stillAsSeen()) {
        failWith(changedError());
        co_return false;
    }

    try {
        const QUuid documentID = review.documentID;
        // With no tab there is no document to return the input to, so the review is dropped; the
        // record keeps the input. The callback holds only while the workspace lives and still has
        // no tab for the document.
        if (!indexOfSession(sessions(), documentID)) {
            m_editorContentBoundary.discardDetachedInputReview(
                review, [weak, documentID] { return weak && !indexOfSession(weak->sessions(), documentID); });
            if (!weak)
                co_return false;
            releaseRetainedProjectedInputs(retainedIDs, review.snapshot);
        } else {
            std::shared_ptr<MacEditorRouteController> route;
            std::optional<MarkdownEditorContentBoundary::Registration> source;
            // Takes the first live route of this document whose source editor still exists and has
            // a content registration. A route with an expired surface is passed over, as the input
            // can only be applied through a registration.
            for (const std::shared_ptr<MacEditorRouteController>& candidate : m_editorRoutes->liveRoutes()) {
                if (candidate->documentID != documentID)
                    continue;
                const std::shared_ptr<MacEditorRouteSurface> surface = candidate->source.lock();
                if (surface)
                    source = surface->contentRegistration();
                if (source) {
                    route = candidate;
                    break;
                }
            }
            if (!route) {
                // The user is brought to the document; the review stays for a later attempt.
                if (activeSessionID() != documentID)
                    setActiveSessionID(documentID);
                // Caught at the end of this try block, which turns it into the message and the
                // false result, like the other throws here.
                throw BoundaryError(BoundaryError::Case::editorUnavailable);
            }
            // A snapshot without projected input has nothing that can be applied to the source, so
            // the document is left as it is.
            if (!review.snapshot.projectedInput)
                throw BoundaryError(BoundaryError::Case::unconfirmedNativeText);
            // tab refers into the session list, so text, selection and revision are copied out
            // before the boundary call, which may change that list. All three belong to the same
            // moment, and the callback throws if the revision has moved on from it.
            const DocumentSession& tab = sessions().at(*indexOfSession(sessions(), documentID));
            const QString text = tab.text();
            const DocumentTextRange selection = tab.editingState.session.selection;
            const Revision before = tab.editingState.currentRevision();
            m_editorContentBoundary.applyDetachedInputReview(
                std::nullopt, review, *source, text, selection, [weak, documentID, before] {
                    if (!weak || tabRevision(*weak, documentID) != before)
                        throw BoundaryError(BoundaryError::Case::workspaceChanged);
                });
            if (!weak)
                co_return false;
            // Reached only if applying did not throw, so a failed attempt keeps the retained
            // copies.
            releaseRetainedProjectedInputs(retainedIDs, review.snapshot);
            // Applying the input may have given the tab a new revision. The route must return to
            // the source with that one, not with the revision read before the call.
            const std::optional<Revision> now = tabRevision(*this, documentID);
            if (!now)
                throw BoundaryError(BoundaryError::Case::workspaceChanged);
            route->routeReturnToSource(*now);
        }
    } catch (...) {
        // failWith uses the workspace, which the call that threw may have ended.
        if (!weak)
            co_return false;
        failWith(std::current_exception());
        co_return false;
    }
    if (!weak)
        co_return false;

    setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message14")));
    emit workspaceChanged();
    co_return true;
}

// Forgets a retained input once the text of its record has been read back. It needs a known
// record, such as restoreDetachedProjectedInput enters; without one, or while recovery is
// persisting, it returns with no message.
QCoro::Task<> MarkdownWorkspace::discardRetainedProjectedInput(MacRetainedProjectedInput input)
{
    const WorkspaceProjectedRecovery& recovery = *m_projectedRecovery;
    const std::shared_ptr<Store> store = launchRestore().projectedRecoveryStore();
    const auto known = recovery.retainedProjectedRecords().constFind(input.id);
    if (isPersistingProjectedRecovery() || recovery.projectedPersistenceTask() ||
        !isRetainedProjectedInputCurrent(input) || known == recovery.retainedProjectedRecords().cend() || !store)
        co_return;
    // Copied before the wait, because known points into a hash that may change while the store
    // reads.
    const Record record = *known;

    const QPointer<MarkdownWorkspace> weak(this);
    QFuture<RecoveryStoreResult<QString>> reading = m_projectedRecovery->startRecoveryStoreOperation<QString>(
        [store, record] { return store->displayText(record); });
    RecoveryStoreResult<QString> readBack = co_await reading;
    if (!weak)
        co_return;
    if (readBack.error) {
        setProjectedRecoveryMessage(recoveryErrorDescription(readBack.error));
        co_return;
    }
    // The conditions of the start are asked again after the wait, now with a message, since the
    // user's request had already been taken up. Matching only the id would not do: the input
    // itself must still be current.
    if (isPersistingProjectedRecovery() || m_projectedRecovery->projectedPersistenceTask() ||
        !isRetainedProjectedInputCurrent(input)) {
        setProjectedRecoveryMessage(
            recoveryErrorDescription(std::make_exception_ptr(BoundaryError(BoundaryError::Case::workspaceChanged))));
        co_return;
    }

    QList<MacRetainedProjectedInput> inputs = launchRestore().retainedProjectedInputs();
    inputs.removeIf([&](const MacRetainedProjectedInput& entry) { return entry.id == input.id; });
    launchRestore().setRetainedProjectedInputs(std::move(inputs));
    // Only the link from the input to its record goes; nothing here removes the record from the
    // store.
    m_projectedRecovery->retainedProjectedRecords().remove(input.id);
    // Comes after the input has left the list, so whatever this call looks at no longer finds it
    // there.
    confirmEditorContent(input.snapshot.documentID, false);
    if (!weak)
        co_return;
    // Every live route is flushed, not just those of the input's document.
    for (const std::shared_ptr<MacEditorRouteController>& route : m_editorRoutes->liveRoutes())
        route->flushStagedRecoverySource();
    if (!weak)
        co_return;
    setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message16")));
}

} // namespace lumaroo
