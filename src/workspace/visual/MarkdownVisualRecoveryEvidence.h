#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/buffer/MarkdownDocumentBuffer.h"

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

    bool operator==(const MarkdownVisualRecoveryEvidence&) const = default;
};

} // namespace lumaroo
