/*
 * Writes JSON values, Base64 data and UTF-16 text in one fixed JSON form, reads JSON under limits,
 * and converts dates to and from seconds. Encoding measures first: encodedSize gives a bound,
 * appendSortedKeysJSON reserves that much, and appendValue then walks the value recursively. The
 * Base64 and text writers bypass JsonValue and append a finished string directly, with exact size
 * functions beside them. Decoding is one recursive descent by JsonDecoder, whose cursor moves
 * forward through the input and whose errors are thrown as JsonError with a byte offset. Long
 * strings under keys the caller lists may stay escaped instead of being decoded.
 */
#include "persistence/json/CanonicalJson.h"

#include "persistence/json/Base64.h"
#include "persistence/json/LargeBuffer.h"

#include <QTimeZone>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include <immintrin.h>

namespace lumaroo {

namespace {

using Kind = JsonError::Kind;

// Length of the valid UTF-8 sequence at p, or 0 when none starts there (Unicode Table 3-7).
qsizetype utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    // The lead byte is read without a check, so p must be before end.
    const unsigned char lead = *p;
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below
    // 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
        // would encode a surrogate, U+D800 to U+DFFF.
        if (lead == 0xE0)
            secondLow = 0xA0;
        else if (lead == 0xED)
            secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 the raised lower bound shuts out overlong forms; after 0xF4 the lowered upper
        // bound stops at U+10FFFF.
        if (lead == 0xF0)
            secondLow = 0x90;
        else if (lead == 0xF4)
            secondHigh = 0x8F;
    } else {
        return 0;
    }
    // Must come before p[1] is read: a sequence cut off by the end of the input counts as invalid.
    if (end - p < length)
        return 0;
    if (p[1] < secondLow || p[1] > secondHigh)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

// Writes one to four bytes without a bounds check, so the caller makes the room first; it must
// also have joined surrogate pairs already. U+00E9, for example, becomes C3 A9.
void putUtf8(char*& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        *out++ = char(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = char(0xC0 | (codePoint >> 6));
        *out++ = char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out++ = char(0xE0 | (codePoint >> 12));
        *out++ = char(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = char(0x80 | (codePoint & 0x3F));
    } else {
        *out++ = char(0xF0 | (codePoint >> 18));
        *out++ = char(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = char(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = char(0x80 | (codePoint & 0x3F));
    }
}

// Whether eight bytes are all printable ASCII other than the quote and the backslash, which is
// most of any string; they are then skipped at once.
inline bool isPlainStringWord(const unsigned char* bytes)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highBits = 0x8080808080808080ULL;
    quint64 word;
    std::memcpy(&word, bytes, sizeof word);
    // Subtracting the limit from all bytes at once sets a byte's high bit when it was smaller. A
    // borrow can mark a neighbour wrongly, but it starts at a byte that really is below the limit,
    // so the answer for the whole word is still right.
    const auto hasByteBelow = [](quint64 value, quint64 limit) {
        return ((value - ones * limit) & ~value & highBits) != 0;
    };
    const auto hasZeroByte = [](quint64 value) { return ((value - ones) & ~value & highBits) != 0; };
    return (word & highBits) == 0 && !hasByteBelow(word, 0x20) && !hasZeroByte(word ^ (ones * '"')) &&
           !hasZeroByte(word ^ (ones * '\\'));
}

// ---- Encoding ----

void appendString(QByteArray& out, QByteArrayView utf8)
{
    // Bytes that need no escape are not copied singly: runStart marks where the pending run
    // begins, and the run is appended in one go when an escape or the end is reached. Bytes from
    // 0x80 up pass through unchanged and unchecked.
    static constexpr char hexDigits[] = "0123456789abcdef";
    out.append('"');
    const char* runStart = utf8.data();
    const char* const end = utf8.data() + utf8.size();
    for (const char* p = runStart; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The slash is escaped although JSON does not demand it, which matches the "\/" form of
        // the Base64 writer.
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/')
            continue;
        out.append(runStart, p - runStart);
        runStart = p + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '/':
            out.append("\\/");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xF]};
            out.append(escape, sizeof escape);
            break;
        }
        }
    }
    out.append(runStart, end - runStart);
    out.append('"');
}

