/*
 * Turns Markdown text into an HTML body in one forward pass over its lines. Front matter is
 * blanked first, then the render context is built from the lines, and each line is classified by a
 * fixed series of tests. Fences, math, indented code, quotes and tables are buffered until a later
 * line or the end of the text closes them, while list items, headings and paragraphs are written
 * directly. Blank lines are only counted, and the count becomes a single gap element before the
 * next block. The footnote section is appended last, after everything pending has been written.
 */
#include "markdown/render/MarkdownBlockRenderer.h"

#include "markdown/render/MarkdownCodeBlockRenderer.h"
#include "markdown/render/MarkdownFootnotes.h"
#include "markdown/render/MarkdownInlineRenderer.h"
#include "markdown/render/MarkdownListRenderer.h"
#include "markdown/render/MarkdownQuoteRenderer.h"
#include "markdown/render/MarkdownRenderContext.h"
#include "markdown/render/MarkdownTableOfContents.h"
#include "markdown/render/MarkdownTableRenderer.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownLineSyntax.h"
#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo::MarkdownRenderer {

namespace {

// One pass over the lines: lines of multi-line blocks are collected as pending state and rendered when their block
// ends; every other line becomes a block at once.
class BodyRenderPass final {
public:
    // The HTML of a document is most often two to three times as long as its text.
    BodyRenderPass(const QStringList& lines, qsizetype textLength, RenderContext& context)
        : m_lines(lines), m_context(context)
    {
        m_output.reserve(3 * textLength + 1024);
    }

    QString run()
    {
        // Line numbers start at 1 while the list index starts at 0. The paragraph flag changes
        // only after dispatch returns, so during dispatch it still describes the line before.
        for (qsizetype index = 0; index < m_lines.size(); ++index) {
            const bool wasParagraph = dispatch(int(index + 1), m_lines[index]);
            m_previousLineWasParagraph = wasParagraph;
        }
        finish();
        return appendFootnoteSection(m_output.take(), m_context);
    }

private:
    // The fence scanner itself updates `state`, so the fence counts as open before openFence fills
    // in the other fields.
    struct PendingFence {
        CodeFenceState state;
        QString language;
        int startLine = 0;
        QStringList lines;
    };
    // Needs its own flag because a block that has just been opened has no lines yet.
    struct PendingMath {
        bool isOpen = false;
        int startLine = 0;
        QStringList lines;
    };
    // Open exactly while `lines` is not empty. Blank lines wait in `heldBlankLines` until the next
    // line shows whether the code goes on.
    struct PendingIndentedCode {
        QStringList lines;
        int startLine = 0;
        int heldBlankLines = 0;
    };
    // Open while `startLine` is set. One line without explicit quote syntax turns
    // `allLinesExplicit` off for the whole quote.
    struct PendingQuote {
        QStringList lines;
        std::optional<int> startLine;
        bool allLinesExplicit = true;
    };
    struct PendingTable {
        QList<QStringList> rows;
        std::optional<int> startLine;
    };

    // Classifies one line by the fixed order of tests; answers whether it became a paragraph.
    bool dispatch(int lineNumber, const QString& line)
    {
        const QStringView trimmed = trimmedWhiteSpace(line);
        // An open fence takes its lines before any other test, so blank lines, `$$` and footnote
        // definitions inside it remain code.
        if (m_fence.state.isOpen()) {
            continueFence(line, trimmed);
            return false;
        }
        const int indent = leadingIndentWidth(line);
        // The scan changes the fence state when it succeeds. The indent test must come first, so
        // that a line indented by four or more columns cannot open a fence.
        if (indent <= 3 && scanCodeFenceLine(trimmed, m_fence.state)) {
            openFence(lineNumber, trimmed);
            return false;
        }
        if (m_math.isOpen) {
            continueMath(line, trimmed);
            return false;
        }
        if (m_context.skippedSourceLines.contains(lineNumber)) {
            // A footnote definition ends indented code but keeps lists, quotes and tables open.
            emitPendingIndentedCode();
            return false;
        }
        if (trimmed.isEmpty()) {
            addBlankLine();
            return false;
        }
        // Four columns of indent mean code only where no list, quote or table is open and the
        // previous line was not a paragraph. Directly below a paragraph such a line is handled as
        // ordinary content; after a blank line it starts code.
        if (indent >= 4 && m_list.kind == ListKind::none && !m_previousLineWasParagraph && !m_quote.startLine &&
            !m_table.startLine) {
            addIndentedCodeLine(lineNumber, line);
            return false;
        }
        emitPendingIndentedCode();
        return dispatchContentLine(lineNumber, line, trimmed, indent);
    }

