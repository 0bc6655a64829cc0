#include "document/buffer/DocumentPersistentIDMap.h"

namespace lumaroo {

// QUuid's fields hold the RFC 4122 bytes in order (data1 as bytes 0-3, big-endian, and so on), so
// the halves can be read without building the 16-byte form.
DocumentPersistentIDKey DocumentPersistentIDKey::fromUuid(const QUuid& uuid)
{
    const quint64 high = (quint64(uuid.data1) << 32) | (quint64(uuid.data2) << 16) | quint64(uuid.data3);
    quint64 low = 0;
    for (const uchar byte : uuid.data4) {
        low = (low << 8) | byte;
    }
    return {high, low};
}

QUuid DocumentPersistentIDKey::uuid() const
{
    uchar bytes[8];
    quint64 rest = low;
    for (int index = 7; index >= 0; --index) {
        bytes[index] = uchar(rest & 0xff);
        rest >>= 8;
    }
    return QUuid(uint(high >> 32), ushort(high >> 16), ushort(high), bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                 bytes[5], bytes[6], bytes[7]);
}

} // namespace lumaroo
