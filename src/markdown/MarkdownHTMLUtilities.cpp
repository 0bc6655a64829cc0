#include "markdown/MarkdownHTMLUtilities.h"

#include "markdown/MarkdownLinkNormalizer.h"
#include "markdown/MarkdownRegexCache.h"

namespace lumaroo::MarkdownRenderer {

bool containsHTMLSpecialCharacters(QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'&' || u == u'<' || u == u'>' || u == u'"')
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
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1StringView("&amp;");
            break;
        case u'<':
            out += QLatin1StringView("&lt;");
            break;
        case u'>':
            out += QLatin1StringView("&gt;");
            break;
        case u'"':
            out += QLatin1StringView("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString decodeBasicEntities(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString s = text;
    s.replace(QLatin1StringView("&quot;"), QLatin1StringView("\""));
    s.replace(QLatin1StringView("&#39;"), QLatin1StringView("'"));
    s.replace(QLatin1StringView("&lt;"), QLatin1StringView("<"));
    s.replace(QLatin1StringView("&gt;"), QLatin1StringView(">"));
    s.replace(QLatin1StringView("&amp;"), QLatin1StringView("&"));
    return s;
}

QList<RegularExpressionRange> scriptElementRanges(const QString& html)
{
    QList<RegularExpressionRange> ranges;
    // Cheap test first: most bodies hold no script at all.
    if (!html.contains(QLatin1StringView("<script"), Qt::CaseInsensitive))
        return ranges;
    const auto re = RegexCache::shared().regex(QStringLiteral("(?is)<script\\b[^>]*>.*?</script\\s*>"));
    if (!re)
        return ranges;
    try {
        re->forEachMatch(html, [&](const RegularExpressionMatch& m) {
            ranges.append(m.range());
            return true;
        });
    } catch (const RegularExpressionError&) {
        // A page the engine cannot search in bounds: treat the ranges found so far as all there are.
    }
    return ranges;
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
