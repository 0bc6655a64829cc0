// Visual input a detached editor left behind, returned to its document once it is safe in a record, and earlier
// observations forgotten once their record reads back.

#include "workspace/recovery/WorkspaceProjectedRecovery.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/recovery/RecoveryErrorDescription.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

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
std::optional<Revision> tabRevision(const WorkspaceTabs& tabs, const QUuid& documentID)
{
    // The position is looked up afresh on each call, so revisions taken before and after a
    // suspension can be compared. A closed document answers none, which equals no revision, so
    // closing or opening the tab in between counts as a change.
    const std::optional<qsizetype> index = indexOfSession(tabs.sessions(), documentID);
    if (!index)
        return std::nullopt;
    return tabs.sessions().at(*index).editingState.currentRevision();
}

} // namespace

// The order is what protects the input: write the record, check that nothing moved, read the
// record back, and only then let go of the review. A failure before that last step leaves the
// review and its evidence identifier for another attempt.
QCoro::Task<bool>
WorkspaceProjectedRecovery::restoreDetachedProjectedInput(MarkdownEditorContentBoundary::DetachedInputReview review)
{
    const std::shared_ptr<Store> store = m_components.launchRestore.projectedRecoveryStore();
    // These refusals are silent and come before any state changes. The flag has to be tested
    // before the hold below sets it, or the action would refuse itself.
    if (m_callbacks.isProjectedRecoveryBusy() || isPersistingProjectedRecovery() ||
        !m_components.editorContentBoundary.isDetachedInputReviewValid(review) || !store)
        co_return false;
    // Retained inputs with exactly this snapshot are covered by the same record, so they are
    // mapped to it after the write and released together with the review.
    QList<QUuid> retainedIDs;
    for (const MacRetainedProjectedInput& retained : m_components.launchRestore.retainedProjectedInputs()) {
        if (retained.snapshot.matchesExactly(review.snapshot))
            retainedIDs.append(retained.id);
    }
    const std::optional<Revision> expected = tabRevision(m_context.tabs(), review.documentID);

    const QPointer<QObject> weak(&m_alive);
    const PersistingHold persisting(*this);
    // Taken after the hold, whose announcement runs callbacks, and before the first suspension, so
    // the later comparison covers the whole time the store works.
    const ProjectedObservations captured =
        currentProjectedObservations(m_components.launchRestore.projectedInputProviders());
    const auto failWith = [this](const std::exception_ptr& error) {
        setProjectedRecoveryMessage(m_context.localization().localizedFormat(
            QStringLiteral("visual.recovery.message15"), {recoveryErrorDescription(error)}));
    };
    const auto changedError = [] {
        return std::make_exception_ptr(BoundaryError(BoundaryError::Case::workspaceChanged));
    };

    // One write per review: asking again finds the evidence identifier, and so the record, of the first attempt.
    const auto writeOf = [this](const QUuid& reviewID) {
        // Answers a position, equal to the list's size when the review has no entry. A position is
        // searched anew for each use because iterators would not survive changes to the list.
        const QList<MacDetachedProjectedRecoveryWrite>& writes = detachedProjectedWrites();
        return std::find_if(
                   writes.cbegin(), writes.cend(),
                   [&](const MacDetachedProjectedRecoveryWrite& write) { return write.review.id == reviewID; }) -
               writes.cbegin();
    };
    if (writeOf(review.id) == detachedProjectedWrites().size())
        detachedProjectedWrites().append({review, QUuid::createUuid(), std::nullopt});
    const QUuid evidenceID = detachedProjectedWrites()[writeOf(review.id)].evidenceID;

    // The operation captures copies and no `this`, so it can finish on the pool thread even if the
    // recovery is destroyed meanwhile.
    QFuture<RecoveryStoreResult<Record>> writing = startRecoveryStoreOperation<Record>(
        [store, review, evidenceID] { return writeDetachedProjectedRecoveryRecord(*store, review, evidenceID); });
    RecoveryStoreResult<Record> written = co_await writing;
    // Must come before any member is touched, and `failWith` touches members too.
    if (!weak)
        co_return false;
    if (written.error) {
        failWith(written.error);
        co_return false;
    }
    const Record record = *written.value;
    // The list may have changed while the store worked: the write is found again by its review.
    if (const qsizetype position = writeOf(review.id); position < detachedProjectedWrites().size())
        detachedProjectedWrites()[position].record = record;
    // Mapped before the checks below, so the inputs keep their record even when this attempt stops
    // there; discardRetainedProjectedInput refuses an input without such a mapping.
    for (const QUuid& id : retainedIDs)
        retainedProjectedRecords().insert(id, record);

    // The persisting flag is left out here because this action holds it itself. With the document
    // closed at the start, none must still equal none.
    const auto stillAsSeen = [&] {
        return !m_callbacks.isProjectedRecoveryBusy() && tabRevision(m_context.tabs(), review.documentID) == expected &&
               m_components.editorContentBoundary.isDetachedInputReviewValid(review);
    };
    const auto asSeen = [&] { return projectedObservationsUnchanged(captured) && stillAsSeen(); };
    if (!asSeen()) {
        failWith(changedError());
        co_return false;
    }

    QCoro::Task<bool> readBack = readBackBeforeDrop(store, record, asSeen, failWith);
    // The failure has already been told through `failWith`, or the recovery is gone, so nothing
    // more may be done here.
    if (!co_await readBack)
        co_return false;

    // Nothing suspends from here on. The remaining `weak` tests cover callbacks that may destroy
    // the recovery while they run.
    try {
        const QUuid documentID = review.documentID;
        if (!indexOfSession(m_context.tabs().sessions(), documentID)) {
            // The predicate holds only while the recovery lives and the document still has no tab,
            // so a document opened again is not treated as closed.
            m_components.editorContentBoundary.discardDetachedInputReview(review, [this, weak, documentID] {
                return weak && !indexOfSession(m_context.tabs().sessions(), documentID);
            });
            if (!weak)
                co_return false;
            releaseRetainedProjectedInputs(retainedIDs, review.snapshot);
        } else {
            const std::optional<SourceRoute> route = m_callbacks.sourceRouteOf(documentID);
            if (!route) {
                // The user is brought to the document; the review stays for a later attempt.
                if (m_context.tabs().activeSessionID() != documentID)
                    m_callbacks.setActiveSessionID(documentID);
                // Caught below, where it becomes the sheet's message and a false answer.
                throw BoundaryError(BoundaryError::Case::editorUnavailable);
            }
            if (!review.snapshot.projectedInput)
                throw BoundaryError(BoundaryError::Case::unconfirmedNativeText);
            const DocumentSession& tab =
                m_context.tabs().sessions().at(*indexOfSession(m_context.tabs().sessions(), documentID));
            // Copied out of the tab first, so that nothing after the boundary call relies on the
            // `tab` reference, which a change to the session list could invalidate.
            const QString text = tab.text();
            const DocumentTextRange selection = tab.editingState.session.selection;
            const Revision before = tab.editingState.currentRevision();
            m_components.editorContentBoundary.applyDetachedInputReview(
                std::nullopt, review, route->source, text, selection, [this, weak, documentID, before] {
                    if (!weak || tabRevision(m_context.tabs(), documentID) != before)
                        throw BoundaryError(BoundaryError::Case::workspaceChanged);
                });
            if (!weak)
                co_return false;
            releaseRetainedProjectedInputs(retainedIDs, review.snapshot);
            // Read again because applying the input may have moved the revision on from `before`;
            // the route needs the current one.
            const std::optional<Revision> now = tabRevision(m_context.tabs(), documentID);
            if (!now)
                throw BoundaryError(BoundaryError::Case::workspaceChanged);
            route->returnToSource(*now);
        }
    } catch (...) {
        if (!weak)
            co_return false;
        failWith(std::current_exception());
        co_return false;
    }
    if (!weak)
        co_return false;

    setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message14")));
    // Setting the message announces only the recovery's own change. The persisting flag is still
    // up here and clears when the hold is destroyed on return.
    m_callbacks.announceWorkspaceChange();
    co_return true;
}

