/*
 * Gathers what must be known about the whole document before its body is rendered: footnote
 * definitions, heading anchors and the output budget of the table of contents. Footnotes are
 * collected first, because their lines are then left out of the search for headings. The hash by
 * source line holds copies of the listed anchors, so a change to one must be made in the other.
 */
#include "markdown/render/MarkdownRenderContext.h"

#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/render/MarkdownFootnotes.h"
#include "markdown/syntax/MarkdownLineSyntax.h"
#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo::MarkdownRenderer {

namespace {

// The table of contents may add this many UTF-16 units to a body, or four times the document's length when that is
// more; markers past the budget show the empty table.
constexpr qsizetype minimumTableOfContentsBudget = 4 * 1024 * 1024;

qsizetype totalLength(const QStringList& lines)
{
    qsizetype total = 0;
    for (const QString& line : lines) {
        // The extra unit stands for the line break: ten lines of 80 units count as 810.
        total += line.size() + 1;
    }
    return total;
}

} // namespace

RenderContext::RenderContext(const QStringList& lines)
{
    FootnoteCollection footnotes = collectFootnoteDefinitions(lines);
    footnoteDefinitions = std::move(footnotes.definitions);
    skippedSourceLines = std::move(footnotes.skippedSourceLines);
    headingAnchors = collectHeadingAnchors(lines, skippedSourceLines);
    headingAnchorsByLine.reserve(headingAnchors.size());
    for (const HeadingAnchor& anchor : headingAnchors) {
        headingAnchorsByLine.insert(anchor.sourceLine, anchor);
    }
    // Lines totalling 2,000,000 units give a budget of 8,000,000; up to 1,048,576 units the
    // minimum applies.
    tableOfContentsOutputBudget = qMax(minimumTableOfContentsBudget, 4 * totalLength(lines));
}

std::optional<HeadingAnchor> RenderContext::headingAnchor(int sourceLine) const
{
    const auto found = headingAnchorsByLine.constFind(sourceLine);
    if (found == headingAnchorsByLine.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

QList<HeadingAnchor> collectHeadingAnchors(const QStringList& lines, const QSet<int>& skippedSourceLines)
{
    QList<HeadingAnchor> anchors;
    CodeFenceState fence;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString& line = lines[index];
        const int lineNumber = int(index + 1);
        const int indent = leadingIndentWidth(line);
        const QStringView trimmed = trimmedWhiteSpace(line);
        // An open fence is followed at whatever indent, and before the skipped lines are tested,
        // so the fence state also takes in footnote lines. Inside a fence "# x" is code and gives
        // no anchor.
        if (fence.isOpen() || indent <= 3) {
            if (scanCodeFenceLine(trimmed, fence) || fence.isOpen()) {
                continue;
            }
        }
        if (indent > 3 || skippedSourceLines.contains(lineNumber)) {
            continue;
        }
        if (auto heading = parseATXHeadingLine(trimmed)) {
            // An id made from the line number stays unique when two headings have the same text.
            anchors.append(HeadingAnchor{lineNumber, heading->level, std::move(heading->text),
                                         QStringLiteral("heading-") + QString::number(lineNumber)});
        }
    }
    return anchors;
}

} // namespace lumaroo::MarkdownRenderer