    // Tests a line that is neither blank nor part of a literal block. The order matters: a pending
    // quote or table is written only once the line is known not to continue it, and the first
    // matching test decides.
    bool dispatchContentLine(int lineNumber, const QString& line, QStringView trimmed, int indent)
    {
        if (const std::optional<QString> math = singleLineMathContent(trimmed)) {
            endBlocksBeforeLiteral();
            emitBlock(renderMathBlock(*math, lineNumber));
            return false;
        }
        if (trimmed == u"$$") {
            endBlocksBeforeLiteral();
            m_math = PendingMath{true, lineNumber, {}};
            return false;
        }
        if (trimmed.startsWith(u'>')) {
            addQuoteLine(lineNumber, line, trimmed);
            return false;
        }
        // The line does not continue the quote, so the quote is written now. An open list or table
        // stays, because the line may still be its next item or row.
        emitPendingQuote();
        if (trimmed.compare(u"[toc]", Qt::CaseInsensitive) == 0) {
            closeOpenList();
            emitPendingTable();
            emitBlock(renderTableOfContents(m_context));
            return false;
        }
        // A heading mark indented by four or more columns falls through to the later tests and can
        // end up as paragraph text.
        if (indent <= 3) {
            if (const std::optional<ATXHeading> heading = parseATXHeadingLine(trimmed)) {
                closeOpenList();
                emitPendingTable();
                emitHeading(lineNumber, *heading);
                return false;
            }
        }
        // Must come before the list tests, since a line such as `* * *` also begins like a bullet
        // item.
        if (isThematicBreakLine(trimmed)) {
            closeOpenList();
            emitPendingTable();
            emitBlock(QStringLiteral("<hr data-source-line=\"") + QString::number(lineNumber) + QStringLiteral("\">"));
            return false;
        }
        if (isTableRowLine(trimmed)) {
            addTableRow(lineNumber, trimmed);
            return false;
        }
        emitPendingTable();
        return dispatchListOrParagraph(lineNumber, trimmed);
    }

    bool dispatchListOrParagraph(int lineNumber, QStringView trimmed)
    {
        // Reads the source line again, because list syntax is tested on text stripped of spaces
        // and tabs alone. The line number is 1-based, hence the minus one.
        const QStringView bulletLine = trimmedSpacesAndTabs(m_lines[lineNumber - 1]);
        if (const std::optional<QString> itemText = unorderedListItemText(bulletLine)) {
            // A lone marker directly below a paragraph is not an item: `-` under a text line
            // becomes a paragraph itself.
            if (!(itemText->isEmpty() && m_previousLineWasParagraph)) {
                addBulletItem(lineNumber, bulletLine[0], *itemText);
                return false;
            }
        }
        if (const std::optional<OrderedListItem> item = parseOrderedListItem(bulletLine)) {
            // Directly below a paragraph only a non-empty item numbered 1 may start a list. This
            // keeps a wrapped text line such as `1986. A good year` from turning into one.
            if (!m_previousLineWasParagraph || (item->number == 1 && !item->content.isEmpty())) {
                addOrderedItem(lineNumber, *item);
                return false;
            }
        }
        // Each source line that gets here becomes its own `<p>`; neighbouring lines are not
        // joined. This is the one path that returns true.
        closeOpenList();
        const QString body = renderInline(trimmed.toString(), &m_context);
        QString& html = beginBlock();
        html += QLatin1StringView("<p data-source-line=\"");
        html += QString::number(lineNumber);
        html += QLatin1StringView("\">");
        html += body;
        html += QLatin1StringView("</p>");
        return true;
    }

    // Fenced code and display math.

    void continueFence(const QString& line, QStringView trimmed)
    {
        // A false result means the line does not close the fence, so it is kept untrimmed with its
        // indentation.
        if (!scanCodeFenceLine(trimmed, m_fence.state)) {
            m_fence.lines.append(line);
            return;
        }
        emitBlock(renderCodeBlock(m_fence.language, m_fence.lines, m_fence.startLine));
        m_fence = PendingFence{};
    }

