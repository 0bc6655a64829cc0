#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentSnapshot.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace lumaroo {

// Source-editor input kept for recovery because it could not be confirmed.
struct MacSourceRecoveryObservation {
    QUuid id; // also the identifier of its recovery record
    MarkdownEditorContentBoundary::Registration registration;
    MarkdownEditorContentSnapshot snapshot;

    bool operator==(const MacSourceRecoveryObservation&) const = default;
};

// Visual-editor input held for recovery; while a document has one, its content is not confirmed.
struct MacRetainedProjectedInput {
    QUuid id;
    MarkdownEditorContentSnapshot snapshot;

    bool operator==(const MacRetainedProjectedInput&) const = default;
};

// Keys an editor forwards while a popup may be open.
enum class EditorPaletteKeyCommand { cancel, moveUp, moveDown, insertNewline };

// What the source editor reads of its document.
struct SourceEditorState {
    QString text;
    DocumentTextRange selection;
    std::optional<QUuid> selectionRequestID;
    std::optional<QUuid> previewNavigationRequestID;
    std::optional<QUuid> revealRequestID;

    bool operator==(const SourceEditorState&) const = default;
};

} // namespace lumaroo
