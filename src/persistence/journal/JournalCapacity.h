#pragma once

#include <QtGlobal>

namespace lumaroo::journal {

// How large a document the pending-save journal can carry. Every document size limit of the
// application derives from here, so that a document that could be opened and saved can always be
// recorded as well.

inline constexpr qint64 defaultMaximumRecordBytes = 134'217'728;

// The most a Base64 JSON string of `bytes` bytes takes: four characters per three bytes, each "/"
// written as "\/", and the quotes. In well-formed UTF-8 at most two characters of every four can be
// "/" (the first character of a group, or the second and third together, or the third and fourth
// together, would need a byte 0xFC to 0xFF, which UTF-8 never holds); other bytes may be all "/".
constexpr qint64 largestBase64StringBytes(qint64 bytes, bool wellFormedUTF8)
{
    const qint64 groups = (bytes + 2) / 3;
    return 2 + groups * (wellFormedUTF8 ? 6 : 8);
}

// Room for everything but the document's copies in one record: at most six file URLs of a path no
// longer than the system allows (4,096 bytes, each byte at most "%XX" or "\/"), the keys, dates,
// identifiers, sizes and the digest.
inline constexpr qint64 largestURLStringBytes = 3 * 4096 + 64;
inline constexpr qint64 recordMembersReserveBytes = 6 * largestURLStringBytes + 8192;

// The failure record of a save is the largest record for a document of `bytes` bytes: it holds the
// attempted bytes, the source baseline, the destination baseline and the previous file (each
// well-formed UTF-8, having been checked when read or written) and the bytes read back after the
// write, which may be anything another program wrote.
constexpr qint64 largestFailureRecordBytes(qint64 bytes)
{
    return 4 * largestBase64StringBytes(bytes, true) + largestBase64StringBytes(bytes, false) +
           recordMembersReserveBytes;
}

// The largest document whose every record fits within `maximumRecordBytes`.
constexpr qint64 largestRecordableDocumentBytes(qint64 maximumRecordBytes)
{
    // Each group of three document bytes takes 4 * 6 + 8 record bytes; the quotes come first.
    const qint64 room = maximumRecordBytes - recordMembersReserveBytes - 5 * 2;
    return room < 0 ? 0 : room / (4 * 6 + 8) * 3;
}

static_assert(largestFailureRecordBytes(largestRecordableDocumentBytes(defaultMaximumRecordBytes)) <=
              defaultMaximumRecordBytes);
static_assert(largestFailureRecordBytes(largestRecordableDocumentBytes(defaultMaximumRecordBytes) + 1) >
              defaultMaximumRecordBytes);

} // namespace lumaroo::journal
