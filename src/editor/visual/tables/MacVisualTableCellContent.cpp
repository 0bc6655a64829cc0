/*
 * Turns a Markdown table into formatted cell texts with natural column widths, and measures and
 * draws such texts. The table is rendered to HTML, cut into cells by regular expressions, and each
 * cell is read tag by tag into formatted runs; if the cut does not fit the projection's rows, the
 * escaped cell source takes the same path. Link and code runs carry only marker properties, and
 * their colours are filled in when drawing, so the stored runs do not depend on the palette.
 * Measuring and drawing share one layout routine, so equal widths give equal line breaks.
 */
#include "editor/visual/tables/MacVisualTableCellContent.h"

#include "editor/visual/VisualDisplayAttributes.h"
#include "markdown/render/MarkdownBlockRenderer.h"
#include "platform/regex/RegularExpression.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <memory>

namespace lumaroo {

using Alignment = MarkdownVisualProjection::Table::Alignment;

MacVisualTableColors MacVisualTableColors::fromPalette(const QPalette& palette)
{
    const VisualDisplayPalette display = VisualDisplayPalette::fromPalette(palette);
    // The values are given by position, so their order must follow the declaration. The text
    // colour comes from the active group, so it stays the same when the window loses focus.
    return {palette.color(QPalette::Active, QPalette::Text), display.link, display.quaternaryLabel, display.separator,
            display.accent};
}

namespace {

// Wider than any table cell's line: measuring at this width sets each line of a cell without wrapping it.
constexpr qreal unboundedWidth = 100000;

// The cell's text as Qt lays it out: a line feed from a line break tag becomes a line separator, which breaks the
// line inside the one paragraph a layout holds; Qt would otherwise show it as a glyph.
std::unique_ptr<QTextLayout> laidOutCellText(const MacVisualTableCellText& cell, qreal width,
                                             const MacVisualTableColors* colors)
{
    QString text = cell.text.text();
    // One character replaces one, so the run offsets taken from the cell's text below stay valid
    // for the layout.
    text.replace(u'\n', QChar::LineSeparator);
    auto layout = std::make_unique<QTextLayout>(text);
    QList<QTextLayout::FormatRange> ranges;
    cell.text.forEachRun({0, cell.text.length()}, [&](ProjectionRange range, const QTextCharFormat& format) {
        QTextCharFormat shown = format;
        // Measuring passes no colours. Foreground and background do not change the width of a
        // glyph, so the lines still break as they do when drawing.
        if (colors && format.boolProperty(MacVisualTableCellText::linkColored))
            shown.setForeground(colors->link);
        if (colors && format.boolProperty(MacVisualTableCellText::codeBackground))
            shown.setBackground(colors->codeBackground);
        ranges.append({int(range.location), int(range.length), shown});
    });
    // The first run's font replaces the application's default as the base font of the layout,
    // which counts wherever a range does not set one.
    if (!ranges.isEmpty())
        layout->setFont(ranges.first().format.font());
    layout->setFormats(ranges);
    QTextOption option(cell.alignment);
    // A single word wider than the cell is broken inside the word instead of running out of the
    // cell.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    qreal y = 0;
    // createLine gives an invalid line once the text is used up. Leading has to be included before
    // the height is read, because y stacks the lines by that height.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition({0, y});
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

} // namespace

QSizeF measuredCellText(const MacVisualTableCellText& cell, qreal width)
{
    if (cell.isEmpty())
        return {0, 0};
    const std::unique_ptr<QTextLayout> layout = laidOutCellText(cell, std::max(width, qreal(1)), nullptr);
    qreal lineWidth = 0;
    qreal height = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        lineWidth = std::max(lineWidth, layout->lineAt(i).naturalTextWidth());
        height += layout->lineAt(i).height();
    }
    return {std::ceil(lineWidth), std::ceil(height)};
}

// The width of the rectangle decides the line breaks, but its height is not looked at and nothing
// is clipped here. The caller should therefore size the rectangle with measuredCellText at the
// same width.
void drawCellText(QPainter* painter, const MacVisualTableCellText& cell, const QRectF& rect,
                  const MacVisualTableColors& colors)
{
    if (cell.isEmpty())
        return;
    const std::unique_ptr<QTextLayout> layout = laidOutCellText(cell, std::max(rect.width(), qreal(1)), &colors);
    painter->save();
    // The pen colours the runs that have no foreground of their own, which is all but the
    // link-coloured ones unless a format brings one.
    painter->setPen(colors.label);
    layout->draw(painter, rect.topLeft());
    painter->restore();
}

// Makes cell source pass through the HTML interpreter as plain text: "a<b" becomes "a&lt;b", in
// which no tag is found, and decoding gives "a<b" back. A ">" can stay, since the interpreter
// looks for one only after a "<".
QString escapedMarkdownCell(const QString& cell)
{
    // "&" first: escaping only "<" would let the entity decoding turn a typed "&amp;" into "&".
    QString escaped = cell;
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    return escaped;
}

QString decodeTableCellEntities(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString result = text;
    result.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    result.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    result.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    result.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    result.replace(QStringLiteral("&#x27;"), QStringLiteral("'"));
    result.replace(QStringLiteral("&nbsp;"), QString(QChar(0x00A0)));

    // The first group tells the base: "&#65;" is read as decimal and "&#x41;" as hexadecimal, and
    // both give "A".
    const RegularExpression numeric = makeRegularExpression(QStringLiteral("&#(x?)([0-9A-Fa-f]+);"));
    const QList<RegularExpressionMatch> matches = numeric.allMatches(result);
    // From the last match to the first, so that each replacement leaves the offsets of the earlier ones valid.
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        const bool hexadecimal = !match->capturedView(result, 1).isEmpty();
        bool parsed = false;
        const uint value = match->capturedView(result, 2).toUInt(&parsed, hexadecimal ? 16 : 10);
        // The entity stays as written if its number overflows or has hex letters without the "x",
        // or if it is a surrogate or lies beyond the last Unicode code point.
        if (!parsed || (value >= 0xD800 && value <= 0xDFFF) || value >= 0x110000)
            continue;
        result.replace(match->start(), match->length(),
                       QString::fromUcs4(reinterpret_cast<const char32_t*>(&value), 1));
    }

