/*
 * Compares the block structure of a Word document body with markup written out by hand. The
 * helpers in the unnamed namespace spell out one expected paragraph form apiece; the tests join
 * them in source order and compare strings, so a changed attribute or spacing value breaks them.
 * The first test unpacks document.xml from a finished package, while others read the body from the
 * builder or docxBody(), or call tableXML() and the line recognisers directly.
 */
#include "export/docx/DocxDocumentBuilder.h"

#include "export/docx/DocxTestSupport.h"
#include "platform/time/Clock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// Expected when no line yields a block: the body still holds one empty paragraph.
const QString emptyBody = QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"0\"/></w:pPr></w:p>");
const QString ruleBlock = QStringLiteral("<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" "
                                         "w:color=\"C9CDD2\"/></w:pBdr><w:spacing w:after=\"120\"/></w:pPr></w:p>");

// Code is one paragraph per source line. The lines read as one block because the spacing after is
// 0 until the last, which gets 120 twips (6 pt). Shading sits on the paragraph, so the run style
// leaves shaded off.
QString codeLine(const QString& text, bool last)
{
    DocxRunStyle code;
    code.monospace = true;
    return QStringLiteral("<w:p><w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F3F5\"/><w:spacing "
                          "w:after=\"") +
           (last ? QStringLiteral("120") : QStringLiteral("0")) + QStringLiteral("\"/></w:pPr>") +
           docxRunXML(text, code, 21) + QStringLiteral("</w:p>");
}

// Outline levels in WordprocessingML count from 0, hence level - 1. The size in half-points
// shrinks by 4 a level and stops at 26: level 1 gives 38, level 4 gives 26, and level 6 would give
// 18 but is held at 26.
QString heading(int level, const QString& text)
{
    DocxRunStyle bold;
    bold.bold = true;
    return QStringLiteral("<w:p><w:pPr><w:spacing w:before=\"120\" w:after=\"180\"/><w:outlineLvl w:val=\"%1\"/>"
                          "</w:pPr>")
               .arg(level - 1) +
           docxRunXML(text, bold, std::max(42 - 4 * level, 26)) + QStringLiteral("</w:p>");
}

// id picks the numbering instance. In these tests 1 is the bullet list, and ordered lists take 2
// and up in the order they start.
QString item(int id, int level, const QString& text)
{
    return QStringLiteral("<w:p><w:pPr><w:numPr><w:ilvl w:val=\"%1\"/><w:numId w:val=\"%2\"/></w:numPr>"
                          "<w:spacing w:after=\"60\"/></w:pPr>")
               .arg(level)
               .arg(id) +
           plainRun(text) + QStringLiteral("</w:p>");
}

// A task has no w:numPr, so its indent is set by hand: 360 twips at level 0, 720 at level 1. The
// box is a run of its own ahead of the text.
QString task(bool checked, int level, const QString& text)
{
    return QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"60\"/><w:ind w:left=\"%1\"/></w:pPr>")
               .arg(360 * level + 360) +
           plainRun(checked ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ")) + plainRun(text) +
           QStringLiteral("</w:p>");
}

QString quote(const QString& text)
{
    DocxRunStyle italic;
    italic.italic = true;
    return QStringLiteral("<w:p><w:pPr><w:pBdr><w:left w:val=\"single\" w:sz=\"12\" w:space=\"4\" "
                          "w:color=\"C9CDD2\"/></w:pBdr><w:spacing w:after=\"100\"/><w:ind w:left=\"240\"/></w:pPr>") +
           docxRunXML(text, italic, 24) + QStringLiteral("</w:p>");
}

QString para(const QString& text)
{
    return paragraph(plainRun(text));
}

} // namespace

