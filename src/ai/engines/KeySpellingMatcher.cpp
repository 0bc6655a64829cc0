#include "ai/engines/KeySpellingMatcher.h"

#include <QChar>
#include <QVarLengthArray>

#include <algorithm>
#include <optional>

namespace lumaroo {

namespace {

// One character of the text as written at a position: its code point and where its spelling ends.
struct Spelling {
    char32_t codePoint = 0;
    qsizetype end = 0;
};

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The byte written as "%XX" at the position, or -1.
int encodedByte(QStringView text, qsizetype position)
{
    if (position + 2 >= text.size() || text[position] != u'%')
        return -1;
    const int high = hexDigitValue(text[position + 1]);
    const int low = hexDigitValue(text[position + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

std::optional<Spelling> plainCharacter(QStringView text, qsizetype position)
{
    if (position >= text.size())
        return std::nullopt;
    const QChar first = text[position];
    if (first.isHighSurrogate() && position + 1 < text.size() && text[position + 1].isLowSurrogate())
        return Spelling{QChar::surrogateToUcs4(first, text[position + 1]), position + 2};
    return Spelling{first.unicode(), position + 1};
}

// A character written as the percent-encoded bytes of its UTF-8 form. Overlong forms, surrogates and stray
// continuation bytes spell nothing: no encoder writes them, and decoding them would match what is not the key.
std::optional<Spelling> encodedCharacter(QStringView text, qsizetype position)
{
    const int lead = encodedByte(text, position);
    if (lead < 0)
        return std::nullopt;
    if (lead < 0x80)
        return Spelling{char32_t(lead), position + 3};
    int count = 0;          // continuation bytes
    char32_t codePoint = 0; // the lead byte's payload
    char32_t smallest = 0;  // below this the form is overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    qsizetype end = position + 3;
    for (int i = 0; i < count; ++i, end += 3) {
        const int byte = encodedByte(text, end);
        if (byte < 0x80 || byte > 0xBF)
            return std::nullopt;
        codePoint = (codePoint << 6) | char32_t(byte & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return std::nullopt;
    return Spelling{codePoint, end};
}

} // namespace

KeySpellingMatcher::KeySpellingMatcher(const QString& key)
{
    for (const char32_t codePoint : key.toUcs4())
        m_foldedKey.append(QChar::toCaseFolded(codePoint));
}

qsizetype KeySpellingMatcher::spellingEnd(QStringView text, qsizetype start) const
{
    if (m_foldedKey.isEmpty())
        return -1;
    // A "%" of the key may stand plain before hex digits or be written "%25", so more than one spelling can be
    // under way; there are never more of them than the key has "%" characters, plus one.
    QVarLengthArray<qsizetype, 4> ends{start};
    for (const char32_t wanted : m_foldedKey) {
        QVarLengthArray<qsizetype, 4> next;
        for (const qsizetype at : ends) {
            for (const std::optional<Spelling>& spelling : {plainCharacter(text, at), encodedCharacter(text, at)}) {
                if (spelling && QChar::toCaseFolded(spelling->codePoint) == wanted && !next.contains(spelling->end))
                    next.append(spelling->end);
            }
        }
        if (next.isEmpty())
            return -1;
        ends = next;
    }
    return *std::max_element(ends.cbegin(), ends.cend());
}

QString KeySpellingMatcher::replacedSpellings(const QString& text, const QString& marker) const
{
    if (m_foldedKey.isEmpty())
        return text;
    QString result;
    qsizetype copied = 0;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype end = spellingEnd(text, position);
        if (end <= position) {
            ++position;
            continue;
        }
        result += QStringView(text).sliced(copied, position - copied);
        result += marker;
        position = copied = end;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).sliced(copied);
    return result;
}

} // namespace lumaroo
