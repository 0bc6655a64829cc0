#pragma once

#include <QByteArray>

namespace lumaroo {

// An uninitialised buffer of `size` bytes for the stores' large passes (a record read whole, a
// decoded string or data of many megabytes). Memory that large is fresh from the system each
// time, and taking it a 4 KiB page at a time can cost more than the pass that fills it; where the
// system allows it, the buffer's whole 2 MiB stretches are asked for as huge pages instead.
QByteArray makeLargeBuffer(qsizetype size);

} // namespace lumaroo
