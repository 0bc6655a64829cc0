#pragma once

#include <QByteArray>
#include <QString>

namespace lumaroo {

// An uninitialised buffer of `size` bytes for the stores' large passes (a record read whole, a
// decoded string or data of many megabytes). Memory that large is fresh from the system each
// time, and taking it a 4 KiB page at a time can cost more than the pass that fills it; where the
// system allows it, the buffer's whole 2 MiB stretches are asked for as huge pages instead.
QByteArray makeLargeBuffer(qsizetype size);

// Reserves room for `capacity` bytes in `buffer` as makeLargeBuffer() would take it, for a buffer
// that is then filled by appending. Room already there is kept as it is.
void reserveLargeBuffer(QByteArray& buffer, qsizetype capacity);

// An uninitialised string of `size` UTF-16 units, taken as makeLargeBuffer() takes its bytes.
QString makeLargeString(qsizetype size);

// The text of UTF-8 bytes exactly as decodeUTF8() gives it (a leading byte-order mark kept as
// U+FEFF, each invalid sequence as U+FFFD), decoded into a string made by makeLargeString().
QString decodeLargeUTF8(QByteArrayView bytes);

} // namespace lumaroo
