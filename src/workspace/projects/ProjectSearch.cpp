#include "workspace/projects/ProjectSearch.h"

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "persistence/files/MarkdownFileStore.h"

#include <exception>

namespace lumaroo {

std::optional<QString> readProjectFileText(const QUrl& url)
{
    try {
        const MarkdownFileSnapshot snapshot = MarkdownFileStore().readFileSnapshot(url);
        return MarkdownDocumentBuffer::makeDocumentBuffer(snapshot.data).documentBufferText();
    } catch (const std::exception&) {
        // A file the search cannot read is left out without a word: the other files still count.
        return std::nullopt;
    }
}

} // namespace lumaroo
