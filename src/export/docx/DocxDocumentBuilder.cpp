/*
 * Converts Markdown into a Word package, line by line and without building a syntax tree. build()
 * drops the front matter and has documentBodyXML() turn the rest into WordprocessingML blocks,
 * then writes the package's parts to a ZIP archive. The body must come first, because walking it
 * records the numbered and bulleted lists that decide whether a numbering part is needed. The walk
 * keeps its state in BodyWalk and hands each recognised line or run of lines to one of the block
 * writers. exportDocx() returns the package in memory, while writeDocxFile() sends the same bytes
 * to a file.
 */
#include "export/docx/DocxDocumentBuilder.h"

#include "document/buffer/LineBreaks.h"
#include "export/page/ExportFileWriter.h"
#include "export/zip/ZipArchiveWriter.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownLineSyntax.h"
#include "platform/regex/RegularExpression.h"

namespace lumaroo {

namespace {

const DocxRunStyle plain;

// The space category takes in more than the ASCII space, for example the no-break space and the
// ideographic space. Line feeds are not in it, but lines are split before they get here.
bool isDocxWhitespace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Compiled once per process on first use; a pattern that failed to compile matches nothing.
std::optional<RegularExpression> compileOrNothing(const char16_t* pattern)
{
    try {
        return makeRegularExpression(QString::fromUtf16(pattern));
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
}

const std::optional<RegularExpression>& taskPattern()
{
    // White space is required after the bracket, so "- [x] done" is a checked task with the text
    // "done", while "- [x]" alone does not match and becomes a bullet with the text "[x]".
    static const std::optional<RegularExpression> pattern = compileOrNothing(u"^[-*+]\\s+\\[( |x|X)\\]\\s+(.*)$");
    return pattern;
}

const std::optional<RegularExpression>& orderedPattern()
{
    // Nine digits at most keep the number within a 32-bit int; a line that starts with ten digits
    // and a dot is no list item.
    static const std::optional<RegularExpression> pattern = compileOrNothing(u"^(\\d{1,9})[.)]\\s+(.*)$");
    return pattern;
}

// The search is for a first match; it covers the whole text only because both patterns are
// anchored with ^ and $. An error while matching counts as no match, so the line goes on to the
// checks for other kinds of block.
std::optional<RegularExpressionMatch> wholeMatch(const std::optional<RegularExpression>& pattern, QStringView text)
{
    if (!pattern) {
        return std::nullopt;
    }
    try {
        return pattern->firstMatch(text);
    } catch (const RegularExpressionError&) {
        return std::nullopt;
    }
}

QString number(qint64 value)
{
    return QString::number(value);
}

// One allocation for a block around its runs, which may be megabytes long on a hostile line.
QString concatenated(std::initializer_list<QStringView> parts)
{
    // The parts are views, often of temporaries such as number(level). Those live until the
    // caller's full expression ends, by which time the result holds its own copy.
    qsizetype size = 0;
    for (QStringView part : parts) {
        size += part.size();
    }
    QString result;
    result.reserve(size);
    for (QStringView part : parts) {
        result += part;
    }
    return result;
}

// Walk state of one documentBodyXML run.
struct BodyWalk {
    QStringList blocks;
    // While this is open, lines go to `fencedLines` whatever they look like, until the closing
    // fence.
    CodeFenceState fence;
    QStringList fencedLines;
    // Indented code is collected here and written only when another kind of block or the end of
    // the text shows that it is complete.
    QStringList indentedLines;
    // Blank lines since the last indented code line. They join the code only if more of it
    // follows.
    int pendingBlankCount = 0;
    // These two keep an indented line after a paragraph or a list item from being read as code. A
    // blank line clears the first but not the second.
    bool previousParagraph = false;
    bool previousList = false;
    // True when the next ordered item must open a new list; until then `currentOrderedID` is not
    // used.
    bool newOrderedList = true;
    int currentOrderedID = 0;

    // Blank lines still pending are dropped here, so a code block does not end in empty lines.
    void flushIndented()
    {
        if (indentedLines.isEmpty()) {
            return;
        }
        blocks << DocxDocumentBuilder::codeBlockXML(indentedLines);
        indentedLines.clear();
        pendingBlankCount = 0;
    }

    void resetListContext()
    {
        newOrderedList = true;
        currentOrderedID = 0;
    }

    // For blocks that interrupt everything: an indented line after them may be code, and an
    // ordered item after them starts a new list.
    void endsBlock()
    {
        previousParagraph = false;
        previousList = false;
        resetListContext();
    }
};

QStringList normalisedLines(const QString& text)
{
    return normalizedLineBreaks(text).split(QLatin1Char('\n'));
}

// Markers and spaces are skipped in any mixture, so nested quotes are flattened: "> > text" gives
// "text".
QString blockquoteText(QStringView trimmed)
{
    qsizetype index = 0;
    while (index < trimmed.size() && (trimmed[index] == u'>' || trimmed[index] == u' ')) {
        ++index;
    }
    return trimmed.mid(index).toString();
}

} // namespace

// The result is a view into `line`, so the caller must keep the line's text alive while using it.
QStringView trimmedDocxLine(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isDocxWhitespace(line[start])) {
        ++start;
    }
    while (end > start && isDocxWhitespace(line[end - 1])) {
        --end;
    }
    return line.mid(start, end - start);
}

// One to six # and then a space are required: "## Title" gives level 2 and "Title", while
// "#Title", a lone "#" and seven # give nothing.
std::optional<DocxHeading> parseDocxHeading(QStringView trimmedLine)
{
    qsizetype count = 0;
    while (count < trimmedLine.size() && trimmedLine[count] == u'#') {
        ++count;
    }
    if (count < 1 || count > 6) {
        return std::nullopt;
    }
    const QStringView rest = trimmedLine.mid(count);
    if (rest.isEmpty() || rest.front() != u' ') {
        return std::nullopt;
    }
    return DocxHeading{int(count), trimmedDocxLine(rest).toString()};
}

// Tasks are tried before bullets because "- [ ] x" also starts like a bullet. A bullet without
// text is no item, and the caller then treats the line as something else.
std::optional<ListItemLine> parseListItemLine(QStringView line)
{
    int measure = 0;
    qsizetype index = 0;
    for (; index < line.size() && (line[index] == u' ' || line[index] == u'\t'); ++index) {
        measure += line[index] == u'\t' ? 4 : 1;
    }
    // There are just two levels: a tab counts as 4 columns, and an indentation of 2 or more is
    // level 1 however deep it goes.
    const int level = measure >= 2 ? 1 : 0;
    const QStringView content = line.mid(index);

    if (const auto task = wholeMatch(taskPattern(), content)) {
        const QStringView mark = task->capturedView(content, 1);
        ListItemLine item;
        item.kind = ListItemLine::Kind::task;
        item.checked = mark == u"x" || mark == u"X";
        item.level = level;
        item.text = task->captured(content, 2);
        return item;
    }
    if (content.startsWith(u"- ") || content.startsWith(u"* ") || content.startsWith(u"+ ")) {
        const QString text = trimmedDocxLine(content.mid(2)).toString();
        if (text.isEmpty()) {
            return std::nullopt;
        }
        ListItemLine item;
        item.kind = ListItemLine::Kind::bullet;
        item.level = level;
        item.text = text;
        return item;
    }
    if (const auto ordered = wholeMatch(orderedPattern(), content)) {
        bool ok = false;
        const int start = ordered->capturedView(content, 1).toInt(&ok);
        ListItemLine item;
        item.kind = ListItemLine::Kind::ordered;
        item.start = ok ? start : 1;
        item.level = level;
        item.text = ordered->captured(content, 2);
        return item;
    }
    return std::nullopt;
}

DocxDocumentBuilder::DocxDocumentBuilder(QString markdown, std::optional<QString> documentDirectory, const Clock& clock)
    : m_markdown(std::move(markdown)), m_documentDirectory(std::move(documentDirectory)), m_clock(clock)
{
}

// Collects the streamed package in memory, so both overloads yield the same bytes.
QByteArray DocxDocumentBuilder::build()
{
    QByteArray package;
    build([&package](QByteArrayView bytes) { package.append(bytes); });
    return package;
}

// A build alters the builder: it cuts the front matter from the Markdown and adds to the lists and
// relationships, which are not cleared here. Use a builder for one build only.
void DocxDocumentBuilder::build(const ZipArchiveWriter::Output& output)
{
    if (const std::optional<FrontMatter> frontMatter = parseFrontMatter(m_markdown)) {
        m_markdown.remove(0, frontMatter->range.end());
    }
    const QString body = documentBodyXML();
    // The relationship has to be added before documentRelationshipsXML() is called below. The same
    // condition guards the part itself further down, since a relationship must not point to a part
    // the package lacks.
    if (usesNumbering()) {
        addRelationship(DocxRelationshipType::numbering(), QStringLiteral("numbering.xml"), false);
    }

    ZipArchiveWriter archive(output);
    archive.addEntry(QStringLiteral("[Content_Types].xml"), contentTypesXML().toUtf8());
    archive.addEntry(QStringLiteral("_rels/.rels"), packageRelationshipsXML().toUtf8());
    archive.addEntry(QStringLiteral("docProps/core.xml"), corePropertiesXML().toUtf8());
    archive.addEntry(QStringLiteral("docProps/app.xml"), applicationPropertiesXML().toUtf8());
    archive.addEntry(QStringLiteral("word/document.xml"), documentXML(body).toUtf8());
    archive.addEntry(QStringLiteral("word/_rels/document.xml.rels"), documentRelationshipsXML().toUtf8());
    if (usesNumbering()) {
        archive.addEntry(QStringLiteral("word/numbering.xml"), numberingXML().toUtf8());
    }
    // The size and checksum are passed beside the callback, and the callback delivers the bytes by
    // writing to the archive.
    for (const ImageResource& image : std::as_const(m_images)) {
        archive.addEntry(QStringLiteral("word/media/") + image.fileName, image.byteCount, image.checksum,
                         [&image](const ZipArchiveWriter::Output& write) { copyImageFile(image, write); });
    }
    // A ZIP archive ends with a directory of its entries, so this must follow the last one.
    archive.finish();
}

// The order of the checks decides what a line is: fence, blank, indented code, table, heading,
// thematic break, list item, quote and, if nothing else fits, paragraph. Lines are not joined:
// each line of a Markdown paragraph or quote becomes a Word paragraph of its own.
QString DocxDocumentBuilder::documentBodyXML()
{
    const QStringList lines = normalisedLines(m_markdown);
    BodyWalk walk;

    for (qsizetype lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        const QString& line = lines[lineIndex];
        const QStringView trimmed = trimmedDocxLine(line);
        const bool blank = trimmed.isEmpty();
        const int indentation = leadingIndentWidth(line);

        if (walk.fence.isOpen()) {
            // Inside a fence a true result means the closing line. Only this test uses the trimmed
            // text; the code keeps each line with its indentation.
            if (scanCodeFenceLine(trimmed, walk.fence)) {
                walk.blocks << codeBlockXML(walk.fencedLines);
                walk.fencedLines.clear();
                walk.resetListContext();
            } else {
                walk.fencedLines << line;
            }
            walk.previousParagraph = false;
            if (!blank) {
                walk.previousList = false;
            }
            continue;
        }
        if (indentation < 4) {
            // The scan runs on a copy, so the walk's state changes only once the line is known to
            // open a fence. Indented code collected so far is written first to keep the blocks in
            // order.
            CodeFenceState opening = walk.fence;
            if (scanCodeFenceLine(trimmed, opening)) {
                walk.flushIndented();
                walk.fence = opening;
                walk.endsBlock();
                continue;
            }
        }
        if (blank) {
            if (!walk.indentedLines.isEmpty()) {
                ++walk.pendingBlankCount;
            }
            // `previousList` stays set, so after "- a" and a blank line an indented line is still
            // no code. Ordered numbering also carries on across blank lines.
            walk.previousParagraph = false;
            continue;
        }
        // After a paragraph or list item the line falls through to the checks below, which is how
        // "    - x" under a list becomes a nested item.
        if (indentation >= 4 && !walk.previousParagraph && !walk.previousList) {
            if (!walk.indentedLines.isEmpty()) {
                // Code "a", two blank lines and code "b" give four lines of one block: a, two
                // empty ones, b.
                for (int blankLine = 0; blankLine < walk.pendingBlankCount; ++blankLine) {
                    walk.indentedLines << QString();
                }
            }
            walk.indentedLines << stripUpToFourIndentColumns(line);
            walk.pendingBlankCount = 0;
            walk.endsBlock();
            continue;
        }

        // The line is not indented code, so what was collected is complete and must precede the
        // block this line produces.
        walk.flushIndented();

        if (trimmed.startsWith(u'|')) {
            QStringList tableLines;
            qsizetype next = lineIndex;
            // Takes the whole run of lines that start with a pipe. If they do not parse as a
            // table, `lineIndex` has not moved, and only the current line goes on to the checks
            // below.
            while (next < lines.size() && trimmedDocxLine(lines[next]).startsWith(u'|')) {
                tableLines << trimmedDocxLine(lines[next]).toString();
                ++next;
            }
            if (const std::optional<MarkdownTableModel> table = MarkdownTableModel::parse(tableLines)) {
                walk.blocks << tableXML(*table);
                walk.endsBlock();
                lineIndex = next - 1;
                continue;
            }
        }
        if (indentation < 4) {
            if (const std::optional<DocxHeading> heading = parseDocxHeading(trimmed)) {
                walk.blocks << headingXML(heading->level, heading->text);
                walk.endsBlock();
                continue;
            }
        }
        // Must come before the list check, which would take "* * *" for a bullet with the text "*
        // *". The rule is drawn as the bottom border of an empty paragraph.
        if (isThematicBreakLine(trimmed)) {
            walk.blocks << QStringLiteral("<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" "
                                          "w:color=\"C9CDD2\"/></w:pBdr><w:spacing w:after=\"120\"/></w:pPr></w:p>");
            walk.endsBlock();
            continue;
        }
        if (const std::optional<ListItemLine> item = parseListItemLine(line)) {
            switch (item->kind) {
            case ListItemLine::Kind::ordered:
                if (walk.newOrderedList) {
                    // Id 1 belongs to the bullets, so the first ordered list gets 2, the next 3,
                    // and so on. A separate id lets each list count from its own start: "3. x" at
                    // the top level starts at 3, a list opened by a nested item at 1.
                    const int id = int(m_orderedListNumIDs.size()) + 2;
                    const int start = item->level == 0 && item->start >= 2 ? item->start : 1;
                    m_orderedListNumIDs.append({id, start});
                    walk.currentOrderedID = id;
                    walk.newOrderedList = false;
                }
                walk.blocks << numberedItemXML(walk.currentOrderedID, item->level, item->text);
                break;
            case ListItemLine::Kind::bullet:
                m_usesBulletList = true;
                walk.blocks << numberedItemXML(1, item->level, item->text);
                // Only a top-level bullet ends the ordered list. With "1. a", an indented "- b"
                // and "2. c", the last item keeps the first one's id and the count goes on.
                if (item->level == 0) {
                    walk.resetListContext();
                }
                break;
            case ListItemLine::Kind::task:
                walk.blocks << taskItemXML(*item);
                if (item->level == 0) {
                    walk.resetListContext();
                }
                break;
            }
            // endsBlock() is not used here, because it would make the next ordered item open a new
            // list.
            walk.previousList = true;
            walk.previousParagraph = false;
            continue;
        }
        if (trimmed.startsWith(u'>')) {
            walk.blocks << blockquoteXML(blockquoteText(trimmed));
            walk.endsBlock();
            continue;
        }
        walk.blocks << paragraphXML(inlineRunsXML(trimmed.toString(), plain, 24), 120);
        walk.previousParagraph = true;
        walk.previousList = false;
        walk.resetListContext();
    }

    // A fence that is never closed runs to the end of the text and its lines are still written;
    // one opened on the last line adds nothing.
    if (walk.fence.isOpen() && !walk.fencedLines.isEmpty()) {
        walk.blocks << codeBlockXML(walk.fencedLines);
    }
    walk.flushIndented();
    // Text without any block still gets one empty paragraph, so the body is not left empty.
    if (walk.blocks.isEmpty()) {
        walk.blocks << QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr></w:p>");
    }
    return walk.blocks.join(QString());
}

// `runs` is finished XML and goes in unescaped. The spacing is in twentieths of a point, so 120 is
// 6 points.
QString DocxDocumentBuilder::paragraphXML(const QString& runs, int spacingAfter)
{
    return concatenated({u"<w:p><w:pPr><w:spacing w:after=\"", number(spacingAfter), u"\"/></w:pPr>", runs, u"</w:p>"});
}

// Word counts outline levels from 0, hence level - 1. The size argument falls by 4 per level, 38,
// 34, 30, 26, and stays at 26 for levels 5 and 6.
QString DocxDocumentBuilder::headingXML(int level, const QString& text)
{
    DocxRunStyle bold;
    bold.bold = true;
    return concatenated({u"<w:p><w:pPr><w:spacing w:before=\"120\" w:after=\"180\"/><w:outlineLvl w:val=\"",
                         number(level - 1), u"\"/></w:pPr>", inlineRunsXML(text, bold, std::max(42 - 4 * level, 26)),
                         u"</w:p>"});
}

QString DocxDocumentBuilder::blockquoteXML(const QString& text)
{
    DocxRunStyle italic;
    italic.italic = true;
    return concatenated({u"<w:p><w:pPr><w:pBdr><w:left w:val=\"single\" w:sz=\"12\" w:space=\"4\" w:color=\"C9CDD2\"/>"
                         u"</w:pBdr><w:spacing w:after=\"100\"/><w:ind w:left=\"240\"/></w:pPr>",
                         inlineRunsXML(text, italic, 24), u"</w:p>"});
}

QString DocxDocumentBuilder::numberedItemXML(int numberingID, int level, const QString& text)
{
    return concatenated({u"<w:p><w:pPr><w:numPr><w:ilvl w:val=\"", number(level), u"\"/><w:numId w:val=\"",
                         number(numberingID), u"\"/></w:numPr><w:spacing w:after=\"60\"/></w:pPr>",
                         inlineRunsXML(text, plain, 24), u"</w:p>"});
}

// Tasks use no Word numbering: the box is an ordinary character before the text, and the level
// shows only as an indentation of 360 or 720 twentieths of a point.
QString DocxDocumentBuilder::taskItemXML(const ListItemLine& item)
{
    const QString glyph = item.checked ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ");
    return concatenated({u"<w:p><w:pPr><w:spacing w:after=\"60\"/><w:ind w:left=\"", number(360 * item.level + 360),
                         u"\"/></w:pPr>", docxRunXML(glyph, plain, 24), inlineRunsXML(item.text, plain, 24),
                         u"</w:p>"});
}

// Each line is a shaded paragraph with no space after it except the last, so together they read as
// one block. An empty list, as from a fence closed at once, gives one empty shaded line.
QString DocxDocumentBuilder::codeBlockXML(const QStringList& lines)
{
    const QStringList written = lines.isEmpty() ? QStringList{QString()} : lines;
    DocxRunStyle code;
    code.monospace = true;
    QString xml;
    for (qsizetype index = 0; index < written.size(); ++index) {
        const bool last = index == written.size() - 1;
        xml += QStringLiteral("<w:p><w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F3F5\"/>"
                              "<w:spacing w:after=\"") +
               (last ? QStringLiteral("120") : QStringLiteral("0")) + QStringLiteral("\"/></w:pPr>") +
               docxRunXML(written[index], code, 21) + QStringLiteral("</w:p>");
    }
    return xml;
}

QString DocxDocumentBuilder::tableXML(const MarkdownTableModel& table)
{
    // The headers set the number of columns. With three headers, a row of two cells gets an empty
    // third one, and cells beyond the third are left out, so the rows match the grid declared
    // here.
    const qsizetype columns = std::max<qsizetype>(1, table.headers.size());
    auto alignment = [&table](qsizetype column) {
        return column < table.alignments.size() ? table.alignments[column] : MarkdownTableAlignment::automatic;
    };

    QString xml = QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>");
    // The schema fixes the order of the border elements, so keep this sequence.
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        xml += QStringLiteral("<w:") + QLatin1String(side) +
               QStringLiteral(" w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"C9CDD2\"/>");
    }
    xml += QStringLiteral("</w:tblBorders><w:tblCellMar><w:top w:w=\"60\" w:type=\"dxa\"/><w:left w:w=\"100\" "
                          "w:type=\"dxa\"/><w:bottom w:w=\"60\" w:type=\"dxa\"/><w:right w:w=\"100\" "
                          "w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>");
    for (qsizetype column = 0; column < columns; ++column) {
        xml += QStringLiteral("<w:gridCol/>");
    }
    // `w:tblHeader` makes Word repeat this row at the top of each page the table runs onto.
    xml += QStringLiteral("</w:tblGrid><w:tr><w:trPr><w:tblHeader/></w:trPr>");
    for (qsizetype column = 0; column < table.headers.size(); ++column) {
        xml += tableCellXML(table.headers[column], alignment(column), true);
    }
    xml += QStringLiteral("</w:tr>");
    for (const QStringList& row : table.rows) {
        xml += QStringLiteral("<w:tr>");
        for (qsizetype column = 0; column < columns; ++column) {
            xml += tableCellXML(column < row.size() ? row[column] : QString(), alignment(column), false);
        }
        xml += QStringLiteral("</w:tr>");
    }
    // The empty paragraph keeps this table apart from one that follows directly; Word would show
    // two adjoining tables as one.
    return xml + QStringLiteral("</w:tbl><w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:p>");
}