    // This has to come last: "&amp;lt;" must end as the text "&lt;", but decoded first it would go
    // on to become "<".
    result.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return result;
}

// Renders the Markdown and returns the inner HTML of each cell of the first table found. A result
// has the same number of rows, and of cells in each row, as markdownRows, so a caller may use the
// same indexes for both.
std::optional<QList<QStringList>> htmlTableCells(const QString& markdown, const QList<QStringList>& markdownRows)
{
    RegularExpressionOptions dotAll;
    // Tables and rows span several lines, so the dot has to match line feeds as well.
    dotAll.dotMatchesLineSeparators = true;
    std::optional<RegularExpression> tablePattern;
    try {
        tablePattern = makeRegularExpression(QStringLiteral("<table[^>]*>(.*?)</table>"), dotAll);
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
    const RegularExpression rowPattern = makeRegularExpression(QStringLiteral("<tr>(.*?)</tr>"), dotAll);
    // Attributes must be set off by a space, so "<td align=...>" matches while "<thead>" is not
    // mistaken for a "<th>" cell.
    const RegularExpression cellPattern =
        makeRegularExpression(QStringLiteral("<t[hd](?: [^>]*)?>(.*?)</t[hd]>"), dotAll);

    const QString html = MarkdownRenderer::renderBodyHTML(markdown);
    const std::optional<RegularExpressionMatch> table = tablePattern->firstMatch(html);
    if (!table)
        return std::nullopt;
    const RegularExpressionRange inner = table->range(1);
    QList<QStringList> rows;
    // Rows are sought only inside the table's range and cells only inside their row's. The offsets
    // still count from the start of the whole HTML, which is why captured is given html too.
    for (const RegularExpressionMatch& row : rowPattern.allMatches(html, inner.start, inner.end())) {
        const RegularExpressionRange rowInner = row.range(1);
        QStringList cells;
        for (const RegularExpressionMatch& cell : cellPattern.allMatches(html, rowInner.start, rowInner.end()))
            cells.append(cell.captured(html, 1));
        rows.append(cells);
    }

    // Cells are matched by position alone, so one row with three rendered cells against two in the
    // source rejects the whole result, and make falls back to the source text.
    if (rows.size() != markdownRows.size())
        return std::nullopt;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (rows[r].size() != markdownRows[r].size())
            return std::nullopt;
    }
    return rows;
}