template <typename Integer> void appendInteger(QByteArray& out, Integer value)
{
    // The longest outputs, -9223372036854775808 and 18446744073709551615, have 20 characters, so
    // the conversion cannot run out of room and its error code needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

// The shortest digits that read back to the same double, laid out in plain decimal notation.
void appendDouble(QByteArray& out, double value)
{
    // JSON has no notation for infinities or NaN, so they are refused instead of written as
    // something else.
    if (!std::isfinite(value))
        throw JsonError(Kind::nonFiniteNumber);
    // Zero is handled apart so that its sign survives: -0.0 compares equal to 0 but is written
    // "-0", which decodeNumber reads back as a double.
    if (value == 0) {
        out.append(std::signbit(value) ? "-0" : "0");
        return;
    }
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, result.ptr - buffer);
    const size_t exponentMark = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, exponentMark);
    int exponent = 0;
    // from_chars takes a minus sign but not a plus, so the plus is stepped over: "e+03" gives 3
    // and "e-07" gives -7.
    std::from_chars(scientific.data() + exponentMark + 1 + (scientific[exponentMark + 1] == '+'),
                    scientific.data() + scientific.size(), exponent);
    if (mantissa.front() == '-') {
        out.append('-');
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.')
            digits.push_back(c);
    }
    // value = 0.digits × 10^pointPosition
    const int pointPosition = exponent + 1;
    const int digitCount = static_cast<int>(digits.size());
    // The three layouts, traced: 0.00015 is 1.5e-04, so digits "15" and position -3 give "0."
    // "000" "15". 1500 is 1.5e+03, position 4, and gives "15" "00". 12.5 is 1.25e+01, position 2,
    // and gives "12" "." "5".
    if (pointPosition <= 0) {
        out.append("0.");
        out.append(QByteArray(-pointPosition, '0'));
        out.append(digits.data(), digitCount);
    } else if (pointPosition >= digitCount) {
        // No ".0" is added, so the double 3.0 is written "3" and comes back from the decoder as an
        // integer.
        out.append(digits.data(), digitCount);
        out.append(QByteArray(pointPosition - digitCount, '0'));
    } else {
        out.append(digits.data(), pointPosition);
        out.append('.');
        out.append(digits.data() + pointPosition, digitCount - pointPosition);
    }
}

qsizetype encodedStringSize(QByteArrayView utf8)
{
    qsizetype size = 2 + utf8.size();
    for (const char byte : utf8) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c == '"' || c == '\\' || c == '/' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
            size += 1;
        else if (c < 0x20)
            size += 5;
    }
    return size;
}

// The exact length of the encoding, so that a record of many megabytes is written into one buffer
// instead of being copied at every growth.
qsizetype encodedSize(const JsonValue& value)
{
    // The fixed sizes below are upper bounds, so the total can exceed what appendValue writes but
    // must not fall short of it, or the reserved buffer would have to grow.
    switch (value.type()) {
    case JsonValue::Type::null:
    case JsonValue::Type::boolean:
        // Long enough for "false"; "null" and "true" take one byte less.
        return 5;
    case JsonValue::Type::integer:
    case JsonValue::Type::unsignedInteger:
        return 20;
    case JsonValue::Type::number:
        // Plain decimal notation makes very small numbers long: -2.2250738585072014e-308 takes a
        // sign, "0.", 307 zeros and 17 digits, 327 characters in all.
        return 330;
    case JsonValue::Type::string:
        return encodedStringSize(value.utf8());
    case JsonValue::Type::escapedString:
        // Counted as if it held no escapes, which is never less than its canonical encoding.
        return encodedStringSize(value.escapedText());
    case JsonValue::Type::array: {
        // Two brackets, plus a comma counted for each element, the last one included, which is one
        // byte more than a filled array needs.
        qsizetype size = 2;
        for (const JsonValue& element : value.array())
            size += encodedSize(element) + 1;
        return size;
    }
    case JsonValue::Type::object: {
        // The 2 added per member stands for its colon and its comma.
        qsizetype size = 2;
        for (const auto& [key, member] : value.object())
            size += encodedStringSize(key) + encodedSize(member) + 2;
        return size;
    }
    }
    return 0;
}

// Recurses once per nesting level. Nothing is sorted here: keys come out in the order in which
// JsonValue::Object iterates, so the sorted output rests on that container.
void appendValue(QByteArray& out, const JsonValue& value)
{
    switch (value.type()) {
    case JsonValue::Type::null:
        out.append("null");
        return;
    case JsonValue::Type::boolean:
        out.append(value.toBool() ? "true" : "false");
        return;
    case JsonValue::Type::integer:
        appendInteger(out, value.toInt64());
        return;
    case JsonValue::Type::unsignedInteger:
        appendInteger(out, value.toUInt64());
        return;
    case JsonValue::Type::number:
        appendDouble(out, value.toDouble());
        return;
    case JsonValue::Type::string:
        appendString(out, value.utf8());
        return;
    case JsonValue::Type::escapedString:
        // The text in the input may use other escapes than the canonical ones.
        appendString(out, JsonValue(value.toString()).utf8());
        return;
    case JsonValue::Type::array: {
        out.append('[');
        bool first = true;
        for (const JsonValue& element : value.array()) {
            if (!first)
                out.append(',');
            first = false;
            appendValue(out, element);
        }
        out.append(']');
        return;
    }
    case JsonValue::Type::object: {
        out.append('{');
        bool first = true;
        for (const auto& [key, member] : value.object()) {
            if (!first)
                out.append(',');
            first = false;
            appendString(out, key);
            out.append(':');
            appendValue(out, member);
        }
        out.append('}');
        return;
    }
    }
}