// A Word cell must hold at least one paragraph, so it is written even for empty text. Left and
// automatic alignment add no `w:jc` and leave the cell at Word's default.
QString DocxDocumentBuilder::tableCellXML(const QString& text, MarkdownTableAlignment alignment, bool header)
{
    QString xml = QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/>");
    if (header) {
        xml += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"E8EAED\"/>");
    }
    xml += QStringLiteral("</w:tcPr><w:p><w:pPr><w:spacing w:after=\"0\"/>");
    if (alignment == MarkdownTableAlignment::center) {
        xml += QStringLiteral("<w:jc w:val=\"center\"/>");
    } else if (alignment == MarkdownTableAlignment::right) {
        xml += QStringLiteral("<w:jc w:val=\"right\"/>");
    }
    DocxRunStyle style;
    style.bold = header;
    return xml + QStringLiteral("</w:pPr>") + inlineRunsXML(text, style, 24) + QStringLiteral("</w:p></w:tc>");
}

QByteArray exportDocx(const QString& markdown, const std::optional<QString>& baseDirectory, const Clock& clock)
{
    DocxDocumentBuilder builder(markdown, baseDirectory, clock);
    return builder.build();
}

void writeDocxFile(const QString& path, const QString& markdown, const std::optional<QString>& baseDirectory,
                   const Clock& clock)
{
    DocxDocumentBuilder builder(markdown, baseDirectory, clock);
    // The build runs inside the writer's callback, so the package goes to the file output piece by
    // piece instead of first being gathered in a byte array.
    writeFileAtomically(path, [&builder](const ExportFileOutput& output) { builder.build(output); });
}

} // namespace lumaroo
