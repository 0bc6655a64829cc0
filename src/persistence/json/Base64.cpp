#include "persistence/json/Base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace lumaroo::base64 {

namespace {

static_assert(std::endian::native == std::endian::little, "the digit tables are laid out for little-endian words");

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned slashDigit = 63;

// Two digits for every 12 bits, first digit in the low byte, so that a group's four digits are
// two look-ups and one store.
constexpr std::array<std::uint16_t, 4096> digitPairs = [] {
    std::array<std::uint16_t, 4096> pairs{};
    for (unsigned bits = 0; bits < 4096; ++bits)
        pairs[bits] = std::uint16_t(unsigned(static_cast<unsigned char>(alphabet[bits >> 6])) |
                                    unsigned(static_cast<unsigned char>(alphabet[bits & 63])) << 8);
    return pairs;
}();

inline unsigned groupBits(const unsigned char* in)
{
    return unsigned(in[0]) << 16 | unsigned(in[1]) << 8 | unsigned(in[2]);
}

inline std::uint64_t loadBigEndian64(const unsigned char* in)
{
    std::uint64_t word;
    std::memcpy(&word, in, sizeof word);
    return __builtin_bswap64(word);
}

inline std::uint32_t groupDigits(unsigned bits)
{
    return std::uint32_t(digitPairs[bits >> 12]) | std::uint32_t(digitPairs[bits & 0xFFF]) << 16;
}

// Nonzero when any of the four digit bytes is "/" (the exact zero-byte test, no false positives).
inline std::uint32_t slashBytes(std::uint32_t digits)
{
    const std::uint32_t v = digits ^ 0x2F2F2F2Fu;
    return (v - 0x01010101u) & ~v & 0x80808080u;
}

inline void putEscapedDigit(char*& p, unsigned digit)
{
    if (digit == slashDigit)
        *p++ = '\\';
    *p++ = alphabet[digit];
}

inline void putEscapedGroup(char*& p, unsigned bits)
{
    putEscapedDigit(p, bits >> 18);
    putEscapedDigit(p, (bits >> 12) & 63);
    putEscapedDigit(p, (bits >> 6) & 63);
    putEscapedDigit(p, bits & 63);
}

constexpr std::uint32_t notADigit = 0x01000000;

// The value of a digit at each of a group's four places, already shifted into place; anything
// outside the alphabet carries a bit above the group's 24.
constexpr std::array<std::uint32_t, 256> digitTable(unsigned shift)
{
    std::array<std::uint32_t, 256> table{};
    table.fill(notADigit);
    for (unsigned value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(alphabet[value])] = std::uint32_t(value) << shift;
    return table;
}

constexpr std::array<std::uint32_t, 256> digitAt0 = digitTable(18);
constexpr std::array<std::uint32_t, 256> digitAt1 = digitTable(12);
constexpr std::array<std::uint32_t, 256> digitAt2 = digitTable(6);
constexpr std::array<std::uint32_t, 256> digitAt3 = digitTable(0);

inline std::uint32_t decodeGroup(const unsigned char* in)
{
    return digitAt0[in[0]] | digitAt1[in[1]] | digitAt2[in[2]] | digitAt3[in[3]];
}

} // namespace

char* writeEscapedGroups(const unsigned char* in, qsizetype groups, char* out)
{
    // Four groups at a time, read as two overlapping big-endian words, take the plain path unless
    // one of their digits is a slash, which text seldom gives; such a block is written digit by
    // digit. The words reach two bytes past the four groups, so the last block goes group by group.
    qsizetype group = 0;
    for (; group + 5 <= groups; group += 4, in += 12) {
        const std::uint64_t first = loadBigEndian64(in);
        const std::uint64_t second = loadBigEndian64(in + 6);
        const std::uint32_t a = groupDigits(unsigned(first >> 40));
        const std::uint32_t b = groupDigits(unsigned(first >> 16) & 0xFFFFFF);
        const std::uint32_t c = groupDigits(unsigned(second >> 40));
        const std::uint32_t d = groupDigits(unsigned(second >> 16) & 0xFFFFFF);
        if ((slashBytes(a) | slashBytes(b) | slashBytes(c) | slashBytes(d)) == 0) {
            std::memcpy(out, &a, 4);
            std::memcpy(out + 4, &b, 4);
            std::memcpy(out + 8, &c, 4);
            std::memcpy(out + 12, &d, 4);
            out += 16;
            continue;
        }
        for (int i = 0; i < 12; i += 3)
            putEscapedGroup(out, groupBits(in + i));
    }
    for (; group < groups; ++group, in += 3)
        putEscapedGroup(out, groupBits(in));
    return out;
}

