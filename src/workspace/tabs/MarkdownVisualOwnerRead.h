#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"

#include <QString>

namespace lumaroo {

// One read of the owner's document for an editor to install: the text, the selection and the picture they
// belong to.
struct MarkdownVisualOwnerRead {
    MarkdownWorkspaceEditingState::EditorRevision revision;
    QString source;
    DocumentTextRange selection;
    MarkdownDocumentBuffer::Snapshot rawSnapshot;
};

} // namespace lumaroo
