#include "markdown/render/MarkdownHTMLUtilities.h"

#include "markdown/render/MarkdownLinkNormalizer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

namespace lumaroo::MarkdownRenderer {

namespace {

// "script" without regard to case, as the engine folds it: LATIN SMALL LETTER LONG S is an s.
bool isScriptWordAt(QStringView text, qsizetype at)
{
    static constexpr char16_t word[] = u"script";
    if (at + 6 > text.size())
        return false;
    for (qsizetype k = 0; k < 6; ++k) {
        char16_t c = text[at + k].unicode();
        if (c == u'\u017F')
            c = u's';
        else if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        if (c != word[k])
            return false;
    }
    return true;
}

char32_t codePointAt(QStringView text, qsizetype at)
{
    const QChar c = text[at];
    if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[at + 1]);
    return c.unicode();
}

// The engine's "\b" after the last letter of "script": the next character is not a word character, and a
// combining or format character never makes a boundary.
bool isWordBoundaryAfterLetter(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return true;
    const auto c = UChar32(codePointAt(text, at));
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR)
        return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return false;
    return (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) == 0;
}

constexpr qsizetype scriptTagLength(bool closing)
{
    return closing ? 8 : 7; // "</script" or "<script"
}

// The first "<script" (followed by a word boundary) or "</script" at or after a position, or -1.
qsizetype nextScriptTag(QStringView text, qsizetype from, bool closing)
{
    for (qsizetype at = text.indexOf(u'<', from); at >= 0; at = text.indexOf(u'<', at + 1)) {
        qsizetype word = at + 1;
        if (closing) {
            if (word >= text.size() || text[word] != u'/')
                continue;
            ++word;
        }
        if (!isScriptWordAt(text, word))
            continue;
        if (closing || isWordBoundaryAfterLetter(text, word + 6))
            return at;
    }
    return -1;
}

// The end of the first "</script", optional white space and ">" at or after a position, or -1.
qsizetype closingScriptTagEnd(QStringView text, qsizetype from)
{
    for (qsizetype at = nextScriptTag(text, from, true); at >= 0; at = nextScriptTag(text, at + 1, true)) {
        qsizetype i = at + scriptTagLength(true);
        while (i < text.size() && u_isUWhiteSpace(UChar32(codePointAt(text, i))))
            i += QChar::requiresSurrogates(codePointAt(text, i)) ? 2 : 1;
        if (i < text.size() && text[i] == u'>')
            return i + 1;
    }
    return -1;
}

} // namespace

namespace {

bool isHTMLSpecialCharacter(char16_t u)
{
    // One comparison turns away everything above ">" (letters, CJK), the bulk of any text.
    return u <= u'>' && (u == u'&' || u == u'<' || u == u'>' || u == u'"');
}

} // namespace

bool containsHTMLSpecialCharacters(QStringView text)
{
    for (const QChar c : text) {
        if (isHTMLSpecialCharacter(c.unicode()))
            return true;
    }
    return false;
}