// How a UTF-16 unit outside a surrogate pair is written, as appendString writes its UTF-8 bytes.
inline qsizetype encodedUnitSize(char16_t unit)
{
    if (unit >= 0x80)
        return unit < 0x800 ? 2 : 3;
    if (unit >= 0x20 && unit != '"' && unit != '\\' && unit != '/')
        return 1;
    switch (unit) {
    case '"':
    case '\\':
    case '/':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t':
        return 2;
    default:
        return 6;
    }
}

inline bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

inline bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

// An upper bound, not the exact length, because literals and numbers are counted at their longest.
qsizetype sortedKeysJSONSizeBound(const JsonValue& value)
{
    return encodedSize(value);
}

qsizetype base64JSONStringSize(QByteArrayView bytes)
{
    // Two quotes, four characters for each started group of three bytes, and one backslash per
    // slash digit. The single byte 0xFF encodes as \/w== between quotes: 2 + 4 + 1 = 7. Unlike
    // sortedKeysJSONSizeBound this is exact.
    return 2 + 4 * ((bytes.size() + 2) / 3) + base64::slashDigitCount(bytes);
}

void appendBase64JSONString(QByteArray& out, QByteArrayView bytes)
{
    // Whole groups of three bytes per block; the room not used by escapes is given back after each.
    constexpr qsizetype blockGroups = 4096;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype groups = bytes.size() / 3;
    out.append('"');
    for (qsizetype start = 0; start < groups; start += blockGroups) {
        const qsizetype count = std::min(groups - start, blockGroups);
        const qsizetype at = out.size();
        // Grows by the worst case of eight bytes per group, 32768 for a full block, so the group
        // writer needs no bounds checks. The write pointer is taken again after each resize
        // because the buffer may have moved.
        out.resize(at + base64::maximumEscapedGroupsSize(count));
        char* end = base64::writeEscapedGroups(in + 3 * start, count, out.data() + at);
        out.truncate(end - out.constData());
    }
    // One or two bytes can be left over, and these get the padding. They must come last, since
    // padding may stand only at the end of the digits.
    if (const qsizetype rest = bytes.size() - 3 * groups; rest > 0) {
        char tail[8];
        out.append(tail, base64::writeEscapedTail(in + 3 * groups, rest, tail) - tail);
    }
    out.append('"');
}

qsizetype textJSONStringSize(QStringView text)
{
    // Gives the exact size of what appendTextJSONString writes, so both must treat units alike.
    // The text a, /, U+00E9, U+1F600 counts 2 + 1 + 2 + 2 + 4 = 11.
    const char16_t* units = text.utf16();
    const qsizetype count = text.size();
    qsizetype size = 2;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        // A surrogate pair is one character of four UTF-8 bytes, so its second unit is skipped.
        // The bounds test keeps a high surrogate at the very end from reading past the text.
        if (isHighSurrogate(unit) && i + 1 < count && isLowSurrogate(units[i + 1])) {
            size += 4;
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // A lone surrogate has no UTF-8 form; the same input makes appendTextJSONString throw
            // as well.
            throw JsonError(Kind::invalidString);
        } else {
            size += encodedUnitSize(unit);
        }
    }
    return size;
}

