/*
 * Reads a single line by hand, character by character and without state, and answers whether it is
 * a heading, a rule or a bullet item.
 */
#include "markdown/syntax/MarkdownLineSyntax.h"

#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo {

std::optional<ATXHeading> parseATXHeadingLine(QStringView line)
{
    qsizetype marks = 0;
    // Counting stops at seven, which is enough to reject the line for too many marks.
    while (marks < line.size() && marks <= 6 && line[marks] == u'#') {
        ++marks;
    }
    // After this step back the next character is that "#" and not a space, so the space test below
    // fails.
    if (marks > 0 && !isClusterBoundaryAfterASCII(line, marks)) {
        --marks; // the last "#" belongs to a cluster with a following mark
    }
    if (marks == 0 || marks > 6) {
        return std::nullopt;
    }
    if (marks >= line.size() || line[marks] != u' ' || !isClusterBoundaryAfterASCII(line, marks + 1)) {
        return std::nullopt;
    }
    return ATXHeading{int(marks), line.mid(marks + 1).toString()};
}

bool isThematicBreakLine(QStringView line)
{
    QChar first;
    qsizetype count = 0;
    for (const QChar c : line) {
        if (c.isSpace()) {
            continue;
        }
        if (count == 0) {
            if (c != u'-' && c != u'*' && c != u'_') {
                return false;
            }
            first = c;
        } else if (c != first) {
            return false;
        }
        ++count;
    }
    return count >= 3;
}

std::optional<QString> unorderedListItemText(QStringView line)
{
    if (line.isEmpty()) {
        return std::nullopt;
    }
    const QChar marker = line[0];
    if (marker != u'-' && marker != u'*' && marker != u'+') {
        return std::nullopt;
    }
    if (line.size() == 1) {
        // A bare marker is an empty item, which differs from the none returned for other lines.
        return QString();
    }
    if (isSpaceOrTab(line[1])) {
        return line.mid(2).toString();
    }
    return std::nullopt;
}

} // namespace lumaroo