char* writeEscapedTail(const unsigned char* in, qsizetype count, char* out)
{
    const bool two = count == 2;
    const unsigned bits = unsigned(in[0]) << 16 | (two ? unsigned(in[1]) << 8 : 0u);
    putEscapedDigit(out, bits >> 18);
    putEscapedDigit(out, (bits >> 12) & 63);
    if (two)
        putEscapedDigit(out, (bits >> 6) & 63);
    else
        *out++ = '=';
    *out++ = '=';
    return out;
}

qsizetype slashDigitCount(QByteArrayView bytes)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype count = bytes.size();
    const qsizetype whole = count - count % 3;
    qsizetype slashes = 0;
    for (qsizetype i = 0; i < whole; i += 3)
        slashes += std::popcount(slashBytes(groupDigits(groupBits(in + i))));
    if (whole < count) {
        const unsigned char tail[3] = {in[whole], count - whole == 2 ? in[whole + 1] : static_cast<unsigned char>(0),
                                       0};
        // Padding stands where the missing bytes' digits would be; only the real digits count.
        const std::uint32_t digits = groupDigits(groupBits(tail));
        const std::uint32_t realDigits = count - whole == 2 ? 0x00808080u : 0x00008080u;
        slashes += std::popcount(slashBytes(digits) & realDigits);
    }
    return slashes;
}

std::optional<QByteArray> decodeCanonical(QByteArrayView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (text.endsWith("=="))
        padding = 2;
    else if (text.endsWith('='))
        padding = 1;
    const qsizetype dataSize = text.size() - padding;
    QByteArray bytes(dataSize * 6 / 8, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    std::uint32_t invalid = 0;
    const qsizetype wholeGroups = dataSize / 4;
    qsizetype group = 0;
    // Each group is stored as a whole word whose fourth byte the next group overwrites, so every
    // group but the last goes this way.
    for (; group + 1 < wholeGroups; ++group, in += 4, out += 3) {
        const std::uint32_t bits = decodeGroup(in);
        invalid |= bits;
        const std::uint32_t word = __builtin_bswap32(bits << 8);
        std::memcpy(out, &word, 4);
    }
    for (; group < wholeGroups; ++group, in += 4, out += 3) {
        const std::uint32_t bits = decodeGroup(in);
        invalid |= bits;
        out[0] = static_cast<unsigned char>(bits >> 16);
        out[1] = static_cast<unsigned char>(bits >> 8);
        out[2] = static_cast<unsigned char>(bits);
    }
    if (invalid & ~0xFFFFFFu)
        return std::nullopt;
    if (padding == 0)
        return bytes;
    const unsigned char last[4] = {in[0], in[1], padding == 1 ? in[2] : static_cast<unsigned char>('A'), 'A'};
    const std::uint32_t bits = decodeGroup(last);
    // The digits' bits beyond the bytes they carry must be zero, or two texts would give the same bytes.
    const std::uint32_t unusedBits = padding == 2 ? 0xFFFFu : 0xFFu;
    if ((bits & ~0xFFFFFFu) != 0 || (bits & unusedBits) != 0)
        return std::nullopt;
    out[0] = static_cast<unsigned char>(bits >> 16);
    if (padding == 1)
        out[1] = static_cast<unsigned char>(bits >> 8);
    return bytes;
}

} // namespace lumaroo::base64