void appendTextJSONString(QByteArray& out, QStringView text)
{
    // Converts UTF-16 straight into escaped UTF-8 in the output, without an intermediate copy of
    // the whole text.
    static constexpr char hexDigits[] = "0123456789abcdef";
    constexpr qsizetype blockUnits = 4096;
    const char16_t* units = text.utf16();
    const qsizetype count = text.size();
    out.append('"');
    qsizetype i = 0;
    while (i < count) {
        // A block never ends between the two units of a pair: one more unit at most.
        const qsizetype blockEnd = std::min(count, i + blockUnits);
        const qsizetype at = out.size();
        out.resize(at + 6 * (blockEnd - i + 1));
        char* p = out.data() + at;
        for (; i < blockEnd; ++i) {
            const char16_t unit = units[i];
            if (unit < 0x80) {
                // A size of 1 means that the unit stands for itself, which keeps the choice of
                // what to escape in encodedUnitSize alone.
                if (encodedUnitSize(unit) == 1) {
                    *p++ = char(unit);
                    continue;
                }
                *p++ = '\\';
                switch (unit) {
                case '"':
                case '\\':
                case '/':
                    *p++ = char(unit);
                    break;
                case '\b':
                    *p++ = 'b';
                    break;
                case '\f':
                    *p++ = 'f';
                    break;
                case '\n':
                    *p++ = 'n';
                    break;
                case '\r':
                    *p++ = 'r';
                    break;
                case '\t':
                    *p++ = 't';
                    break;
                default:
                    *p++ = 'u';
                    *p++ = '0';
                    *p++ = '0';
                    *p++ = hexDigits[unit >> 4];
                    *p++ = hexDigits[unit & 0xF];
                    break;
                }
            } else if (unit < 0x800) {
                *p++ = char(0xC0 | (unit >> 6));
                *p++ = char(0x80 | (unit & 0x3F));
            } else if (isHighSurrogate(unit) && i + 1 < count && isLowSurrogate(units[i + 1])) {
                // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                const char32_t codePoint = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                *p++ = char(0xF0 | (codePoint >> 18));
                *p++ = char(0x80 | ((codePoint >> 12) & 0x3F));
                *p++ = char(0x80 | ((codePoint >> 6) & 0x3F));
                *p++ = char(0x80 | (codePoint & 0x3F));
                // May carry i one past blockEnd; the next block then starts after the pair.
                ++i;
            } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
                // Cuts off the room not yet written before throwing. The opening quote and the
                // text converted so far stay in the caller's buffer.
                out.truncate(p - out.constData());
                throw JsonError(Kind::invalidString);
            } else {
                *p++ = char(0xE0 | (unit >> 12));
                *p++ = char(0x80 | ((unit >> 6) & 0x3F));
                *p++ = char(0x80 | (unit & 0x3F));
            }
        }
        out.truncate(p - out.constData());
    }
    out.append('"');
}

// ---- Decoding ----

// Whether the character classes of a block of string text allow the quick path: `escaped` marks
// the bytes right after a backslash, which must all be slashes.
inline bool plainBlock(std::uint32_t escaped, std::uint32_t slashes, std::uint32_t unusual)
{
    // A slash without a backslash before it passes, since JSON allows that; a backslash before
    // anything but a slash does not.
    return unusual == 0 && (escaped & ~slashes) == 0;
}