bool containsIgnoringCase(QStringView text, QLatin1StringView lowercaseNeedle)
{
    const auto folded = [](char16_t c) -> char16_t {
        if (c >= u'A' && c <= u'Z')
            return char16_t(c + (u'a' - u'A'));
        if (c == u'\u017F')
            return u's';
        if (c == u'\u212A')
            return u'k';
        return c;
    };
    const qsizetype m = lowercaseNeedle.size();
    if (m == 0)
        return true;
    const char16_t first = lowercaseNeedle.front().unicode();
    const char16_t firstUpper = first >= u'a' && first <= u'z' ? char16_t(first - (u'a' - u'A')) : first;
    const char16_t* data = text.utf16();
    const qsizetype last = text.size() - m;
    for (qsizetype i = 0; i <= last; ++i) {
        const char16_t c = data[i];
        if (c != first && c != firstUpper && (c < 0x80 || folded(c) != first))
            continue;
        qsizetype k = 1;
        while (k < m && folded(data[i + k]) == lowercaseNeedle[k].unicode())
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

QString escapeHTML(const QString& text)
{
    if (!containsHTMLSpecialCharacters(text))
        return text;
    QString out;
    out.reserve(text.size() + text.size() / 8 + 16);
    const QStringView view(text);
    qsizetype copied = 0;
    for (qsizetype i = 0; i < view.size(); ++i) {
        const char16_t u = view[i].unicode();
        if (!isHTMLSpecialCharacter(u))
            continue;
        out += view.sliced(copied, i - copied);
        copied = i + 1;
        switch (u) {
        case u'&':
            out += QLatin1StringView("&amp;");
            break;
        case u'<':
            out += QLatin1StringView("&lt;");
            break;
        case u'>':
            out += QLatin1StringView("&gt;");
            break;
        default:
            out += QLatin1StringView("&quot;");
        }
    }
    out += view.sliced(copied);
    return out;
}

QString decodeBasicEntities(const QString& text)
{
    qsizetype ampersand = text.indexOf(u'&');
    if (ampersand < 0)
        return text;
    // One forward pass: replacing each entity throughout the text in turn costs time quadratic in the number of
    // entities. No decoded character can start another entity, so one pass decodes exactly one level as well.
    static constexpr std::pair<QLatin1StringView, QChar> entities[] = {
        {QLatin1StringView("&quot;"), u'"'}, {QLatin1StringView("&#39;"), u'\''}, {QLatin1StringView("&lt;"), u'<'},
        {QLatin1StringView("&gt;"), u'>'},   {QLatin1StringView("&amp;"), u'&'},
    };
    const QStringView view(text);
    QString decoded;
    decoded.reserve(text.size());
    qsizetype copied = 0;
    while (ampersand >= 0) {
        const QStringView rest = view.sliced(ampersand);
        qsizetype length = 0;
        for (const auto& [entity, character] : entities) {
            if (rest.startsWith(entity)) {
                decoded += view.sliced(copied, ampersand - copied);
                decoded += character;
                length = entity.size();
                copied = ampersand + length;
                break;
            }
        }
        ampersand = text.indexOf(u'&', ampersand + std::max<qsizetype>(length, 1));
    }
    decoded += view.sliced(copied);
    return decoded;
}

QList<RegularExpressionRange> scriptElementRanges(const QString& html)
{
    // One forward pass with the meaning of "(?is)<script\\b[^>]*>.*?</script\\s*>" as the regular-expression
    // engine reads it. The expression itself backtracks over every character of a long script (an inlined diagram
    // library is megabytes) and can give up part way, which would leave later scripts unprotected.
    QList<RegularExpressionRange> ranges;
    const QStringView text(html);
    qsizetype from = 0;
    while (true) {
        const qsizetype open = nextScriptTag(text, from, false);
        if (open < 0)
            return ranges;
        const qsizetype openEnd = text.indexOf(u'>', open + scriptTagLength(false));
        if (openEnd < 0)
            return ranges;
        const qsizetype end = closingScriptTagEnd(text, openEnd + 1);
        if (end < 0)
            return ranges;
        ranges.append(RegularExpressionRange{open, end - open});
        from = end;
    }
}

QString safeLinkDestination(const QString& destination)
{
    // Space separators and the tab only: a line break inside a destination is kept (and then fails as unsafe or
    // stays text in the href).
    qsizetype begin = 0;
    qsizetype end = destination.size();
    auto isBlank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && isBlank(destination[begin]))
        ++begin;
    while (end > begin && isBlank(destination[end - 1]))
        --end;
    const QString trimmed = destination.sliced(begin, end - begin);
    if (trimmed.contains(u'\u0001') || MarkdownLinkNormalizer::isUnsafeDestination(trimmed, false))
        return QStringLiteral("#");
    return MarkdownLinkNormalizer::normalizedDestination(trimmed, false);
}

} // namespace lumaroo::MarkdownRenderer
