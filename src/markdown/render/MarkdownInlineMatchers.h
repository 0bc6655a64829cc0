#pragma once

#include <QList>
#include <QStringView>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// Hand-written matchers for the inline expressions that the renderer and the visual projection share. Each gives
// exactly the matches a leftmost, non-overlapping search for its expression gives, but in linear time and without
// the engine's backtracking stack: on a long single line of "*", "$" or unclosed brackets the expressions would
// otherwise rescan the rest of the line from every candidate start.

// One match: its whole range and the ranges of up to two groups.
struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype g1 = 0, g1End = 0;
    qsizetype g2 = 0, g2End = 0;
};

inline bool runAt(QStringView t, qsizetype i, char16_t c, qsizetype count)
{
    if (i < 0 || i + count > t.size())
        return false;
    for (qsizetype k = 0; k < count; ++k) {
        if (t[i + k] != c)
            return false;
    }
    return true;
}

// Tries every position of `first` in order, resuming after each match.
template <typename TryAt> QList<Span> findAll(QStringView t, char16_t first, TryAt tryAt)
{
    QList<Span> spans;
    qsizetype p = t.indexOf(first);
    while (p >= 0 && p < t.size()) {
        if (auto span = tryAt(p)) {
            spans.append(*span);
            p = t.indexOf(first, span->end);
        } else {
            p = t.indexOf(first, p + 1);
        }
    }
    return spans;
}

// "XX([^X]+)XX" and "XXX([^X]+)XXX": a run of `count` delimiters, at least one other character, the same run.
QList<Span> findDelimitedRuns(QStringView t, char16_t c, qsizetype count);
// "\*\*((?:(?!\*\*).)+)\*\*".
QList<Span> findStrong(QStringView t);
// "(?<!\*)\*([^*]+)\*(?!\*)".
QList<Span> findEmphasis(QStringView t);
// "(?<!\\)\$([^$\n]+?)(?<!\\)\$".
QList<Span> findInlineMath(QStringView t);
// "\[\^([^\]]+)\]".
QList<Span> findFootnoteReferences(QStringView t);

} // namespace lumaroo::MarkdownRenderer
