/*
 * Builds the table of contents that replaces a marker line and the table of front-matter entries.
 * The former is made from the collected heading anchors on the first request and kept in the
 * RenderContext; later requests reuse it and draw on the same budget. The front-matter table uses
 * none of that state.
 */
#include "markdown/render/MarkdownTableOfContents.h"

#include "markdown/render/MarkdownHTMLUtilities.h"
#include "markdown/render/MarkdownInlineRenderer.h"
#include "platform/localization/Localization.h"

namespace lumaroo::MarkdownRenderer {

namespace {

const QString emptyTableOfContents = QStringLiteral("<nav class=\"table-of-contents table-of-contents-empty\">\n"
                                                    "<p class=\"table-of-contents-title\">目录</p>\n"
                                                    "</nav>");

QString buildTableOfContents(const QList<HeadingAnchor>& anchors)
{
    // The pointers refer into `anchors`, which must stay unchanged until the items are built.
    QList<const HeadingAnchor*> entries;
    for (const HeadingAnchor& anchor : anchors) {
        if (anchor.level >= 2 && anchor.level <= 4) {
            entries.append(&anchor);
        }
    }
    // A document with headings of level 1 alone would otherwise show an empty table.
    if (entries.isEmpty()) {
        for (const HeadingAnchor& anchor : anchors) {
            entries.append(&anchor);
        }
    }
    if (entries.isEmpty()) {
        return emptyTableOfContents;
    }
    QStringList items;
    items.reserve(entries.size());
    for (const HeadingAnchor* anchor : entries) {
        // Without a context, this second rendering of the heading text cannot record footnote
        // references in the one used for the body.
        items.append(QStringLiteral("<li class=\"toc-level-") + QString::number(anchor->level) +
                     QStringLiteral("\"><a href=\"#") + anchor->id + QStringLiteral("\">") +
                     renderInline(anchor->text, nullptr) + QStringLiteral("</a></li>"));
    }
    return QStringLiteral("<nav class=\"table-of-contents\">\n"
                          "<p class=\"table-of-contents-title\">目录</p>\n"
                          "<ul class=\"table-of-contents-list\">\n") +
           items.join(u'\n') + QStringLiteral("\n</ul>\n</nav>");
}

} // namespace

QString renderTableOfContents(RenderContext& context)
{
    if (!context.renderedTableOfContents) {
        context.renderedTableOfContents = buildTableOfContents(context.headingAnchors);
    }
    const QString& table = *context.renderedTableOfContents;
    // Past the budget, further markers show the empty form rather than copies of a table that may be huge.
    if (table.size() > context.tableOfContentsOutputBudget) {
        return emptyTableOfContents;
    }
    // With a budget of 4,194,304 and a table of 1,000,000 units, four markers show the table;
    // 194,304 then remain, so the fifth shows the empty form.
    context.tableOfContentsOutputBudget -= table.size();
    return table;
}

QString renderFrontMatterTable(int sourceLine, const QList<FrontMatter::Entry>& entries)
{
    if (entries.isEmpty()) {
        return QString();
    }
    QStringList rows;
    rows.reserve(entries.size());
    for (const FrontMatter::Entry& entry : entries) {
        // Keys and values are escaped and not rendered inline, so Markdown marks in them appear as
        // typed.
        rows.append(QStringLiteral("<tr><th>") + escapeHTML(entry.key) + QStringLiteral("</th><td>") +
                    escapeHTML(entry.value) + QStringLiteral("</td></tr>"));
    }
    return QStringLiteral("<details class=\"front-matter\" data-source-line=\"") + QString::number(sourceLine) +
           QStringLiteral("\">\n<summary>") + localizedString(QStringLiteral("renderer.frontMatter.summary")) +
           QStringLiteral("</summary>\n<table class=\"front-matter-table\">\n") + rows.join(u'\n') +
           QStringLiteral("\n</table>\n</details>");
}

} // namespace lumaroo::MarkdownRenderer