namespace {

Qt::Alignment qtAlignment(Alignment alignment)
{
    switch (alignment) {
    case Alignment::center:
        return Qt::AlignHCenter;
    case Alignment::right:
        return Qt::AlignRight;
    case Alignment::left:
        break;
    }
    return Qt::AlignLeft;
}

// Turns one cell's inline HTML into runs, tag by tag, keeping the depth of each kind of formatting open.
class CellHTMLInterpreter final {
public:
    CellHTMLInterpreter(const QFont& font, bool isHeader) : m_isHeader(isHeader)
    {
        // A header gets its bold from the base font, while m_bold counts only the tags met in the
        // cell.
        m_baseFont = isHeader ? VisualFonts::bold(font) : font;
    }

    // Scans once from left to right: "a <b>c" gives the text "a ", the tag "b" and, now bold, the
    // text "c". A "<" with no ">" after it is kept as text with all that follows. The depths and
    // the result are not reset, so an instance serves one cell only.
    VisualAttributedString interpret(const QString& html)
    {
        qsizetype position = 0;
        while (position < html.size()) {
            const qsizetype open = html.indexOf(u'<', position);
            if (open < 0) {
                appendVisibleText(html.mid(position));
                break;
            }
            appendVisibleText(html.mid(position, open - position));
            const qsizetype close = html.indexOf(u'>', open + 1);
            if (close < 0) {
                appendVisibleText(html.mid(open));
                break;
            }
            applyTag(html.mid(open + 1, close - open - 1));
            position = close + 1;
        }
        return m_result;
    }

private:
    // Counting lets nested tags of one kind work: after two opening and one closing tag the depth
    // is 1 and the format still holds. A stray closing tag stops at 0, so it cannot cancel an
    // opening tag that comes later.
    static void step(int& depth, bool opening) { depth = opening ? depth + 1 : std::max(depth - 1, 0); }

    // Skips leading slashes and stops at the first character that is no letter or digit, so
    // "/strong" gives "strong" and "br /" gives "br".
    static QString tagName(const QString& tag)
    {
        qsizetype start = 0;
        while (start < tag.size() && tag[start] == u'/')
            ++start;
        qsizetype end = start;
        while (end < tag.size() && tag[end].isLetterOrNumber())
            ++end;
        return tag.mid(start, end - start).toLower();
    }

    // Takes what stands between the angle brackets. A tag not listed here is dropped, while the
    // text around it is kept.
    void applyTag(const QString& tag)
    {
        const bool closing = tag.startsWith(u'/');
        const bool opening = !closing;
        const QString name = tagName(tag);
        if (name == u"strong" || name == u"b") {
            step(m_bold, opening);
        } else if (name == u"em" || name == u"i") {
            step(m_italic, opening);
        } else if (name == u"del" || name == u"s" || name == u"strike") {
            step(m_strike, opening);
        } else if (name == u"code") {
            step(m_code, opening);
        } else if (name == u"a") {
            step(m_link, opening);
        } else if (name == u"sup") {
            step(m_superscript, opening);
        } else if (name == u"span") {
            if (opening && tag.contains(QStringLiteral("math")))
                ++m_math;
            else if (closing)
                m_math = std::max(m_math - 1, 0);
        } else if (name == u"br") {
            // A self-closing "br /" does not begin with a slash, so it counts as opening and gives
            // its line feed.
            if (opening)
                appendLineFeed();
        } else if (name == u"img") {
            if (opening)
                appendImagePlaceholder(tag);
        } else if (name == u"video" || name == u"audio") {
            if (opening) {
                // The selector U+FE0E after the triangle asks for its text form instead of an
                // emoji. The flag set next lets a caption that follows in the same figure be
                // shown.
                appendRun(QStringLiteral("\u25B6\uFE0E "), true);
                m_figureShowsMedia = true;
            }
        } else if (name == u"figure") {
            if (closing)
                m_figureShowsMedia = false;
        } else if (name == u"figcaption") {
            applyCaption(opening);
        }
    }

