/*
 * Compares two texts line by line through a longest-common-subsequence table. lineDiff() splits
 * both texts, gives equal lines the same number, fills the table from the ends backwards and then
 * walks it from the start, emitting entries in reading order. Break characters are dropped in the
 * split, so texts that differ only in which single break character they use compare as the same.
 */
#include "document/history/LineDiff.h"

#include <QHash>

#include <vector>

namespace lumaroo {

namespace {

bool isLineBreak(char16_t unit)
{
    switch (unit) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return false;
    }
}

// Every break character ends a line on its own, so CR LF gives an empty line between the two.
QList<QString> splitLines(const QString& text)
{
    QList<QString> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i).unicode())) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last break counts even when empty: "a\n" gives "a" and "", and an empty
    // text gives one empty line.
    lines.append(text.mid(start));
    return lines;
}

// Lines equal under canonical equivalence share a number, so the table compares integers.
std::pair<std::vector<int>, std::vector<int>> numberLines(const QList<QString>& oldLines,
                                                          const QList<QString>& newLines)
{
    // One table serves both calls of the lambda, so a number means the same line on either side.
    QHash<QString, int> numbers;
    const auto numbered = [&numbers](const QList<QString>& lines) {
        std::vector<int> result;
        result.reserve(size_t(lines.size()));
        for (const QString& line : lines) {
            const QString key = line.normalized(QString::NormalizationForm_C);
            const auto found = numbers.constFind(key);
            if (found != numbers.constEnd()) {
                result.push_back(found.value());
            } else {
                const int number = int(numbers.size());
                numbers.insert(key, number);
                result.push_back(number);
            }
        }
        return result;
    };
    auto a = numbered(oldLines);
    auto b = numbered(newLines);
    return {std::move(a), std::move(b)};
}

} // namespace

// Covers the same three fields that operator== compares, so equal entries hash alike.
size_t qHash(const LineDiffEntry& entry, size_t seed) noexcept
{
    return qHashMulti(seed, entry.id, int(entry.kind), entry.text);
}

std::optional<QList<LineDiffEntry>> lineDiff(const QString& oldText, const QString& newText)
{
    const QList<QString> oldLines = splitLines(oldText);
    const QList<QString> newLines = splitLines(newText);
    // Checked before allocating: at 1500 lines a side, which is still accepted, the table has 1501
    // x 1501 cells of 4 bytes, about 9 MB.
    if (oldLines.size() > lineDiffMaximumLineCount || newLines.size() > lineDiffMaximumLineCount)
        return std::nullopt;

    const auto [a, b] = numberLines(oldLines, newLines);
    const size_t n = a.size();
    const size_t m = b.size();
    const size_t width = m + 1;
    std::vector<std::int32_t> common((n + 1) * width, 0);
    const auto at = [&](size_t i, size_t j) -> std::int32_t& { return common[i * width + j]; };
    // at(i, j) is the length of the longest common subsequence of the old lines from i and the new
    // lines from j. A cell needs its neighbours below and to the right, hence the backward loops
    // and the extra row and column of zeros.
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;)
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }

    QList<LineDiffEntry> entries;
    entries.reserve(qsizetype(n + m));
    const auto record = [&entries](LineDiffKind kind, const QString& text) {
        // The size before appending makes the id the entry's position, counted from 0.
        entries.append(LineDiffEntry{entries.size(), kind, text});
    };
    size_t i = 0;
    size_t j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            // Canonically equivalent lines can differ in their code units; the old spelling is the
            // one shown.
            record(LineDiffKind::same, oldLines[qsizetype(i)]);
            ++i;
            ++j;
        } else if (at(i + 1, j) < at(i, j + 1)) {
            record(LineDiffKind::added, newLines[qsizetype(j)]);
            ++j;
        } else {
            // Ties land here, so a changed line shows its removal before its addition: "a" against
            // "b" gives removed "a", then added "b".
            record(LineDiffKind::removed, oldLines[qsizetype(i)]);
            ++i;
        }
    }
    // One side is used up by now, so at most one of these two loops runs.
    for (; i < n; ++i)
        record(LineDiffKind::removed, oldLines[qsizetype(i)]);
    for (; j < m; ++j)
        record(LineDiffKind::added, newLines[qsizetype(j)]);
    return entries;
}

} // namespace lumaroo
