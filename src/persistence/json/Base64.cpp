#include "persistence/json/Base64.h"

#include "persistence/json/LargeBuffer.h"
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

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

// ---- 32 digits at a time on processors with AVX2 ----
// The scalar loops above stay the reference and handle what these leave over; each wide loop works
// on whole blocks only and returns how far it got.

bool hasWideVectors()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

// The 6-bit values of eight groups (24 bytes from `in`, reading 28), one value per byte in digit order.
[[gnu::target("avx2")]] inline __m256i wideDigitValues(const unsigned char* in)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    // Each 32-bit lane takes one group's three bytes as b1 b0 b2 b1, so that two multiplies move
    // every 6-bit field into a byte of its own.
    const __m256i groups =
        _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3,
                                                    5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m256i first =
        _mm256_mulhi_epu16(_mm256_and_si256(groups, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i second =
        _mm256_mullo_epi16(_mm256_and_si256(groups, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(first, second);
}

// The alphabet's characters for 6-bit values: five ranges, each a fixed offset from its values.
[[gnu::target("avx2")]] inline __m256i wideDigits(__m256i values)
{
    const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                                             -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
}

// Writes the 32 digits with a backslash before every slash the mask marks.
inline char* putEscapedBlock(const char* digits, std::uint32_t slashes, char* out)
{
    int done = 0;
    while (slashes != 0) {
        const int slash = std::countr_zero(slashes);
        std::memcpy(out, digits + done, size_t(slash - done));
        out += slash - done;
        *out++ = '\\';
        done = slash;
        slashes &= slashes - 1;
    }
    std::memcpy(out, digits + done, size_t(32 - done));
    return out + 32 - done;
}

[[gnu::target("avx2")]] qsizetype writeWideEscapedGroups(const unsigned char*& in, qsizetype groups, char*& out)
{
    // Each block reads four bytes past its eight groups, so two more groups must follow it.
    qsizetype group = 0;
    for (; group + 10 <= groups; group += 8, in += 24) {
        const __m256i digits = wideDigits(wideDigitValues(in));
        const __m256i slashDigits = _mm256_cmpeq_epi8(digits, _mm256_set1_epi8('/'));
        const auto slashes = static_cast<std::uint32_t>(_mm256_movemask_epi8(slashDigits));
        if (slashes == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), digits);
            out += 32;
            continue;
        }
        alignas(32) char block[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(block), digits);
        out = putEscapedBlock(block, slashes, out);
    }
    return group;
}

[[gnu::target("avx2")]] qsizetype countWideSlashDigits(const unsigned char* in, qsizetype groups, qsizetype& slashes)
{
    qsizetype group = 0;
    for (; group + 10 <= groups; group += 8, in += 24) {
        const __m256i values = wideDigitValues(in);
        const __m256i slashValues = _mm256_cmpeq_epi8(values, _mm256_set1_epi8(char(slashDigit)));
        slashes += std::popcount(static_cast<std::uint32_t>(_mm256_movemask_epi8(slashValues)));
    }
    return group;
}

// Decodes whole blocks of 32 digits into 24 bytes each, storing 32 bytes per block, so it stops
// while three more groups follow to take the overrun. Stops early at a block with anything
// outside the alphabet and leaves that block to the scalar loop, which refuses it.
[[gnu::target("avx2")]] qsizetype decodeWideGroups(const unsigned char*& in, qsizetype groups, unsigned char*& out)
{
    // A character's class by its low and high half-byte: it is in the alphabet exactly when the
    // two classes share no bit.
    const __m256i lowClasses = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                                0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highClasses = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                                 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What to add to a character to get its value, by its high half-byte (the slash one below "+").
    const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    qsizetype group = 0;
    for (; group + 11 <= groups; group += 8, in += 32, out += 24) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i highHalves = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask2F);
        const __m256i lowHalves = _mm256_and_si256(text, mask2F);
        const __m256i high = _mm256_shuffle_epi8(highClasses, highHalves);
        const __m256i low = _mm256_shuffle_epi8(lowClasses, lowHalves);
        if (!_mm256_testz_si256(low, high))
            break;
        const __m256i isSlash = _mm256_cmpeq_epi8(text, mask2F);
        const __m256i values =
            _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(isSlash, highHalves)));
        // Pairs of values into 12 bits, pairs of those into 24, then each group's three bytes in order.
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i ordered =
            _mm256_shuffle_epi8(words, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0,
                                                        6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        const __m256i packed = _mm256_permutevar8x32_epi32(ordered, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
    }
    return group;
}

} // namespace

