#pragma once

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/editing/EditorContentParticipantFakes.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/MacProjectedInputRecoveryAccess.h"
#include "workspace/tabs/MacProjectedRecoveryObservation.h"
#include "workspace/tabs/MarkdownVisualRecoveryEvidence.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QStandardPaths>

#include <memory>
#include <optional>

namespace lumaroo::test {

// Runs the workspace's task to its end, delivering what the store thread hands back meanwhile.
template <typename T> T finish(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}
inline void finish(QCoro::Task<>&& task)
{
    QCoro::waitFor(std::move(task));
}

inline MarkdownDocumentBuffer::Snapshot rawSnapshotOf(const QString& source)
{
    return MarkdownDocumentBuffer::makeDocumentBuffer(source.toUtf8()).snapshot();
}

// Evidence of visual input over a confirmed source, with the source's bytes so that it can be stored.
inline MarkdownVisualRecoveryEvidence visualEvidence(const QUuid& documentID, const QString& source,
                                                     const QString& display)
{
    MarkdownVisualRecoveryEvidence evidence;
    evidence.documentID = documentID;
    evidence.confirmedSource = source;
    evidence.candidateDisplay = display;
    evidence.projectionSource = source;
    evidence.confirmedDisplay = source;
    evidence.candidateSelection = {static_cast<qint64>(display.size()), 0};
    evidence.ownerRevision = 3;
    evidence.nativeGeneration = 7;
    evidence.confirmedRawSnapshot = rawSnapshotOf(source);
    return evidence;
}

inline MacProjectedRecoveryObservation observationOf(const MarkdownVisualRecoveryEvidence& evidence)
{
    MacProjectedRecoveryObservation observation;
    observation.registration = {QUuid::createUuid(), evidence.documentID};
    observation.native.displayText = evidence.candidateDisplay;
    observation.snapshot = evidence.detachedInputSnapshot();
    observation.evidence = evidence;
    return observation;
}

// A live visual editor as the workspace reaches it: what it shows can be changed or taken away, and every look
// at it is counted.
struct FakeProvider {
    std::optional<MacProjectedRecoveryObservation> shown;
    int looks = 0;
};

// The helpers over the workspace take what hands out its components: a fixture, or the workspace where a test holds
// one.
template <typename Workspace> QUuid registerProvider(Workspace& w, const std::shared_ptr<FakeProvider>& provider)
{
    MacProjectedInputRecoveryAccess access;
    access.observe = [provider]() -> std::optional<MacProjectedRecoveryObservation> {
        ++provider->looks;
        return provider->shown;
    };
    return w.editorContent().registerProjectedInputProvider(access);
}

// A visual editor of the document that detaches while it holds unconfirmed input: the registry keeps a review.
template <typename Workspace> void detachVisualEditor(Workspace& w, const QUuid& document, const QString& source,
                                                      const QString& display)
{
    const auto visual = std::make_shared<FakeVisualEditor>("visual", document, source);
    visual->evidence = MarkdownProjectedInputEvidence{display, {0, 0}, 4, rawSnapshotOf(source)};
    MarkdownEditorContentBoundary& boundary = w.editorContentBoundary();
    boundary.unregisterParticipant(boundary.registerParticipant(visual, document), false);
}

// A snapshot of retained visual input that a record can be written for.
inline MarkdownEditorContentSnapshot retainedSnapshot(const QUuid& document, const QString& source,
                                                      const QString& display)
{
    return visualEvidence(document, source, display).detachedInputSnapshot();
}

// Source-editor typing the workspace could not confirm, as a retained input: typed over "before", caret at its end.
inline MacSourceRecoveryObservation sourceInput(const QString& text)
{
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = QUuid::createUuid();
    snapshot.acknowledgedText = QStringLiteral("before");
    snapshot.text = text;
    snapshot.selection = {static_cast<qint64>(text.size()), 0};
    snapshot.hasPendingChanges = true;
    return MacSourceRecoveryObservation{QUuid::createUuid(), {QUuid::createUuid(), snapshot.documentID}, snapshot};
}

inline QString projectedRecoveryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/LumarooMarkdown/ProjectedInputRecovery");
}

template <typename Workspace> qsizetype storedRecordCount(Workspace& w)
{
    return qsizetype(w.launchRestore().projectedRecoveryStore()->inventory().records.size());
}

} // namespace lumaroo::test
