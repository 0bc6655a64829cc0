/*
 * Splits the lines of pipe tables into cells and renders collected rows as an HTML table. Lines
 * are first recognised and split, and renderTable then takes the split rows, looks for a delimiter
 * row and renders header and body through renderCells. Splitting leaves backslash escapes in
 * place, so that renderInline receives them as written.
 */
#include "markdown/render/MarkdownTableRenderer.h"

#include "markdown/render/MarkdownInlineRenderer.h"
#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo::MarkdownRenderer {

namespace {

QString renderCells(const QStringList& cells, const QList<TableAlignment>& alignments, QStringView tag,
                    RenderContext* context)
{
    QString html;
    for (qsizetype column = 0; column < cells.size(); ++column) {
        html += u'<';
        html += tag;
        // A row may have more cells than the delimiter row; the extra ones get no style. Without a
        // delimiter row the list is empty and no cell is styled.
        if (column < alignments.size()) {
            html += QLatin1StringView(" style=\"");
            html += tableAlignmentStyle(alignments[column]);
            html += u'"';
        }
        html += u'>';
        html += renderInline(cells[column], context);
        html += QStringLiteral("</");
        html += tag;
        html += u'>';
    }
    return html;
}

} // namespace

QString tableAlignmentStyle(TableAlignment alignment)
{
    switch (alignment) {
    case TableAlignment::left:
        return QStringLiteral("text-align: left");
    case TableAlignment::center:
        return QStringLiteral("text-align: center");
    case TableAlignment::right:
        return QStringLiteral("text-align: right");
    }
    return QString();
}

bool isTableRowLine(QStringView line)
{
    // "| a |" qualifies, but "a | b" does not, as it has a single pipe.
    const qsizetype first = line.indexOf(u'|');
    return first >= 0 && line.indexOf(u'|', first + 1) >= 0;
}

QStringList splitTableRowCells(QStringView line)
{
    // A pipe after an even number of backslashes separates cells; everything else, backslashes included, stays in
    // its cell as written.
    QStringList cells;
    qsizetype cellStart = 0;
    qsizetype pendingBackslashes = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c == u'\\') {
            ++pendingBackslashes;
            continue;
        }
        // One backslash before a pipe keeps it in the cell, while two are an escaped backslash and
        // the pipe separates.
        if (c == u'|' && pendingBackslashes % 2 == 0) {
            cells.append(line.sliced(cellStart, i - cellStart).toString());
            cellStart = i + 1;
        }
        // Only backslashes directly before the pipe count, so another character resets the run.
        pendingBackslashes = 0;
    }
    // The rest of the line is added even when empty, so there is at least one cell for the tests
    // below. "| a | b |" gives four pieces here, of which the blank outer two are dropped.
    cells.append(line.sliced(cellStart).toString());

    if (cells.size() >= 2 && trimmedWhiteSpace(cells.first()).isEmpty()) {
        cells.removeFirst();
    }
    // The size test keeps the last remaining cell: "|" splits into two blank pieces and ends as
    // one empty cell.
    if (cells.size() > 1 && trimmedWhiteSpace(cells.last()).isEmpty()) {
        cells.removeLast();
    }
    for (QString& cell : cells) {
        const QStringView trimmed = trimmedWhiteSpace(cell);
        if (trimmed.size() != cell.size()) {
            // `trimmed` is a view into `cell`, so its text is copied out before the cell is
            // replaced.
            cell = trimmed.toString();
        }
    }
    return cells;
}

std::optional<QList<TableAlignment>> parseTableAlignments(const QStringList& cells)
{
    if (cells.isEmpty()) {
        return std::nullopt;
    }
    QList<TableAlignment> alignments;
    alignments.reserve(cells.size());
    for (const QString& cell : cells) {
        QString compact = cell;
        compact.remove(u' ');
        qsizetype begin = 0;
        qsizetype end = compact.size();
        while (begin < end && compact[begin] == u':') {
            ++begin;
        }
        while (end > begin && compact[end - 1] == u':') {
            --end;
        }
        // No dash is left between the colons, as in ":" or an empty cell. One such cell
        // disqualifies the whole row.
        if (begin == end) {
            return std::nullopt;
        }
        for (qsizetype i = begin; i < end; ++i) {
            if (compact[i] != u'-') {
                return std::nullopt;
            }
        }
        // ":-:" is centred and "-:" is right; ":-" and "-" are both left. A single dash is enough.
        const bool leadingColon = compact.startsWith(u':');
        const bool trailingColon = compact.endsWith(u':');
        alignments.append(leadingColon && trailingColon ? TableAlignment::center
                          : trailingColon               ? TableAlignment::right
                                                        : TableAlignment::left);
    }
    return alignments;
}

QString renderTable(const QList<QStringList>& rows, int startLine, RenderContext* context)
{
    if (rows.isEmpty()) {
        return QString();
    }
    QList<TableAlignment> alignments;
    // Pointers into `rows` avoid copying the cells and hold as long as the caller's list is
    // unchanged.
    QList<const QStringList*> bodyRows;
    if (rows.size() > 1) {
        if (auto delimiter = parseTableAlignments(rows[1])) {
            alignments = std::move(*delimiter);
            for (qsizetype index = 2; index < rows.size(); ++index) {
                bodyRows.append(&rows[index]);
            }
        } else {
            // Without a delimiter in second place, rows of that form further down are dropped.
            // After a valid one, later rows of dashes are kept as body text.
            for (qsizetype index = 1; index < rows.size(); ++index) {
                if (!parseTableAlignments(rows[index])) {
                    bodyRows.append(&rows[index]);
                }
            }
        }
    }
    QStringList renderedRows;
    renderedRows.reserve(bodyRows.size());
    for (const QStringList* row : bodyRows) {
        renderedRows.append(QStringLiteral("<tr>") + renderCells(*row, alignments, u"td", context) +
                            QStringLiteral("</tr>"));
    }
    return QStringLiteral("<table data-source-line=\"") + QString::number(startLine) +
           QStringLiteral("\">\n<thead><tr>") + renderCells(rows.first(), alignments, u"th", context) +
           QStringLiteral("</tr></thead>\n<tbody>\n") + renderedRows.join(u'\n') +
           QStringLiteral("\n</tbody>\n</table>");
}

} // namespace lumaroo::MarkdownRenderer
