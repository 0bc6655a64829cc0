/*
 * Builds the numbered Markdown file names for a copy and can place them in a folder as local file
 * URLs. The stem is fitted once, against the room left by the suffix and the longest ending, so
 * all names share one base and differ only in their number.
 */
#include "workspace/tabs/RecoveryCopyNames.h"

#include <QDir>
#include <QLocale>

#include <algorithm>

namespace lumaroo {

namespace {

constexpr qsizetype maximumFileNameBytes = 255;
constexpr int candidateCount = 20;

qsizetype utf8Length(QStringView text)
{
    return text.toUtf8().size();
}

// The longest start of the text, never splitting a surrogate pair, whose UTF-8 bytes fit the budget.
QString fittedStem(const QString& stem, qsizetype budget)
{
    if (utf8Length(stem) <= budget)
        return stem;
    qsizetype bytes = 0;
    qsizetype end = 0;
    // Stops at the first character that would pass the budget: with 5 bytes left, "你好" keeps only
    // "你", as 3 + 3 is over.
    while (end < stem.size()) {
        const qsizetype step =
            (stem[end].isHighSurrogate() && end + 1 < stem.size() && stem[end + 1].isLowSurrogate()) ? 2 : 1;
        const qsizetype stepBytes = utf8Length(QStringView(stem).mid(end, step));
        if (bytes + stepBytes > budget)
            break;
        bytes += stepBytes;
        end += step;
    }
    return stem.left(end);
}

} // namespace

QString recoveryCopyDateString(const QDateTime& date)
{
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd HHmm"));
}

QStringList siblingMarkdownCopyNames(const QString& stem, const QString& suffix)
{
    const QString longestEnding = QStringLiteral("-%1.md").arg(candidateCount);
    // The ending "-20.md" takes 6 bytes, so a 31-byte suffix leaves 255 - 31 - 6 = 218 for the
    // stem. With no room left, the budget is zero and the stem becomes empty.
    const qsizetype budget =
        std::max<qsizetype>(0, maximumFileNameBytes - utf8Length(suffix) - utf8Length(longestEnding));
    const QString base = fittedStem(stem, budget) + suffix;
    QStringList names{base + QStringLiteral(".md")};
    for (int n = 2; n <= candidateCount; ++n)
        names.append(base + QStringLiteral("-%1.md").arg(n));
    return names;
}

QList<QUrl> siblingMarkdownCopyCandidates(const QUrl& folder, const QString& stem, const QString& suffix)
{
    const QDir directory(folder.toLocalFile());
    QList<QUrl> candidates;
    for (const QString& name : siblingMarkdownCopyNames(stem, suffix))
        candidates.append(QUrl::fromLocalFile(directory.filePath(name)));
    return candidates;
}

} // namespace lumaroo
