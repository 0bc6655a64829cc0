// The three writers that turn one piece of unconfirmed visual input into a record of the projected-input
// recovery store. They run off the main thread and touch nothing of the workspace; the caller keeps the evidence
// identifier with the input, so that writing the same input again finds the record written before.

#include "workspace/recovery/WorkspaceProjectedRecovery.h"

namespace lumaroo {

namespace {

using Store = MarkdownProjectedInputRecoveryStore;

const QString liveTitle = QStringLiteral("Visual input recovery");
const QString detachedTitle = QStringLiteral("Detached Visual input recovery");
const QString earlierTitle = QStringLiteral("Earlier Visual input observation");

// Input whose editor text is not the text it last acknowledged has no confirmed source to anchor it; and without
// projected input there is nothing to recover.
const MarkdownProjectedInputEvidence& requireProjectedInput(const MarkdownEditorContentSnapshot& snapshot)
{
    if (!snapshot.projectedInput || snapshot.acknowledgedText != snapshot.text)
        throw Store::RecoveryError(Store::RecoveryError::Kind::invalidEvidence);
    return *snapshot.projectedInput;
}

Store::Record writeSnapshotRecord(Store& store, const MarkdownEditorContentSnapshot& snapshot, const QUuid& evidenceID,
                                  const QString& title)
{
    const MarkdownProjectedInputEvidence& projected = requireProjectedInput(snapshot);
    Store::Payload payload;
    payload.evidenceID = evidenceID;
    payload.originalDocumentID = snapshot.documentID;
    payload.sourceRevision = projected.sourceRevision;
    payload.displayText = projected.displayText;
    payload.displaySelection = projected.displaySelection;
    return store.save(payload, snapshot.text, projected.confirmedRawSnapshot, title);
}

} // namespace

WorkspaceProjectedRecovery::ProjectedRecoveryRecord WorkspaceProjectedRecovery::writeLiveProjectedRecoveryRecord(
    MarkdownProjectedInputRecoveryStore& store, const MarkdownVisualRecoveryEvidence& evidence, const QUuid& evidenceID)
{
    Store::Payload payload;
    payload.evidenceID = evidenceID;
    payload.originalDocumentID = evidence.documentID;
    payload.sourceRevision = evidence.ownerRevision;
    payload.displayText = evidence.candidateDisplay;
    payload.displaySelection = evidence.candidateSelection;
    payload.projectionSource = evidence.projectionSource;
    payload.confirmedDisplay = evidence.confirmedDisplay;
    payload.originalCompositionRange = evidence.originalCompositionRange;
    payload.nativeGeneration = evidence.nativeGeneration;
    return store.save(payload, evidence.confirmedSource, evidence.confirmedRawSnapshot, liveTitle);
}

WorkspaceProjectedRecovery::ProjectedRecoveryRecord WorkspaceProjectedRecovery::writeDetachedProjectedRecoveryRecord(
    MarkdownProjectedInputRecoveryStore& store, const MarkdownEditorContentSnapshot& snapshot, const QUuid& evidenceID)
{
    return writeSnapshotRecord(store, snapshot, evidenceID, detachedTitle);
}

WorkspaceProjectedRecovery::ProjectedRecoveryRecord WorkspaceProjectedRecovery::writeDetachedProjectedRecoveryRecord(
    MarkdownProjectedInputRecoveryStore& store, const MarkdownEditorContentBoundary::DetachedInputReview& review,
    const QUuid& evidenceID)
{
    return writeSnapshotRecord(store, review.snapshot, evidenceID, detachedTitle);
}

WorkspaceProjectedRecovery::ProjectedRecoveryRecord WorkspaceProjectedRecovery::writeEarlierProjectedObservationRecord(
    MarkdownProjectedInputRecoveryStore& store, const MarkdownEditorContentSnapshot& snapshot, const QUuid& evidenceID)
{
    return writeSnapshotRecord(store, snapshot, evidenceID, earlierTitle);
}

} // namespace lumaroo
