/*
 * Turns the collected contents of a quote into an alert aside or a blockquote element, and reads
 * the content out of a single quote line. renderBlockquote tries parseAlert first, then the node
 * tree, and falls back to renderSimpleQuoteBody when the tree is not allowed or yields nothing.
 * Alert bodies take the simple path as well, where lines gather in a pending list that
 * flushQuoteParagraph turns into one paragraph and empties.
 */
#include "markdown/render/MarkdownQuoteRenderer.h"

#include "markdown/render/MarkdownHTMLUtilities.h"
#include "markdown/render/MarkdownInlineRenderer.h"
#include "markdown/render/MarkdownQuoteTree.h"
#include "markdown/syntax/MarkdownBlockPatterns.h"
#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo::MarkdownRenderer {

namespace {

// Both limits are inclusive: exactly 4096 lines and 262144 UTF-16 units still fit. Line breaks are
// not counted, and the sum stops at the first line that exceeds the limit.
bool quoteFitsTheContentTree(const QStringList& lines)
{
    if (lines.size() > maximumTreeQuoteLines) {
        return false;
    }
    qsizetype total = 0;
    for (const QString& line : lines) {
        total += line.size();
        if (total > maximumTreeQuoteUTF16Length) {
            return false;
        }
    }
    return true;
}

QString renderAlert(const Alert& alert, int startLine, RenderContext* context)
{
    // The title goes straight into the markup, so it is escaped here; the body gets its HTML from
    // the paragraph renderer.
    const QString title = escapeHTML(alert.title.value_or(defaultTitle(alert.kind)));
    return QStringLiteral("<aside class=\"markdown-alert markdown-alert-") + rawValue(alert.kind) +
           QStringLiteral("\" data-source-line=\"") + QString::number(startLine) +
           QStringLiteral("\">\n<p class=\"markdown-alert-title\">") + title + QStringLiteral("</p>\n") +
           renderSimpleQuoteBody(alert.bodyLines, context).join(u'\n') + QStringLiteral("\n</aside>");
}

} // namespace

QString rawValue(AlertKind kind)
{
    switch (kind) {
    case AlertKind::note:
        return QStringLiteral("note");
    case AlertKind::tip:
        return QStringLiteral("tip");
    case AlertKind::important:
        return QStringLiteral("important");
    case AlertKind::warning:
        return QStringLiteral("warning");
    case AlertKind::caution:
        return QStringLiteral("caution");
    }
    return QString();
}