    // Each opening caption stores whether it was hidden, and the closing one takes that back, so
    // m_hidden drops only if this caption raised it. Under an image, true is stored and m_hidden
    // goes to 1, the caption's text is skipped, and the closing tag brings it back to 0. A closing
    // tag without an opening one is ignored.
    void applyCaption(bool opening)
    {
        if (opening) {
            // A caption repeats an image's alt text, which its placeholder already shows; under media it is the
            // only text there is.
            const bool hidden = !m_figureShowsMedia;
            m_captions.append(hidden);
            if (hidden)
                ++m_hidden;
            return;
        }
        if (m_captions.isEmpty())
            return;
        if (m_captions.takeLast())
            m_hidden = std::max(m_hidden - 1, 0);
    }

    // An image without an alt attribute shows nothing, while an empty alt text still leaves the
    // picture sign.
    void appendImagePlaceholder(const QString& tag)
    {
        const qsizetype attribute = tag.indexOf(QStringLiteral("alt=\""));
        if (attribute < 0)
            return;
        // Five is the length of the searched text, alt and the equals sign with the opening quote.
        const qsizetype valueStart = attribute + 5;
        const qsizetype valueEnd = tag.indexOf(u'"', valueStart);
        if (valueEnd < 0)
            return;
        appendRun(QStringLiteral("\U0001F5BC ") + tag.mid(valueStart, valueEnd - valueStart), true);
    }

    void appendVisibleText(const QString& text)
    {
        // This is the one place where m_hidden takes effect; placeholders and line feeds are
        // appended without asking it.
        if (text.isEmpty() || m_hidden > 0)
            return;
        appendRun(text, false);
    }

    void appendLineFeed()
    {
        // The line feed takes the base font, so a break inside code or superscript does not carry
        // their smaller size. laidOutCellText later turns it into a line separator.
        QTextCharFormat format;
        VisualFormats::setStyledFont(format, m_baseFont);
        append(QStringLiteral("\n"), format);
    }

    void appendRun(const QString& text, bool isPlaceholder)
    {
        // Entities are decoded only after the tags have been cut out, so "&lt;b&gt;" is shown as
        // "<b>" and never read as a tag.
        append(decodeTableCellEntities(text), runFormat(isPlaceholder));
    }

    // The order of the steps matters. Code and math replace the font, which drops the italic set
    // before and needs the weight set anew; superscript then shrinks whatever font has come out.
    // With a base size of 20, code asks for 18, and code in superscript for 0.7 of that.
    QTextCharFormat runFormat(bool isPlaceholder) const
    {
        QTextCharFormat format;
        const qreal baseSize = VisualFonts::exactSize(m_baseFont);
        QFont font = m_baseFont;
        if (m_bold > 0)
            font = VisualFonts::bold(font);
        if (m_italic > 0)
            font = VisualFonts::italic(font);
        if (m_code > 0 || m_math > 0) {
            font = VisualFonts::monospaced(0.9 * baseSize);
            font.setWeight(m_bold > 0 || m_isHeader ? QFont::DemiBold : QFont::Normal);
            if (m_code > 0)
                format.setProperty(MacVisualTableCellText::codeBackground, true);
        }
        if (m_superscript > 0)
            font = VisualFonts::resized(font, 0.7 * VisualFonts::exactSize(font));
        VisualFormats::setStyledFont(format, font);
        if (m_superscript > 0)
            raiseAsSuperscript(format, baseSize);
        if (m_strike > 0)
            format.setFontStrikeOut(true);
        // Placeholders share the link colour, even outside a link, which sets them apart from the
        // cell's own text.
        if (m_link > 0 || isPlaceholder)
            format.setProperty(MacVisualTableCellText::linkColored, true);
        return format;
    }