bool hasWideVectors()
{
    // The processor is asked once and the answer is kept for later calls.
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

[[gnu::target("avx2")]] inline std::uint32_t mask(__m256i bytes)
{
    // Bit i of the result belongs to byte i, so the lowest set bit marks the earliest match in the
    // text.
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// Scans 32 bytes at a time; returns how far it got, having found the closing quote or not.
[[gnu::target("avx2")]] const unsigned char* scanPlainTextWide(const unsigned char* p, const unsigned char* end,
                                                               std::uint32_t& carry, bool& plain, bool& closed)
{
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i slash = _mm256_set1_epi8('/');
    // A signed comparison: bytes from 0x80 up count as negative, so below the space as well.
    const __m256i space = _mm256_set1_epi8(0x20);
    const __m256i delete_ = _mm256_set1_epi8(0x7F);
    // Whole blocks only, so that no load reaches past the end; the bytes left over go to the loop
    // in plainTextLength.
    for (; end - p >= 32; p += 32) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const std::uint32_t quotes = mask(_mm256_cmpeq_epi8(text, quote));
        const std::uint32_t backslashes = mask(_mm256_cmpeq_epi8(text, backslash));
        const std::uint32_t slashes = mask(_mm256_cmpeq_epi8(text, slash));
        const std::uint32_t unusual =
            mask(_mm256_or_si256(_mm256_cmpgt_epi8(space, text), _mm256_cmpeq_epi8(text, delete_)));
        // Only what stands before the closing quote belongs to the string.
        const std::uint32_t inside = quotes == 0 ? ~0u : (1u << std::countr_zero(quotes)) - 1;
        // The extra bit above `inside` is the quote's own place. With a quote at byte 5, inside is
        // 31 and the mask is 63, so an escaped quote still shows up as an escape of something
        // other than a slash and the block is refused. Without a quote, inside + 1 wraps to 0 and
        // all 32 bits remain.
        const std::uint32_t escaped = (backslashes << 1 | carry) & (inside | (inside + 1));
        if (!plainBlock(escaped, slashes, unusual & inside)) {
            plain = false;
            return p;
        }
        if (quotes != 0) {
            closed = true;
            return p + std::countr_zero(quotes);
        }
        // A backslash in the block's last byte escapes the first byte of the next block, or of the
        // scalar loop that follows.
        carry = backslashes >> 31;
    }
    return p;
}

// The length of the string text from `p` to its closing quote when the text is plainly valid:
// printable ASCII in which every backslash escapes a slash, as the encoder writes Base64. -1 for
// any other text (also valid ones, with other escapes or other characters) and for text that
// does not end.
qsizetype plainTextLength(const unsigned char* const start, const unsigned char* const end)
{
    // Runs in two stages that share p and carry: the wide scan goes as far as it can, and the byte
    // loop finishes the rest or, without AVX2, does the whole text.
    const unsigned char* p = start;
    std::uint32_t carry = 0;
    bool plain = true;
    bool closed = false;
    if (hasWideVectors())
        p = scanPlainTextWide(p, end, carry, plain, closed);
    if (!plain)
        return -1;
    for (; !closed && p < end; ++p) {
        const unsigned char c = *p;
        // The byte after a backslash is dealt with before the quote test, so an escaped quote can
        // never be taken for the closing one.
        if (carry != 0) {
            if (c != '/')
                return -1;
            carry = 0;
            continue;
        }
        if (c == '"')
            return p - start;
        // 0x7F is turned away here but is still accepted by decodeString, which takes over when
        // this returns -1.
        if (c < 0x20 || c >= 0x7F)
            return -1;
        carry = c == '\\';
    }
    return closed ? p - start : -1;
}

// Decodes with one cursor, m_pos: a decode function starts with it on the first byte of its
// construct and leaves it just past the last one. Errors are thrown from any depth, so callers
// check no return codes and a partly built value is simply dropped. An instance decodes one
// document, since the cursor is never set back.
class JsonDecoder {
public:
    // The limits are held by reference and the escaped-string settings by pointer, so both must
    // outlive the decoder, as must the input bytes.
    JsonDecoder(QByteArrayView input, const JsonDecodingLimits& limits, const JsonEscapedStrings* escaped = nullptr)
        : m_begin(reinterpret_cast<const unsigned char*>(input.data())), m_pos(m_begin), m_end(m_begin + input.size()),
          m_limits(limits), m_escaped(escaped)
    {
    }

    JsonValue decodeDocument()
    {
        skipWhitespace();
        JsonValue value = decodeValue(0);
        skipWhitespace();
        // One value with whitespace around it is a whole document; anything after that, such as a
        // second value, is an error.
        if (m_pos != m_end)
            fail(Kind::trailingBytes);
        return value;
    }

private:
    [[noreturn]] void fail(Kind kind) const { failAt(kind, m_pos); }
    [[noreturn]] void failAt(Kind kind, const unsigned char* at) const { throw JsonError(kind, at - m_begin); }
    // Tells input that stopped too early from input with a wrong byte in it.
    [[noreturn]] void failUnexpected() const { fail(m_pos == m_end ? Kind::unexpectedEnd : Kind::unexpectedCharacter); }

    void skipWhitespace()
    {
        while (m_pos < m_end && (*m_pos == ' ' || *m_pos == '\t' || *m_pos == '\n' || *m_pos == '\r'))
            ++m_pos;
    }

    void expect(char c)
    {
        if (m_pos == m_end || *m_pos != static_cast<unsigned char>(c))
            failUnexpected();
        ++m_pos;
    }

    // `depth` counts the containers around this value. decodeObject alone passes mayStayEscaped;
    // decodeArray leaves it false, so strings directly in an array are decoded even under a listed
    // key.
    JsonValue decodeValue(int depth, bool mayStayEscaped = false)
    {
        if (m_pos == m_end)
            fail(Kind::unexpectedEnd);
        // When escapedString declines, it has not moved m_pos, so the switch below starts at the
        // same opening quote.
        if (mayStayEscaped && *m_pos == '"') {
            if (std::optional<JsonValue> value = escapedString())
                return std::move(*value);
        }
        switch (*m_pos) {
        case '{':
            return decodeObject(depth + 1);
        case '[':
            return decodeArray(depth + 1);
        case '"': {
            JsonValue value;
            value.m_value = decodeString();
            return value;
        }
        case 't':
            decodeLiteral("true");
            return true;
        case 'f':
            decodeLiteral("false");
            return false;
        case 'n':
            decodeLiteral("null");
            return nullptr;
        default:
            // Also the way out for bytes that start no value: decodeNumber finds no digit and
            // reports them as unexpected.
            return decodeNumber();
        }
    }

    void decodeLiteral(std::string_view literal)
    {
        for (char c : literal)
            expect(c);
    }

    JsonValue decodeArray(int depth)
    {
        // Checked before going deeper, so hostile nesting cannot exhaust the stack beyond the
        // limit. With a maximum of 2, [[1]] passes and [[[1]]] fails at the third bracket, offset
        // 2.
        if (depth > m_limits.maximumDepth)
            fail(Kind::nestingTooDeep);
        ++m_pos;
        JsonValue::Array elements;
        skipWhitespace();
        // An empty array is recognised only here, before the loop. After a comma a value must
        // follow, so "[1,]" is refused by decodeValue.
        if (m_pos < m_end && *m_pos == ']') {
            ++m_pos;
            return JsonValue(std::move(elements));
        }
        for (;;) {
            skipWhitespace();
            elements.push_back(decodeValue(depth));
            skipWhitespace();
            if (m_pos < m_end && *m_pos == ',') {
                ++m_pos;
                continue;
            }
            expect(']');
            return JsonValue(std::move(elements));
        }
    }

    JsonValue decodeObject(int depth)
    {
        if (depth > m_limits.maximumDepth)
            fail(Kind::nestingTooDeep);
        ++m_pos;
        JsonValue::Object members;
        skipWhitespace();
        if (m_pos < m_end && *m_pos == '}') {
            ++m_pos;
            return JsonValue(std::move(members));
        }
        for (;;) {
            skipWhitespace();
            // Also refuses a trailing comma, because after one the next member must begin with a
            // quote.
            if (m_pos == m_end || *m_pos != '"')
                failUnexpected();
            // Kept so that a duplicate is reported at its key, not at the end of its value.
            const unsigned char* keyStart = m_pos;
            QByteArray key = decodeString();
            skipWhitespace();
            expect(':');
            skipWhitespace();
            // Must be looked up before the key is moved into the map below.
            const bool mayStayEscaped = m_escaped && m_escaped->keys.contains(QByteArrayView(key));
            JsonValue value = decodeValue(depth, mayStayEscaped);
            if (!members.try_emplace(std::move(key), std::move(value)).second)
                failAt(Kind::duplicateKey, keyStart);
            skipWhitespace();
            if (m_pos < m_end && *m_pos == ',') {
                ++m_pos;
                continue;
            }
            expect('}');
            return JsonValue(std::move(members));
        }
    }

    // The string starting at the opening quote as an escaped string when it is long enough; the
    // position is then past its closing quote.
    std::optional<JsonValue> escapedString()
    {
        const qsizetype length = plainTextLength(m_pos + 1, m_end);
        // Any other string, or one that may be invalid, is decoded as usual, which checks it.
        if (length < 0 || length < m_escaped->minimumBytes)
            return std::nullopt;
        ++m_pos;
        JsonValue value;
        value.m_value = JsonValue::EscapedText{reinterpret_cast<const char*>(m_pos), length};
        // Steps over the text and its closing quote.
        m_pos += length + 1;
        return value;
    }

    // The UTF-8 bytes of the string starting at the opening quote.
    QByteArray decodeString()
    {
        ++m_pos;
        // The unescaped text is never longer than its escaped form; one allocation holds it.
        QByteArray out = makeLargeBuffer(escapedLength());
        char* written = out.data();
        // Marks the start of text that has been checked but not yet copied. Plain bytes and valid
        // UTF-8 are merely stepped over; the run is copied at the next escape or at the closing
        // quote.
        const unsigned char* runStart = m_pos;
        for (;;) {
            // The length test keeps the eight-byte load inside the input. A word with anything
            // special in it is left to the byte steps below, after which this is tried again.
            while (m_end - m_pos >= 8 && isPlainStringWord(m_pos))
                m_pos += 8;
            if (m_pos == m_end)
                fail(Kind::unexpectedEnd);
            const unsigned char c = *m_pos;
            if (c >= 0x80) {
                const qsizetype length = utf8SequenceLength(m_pos, m_end);
                if (length == 0)
                    fail(Kind::invalidUtf8);
                m_pos += length;
                continue;
            }
            if (c >= 0x20 && c != '"' && c != '\\') {
                ++m_pos;
                continue;
            }
            // The buffer is sized exactly to the escaped string, so asking more room than a step can
            // write doubles it and copies the whole string again: the closing quote writes nothing,
            // a two-byte escape one byte, and only a \u escape (six bytes or more) up to four.
            makeRoom(out, written, m_pos - runStart + escapeOutputBound(c));
            // The run goes in ahead of the escape, since decodeEscape writes at `written` right
            // behind it.
            std::memcpy(written, runStart, size_t(m_pos - runStart));
            written += m_pos - runStart;
            if (c == '"') {
                ++m_pos;
                // Escapes shrink the text, so the unused end of the buffer is cut off.
                out.truncate(written - out.constData());
                return out;
            }
            // Quotes have returned by now, so what is left is a control character, which JSON
            // forbids unescaped, or a backslash.
            if (c < 0x20)
                fail(Kind::controlCharacterInString);
            decodeEscape(written);
            runStart = m_pos;
        }
    }

    // The most bytes the step at m_pos writes, given its first byte c.
    qsizetype escapeOutputBound(unsigned char c) const
    {
        if (c == '"')
            return 0;
        // A backslash that ends the input falls through to 4, which does no harm because
        // decodeEscape then throws before writing.
        if (c == '\\' && m_end - m_pos >= 2 && m_pos[1] != 'u')
            return 1;
        return 4;
    }

    // Unescaped text never outgrows the length measured before it is read, but a buffer sized from
    // hostile input is not trusted to hold it: the room is checked before every write.
    static void makeRoom(QByteArray& out, char*& written, qsizetype needed)
    {
        const qsizetype used = written - out.constData();
        if (out.size() - used >= needed)
            return;
        // resize may move the buffer, so `written` is rebuilt from its offset; the old pointer
        // would dangle.
        out.resize(std::max(out.size() * 2, used + needed));
        written = out.data() + used;
    }

    // Bytes from here to the closing quote of the string (or to the end of the input).
    qsizetype escapedLength() const
    {
        const unsigned char* scan = m_pos;
        for (;;) {
            const auto* quote = static_cast<const unsigned char*>(std::memchr(scan, '"', m_end - scan));
            // Without a closing quote the rest of the input is the measure, and decodeString
            // reports the missing end itself.
            if (!quote)
                return m_end - m_pos;
            // A quote closes the string when an even number of backslashes stands right before it:
            // \" has one and goes on, while \\" has two, an escaped backslash, and ends. The count
            // stops at m_pos so that it never looks before the string.
            qsizetype backslashes = 0;
            while (quote - backslashes > m_pos && quote[-backslashes - 1] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                return quote - m_pos;
            scan = quote + 1;
        }
    }

    void decodeEscape(char*& out)
    {
        // Remembered because errors in an escape are mostly reported at its backslash, not at the
        // byte where they came to light.
        const unsigned char* escapeStart = m_pos;
        ++m_pos;
        if (m_pos == m_end)
            fail(Kind::unexpectedEnd);
        const unsigned char c = *m_pos++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            *out++ = char(c);
            return;
        case 'b':
            *out++ = '\b';
            return;
        case 'f':
            *out++ = '\f';
            return;
        case 'n':
            *out++ = '\n';
            return;
        case 'r':
            *out++ = '\r';
            return;
        case 't':
            *out++ = '\t';
            return;
        case 'u':
            break;
        default:
            failAt(Kind::invalidEscape, escapeStart);
        }
        char32_t unit = decodeHexQuad(escapeStart);
        // A low surrogate may not come first, and a high one must be followed at once by an
        // escaped low one; otherwise there is no character to write.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            failAt(Kind::invalidEscape, escapeStart);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (m_end - m_pos < 2 || m_pos[0] != '\\' || m_pos[1] != 'u')
                failAt(Kind::invalidEscape, escapeStart);
            m_pos += 2;
            const char32_t low = decodeHexQuad(escapeStart);
            if (low < 0xDC00 || low > 0xDFFF)
                failAt(Kind::invalidEscape, escapeStart);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        putUtf8(out, unit);
    }

    char32_t decodeHexQuad(const unsigned char* escapeStart)
    {
        // Too few bytes count as an early end, even when one of them is no hex digit.
        if (m_end - m_pos < 4)
            fail(Kind::unexpectedEnd);
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = *m_pos++;
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                failAt(Kind::invalidEscape, escapeStart);
            // Four digits, most significant first: 00e9 gives 14 * 16 + 9 = 233.
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return value;
    }

    void skipDigits()
    {
        while (m_pos < m_end && *m_pos >= '0' && *m_pos <= '9')
            ++m_pos;
    }

    void requireDigit()
    {
        // Looks without consuming, so the caller can still tell a leading zero from other digits.
        if (m_pos == m_end || *m_pos < '0' || *m_pos > '9')
            failUnexpected();
    }

    JsonValue decodeNumber()
    {
        // Walks the JSON number grammar by hand before converting, because from_chars is laxer and
        // would take leading zeros, for instance.
        const unsigned char* start = m_pos;
        const bool negative = *m_pos == '-';
        if (negative)
            ++m_pos;
        requireDigit();
        // A leading zero stands alone. In "01" the 1 stays unread, and the caller refuses it as a
        // stray byte.
        if (*m_pos == '0')
            ++m_pos;
        else
            skipDigits();
        bool integral = true;
        if (m_pos < m_end && *m_pos == '.') {
            integral = false;
            ++m_pos;
            requireDigit();
            skipDigits();
        }
        if (m_pos < m_end && (*m_pos == 'e' || *m_pos == 'E')) {
            integral = false;
            ++m_pos;
            if (m_pos < m_end && (*m_pos == '+' || *m_pos == '-'))
                ++m_pos;
            requireDigit();
            skipDigits();
        }
        // Checked before any conversion, so an overlong number costs no more than the scan for its
        // end.
        if (m_pos - start > m_limits.maximumNumberLength)
            failAt(Kind::numberOutOfRange, start);
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(m_pos);
        if (integral) {
            if (negative) {
                qint64 value = 0;
                const auto result = std::from_chars(first, last, value);
                // "-0" is no integer our encoder writes; it is the double -0.
                if (result.ec == std::errc() && value != 0)
                    return value;
            } else {
                quint64 value = 0;
                // An integer too large for 64 bits is no error: 18446744073709551616 falls through
                // and is read as a double, with that type's precision.
                if (std::from_chars(first, last, value).ec == std::errc())
                    return value;
            }
        }
        double value = 0;
        const auto result = std::from_chars(first, last, value);
        // A number beyond the range of double, such as 1e999, is refused instead of becoming
        // infinity.
        if (result.ec == std::errc::result_out_of_range || !std::isfinite(value))
            failAt(Kind::numberOutOfRange, start);
        if (result.ec != std::errc() || result.ptr != last)
            failAt(Kind::unexpectedCharacter, start);
        return value;
    }

    // Fixed origin from which error offsets are counted.
    const unsigned char* const m_begin;
    const unsigned char* m_pos;
    const unsigned char* const m_end;
    const JsonDecodingLimits& m_limits;
    // Null when the caller asked for no escaped strings. escapedString uses it unchecked, because
    // decodeObject sets mayStayEscaped only when it is not null.
    const JsonEscapedStrings* const m_escaped;
};

QByteArray encodeSortedKeysJSON(const JsonValue& value)
{
    QByteArray out;
    appendSortedKeysJSON(out, value);
    return out;
}

void appendSortedKeysJSON(QByteArray& out, const JsonValue& value, qsizetype trailingBytes)
{
    // Reserves once for what `out` already holds, the bound for the value and the bytes the caller
    // means to append afterwards, so that a large record is not copied while it grows.
    // trailingBytes adds capacity, not content.
    out.reserve(out.size() + encodedSize(value) + trailingBytes);
    appendValue(out, value);
}

JsonValue decodeJSON(QByteArrayView bytes, const JsonDecodingLimits& limits)
{
    return JsonDecoder(bytes, limits).decodeDocument();
}

JsonValue decodeJSON(QByteArrayView bytes, const JsonDecodingLimits& limits, const JsonEscapedStrings& escaped)
{
    return JsonDecoder(bytes, limits, &escaped).decodeDocument();
}

double secondsSinceReferenceDate(const QDateTime& date)
{
    // The subtraction is done in whole milliseconds, before the conversion to double, so only the
    // division rounds.
    return static_cast<double>(date.toMSecsSinceEpoch() - referenceDateUnixSeconds * 1000) / 1000.0;
}

QDateTime dateFromSecondsSinceReferenceDate(double seconds)
{
    // Beyond a few hundred million years QDateTime has no value to give.
    constexpr double limit = 1e16;
    // Rounded, not cut off: 1.001 * 1000.0 comes out just under 1001 and would otherwise lose a
    // millisecond.
    const double milliseconds = std::round(seconds * 1000.0);
    // Must precede the cast, which is undefined for NaN and for values outside qint64. Such input
    // gives an invalid QDateTime, not an exception, so callers have to check for it.
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) > limit)
        return {};
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(milliseconds) + referenceDateUnixSeconds * 1000,
                                          QTimeZone::utc());
}

} // namespace lumaroo