TEST(DocxDocumentBuilder, BlocksFollowTheSourceLineByLine)
{
    struct Case {
        const char* name;
        QString markdown;
        QString body;
    };
    // Some results hang on the line before: an indented line is code after a blank but a paragraph
    // after prose. Blank lines inside indented code are kept and trailing ones dropped, so "b"
    // gets the closing spacing. "- [ ]" has no task text and becomes a bullet reading "[ ]", while
    // a bare "-" is prose. Indents of 2 spaces, a tab and 8 spaces all give level 1. Nested ">"
    // markers collapse into one quote, whose "- item" stays literal.
    const Case cases[] = {
        {"empty text", QString(), emptyBody},
        {"blank lines only", QStringLiteral("\n  \n\t\n"), emptyBody},
        {"two prose lines", QStringLiteral("one\ntwo"), para("one") + para("two")},
        {"indented line after prose is a paragraph", QStringLiteral("one\n    two"), para("one") + para("two")},
        {"indented line after a blank is code", QStringLiteral("one\n\n    two"), para("one") + codeLine("two", true)},
        {"indented code keeps inner blanks, drops trailing ones", QStringLiteral("    a\n\n\n    b\n\n\nafter"),
         codeLine("a", false) + codeLine("", false) + codeLine("", false) + codeLine("b", true) + para("after")},
        {"fence opened and closed at once", QStringLiteral("```\n```"),
         QStringLiteral("<w:p><w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F2F3F5\"/><w:spacing "
                        "w:after=\"120\"/></w:pPr></w:p>")},
        {"fence keeps lines as written", QStringLiteral("```cpp\n  int a;\n**x**\n```\ntext"),
         codeLine("  int a;", false) + codeLine("**x**", true) + para("text")},
        {"unclosed fence runs to the end", QStringLiteral("```\na\nb"), codeLine("a", false) + codeLine("b", true)},
        {"unclosed fence without lines adds nothing", QStringLiteral("text\n```"), para("text")},
        {"headings", QStringLiteral("# Title #\n###### six"), heading(1, "Title #") + heading(6, "six")},
        {"malformed headings are paragraphs", QStringLiteral("#Title\n####### x\n#####"),
         para("#Title") + para("####### x") + para("#####")},
        {"thematic breaks", QStringLiteral("***\n- - -\n_ _ _\nprose\n---"),
         ruleBlock + ruleBlock + ruleBlock + para("prose") + ruleBlock},
        {"tasks and bullet-like lines", QStringLiteral("- [x] done\n- [ ] open\n- [ ]\n-   "),
         task(true, 0, "done") + task(false, 0, "open") + item(1, 0, "[ ]") + para("-")},
        {"levels", QStringLiteral(" - a\n  - b\n\t- c\n        - d"),
         item(1, 0, "a") + item(1, 1, "b") + item(1, 1, "c") + item(1, 1, "d")},
        {"quotes", QStringLiteral("> > quoted\n> - item\n>"),
         quote("quoted") + quote("- item") +
             QStringLiteral("<w:p><w:pPr><w:pBdr><w:left w:val=\"single\" w:sz=\"12\" w:space=\"4\" "
                            "w:color=\"C9CDD2\"/></w:pBdr><w:spacing w:after=\"100\"/><w:ind w:left=\"240\"/>"
                            "</w:pPr></w:p>")},
        {"closed front matter is dropped", QStringLiteral("---\ntitle: x\n---\nbody"), para("body")},
    };
    for (const Case& c : cases) {
        ManualClock clock;
        DocxDocumentBuilder builder(c.markdown, std::nullopt, clock);
        const QByteArray package = builder.build();
        const QString document =
            QString::fromUtf8(storedZipEntries(package).value(QStringLiteral("word/document.xml")));
        // Matching from the opening body tag to w:sectPr pins the whole body, so an extra
        // paragraph before or after the expected ones fails too.
        EXPECT_TRUE(document.contains(QStringLiteral("<w:body>") + c.body + QStringLiteral("<w:sectPr>")))
            << c.name << "\n"
            << document.toStdString();
    }
}

// Front matter is dropped when a second "---" closes it. Without one, the first line is read as a
// thematic break and the text below it is kept.
TEST(DocxDocumentBuilder, UnclosedFrontMatterStaysAndBecomesARule)
{
    EXPECT_EQ(docxBody(QStringLiteral("---\ntitle: x")), ruleBlock + para("title: x"));
}