char* writeEscapedGroups(const unsigned char* in, qsizetype groups, char* out)
{
    // Four groups at a time, read as two overlapping big-endian words, take the plain path unless
    // one of their digits is a slash, which text seldom gives; such a block is written digit by
    // digit. The words reach two bytes past the four groups, so the last block goes group by group.
    qsizetype group = hasWideVectors() ? writeWideEscapedGroups(in, groups, out) : 0;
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
    const qsizetype wideGroups = hasWideVectors() ? countWideSlashDigits(in, whole / 3, slashes) : 0;
    for (qsizetype i = 3 * wideGroups; i < whole; i += 3)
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

namespace {

// Decodes `groups` whole groups without padding; false when a digit is outside the alphabet.
bool decodeGroups(const unsigned char*& in, qsizetype groups, unsigned char*& out)
{
    std::uint32_t invalid = 0;
    qsizetype group = hasWideVectors() ? decodeWideGroups(in, groups, out) : 0;
    // Each group is stored as a whole word whose fourth byte the next group overwrites, so every
    // group but the last goes this way.
    for (; group + 1 < groups; ++group, in += 4, out += 3) {
        const std::uint32_t bits = decodeGroup(in);
        invalid |= bits;
        const std::uint32_t word = __builtin_bswap32(bits << 8);
        std::memcpy(out, &word, 4);
    }
    for (; group < groups; ++group, in += 4, out += 3) {
        const std::uint32_t bits = decodeGroup(in);
        invalid |= bits;
        out[0] = static_cast<unsigned char>(bits >> 16);
        out[1] = static_cast<unsigned char>(bits >> 8);
        out[2] = static_cast<unsigned char>(bits);
    }
    return (invalid & ~0xFFFFFFu) == 0;
}

// Decodes unescaped digits that end the text: whole groups, padding only at the very end and no
// stray bits in the last digit. False for anything else.
bool decodeFinalDigits(const unsigned char* in, qsizetype size, unsigned char*& out)
{
    if (size % 4 != 0)
        return false;
    qsizetype padding = 0;
    if (size >= 2 && in[size - 1] == '=')
        padding = in[size - 2] == '=' ? 2 : 1;
    const qsizetype wholeGroups = (size - padding) / 4;
    if (!decodeGroups(in, wholeGroups, out))
        return false;
    if (padding == 0)
        return true;
    const unsigned char last[4] = {in[0], in[1], padding == 1 ? in[2] : static_cast<unsigned char>('A'), 'A'};
    const std::uint32_t bits = decodeGroup(last);
    // The digits' bits beyond the bytes they carry must be zero, or two texts would give the same bytes.
    const std::uint32_t unusedBits = padding == 2 ? 0xFFFFu : 0xFFu;
    if ((bits & ~0xFFFFFFu) != 0 || (bits & unusedBits) != 0)
        return false;
    *out++ = static_cast<unsigned char>(bits >> 16);
    if (padding == 1)
        *out++ = static_cast<unsigned char>(bits >> 8);
    return true;
}

// The digits of escaped text are gathered a block at a time into a small buffer that stays in the
// cache, and decoded from there.
constexpr qsizetype stagingDigits = 8192;

// Takes escaped text into `staging` until it holds at least `stagingDigits` digits or the text
// ends, dropping the backslash of every "\/". A backslash must be followed by "/" and a "/" must
// follow a backslash; `carry` holds a backslash that ended the text taken so far. False for a
// text that breaks that rule.
bool unescapeScalar(const unsigned char*& in, const unsigned char* end, unsigned char* staging, qsizetype& staged,
                    bool& carry)
{
    for (; in < end && staged < stagingDigits; ++in) {
        const unsigned char c = *in;
        if (carry != (c == '/'))
            return false;
        carry = c == '\\';
        if (!carry)
            staging[staged++] = c;
    }
    return true;
}

[[gnu::target("avx2")]] bool unescapeWide(const unsigned char*& in, const unsigned char* end, unsigned char* staging,
                                          qsizetype& staged, bool& carry)
{
    alignas(32) unsigned char block[64];
    while (end - in >= 32 && staged < stagingDigits) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const auto backslashes =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('\\'))));
        const auto slashes =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'))));
        // Every slash stands right after a backslash, and every backslash right before a slash.
        if (slashes != (backslashes << 1 | std::uint32_t(carry)))
            return false;
        carry = (backslashes >> 31) != 0;
        in += 32;
        unsigned char* out = staging + staged;
        if (backslashes == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
            staged += 32;
            continue;
        }
        // The stretches between backslashes, each moved as a whole vector: the staging buffer and
        // the block have room for the overrun.
        _mm256_store_si256(reinterpret_cast<__m256i*>(block), text);
        int done = 0;
        for (std::uint32_t rest = backslashes; rest != 0; rest &= rest - 1) {
            const int at = std::countr_zero(rest);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + done)));
            out += at - done;
            done = at + 1;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + done)));
        out += 32 - done;
        staged = out - staging;
    }
    return true;
}

} // namespace

std::optional<QByteArray> decodeCanonical(QByteArrayView text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    if (text.endsWith("=="))
        padding = 2;
    else if (text.endsWith('='))
        padding = 1;
    QByteArray bytes = makeLargeBuffer((text.size() - padding) * 6 / 8);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    if (!decodeFinalDigits(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out))
        return std::nullopt;
    return bytes;
}

std::optional<QByteArray> decodeEscapedCanonical(QByteArrayView text)
{
    // No more digits than bytes of text, so no more groups than a quarter of them.
    QByteArray bytes = makeLargeBuffer(text.size() / 4 * 3);
    auto* const first = reinterpret_cast<unsigned char*>(bytes.data());
    unsigned char* out = first;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = in + text.size();
    // Room for one vector past the digits the unescaping stops at.
    alignas(32) unsigned char staging[stagingDigits + 64];
    qsizetype staged = 0;
    bool carry = false;
    const bool wide = hasWideVectors();
    for (;;) {
        if (wide && !unescapeWide(in, end, staging, staged, carry))
            return std::nullopt;
        if (!unescapeScalar(in, end, staging, staged, carry))
            return std::nullopt;
        if (in == end)
            break;
        // More text follows, so these groups are not the last and carry no padding; the digits of
        // a group not yet whole wait for the rest of it.
        const qsizetype groups = staged / 4;
        const unsigned char* digits = staging;
        if (!decodeGroups(digits, groups, out))
            return std::nullopt;
        std::memmove(staging, staging + 4 * groups, size_t(staged - 4 * groups));
        staged -= 4 * groups;
    }
    if (carry || !decodeFinalDigits(staging, staged, out))
        return std::nullopt;
    bytes.truncate(out - first);
    return bytes;
}

} // namespace lumaroo::base64