    // Called after the scan has already opened `m_fence.state`, so that field must not be reset
    // here. Pending blocks are written first to keep the source order.
    void openFence(int lineNumber, QStringView trimmed)
    {
        emitPendingIndentedCode();
        emitPendingQuote();
        closeOpenList();
        emitPendingTable();
        m_fence.language = fenceLanguage(trimmed);
        m_fence.startLine = lineNumber;
        m_fence.lines.clear();
    }

    void continueMath(const QString& line, QStringView trimmed)
    {
        if (trimmed == u"$$") {
            emitPendingMath();
            return;
        }
        m_math.lines.append(line);
    }

    void emitPendingMath()
    {
        emitBlock(renderMathBlock(m_math.lines.join(u'\n'), m_math.startLine));
        m_math = PendingMath{};
    }

    // At most one of quote, list and table is open at a time, since starting one ends the others,
    // so the order of these three calls does not matter.
    void endBlocksBeforeLiteral()
    {
        emitPendingQuote();
        closeOpenList();
        emitPendingTable();
    }

    // Blank lines and indented code.

    void addBlankLine()
    {
        // Whether these blank lines belong to the code is not known yet. Two of them become two
        // empty code lines if more code follows, or a gap of two if something else does.
        if (!m_indentedCode.lines.isEmpty()) {
            ++m_indentedCode.heldBlankLines;
            return;
        }
        // A blank line ends a quote or a table but not a list, whose next item may still follow.
        emitPendingQuote();
        emitPendingTable();
        ++m_pendingBlankLines;
    }

    void addIndentedCodeLine(int lineNumber, const QString& line)
    {
        if (m_indentedCode.lines.isEmpty()) {
            m_indentedCode.startLine = lineNumber;
        } else {
            // Blank lines between two indented code lines belong to the code, whatever spaces they held.
            for (int blank = 0; blank < m_indentedCode.heldBlankLines; ++blank) {
                m_indentedCode.lines.append(QString());
            }
            m_indentedCode.heldBlankLines = 0;
        }
        m_indentedCode.lines.append(stripUpToFourIndentColumns(line));
    }

    void emitPendingIndentedCode()
    {
        if (m_indentedCode.lines.isEmpty()) {
            return;
        }
        // The block must be written before the held blank lines are added. emitBlock flushes the
        // count, so adding them earlier would put the gap above the code instead of below it.
        emitBlock(renderCodeBlock(QString(), m_indentedCode.lines, m_indentedCode.startLine));
        m_pendingBlankLines += m_indentedCode.heldBlankLines;
        m_indentedCode = PendingIndentedCode{};
    }

    // Quotes, tables and lists.

    void addQuoteLine(int lineNumber, const QString& line, QStringView trimmed)
    {
        closeOpenList();
        emitPendingTable();
        if (!m_quote.startLine) {
            m_quote.startLine = lineNumber;
        }
        if (std::optional<QString> content = blockquoteLineContent(line)) {
            m_quote.lines.append(std::move(*content));
            return;
        }
        // The line is known to start with `>`, so dropping one character removes the marker.
        m_quote.lines.append(trimmedWhiteSpace(trimmed.mid(1)).toString());
        m_quote.allLinesExplicit = false;
    }

    void emitPendingQuote()
    {
        if (!m_quote.startLine) {
            return;
        }
        emitBlock(renderBlockquote(m_quote.lines, *m_quote.startLine, &m_context, m_quote.allLinesExplicit), true);
        m_quote = PendingQuote{};
    }

    void addTableRow(int lineNumber, QStringView trimmed)
    {
        closeOpenList();
        // Takes effect on the first row only: a blank line would have ended the table, so later
        // rows find the count at zero.
        flushParagraphGap(m_pendingBlankLines, m_output);
        if (!m_table.startLine) {
            m_table.startLine = lineNumber;
        }
        m_table.rows.append(splitTableRowCells(trimmed));
    }

    void emitPendingTable()
    {
        if (!m_table.startLine) {
            return;
        }
        emitBlock(renderTable(m_table.rows, *m_table.startLine, &m_context));
        m_table = PendingTable{};
    }

