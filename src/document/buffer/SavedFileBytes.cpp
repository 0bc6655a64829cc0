/*
 * Takes a snapshot's raw bytes and puts a second EF BB BF before a leading one when hasUTF8BOM is
 * false.
 */
#include "document/buffer/SavedFileBytes.h"

namespace lumaroo {

QByteArray savedFileBytes(const MarkdownDocumentBuffer::Snapshot& snapshot)
{
    static constexpr char mark[] = "\xEF\xBB\xBF";
    QByteArray data = snapshot.snapshotRawData();
    if (!snapshot.hasUTF8BOM && data.startsWith(mark))
        data.prepend(mark);
    return data;
}

} // namespace lumaroo