// Inverts rawValue by comparing against it, so the names are written down once. The comparison is
// case-sensitive, which is why parseAlert lowers the name first. A new kind must also be added to
// this loop's list, or its marker would not be recognised.
std::optional<AlertKind> alertKindFromRawValue(QStringView name)
{
    for (AlertKind kind :
         {AlertKind::note, AlertKind::tip, AlertKind::important, AlertKind::warning, AlertKind::caution}) {
        if (name == rawValue(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

QString defaultTitle(AlertKind kind)
{
    switch (kind) {
    case AlertKind::note:
        return QStringLiteral("提示");
    case AlertKind::tip:
        return QStringLiteral("建议");
    case AlertKind::important:
        return QStringLiteral("重要");
    case AlertKind::warning:
        return QStringLiteral("警告");
    case AlertKind::caution:
        return QStringLiteral("注意");
    }
    return QString();
}

std::optional<QString> blockquoteLineContent(QStringView line)
{
    qsizetype spaces = 0;
    while (spaces < line.size() && line[spaces] == u' ') {
        ++spaces;
    }
    // The length test comes before the index, so a blank or empty line is never read past its end.
    if (spaces >= 4 || spaces >= line.size() || line[spaces] != u'>') {
        return std::nullopt;
    }
    // Only one space is dropped: "> a" gives "a", but ">  a" gives " a" with the second space
    // kept.
    qsizetype restStart = spaces + 1;
    if (restStart < line.size() && line[restStart] == u' ') {
        ++restStart;
    }
    const QStringView rest = line.mid(restStart);
    // Checked after the optional space is gone, so a tab directly after ">" and one after "> " are
    // both refused.
    if (rest.startsWith(u'\t')) {
        return std::nullopt;
    }
    return rest.toString();
}

QString renderBlockquote(const QStringList& lines, int startLine, RenderContext* context, bool allLinesExplicit)
{
    // Must come before the tree, otherwise the marker line would be rendered as ordinary quote
    // content.
    if (const std::optional<Alert> alert = parseAlert(lines)) {
        return renderAlert(*alert, startLine, context);
    }
    QStringList blocks;
    std::optional<ExplicitQuoteNodes> nodes;
    // The cheap flag is tested first, so lines are measured only when the tree is possible at all.
    // The parser may still return none, and the simple body then takes over.
    if (allLinesExplicit && quoteFitsTheContentTree(lines)) {
        nodes = parseExplicitQuoteNodes(lines, startLine, 0);
    }
    blocks = nodes ? renderQuoteNodes(*nodes, context, false) : renderSimpleQuoteBody(lines, context);
    return blockquoteHTML(blocks, startLine);
}

std::optional<Alert> parseAlert(const QStringList& lines)
{
    qsizetype markerIndex = 0;
    while (markerIndex < lines.size() && trimmedWhiteSpace(lines[markerIndex]).isEmpty()) {
        ++markerIndex;
    }
    // Covers an empty list and one of blank lines only; the index below relies on it.
    if (markerIndex == lines.size()) {
        return std::nullopt;
    }
    const QStringView marker = trimmedWhiteSpace(lines[markerIndex]);
    // The pattern is anchored on "[!"; most quotes are turned away before a regex is run.
    if (!marker.startsWith(u"[!")) {
        return std::nullopt;
    }
    RegularExpressionOptions caseInsensitive;
    caseInsensitive.caseInsensitive = true;
    const auto match = firstBlockPatternMatch(BlockPatterns::alertMarker, marker, caseInsensitive);
    if (!match) {
        return std::nullopt;
    }
    const std::optional<AlertKind> kind = alertKindFromRawValue(match->captured(marker, 1).toLower());
    if (!kind) {
        return std::nullopt;
    }
    // Blank lines before the marker are dropped with it: for "", "[!TIP]", "Body" markerIndex is 1
    // and bodyLines holds just "Body".
    Alert alert{*kind, std::nullopt, lines.mid(markerIndex + 1)};
    const QString title = trimmedWhiteSpaceAndLineBreaks(match->capturedView(marker, 2)).toString();
    // A blank title stays unset instead of becoming an empty string, because renderAlert uses the
    // default title only when there is no value.
    if (!title.isEmpty()) {
        alert.title = title;
    }
    return alert;
}

QStringList renderSimpleQuoteBody(const QStringList& lines, RenderContext* context)
{
    QStringList blocks;
    QStringList pending;
    // The lines "a", "b", "", "c" give two paragraphs, "a b" and "c". Several blank lines in a row
    // add nothing, since flushing an empty list appends no block.
    for (const QString& line : lines) {
        if (trimmedWhiteSpace(line).isEmpty()) {
            flushQuoteParagraph(pending, blocks, context);
        } else {
            pending.append(line);
        }
    }
    // The last paragraph usually has no blank line after it and would be lost without this flush.
    flushQuoteParagraph(pending, blocks, context);
    return blocks;
}

// Joins the lines before inline rendering, so markup opened on one line can close on the next:
// "*a" and "b*" are rendered together as "*a b*". Blank lines are skipped here too, which avoids
// doubled spaces in the join. The pending list is emptied even when no paragraph results, leaving
// it ready for the next one.
void flushQuoteParagraph(QStringList& pendingLines, QStringList& blocks, RenderContext* context)
{
    QStringList parts;
    parts.reserve(pendingLines.size());
    for (const QString& line : pendingLines) {
        const QStringView trimmed = trimmedWhiteSpace(line);
        if (!trimmed.isEmpty()) {
            parts.append(trimmed.toString());
        }
    }
    pendingLines.clear();
    const QString text = parts.join(u' ');
    if (!text.isEmpty()) {
        blocks.append(quoteParagraphHTML(text, context));
    }
}

// The blocks are inserted unescaped, so they must already be HTML.
QString blockquoteHTML(const QStringList& blocks, int sourceLine)
{
    const QString inner = blocks.isEmpty() ? QString() : u'\n' + blocks.join(u'\n') + u'\n';
    return QStringLiteral("<blockquote data-source-line=\"") + QString::number(sourceLine) + QStringLiteral("\">") +
           inner + QStringLiteral("</blockquote>");
}

QString quoteParagraphHTML(const QString& text, RenderContext* context)
{
    return QStringLiteral("<p>") + renderInline(text, context) + QStringLiteral("</p>");
}

} // namespace lumaroo::MarkdownRenderer
