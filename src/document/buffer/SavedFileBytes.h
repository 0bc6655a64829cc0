#pragma once

#include "document/buffer/MarkdownDocumentBuffer.h"

#include <QByteArray>

namespace lumaroo {

// The bytes a save writes for a snapshot: its file image, with a byte-order mark put before content that
// begins with U+FEFF where the image has none. A reader takes a leading U+FEFF for the mark and drops it,
// so the character would be lost; after the mark it reads back as text. `bufferEqualsData` accepts these
// bytes as well as the image itself.
QByteArray savedFileBytes(const MarkdownDocumentBuffer::Snapshot& snapshot);

} // namespace lumaroo
