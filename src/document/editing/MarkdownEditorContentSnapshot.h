#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/buffer/MarkdownDocumentBuffer.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

// Input a visual editor still holds in display form, not yet mapped to source.
struct MarkdownProjectedInputEvidence {
    QString displayText;
    DocumentTextRange displaySelection;
    quint64 sourceRevision = 0; // the document revision the display was projected from
    std::optional<MarkdownDocumentBuffer::Snapshot> confirmedRawSnapshot; // the file image at that revision

    // Display text compared unit for unit (so byte for byte in UTF-8), the rest field by field.
    bool operator==(const MarkdownProjectedInputEvidence&) const = default;
};

// What one editor shows at one moment.
struct MarkdownEditorContentSnapshot {
    QUuid documentID;
    QString acknowledgedText; // the text the workspace last confirmed to this editor
    QString text;             // the text the editor's view holds now
    DocumentTextRange selection;
    qint64 line = 1;   // of the selection start, from 1
    qint64 column = 1; // of the selection start, from 1, in UTF-16 units
    bool hasPendingChanges = false;
    bool isFocused = false;
    std::optional<MarkdownProjectedInputEvidence> projectedInput;

    // Texts compare as a reader sees them: canonically equivalent texts (a precomposed and a
    // decomposed accent) are equal here. The content boundary never relies on this; every comparison
    // it makes itself is exact (matchesExactly).
    bool operator==(const MarkdownEditorContentSnapshot& other) const;

    // Every field equal, texts unit for unit.
    bool matchesExactly(const MarkdownEditorContentSnapshot& other) const;
};

} // namespace lumaroo
