#include "markdown/render/MarkdownInlineMatchers.h"

#include "markdown/render/MarkdownNextCharacterFinder.h"

namespace lumaroo::MarkdownRenderer {

namespace {

// What "." does not match without the dot-all option.
bool isLineTerminatorUnit(char16_t c)
{
    return (c >= u'\n' && c <= u'\r') || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

} // namespace

// "XX([^X]+)XX" and "XXX([^X]+)XXX": a run of `count` delimiters, at least one other character, the same run.
QList<Span> findDelimitedRuns(QStringView t, char16_t c, qsizetype count)
{
    NextCharacterFinder next(t, c);
    return findAll(t, c, [&](qsizetype p) -> std::optional<Span> {
        if (!runAt(t, p, c, count))
            return std::nullopt;
        const qsizetype q = next(p + count);
        if (q == p + count || !runAt(t, q, c, count))
            return std::nullopt;
        return Span{p, q + count, p + count, q, 0, 0};
    });
}

// "\*\*((?:(?!\*\*).)+)\*\*": the body runs to the next "**" on the same line.
QList<Span> findStrong(QStringView t)
{
    NextPositionFinder stop(t, [](QStringView text, qsizetype i) {
        return (text[i] == u'*' && i + 1 < text.size() && text[i + 1] == u'*') ||
               isLineTerminatorUnit(text[i].unicode());
    });
    return findAll(t, u'*', [&](qsizetype p) -> std::optional<Span> {
        if (!runAt(t, p, u'*', 2))
            return std::nullopt;
        const qsizetype y = stop(p + 2);
        if (y == p + 2 || !runAt(t, y, u'*', 2))
            return std::nullopt;
        return Span{p, y + 2, p + 2, y, 0, 0};
    });
}

// "(?<!\*)\*([^*]+)\*(?!\*)".
QList<Span> findEmphasis(QStringView t)
{
    NextCharacterFinder next(t, u'*');
    const qsizetype n = t.size();
    return findAll(t, u'*', [&](qsizetype p) -> std::optional<Span> {
        if (p > 0 && t[p - 1] == u'*')
            return std::nullopt;
        const qsizetype q = next(p + 1);
        if (q == p + 1 || q >= n || (q + 1 < n && t[q + 1] == u'*'))
            return std::nullopt;
        return Span{p, q + 1, p + 1, q, 0, 0};
    });
}

// "(?<!\\)\$([^$\n]+?)(?<!\\)\$": the shortest body up to the next "$" on the line.
QList<Span> findInlineMath(QStringView t)
{
    const qsizetype n = t.size();
    return findAll(t, u'$', [&](qsizetype p) -> std::optional<Span> {
        if (p > 0 && t[p - 1] == u'\\')
            return std::nullopt;
        qsizetype q = p + 1;
        while (q < n && t[q] != u'$' && t[q] != u'\n')
            ++q;
        if (q >= n || t[q] != u'$' || q == p + 1 || t[q - 1] == u'\\')
            return std::nullopt;
        return Span{p, q + 1, p + 1, q, 0, 0};
    });
}

QList<Span> findFootnoteReferences(QStringView t)
{
    // The label runs to the first "]", and a "[^" with no "]" after it ends the search, so many unclosed references
    // on one line cost one scan.
    QList<Span> spans;
    qsizetype p = indexOfText(t, QLatin1StringView("[^"));
    while (p >= 0) {
        const qsizetype close = t.indexOf(u']', p + 2);
        if (close < 0)
            break;
        if (close == p + 2) {
            p = indexOfText(t, QLatin1StringView("[^"), p + 1);
            continue;
        }
        spans.append(Span{p, close + 1, p + 2, close, 0, 0});
        p = indexOfText(t, QLatin1StringView("[^"), close + 1);
    }
    return spans;
}

} // namespace lumaroo::MarkdownRenderer
