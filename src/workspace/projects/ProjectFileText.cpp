/*
 * Loads a file into a temporary document buffer and answers from that, so reading and comparing
 * see the same form of the text. Nothing is kept between calls; each one reads the file anew.
 */
#include "workspace/projects/ProjectFileText.h"

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "persistence/files/MarkdownFileStore.h"

namespace lumaroo {

namespace {

MarkdownDocumentBuffer readProjectFileBuffer(const QUrl& url)
{
    return MarkdownDocumentBuffer::makeDocumentBuffer(MarkdownFileStore().readFileSnapshot(url).data);
}

} // namespace

QString readProjectFileText(const QUrl& url)
{
    return readProjectFileBuffer(url).documentBufferText();
}

bool projectFileTextEquals(const QUrl& url, QStringView text)
{
    return readProjectFileBuffer(url).documentBufferTextEquals(text);
}

} // namespace lumaroo
