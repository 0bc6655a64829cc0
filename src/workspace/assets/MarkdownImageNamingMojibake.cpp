// Repair of names whose UTF-8 bytes were read as Windows-1252 or Latin-1 text ("cafÃ©" for "café"). A repair
// is only made when the decoded text is plausible: a lone accented letter or a single letter of another script
// is more likely a real name than a garbling.

#include "workspace/assets/MarkdownImageNaming.h"

#include <QHash>
#include <QStringDecoder>

namespace lumaroo::MarkdownImageNaming {

namespace {

// The scripts a two-byte UTF-8 sequence may decode to. Greek, Cyrillic, Hebrew and Arabic letters
// are counted per script by repairedMojibake; the two Latin groups are not, and rareLatin raises
// suspicion instead.
enum class TwoByteScript { latin, rareLatin, greek, cyrillic, hebrew, arabic };

// The characters Windows-1252 puts at 0x80–0x9F, back to their bytes (0x81, 0x8D, 0x8F, 0x90 and 0x9D are
// undefined there).
const QHash<char32_t, uchar>& windows1252HighBytes()
{
    static const QHash<char32_t, uchar> bytes{
        {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87},
        {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91},
        {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98},
        {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
    };
    return bytes;
}

// Letter numbers such as the Roman numeral "Ⅷ" count too, so a combining mark may follow one.
bool isAlphabetic(char32_t scalar)
{
    return QChar::isLetter(scalar) || QChar::category(scalar) == QChar::Number_Letter;
}

bool isAsciiLetter(char32_t scalar)
{
    return (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z');
}

// 0x305, 0x30D and 0x30E fall into the gaps, so twoByteScript finds no script for them and the
// whole repair is dropped.
bool isRepairedCombiningMark(char32_t scalar)
{
    return (scalar >= 0x300 && scalar <= 0x304) || (scalar >= 0x306 && scalar <= 0x30C) || scalar == 0x30F ||
           scalar == 0x31B || scalar == 0x323 || (scalar >= 0x326 && scalar <= 0x328);
}

// An empty result makes repairedMojibake reject the whole text, so widening a range here widens
// what may be repaired.
std::optional<TwoByteScript> twoByteScript(char32_t scalar, std::optional<char32_t> previous)
{
    if (scalar >= 0x80 && scalar <= 0x17F)
        return TwoByteScript::latin;
    if (scalar == 0x1A0 || scalar == 0x1A1 || scalar == 0x1AF || scalar == 0x1B0 || scalar == 0x192 ||
        (scalar >= 0x1CD && scalar <= 0x1DC) || (scalar >= 0x218 && scalar <= 0x21B) || scalar == 0x2C6 ||
        scalar == 0x2DC)
        return TwoByteScript::rareLatin;
    if (isRepairedCombiningMark(scalar)) {
        // A mark needs a letter or another nonspacing mark before it; at the start of the text or
        // after a digit it ends the repair.
        if (!previous || (!isAlphabetic(*previous) && QChar::category(*previous) != QChar::Mark_NonSpacing))
            return std::nullopt;
        const char32_t pair[] = {*previous, scalar};
        // "e" with U+0301 composes to U+00E9 and counts as latin, while "e" with U+0323 composes
        // to U+1EB9, above 0x17F, and counts as rareLatin.
        const QList<uint> composed = QString::fromUcs4(pair, 2).normalized(QString::NormalizationForm_C).toUcs4();
        if (composed.size() == 1 && composed.first() >= 0xC0 && composed.first() <= 0x17F)
            return TwoByteScript::latin;
        return TwoByteScript::rareLatin;
    }
    if (scalar >= 0x370 && scalar <= 0x3FF)
        return TwoByteScript::greek;
    if (scalar >= 0x400 && scalar <= 0x52F)
        return TwoByteScript::cyrillic;
    if (scalar >= 0x590 && scalar <= 0x5FF)
        return TwoByteScript::hebrew;
    if (scalar >= 0x600 && scalar <= 0x6FF)
        return TwoByteScript::arabic;
    return std::nullopt;
}

bool isIdentifierNeighbour(char32_t scalar)
{
    return scalar == U'-' || scalar == U'_' || (scalar >= U'0' && scalar <= U'9');
}

// A Greek letter beside "-", "_" or a digit reads as a symbol in an identifier ("α-1"), not as a word.
bool isGreekLetterInIdentifier(qsizetype position, const QList<uint>& scalars)
{
    const char32_t scalar = scalars[position];
    const bool isLetter =
        (scalar >= 0x391 && scalar <= 0x3A9 && scalar != 0x3A2) || (scalar >= 0x3B1 && scalar <= 0x3C9);
    if (!isLetter)
        return false;
    return (position > 0 && isIdentifierNeighbour(scalars[position - 1])) ||
           (position + 1 < scalars.size() && isIdentifierNeighbour(scalars[position + 1]));
}

// The two flags differ for "€": its byte 0x80 sets sawHighByte, but only a raw scalar from U+0080
// to U+009F sets sawC1. Such control characters hardly occur in real names, so sawC1 overrides the
// later doubts.
struct ByteReading {
    QByteArray bytes;
    bool sawC1 = false;
    bool sawHighByte = false;
};

std::optional<ByteReading> bytesOfScalars(const QString& text)
{
    ByteReading reading;
    reading.bytes.reserve(text.size());
    for (char32_t scalar : text.toUcs4()) {
        uchar byte = 0;
        // Latin-1 scalars are their own bytes, which also covers the five bytes Windows-1252
        // leaves undefined. One character with no byte in either encoding rejects the whole text.
        if (scalar <= 0xFF) {
            byte = uchar(scalar);
        } else if (const auto found = windows1252HighBytes().constFind(scalar);
                   found != windows1252HighBytes().cend()) {
            byte = *found;
        } else {
            return std::nullopt;
        }
        reading.sawC1 = reading.sawC1 || (scalar >= 0x80 && scalar <= 0x9F);
        reading.sawHighByte = reading.sawHighByte || byte >= 0x80;
        reading.bytes.append(char(byte));
    }
    return reading;
}

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of input held back for a next
    // call. Decoding happens on conversion to QString, so hasError must be read after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

} // namespace

std::optional<QString> repairedMojibake(const QString& text)
{
    const std::optional<ByteReading> reading = bytesOfScalars(text);
    // Pure ASCII decodes to itself, so there is nothing to repair.
    if (!reading || !reading->sawHighByte)
        return std::nullopt;
    const std::optional<QString> decoded = strictUtf8(reading->bytes);
    if (!decoded)
        return std::nullopt;

    const QList<uint> scalars = decoded->toUcs4();
    bool suspicious = false;
    bool sawLongSequence = false;
    int nonAscii = 0;
    QHash<TwoByteScript, int> scriptCounts;
    std::optional<qsizetype> firstGreek;
    for (qsizetype i = 0; i < scalars.size(); ++i) {
        const char32_t scalar = scalars[i];
        const std::optional<char32_t> previous = i > 0 ? std::optional<char32_t>(scalars[i - 1]) : std::nullopt;
        if (scalar <= 0x7F)
            continue;
        ++nonAscii;
        // Three- and four-byte sequences have no script check. One from the three-byte range right
        // after an ASCII letter is doubtful: "donâ€™t" decodes to "don’t" but is left alone, as
        // its only non-ASCII character is suspicious and sawC1 is false.
        if (scalar >= 0x800) {
            sawLongSequence = true;
            if (scalar <= 0xFFFF && previous && isAsciiLetter(*previous))
                suspicious = true;
            continue;
        }
        const std::optional<TwoByteScript> script = twoByteScript(scalar, previous);
        if (!script)
            return std::nullopt;
        switch (*script) {
        case TwoByteScript::rareLatin:
            suspicious = true;
            break;
        case TwoByteScript::latin:
            // A decoded result from U+0080 to U+009F is itself a control character.
            suspicious = suspicious || scalar < 0xA0;
            break;
        case TwoByteScript::greek:
            if (!firstGreek)
                firstGreek = i;
            [[fallthrough]];
        default:
            ++scriptCounts[*script];
        }
    }
    // Suspicion counts only against a single non-ASCII character; a second one, or a raw C1
    // character in the input, outweighs it.
    if (suspicious && !reading->sawC1 && nonAscii == 1)
        return std::nullopt;

    // Scripts with exactly one letter: "Ð¯" would become the single Cyrillic "Я" and is refused.
    QList<TwoByteScript> lone;
    for (auto it = scriptCounts.cbegin(); it != scriptCounts.cend(); ++it) {
        if (it.value() == 1)
            lone.append(it.key());
    }
    // A Greek count of one means firstGreek is set and is that very letter. "Î±-1" thus becomes
    // "α-1" although its letter stands alone.
    if (lone.contains(TwoByteScript::greek) && isGreekLetterInIdentifier(*firstGreek, scalars))
        lone.removeAll(TwoByteScript::greek);
    if (!reading->sawC1 && !sawLongSequence && !lone.isEmpty())
        return std::nullopt;
    return decoded;
}

} // namespace lumaroo::MarkdownImageNaming