// Taking "\r\n" as two breaks would put blank lines into the fence and before the indented "code?"
// line, where a blank can change what that line is.
TEST(DocxDocumentBuilder, LineEndingsDoNotChangeTheOutput)
{
    const QString lf = QStringLiteral("# A\n\n- b\n    code?\n1. c\n```\nx\n```\n");
    QString crlf = lf;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    QString cr = lf;
    cr.replace(QStringLiteral("\n"), QStringLiteral("\r"));
    EXPECT_EQ(docxBody(crlf), docxBody(lf));
    EXPECT_EQ(docxBody(cr), docxBody(lf));
}

// An instance lasts across blank lines and nested bullets, so a, b and c share 2. Prose, a
// top-level bullet or a heading ends it: d gets 3, f gets 4 and "deep first" gets 5. The nested
// "7. g" joins the open list 4 at level 1.
TEST(DocxDocumentBuilder, OrderedListsGetTheirOwnNumberingInstances)
{
    ManualClock clock;
    DocxDocumentBuilder builder(QStringLiteral("1. a\n\n2. b\n  - nested\n3. c\nprose\n3. d\n4. e\n- top\n0. f\n"
                                               "  7. g\n# h\n  5. deep first"),
                                std::nullopt, clock);
    const QString body = builder.documentBodyXML();
    EXPECT_EQ(body, item(2, 0, "a") + item(2, 0, "b") + item(1, 1, "nested") + item(2, 0, "c") + para("prose") +
                        item(3, 0, "d") + item(3, 0, "e") + item(1, 0, "top") + item(4, 0, "f") + item(4, 1, "g") +
                        heading(1, "h") + item(5, 1, "deep first"));
    // Pairs of instance id and start number. List 3 starts at 3 because its first item is "3. d".
    // "0. f" is raised to 1, and the nested "5. deep first" also starts its list at 1.
    const QList<DocxOrderedListNumbering> expected{{2, 1}, {3, 3}, {4, 1}, {5, 1}};
    EXPECT_EQ(builder.orderedListNumIDs(), expected);
    EXPECT_TRUE(builder.usesBulletList());
}

// The header count sets the width, three columns here. The one-cell row is padded to three, the
// four-cell row loses "4", and column C, which has no entry in alignments, gets no justification.
TEST(DocxDocumentBuilder, TablesPadShortRowsDropExtraCellsAndAlignColumns)
{
    // Built by hand: the shared table parser already evens out its rows.
    MarkdownTableModel table;
    table.headers = QStringList{"A", "B", "C"};
    table.alignments = {MarkdownTableAlignment::left, MarkdownTableAlignment::center};
    table.rows = {QStringList{"1"}, QStringList{"1", "2", "3", "4"}};
    ManualClock clock;
    DocxDocumentBuilder builder(QString(), std::nullopt, clock);
    const QString body = builder.tableXML(table) + para("after");
    auto cell = [](const QString& text, const QString& justification, bool header) {
        DocxRunStyle style;
        style.bold = header;
        return QStringLiteral("<w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/>") +
               (header ? QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"E8EAED\"/>") : QString()) +
               QStringLiteral("</w:tcPr><w:p><w:pPr><w:spacing w:after=\"0\"/>") + justification +
               QStringLiteral("</w:pPr>") + docxRunXML(text, style, 24) + QStringLiteral("</w:p></w:tc>");
    };
    const QString center = QStringLiteral("<w:jc w:val=\"center\"/>");
    // Padded cells keep the alignment of their column: the empty cell under B is still centred.
    const QString rows = QStringLiteral("<w:tr><w:trPr><w:tblHeader/></w:trPr>") + cell("A", "", true) +
                         cell("B", center, true) + cell("C", "", true) + QStringLiteral("</w:tr><w:tr>") +
                         cell("1", "", false) + cell("", center, false) + cell("", "", false) +
                         QStringLiteral("</w:tr><w:tr>") + cell("1", "", false) + cell("2", center, false) +
                         cell("3", "", false) + QStringLiteral("</w:tr>");
    EXPECT_TRUE(
        body.startsWith(QStringLiteral("<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders><w:top "
                                       "w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"C9CDD2\"/>")))
        << body.toStdString();
    // The spacer paragraph after the table comes from tableXML() itself, since the test appended
    // nothing but para("after").
    EXPECT_TRUE(body.contains(QStringLiteral("<w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>") + rows +
                              QStringLiteral("</w:tbl><w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:p>") +
                              para("after")))
        << body.toStdString();
}

