#pragma once

#include "persistence/json/JsonValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>

namespace lumaroo {

// The one encoding of every record file of the stores. Records are verified by encoding the
// decoded value again and comparing digests, so for a canonical input decodeJSON followed by
// encodeSortedKeysJSON gives back the very same bytes:
// - no whitespace, no trailing newline; object members in ascending order of their UTF-8 key bytes;
// - strings as UTF-8 with `"`, `\`, `/` and control characters escaped (\b \f \n \r \t, else \u00xx);
// - integers exact to 64 bits; other numbers as the shortest plain decimal text (never an
//   exponent) that reads back to the same double, without a fraction when the value is integral.
// Throws JsonError::nonFiniteNumber for NaN or an infinity.
QByteArray encodeSortedKeysJSON(const JsonValue& value);
// The same bytes appended to `out`, with room reserved for `trailingBytes` more to follow them, so
// that a file whose body is one encoded value is made in one buffer.
void appendSortedKeysJSON(QByteArray& out, const JsonValue& value, qsizetype trailingBytes = 0);

// At least the length of encodeSortedKeysJSON(value): exact but for numbers, counted at their longest,
// and escaped strings.
qsizetype sortedKeysJSONSizeBound(const JsonValue& value);

// The string that encodeSortedKeysJSON writes for JsonValue::fromData(bytes), appended without an
// intermediate Base64 copy, and its exact length. The append needs room for up to 64 KiB more than
// it writes, or it grows `out`.
void appendBase64JSONString(QByteArray& out, QByteArrayView bytes);
qsizetype base64JSONStringSize(QByteArrayView bytes);

// The string that encodeSortedKeysJSON writes for JsonValue(text), appended without an
// intermediate UTF-8 copy, and its exact length. Both throw JsonError::invalidString for a lone
// surrogate, as JsonValue(text) does. The append needs the same spare room as the one above.
void appendTextJSONString(QByteArray& out, QStringView text);
qsizetype textJSONStringSize(QStringView text);

// Spare room that the two appends above may need beyond what they write.
inline constexpr qsizetype jsonStringAppendSlack = 64 * 1024;

struct JsonDecodingLimits {
    // Arrays and objects inside each other; deeper input is hostile, not a record.
    int maximumDepth = 512;
    // Characters of one number token. The longest number the encoder writes (the smallest
    // subnormal double in plain decimal) has 327.
    int maximumNumberLength = 400;
};

// Strict RFC 8259 JSON, one value with optional whitespace around it. Refuses, with a JsonError
// giving the byte offset: invalid UTF-8 anywhere in a string, lone surrogate escapes, raw control
// characters in strings, duplicate keys in one object, numbers beyond a double's range or longer
// than the limit, nesting deeper than the limit, and anything after the value. An integer token
// that fits 64 bits is an integer; any other number is a double (so "-0" reads as the double -0).
JsonValue decodeJSON(QByteArrayView bytes, const JsonDecodingLimits& limits = {});

// The strings a decoding leaves where they stand: the string value of a member named by one of
// `keys`, at least `minimumBytes` long between its quotes, is held as an escaped string
// (JsonValue::Type::escapedString) that refers to the input instead of being copied out of it, so
// that a reader can take a record's long members straight from their text. Only text that is
// plainly valid is left so (printable ASCII whose only escapes are "\/", as Base64 is written);
// any other string is decoded and checked as usual.
struct JsonEscapedStrings {
    QList<QByteArrayView> keys;
    qsizetype minimumBytes = 0;
};

// As above, leaving the strings `escaped` names in the input, which must outlive the value.
JsonValue decodeJSON(QByteArrayView bytes, const JsonDecodingLimits& limits, const JsonEscapedStrings& escaped);

// Dates travel as seconds since 2001-01-01 00:00:00 UTC.
inline constexpr qint64 referenceDateUnixSeconds = 978307200;
double secondsSinceReferenceDate(const QDateTime& date);
QDateTime dateFromSecondsSinceReferenceDate(double seconds);

} // namespace lumaroo