    // Qt sets superscript text a third smaller than its format's font and raises it by a share of that smaller font's
    // height: the format names the font that shrinks to the superscript's size, and the share that raises it by
    // 0.35 of the base size.
    static void raiseAsSuperscript(QTextCharFormat& format, qreal baseSize)
    {
        // Reads the pixel size from the format, so the font must have been set before. A shown
        // size of 14 is stored as 21, which Qt's shrinking by a third brings back to 14.
        const int shownSize = format.property(QTextFormat::FontPixelSize).toInt();
        format.setProperty(QTextFormat::FontPixelSize, (3 * shownSize + 1) / 2);
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        QFont shown = format.font();
        shown.setPixelSize(shownSize);
        // The share is a percentage of the shown font's height: with a base size of 20 and a
        // height of 17 it is about 41.2, which raises the text by 7, or 0.35 of 20.
        format.setSuperScriptBaseline(100 * 0.35 * baseSize / QFontMetricsF(shown).height());
    }

    void append(const QString& text, const QTextCharFormat& format)
    {
        if (text.isEmpty())
            return;
        // Replacing the empty range at the end appends the run.
        m_result.replace({m_result.length(), 0}, VisualAttributedString(text, format));
    }

    QFont m_baseFont;
    bool m_isHeader = false;
    int m_bold = 0;
    int m_italic = 0;
    int m_strike = 0;
    int m_code = 0;
    int m_math = 0;
    int m_superscript = 0;
    int m_link = 0;
    // The number of open captions whose text is being left out.
    int m_hidden = 0;
    // Set by a video or audio tag and cleared by the closing figure tag, so the next figure's
    // caption is judged afresh.
    bool m_figureShowsMedia = false;
    QList<bool> m_captions;
    VisualAttributedString m_result;
};

} // namespace

// An empty cell still gets its alignment, but no text and therefore no runs.
MacVisualTableCellText tableCellAttributedText(const QString& html, const QFont& font, bool isHeader,
                                               Alignment alignment)
{
    MacVisualTableCellText cell;
    cell.alignment = qtAlignment(alignment);
    if (html.isEmpty())
        return cell;
    cell.text = CellHTMLInterpreter(font, isHeader).interpret(html);
    return cell;
}

// Builds a full grid in which each row has the same number of cells, the first row being the
// header. A natural width is that of the column's widest cell without wrapping; a column of empty
// cells keeps 0.
MacVisualTableCellContent MacVisualTableCellContent::make(const MarkdownVisualProjection::Table& table,
                                                          const QFont& font)
{
    MacVisualTableCellContent content;
    content.font = font;
    // Starting at 1 gives even a table without rows one column.
    qsizetype columns = 1;
    for (const QStringList& row : table.rows)
        columns = std::max(columns, row.size());
    const std::optional<QList<QStringList>> htmlRows = htmlTableCells(table.rawMarkdown, table.rows);

    content.naturalWidths = QList<qreal>(columns, 0);
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        QList<MacVisualTableCellText> row;
        row.reserve(columns);
        for (qsizetype i = 0; i < columns; ++i) {
            const Alignment alignment = i < table.alignments.size() ? table.alignments[i] : Alignment::left;
            // value gives an empty string past the end of a row, which fills short rows up to the
            // column count. The row can be indexed directly because htmlTableCells has compared
            // the row counts.
            const QString text = htmlRows ? (*htmlRows)[r].value(i) : escapedMarkdownCell(table.rows[r].value(i));
            row.append(tableCellAttributedText(text, font, r == 0, alignment));
            if (!row.last().isEmpty())
                content.naturalWidths[i] =
                    std::max(content.naturalWidths[i], measuredCellText(row.last(), unboundedWidth).width());
        }
        content.cells.append(row);
    }

    QFont shown = font;
    // setPixelSize takes whole numbers above 0 only, so an exact size of 14.4 becomes 14 and a
    // tiny one becomes 1.
    shown.setPixelSize(std::max(1, int(std::lround(VisualFonts::exactSize(font)))));
    content.lineHeight = std::ceil(QFontMetricsF(shown).lineSpacing());
    return content;
}

} // namespace lumaroo
