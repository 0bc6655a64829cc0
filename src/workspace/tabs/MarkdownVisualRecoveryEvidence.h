#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

// What the visual editor held that the document did not take: the confirmed source, what the view showed instead,
// and where the two parted.
struct MarkdownVisualRecoveryEvidence {
    QUuid documentID;
    QString confirmedSource;  // the owner's committed source when a commit handed one back, else the projection's
    QString candidateDisplay; // what the view shows
    QString projectionSource;
    QString confirmedDisplay;
    DocumentTextRange candidateSelection;
    std::optional<DocumentTextRange> originalCompositionRange;
    quint64 ownerRevision = 0;
    quint64 nativeGeneration = 0;
    std::optional<MarkdownDocumentBuffer::Snapshot> confirmedRawSnapshot;

    // The snapshot the workspace keeps for this input: the confirmed source on the source side, with what the view
    // showed as its projected input, and nothing pending that an editor could still confirm.
    MarkdownEditorContentSnapshot detachedInputSnapshot() const;

    bool operator==(const MarkdownVisualRecoveryEvidence&) const = default;
};

} // namespace lumaroo