// Two rows of four columns make 8 cells. The centre and right columns give 2 marks apiece, header
// included, and the ":--" and "---" columns give none, hence 4 in total.
TEST(DocxDocumentBuilder, ParsedTablesJustifyCenterAndRightColumnsOnly)
{
    const QString body = docxBody(QStringLiteral("| A | B | C | D |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |"));
    EXPECT_EQ(body.count(QStringLiteral("<w:jc w:val=\"center\"/>")), 2);
    EXPECT_EQ(body.count(QStringLiteral("<w:jc w:val=\"right\"/>")), 2);
    EXPECT_EQ(body.count(QStringLiteral("<w:jc ")), 4);
    EXPECT_EQ(body.count(QStringLiteral("<w:tc>")), 8);
}

TEST(DocxDocumentBuilder, APipeBlockThatIsNoTableIsReadLineByLine)
{
    // No delimiter row follows the first line, so the pipes stay as text.
    EXPECT_EQ(docxBody(QStringLiteral("| just a pipe\n| another")), para("| just a pipe") + para("| another"));
}

TEST(DocxDocumentBuilder, RecognisersReadHeadingsAndListItems)
{
    EXPECT_EQ(parseDocxHeading(u"## Two  "), (DocxHeading{2, QStringLiteral("Two")}));
    EXPECT_EQ(parseDocxHeading(u"#\tTab"), std::nullopt);
    EXPECT_EQ(parseListItemLine(u"12) twelve"),
              (ListItemLine{ListItemLine::Kind::ordered, 12, false, 0, QStringLiteral("twelve")}));
    EXPECT_EQ(parseListItemLine(u"1234567890. too long"), std::nullopt);
    // A task carries the number 1 and accepts a capital X. Extra spaces before its text go, the
    // one after it stays.
    EXPECT_EQ(parseListItemLine(u"* [X]  Done "),
              (ListItemLine{ListItemLine::Kind::task, 1, true, 0, QStringLiteral("Done ")}));
}

TEST(DocxDocumentBuilder, ExportDocxOnlyReturnsBytes)
{
    ManualClock clock;
    const QByteArray bytes = exportDocx(QStringLiteral("# Hi"), std::nullopt, clock);
    EXPECT_TRUE(bytes.startsWith("PK\x03\x04"));
    // Text without lists or pictures gives these six parts and no numbering or media part. The
    // comparison covers their order as well.
    EXPECT_EQ(storedZipEntryNames(bytes),
              (QStringList{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                           "word/document.xml", "word/_rels/document.xml.rels"}));
}

// The sample mixes bold, a link, both list kinds and a table. State shared between exports could
// show up as bytes that differ from the single-threaded result.
TEST(DocxDocumentBuilder, BuildsOnWorkerThreadsAtTheSameTime)
{
    const QString markdown = QStringLiteral("# T\n**b** [l](https://x.y)\n- a\n1. b\n| h |\n|---|\n| c |");
    ManualClock clock;
    const QByteArray expected = exportDocx(markdown, std::nullopt, clock);
    // Sized before the threads start, so the elements stay in place and each thread writes its own
    // slot without a lock.
    std::vector<QByteArray> results(4);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < results.size(); ++index) {
        // index is captured by value; by reference, a thread could read it after the loop had
        // moved on.
        threads.emplace_back([&, index] { results[index] = exportDocx(markdown, std::nullopt, clock); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const QByteArray& result : results) {
        EXPECT_EQ(result, expected);
    }
}