    // The qualified name is required, because this method hides the free function of the same
    // name.
    void closeOpenList() { MarkdownRenderer::closeOpenList(m_list, m_output); }

    // A list continues only if kind and marker both match. Going from `-` to `*`, or from plain to
    // task items, closes the list and opens another. Closing comes before the gap, so the gap
    // falls between the two lists.
    void openListUnlessContinued(const OpenListState& list, const QString& openTag)
    {
        if (m_list == list) {
            m_pendingBlankLines = 0; // blank lines between items of one list vanish
            return;
        }
        closeOpenList();
        flushParagraphGap(m_pendingBlankLines, m_output);
        m_output.append(openTag);
        m_list = list;
    }

    void addBulletItem(int lineNumber, QChar marker, const QString& itemText)
    {
        const std::optional<TaskItem> task = parseTaskItem(itemText);
        const bool isTask = task.has_value();
        openListUnlessContinued(OpenListState{isTask ? ListKind::taskBullet : ListKind::bullet, marker},
                                listOpenTag(lineNumber, isTask));
        m_output.append(renderListItem(lineNumber, renderListItemBody(itemText, task, &m_context), isTask));
    }

    void addOrderedItem(int lineNumber, const OrderedListItem& item)
    {
        // The tag is used only when a new list opens, so the first item alone sets the start: `3.`
        // gives `start="3"`, and the numbers of later items are not written.
        const QString startAttribute =
            item.number == 1 ? QString() : QStringLiteral(" start=\"") + QString::number(item.number) + u'"';
        openListUnlessContinued(OpenListState{ListKind::ordered, item.delimiter},
                                QStringLiteral("<ol") + startAttribute + QStringLiteral(" data-source-line=\"") +
                                    QString::number(lineNumber) + QStringLiteral("\">"));
        m_output.append(renderListItem(lineNumber, renderListItemBody(item.content, &m_context), false));
    }

    // Single-line blocks.

    void emitHeading(int lineNumber, const ATXHeading& heading)
    {
        const QString level = QString::number(heading.level);
        const QString body = renderInline(heading.text, &m_context);
        QString& html = beginBlock();
        html += QLatin1StringView("<h");
        html += level;
        // Anchors are looked up by source line, so the numbering here must agree with the one used
        // to fill the context. A heading without an entry gets no id.
        if (const auto anchor = m_context.headingAnchorsByLine.constFind(lineNumber);
            anchor != m_context.headingAnchorsByLine.constEnd()) {
            html += QLatin1StringView(" id=\"");
            html += anchor->id;
            html += u'"';
        }
        html += QLatin1StringView(" data-source-line=\"");
        html += QString::number(lineNumber);
        html += QLatin1StringView("\">");
        html += body;
        html += QLatin1StringView("</h");
        html += level;
        html += u'>';
    }

    // Writes the counted blank lines as a gap, then the block. Callers close an open list first,
    // or the fragment would land inside it.
    void emitBlock(const QString& fragment, bool isQuote = false)
    {
        flushParagraphGap(m_pendingBlankLines, m_output);
        m_output.append(fragment);
        m_lastBlockWasQuote = isQuote;
    }

    // The same for a block written in place: the gap, then the string the caller appends the block to.
    QString& beginBlock()
    {
        flushParagraphGap(m_pendingBlankLines, m_output);
        m_lastBlockWasQuote = false;
        return m_output.beginBlock();
    }

    // Writes whatever the end of the text left open, so an unclosed fence or math block is
    // rendered with all lines collected so far.
    void finish()
    {
        if (m_fence.state.isOpen()) {
            emitBlock(renderCodeBlock(m_fence.language, m_fence.lines, m_fence.startLine));
            m_fence = PendingFence{};
        }
        if (m_math.isOpen) {
            emitPendingMath();
        }
        emitPendingIndentedCode();
        emitPendingQuote();
        closeOpenList();
        emitPendingTable();
        // With the quote flag still set, trailing blank lines are dropped; otherwise they leave a
        // gap at the end.
        if (m_lastBlockWasQuote) {
            m_pendingBlankLines = 0;
        }
        flushParagraphGap(m_pendingBlankLines, m_output);
    }

