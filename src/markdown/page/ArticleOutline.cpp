/*
 * Collects the headings of a Markdown text in one pass over its lines. Lines before the front
 * matter's end are skipped; the others update a fence state that carries over from line to line.
 * What lies outside a fence goes to appendOutlineHeading, with offsets counted from the start of
 * the whole text.
 */
#include "markdown/page/ArticleOutline.h"

#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownLineSyntax.h"
#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo {

bool appendOutlineHeading(qsizetype location, QStringView trimmedLine, bool isIndentedCode, QList<OutlineItem>& items)
{
    if (isIndentedCode)
        return true;
    if (const std::optional<ATXHeading> heading = parseATXHeadingLine(trimmedLine))
        items.append(OutlineItem{heading->level, heading->text, location});
    return true;
}

QList<OutlineItem> buildOutlineItems(QStringView text)
{
    qsizetype bodyStart = 0;
    if (const std::optional<FrontMatter> frontMatter = parseFrontMatter(text))
        bodyStart = frontMatter->range.end();

    QList<OutlineItem> items;
    CodeFenceState fence;
    qsizetype start = 0;
    while (start < text.size()) {
        const TextLine line = textLineAt(text, start);
        if (line.start >= bodyStart) {
            const QStringView content = line.content(text);
            const QStringView trimmed = trimmedWhiteSpace(content);
            const int indent = leadingIndentWidth(content);
            bool isCode = false;
            // Inside an open fence each line is scanned whatever its indent, so the state stays
            // current; outside, a line indented by 4 or more cannot open one.
            if (fence.isOpen() || indent < 4)
                isCode = scanCodeFenceLine(trimmed, fence) || fence.isOpen();
            if (!isCode)
                appendOutlineHeading(line.start, trimmed, indent > 3, items);
        }
        if (line.end <= start)
            break;
        start = line.end;
    }
    return items;
}

} // namespace lumaroo
