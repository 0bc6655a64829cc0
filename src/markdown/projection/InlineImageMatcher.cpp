#include "markdown/projection/InlineImageMatcher.h"

#include <vector>

namespace lumaroo::VisualProjection {

namespace {

// For each position, where "(?:[^()]|\([^()]*\))+" started there stops: every step has one way on, so the run is
// a single path that ends at a ")", at a "(" whose group does not close, or at the end.
std::vector<qsizetype> parenthesisRunEnds(QStringView t)
{
    const qsizetype n = t.size();
    std::vector<qsizetype> runEnd(n + 1);
    qsizetype nextParen = n;
    runEnd[n] = n;
    for (qsizetype x = n - 1; x >= 0; --x) {
        const char16_t c = t[x].unicode();
        if (c == u')')
            runEnd[x] = x;
        else if (c != u'(')
            runEnd[x] = runEnd[x + 1];
        else
            runEnd[x] = nextParen < n && t[nextParen] == u')' ? runEnd[nextParen + 1] : x;
        if (c == u'(' || c == u')')
            nextParen = x;
    }
    return runEnd;
}

// For each position, the first of "&", "<", ">" and the double quote at or after it.
std::vector<qsizetype> nextAngleStops(QStringView t)
{
    const qsizetype n = t.size();
    std::vector<qsizetype> next(n + 1, n);
    for (qsizetype x = n - 1; x >= 0; --x) {
        const char16_t c = t[x].unicode();
        next[x] = (c == u'&' || c == u'<' || c == u'>' || c == u'"') ? x : next[x + 1];
    }
    return next;
}

} // namespace

QList<ProjectionRange> findInlineImages(QStringView t)
{
    QList<ProjectionRange> matches;
    const qsizetype n = t.size();
    qsizetype p = t.indexOf(u"![");
    if (p < 0)
        return matches;
    std::vector<qsizetype> runEnd;
    std::vector<qsizetype> angleStop;
    qsizetype close = -1; // the first "]" at or after the last query, searched forward only
    while (p >= 0) {
        if (close < p + 2)
            close = t.indexOf(u']', p + 2);
        if (close < 0)
            break; // no "]" after this "![", so none after any later one either
        qsizetype end = -1;
        if (close + 1 < n && t[close + 1] == u'(') {
            const qsizetype d = close + 2;
            if (d < n && t[d] == u'<') {
                if (angleStop.empty())
                    angleStop = nextAngleStops(t);
                const qsizetype g = angleStop[d + 1];
                if (g > d + 1 && g < n && t[g] == u'>' && g + 1 < n && t[g + 1] == u')')
                    end = g + 2;
            }
            if (end < 0 && d < n) {
                if (runEnd.empty())
                    runEnd = parenthesisRunEnds(t);
                const qsizetype y = runEnd[d];
                if (y > d && y < n && t[y] == u')')
                    end = y + 1;
            }
        }
        if (end >= 0) {
            matches.append(ProjectionRange{p, end - p});
            p = t.indexOf(u"![", end);
        } else {
            p = t.indexOf(u"![", p + 1);
        }
    }
    return matches;
}

} // namespace lumaroo::VisualProjection
