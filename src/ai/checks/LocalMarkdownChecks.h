#pragma once

#include <QString>
#include <QStringList>

namespace lumaroo {

// The counts behind the local findings; each equals what its regular expression would find, so that the findings
// can be computed in one linear pass instead of by patterns that backtrack quadratically on hostile input.
struct LocalMarkdownCheckCounts {
    // Matches of \[[^\]]+\]\(\s*\)
    qsizetype emptyLinks = 0;
    // Matches of !\[\s*\]\([^)]+\)
    qsizetype missingAlt = 0;
    // Repeated heading texts (by (?m)^#{1,6}\s+(.+?)\s*$), each written form once, in order of repetition
    QStringList duplicateHeadings;
    // Pieces between "\n\n" of more than 500 characters that do not begin with "|"
    qsizetype longParagraphs = 0;
    // Matches of (?m)^```
    qsizetype fenceLines = 0;

    bool operator==(const LocalMarkdownCheckCounts&) const = default;
};

LocalMarkdownCheckCounts localMarkdownCheckCounts(const QString& text);

// The finished finding texts in the application language; never empty.
QStringList localMarkdownFindings(const QString& text);

} // namespace lumaroo