    // Both references must outlive the pass.
    const QStringList& m_lines;
    RenderContext& m_context;
    RenderedBlocks m_output;
    // Blank lines seen since the last flush; flushParagraphGap sets it back to zero.
    int m_pendingBlankLines = 0;
    // Unlike a quote or table, an open list is already partly in the output; this remembers what
    // must be closed.
    OpenListState m_list;
    PendingFence m_fence;
    PendingMath m_math;
    PendingIndentedCode m_indentedCode;
    PendingQuote m_quote;
    PendingTable m_table;
    bool m_previousLineWasParagraph = false;
    bool m_lastBlockWasQuote = false;
};

// Clears the lines instead of removing them, so the numbers in `data-source-line` still match the
// source. The blank lines this leaves at the top produce no gap, because nothing has been output
// before them.
void blankFrontMatterLines(const QString& markdown, QStringList& lines)
{
    const std::optional<FrontMatter> frontMatter = parseFrontMatter(markdown);
    if (!frontMatter) {
        return;
    }
    const qsizetype lastLine = qMin<qsizetype>(frontMatter->lineRange.upperBound, lines.size());
    for (qsizetype index = 0; index < lastLine; ++index) {
        lines[index].clear();
    }
}

// The lines of `splitLines`, each pointing into the text instead of holding a copy: a document of many short lines
// would otherwise cost one allocation per line before anything is rendered. They live no longer than the render
// call, during which the caller's text is held unchanged; writing to one (blanking front matter) detaches it.
QStringList linesSharingText(const QString& text)
{
    if (text.isEmpty()) {
        return {QString()};
    }
    const QStringView view(text);
    QStringList lines;
    // Room for the last line and a trailing empty one. This is an estimate, as separators other
    // than `\n` are not counted.
    lines.reserve(view.count(u'\n') + 2);
    // The scan of textLineAt, with its test inlined: it runs over every character of the document.
    const char16_t* data = view.utf16();
    const qsizetype n = view.size();
    for (qsizetype start = 0; start < n;) {
        qsizetype end = start;
        while (end < n) {
            const char16_t c = data[end];
            if (c > u'\r' && c < 0x85)
                ++end;
            else if (c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029)
                break;
            else
                ++end;
        }
        lines.append(QString::fromRawData(text.constData() + start, end - start));
        // Counts `\r\n` as one break: in `a\r\nb` the first line ends at 1 and the next starts at
        // 3. Without a final break, `start` passes the end and the loop stops.
        start = end < n && data[end] == u'\r' && end + 1 < n && data[end + 1] == u'\n' ? end + 2 : end + 1;
    }
    // Text ending in a break has one more, empty line: `a\n` gives `a` and an empty string.
    const QChar last = text.back();
    if (last == u'\n' || last == u'\r') {
        lines.append(QString());
    }
    return lines;
}

} // namespace

// Front matter must be blanked before the context is built from the lines, so that the context
// does not see it.
QString renderBodyHTML(const QString& markdown)
{
    QStringList lines = linesSharingText(markdown);
    blankFrontMatterLines(markdown, lines);
    RenderContext context(lines);
    return BodyRenderPass(lines, markdown.size(), context).run();
}

// Returns copies, so unlike the shared lines above the result may outlive `text`.
QStringList splitLines(const QString& text)
{
    if (text.isEmpty()) {
        return {QString()};
    }
    const QList<TextLine> textLines = enumerateTextLines(text);
    QStringList lines;
    lines.reserve(textLines.size() + 1);
    for (const TextLine& line : textLines) {
        lines.append(text.mid(line.start, line.contentLength()));
    }
    const QChar last = text.back();
    if (last == u'\n' || last == u'\r') {
        lines.append(QString());
    }
    return lines;
}

// Writes one gap element however many blank lines were counted, with the size capped at 4, so six
// blank lines give `--gap-lines: 4`. Before the first block nothing is written, but the count is
// still cleared.
void flushParagraphGap(int& pendingBlankLines, RenderedBlocks& outputBlocks)
{
    if (pendingBlankLines < 1) {
        return;
    }
    if (!outputBlocks.isEmpty()) {
        outputBlocks.append(QStringLiteral("<div class=\"paragraph-gap\" style=\"--gap-lines: ") +
                            QString::number(qMin(pendingBlankLines, 4)) + QStringLiteral("\"></div>"));
    }
    pendingBlankLines = 0;
}

} // namespace lumaroo::MarkdownRenderer
