/*
 * Decodes a checkpoint's bytes through the document buffer, turning a failure to decode into an
 * empty optional.
 */
#include "ui/sheets/CheckpointContentText.h"

#include "document/buffer/MarkdownDocumentBuffer.h"

namespace lumaroo {

std::optional<QString> checkpointContentText(const MarkdownEditingCheckpoint::Content& content)
{
    try {
        return MarkdownDocumentBuffer::makeDocumentBufferFromContent(content.data, content.hasUTF8BOM,
                                                                     content.fallbackLineEnding)
            .documentBufferText();
    } catch (const std::exception&) {
        // Callers can tell this from an empty document, which gives an empty string.
        return std::nullopt;
    }
}

} // namespace lumaroo
