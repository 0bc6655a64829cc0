#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace lumaroo::base64 {

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) in the form a record's JSON
// strings carry it: every "/" digit escaped as "\/". These are the loops every record write and
// read runs over a document's bytes, so they work 32 digits at a time with AVX2 where the processor
// has it, and otherwise a word at a time from tables.

// Room that writeEscapedGroups needs at most for `groups` groups: every digit may be an escaped slash.
constexpr qsizetype maximumEscapedGroupsSize(qsizetype groups)
{
    return 8 * groups;
}

// Writes the digits of `groups` whole groups of three bytes from `in`; returns the end of what it wrote.
char* writeEscapedGroups(const unsigned char* in, qsizetype groups, char* out);

// Writes the digits and padding of the last one or two bytes (`count`) from `in`, at most 8 bytes.
char* writeEscapedTail(const unsigned char* in, qsizetype count, char* out);

// How many digits of the Base64 of the bytes are "/".
qsizetype slashDigitCount(QByteArrayView bytes);

// Decodes exactly what the encoder writes, unescaped: whole groups of four, padding only at the
// end, and no stray bits in the last digit, so that the bytes read back encode to the same text.
// Anything else gives nothing.
std::optional<QByteArray> decodeCanonical(QByteArrayView text);

// Decodes the text of a record's JSON string as it stands in the file, escapes and all: alphabet
// digits other than "/", each "/" as the two bytes "\/", whole groups, padding only at the very
// end and no stray bits. Text it accepts is by construction exactly what writeEscapedGroups and
// writeEscapedTail write for the bytes it gives, so that those bytes need no encoding again to
// prove that they were stored in that form. Anything else gives nothing.
std::optional<QByteArray> decodeEscapedCanonical(QByteArrayView text);

} // namespace lumaroo::base64
