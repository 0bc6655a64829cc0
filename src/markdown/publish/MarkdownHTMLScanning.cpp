/*
 * Supplies the character tests with which tag scans stand in for regular expressions. Unicode
 * properties from ICU decide what is white space, a word character or a combining one, and the two
 * boundary tests build on them, reading a surrogate pair as one character.
 */
#include "markdown/publish/MarkdownHTMLScanning.h"

#include <unicode/uchar.h>

namespace lumaroo::MarkdownRenderer {

namespace {

// A surrogate without its partner is returned as its own code unit. `at` must lie inside the text.
char32_t codePointAt(QStringView text, qsizetype at)
{
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(c, text[at + 1]);
    }
    return c.unicode();
}

// The engine's word characters: letters, marks, decimal digits, connector punctuation and the two joiners.
bool isWordCharacter(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(UChar32(c)) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C || c == 0x200D;
}

// The characters the engine passes over when it looks for a word boundary.
bool isCombining(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_GRAPHEME_EXTEND) || u_charType(UChar32(c)) == U_FORMAT_CHAR;
}

} // namespace

bool isPatternWhitespace(QChar c)
{
    return u_isUWhiteSpace(c.unicode());
}

qsizetype skipPatternWhitespace(QStringView text, qsizetype at)
{
    while (at < text.size() && isPatternWhitespace(text[at])) {
        ++at;
    }
    return at;
}

bool isWordBoundaryAfterWord(QStringView text, qsizetype at)
{
    if (at >= text.size()) {
        return true;
    }
    const char32_t c = codePointAt(text, at);
    return !isCombining(c) && !isWordCharacter(c);
}

// Walks back over combining characters to the one they belong to: after "e" and a combining accent
// the "e" decides, so there is no boundary. Reaching the start of the text counts as one.
bool isWordBoundaryBeforeWord(QStringView text, qsizetype at)
{
    qsizetype i = at;
    while (i > 0) {
        qsizetype start = i - 1;
        if (text[start].isLowSurrogate() && start > 0 && text[start - 1].isHighSurrogate()) {
            --start;
        }
        const char32_t c = codePointAt(text, start);
        if (!isCombining(c)) {
            return !isWordCharacter(c);
        }
        i = start;
    }
    return true;
}

} // namespace lumaroo::MarkdownRenderer