// Takes no hold, since the store is only read. Another action can therefore start during the read,
// which is why the same conditions are tested again afterwards.
QCoro::Task<> WorkspaceProjectedRecovery::discardRetainedProjectedInput(MacRetainedProjectedInput input)
{
    const WorkspaceProjectedRecovery& recovery = *this;
    const std::shared_ptr<Store> store = m_components.launchRestore.projectedRecoveryStore();
    const auto known = recovery.retainedProjectedRecords().constFind(input.id);
    if (isPersistingProjectedRecovery() || recovery.projectedPersistenceTask() ||
        !isRetainedProjectedInputCurrent(input) || known == recovery.retainedProjectedRecords().cend() || !store)
        co_return;
    // Copied before the suspension, as a change to the hash would invalidate the iterator.
    const Record record = *known;

    const QPointer<QObject> weak(&m_alive);
    QCoro::Task<bool> readBack = readBackBeforeDrop(
        store, record,
        [this, &input] {
            return !isPersistingProjectedRecovery() && !projectedPersistenceTask() &&
                   isRetainedProjectedInputCurrent(input);
        },
        [this](const std::exception_ptr& error) { setProjectedRecoveryMessage(recoveryErrorDescription(error)); });
    if (!co_await readBack)
        co_return;

    // Fetched after the read rather than before, so entries added or removed meanwhile are kept as
    // they are and only this id goes.
    QList<MacRetainedProjectedInput> inputs = m_components.launchRestore.retainedProjectedInputs();
    inputs.removeIf([&](const MacRetainedProjectedInput& entry) { return entry.id == input.id; });
    m_components.launchRestore.setRetainedProjectedInputs(std::move(inputs));
    retainedProjectedRecords().remove(input.id);
    // The answer is ignored: the input is already forgotten, and a refusal by the editors does not
    // bring it back.
    m_callbacks.confirmEditorContent(input.snapshot.documentID, false);
    if (!weak)
        co_return;
    m_callbacks.flushStagedRecoverySources();
    if (!weak)
        co_return;
    setProjectedRecoveryMessage(localizedString(QStringLiteral("visual.recovery.message16")));
}

} // namespace lumaroo
