/*
 * Checks how one line of inline Markdown becomes Word runs. Expected XML is put together by
 * styledRun() and plainRun() from small DocxRunStyle values, and runs() sends the text through
 * inlineRunsXML() of a new builder. Tests on links keep the builder, because hyperlinks refer by
 * id to relationships that the call adds to it. Escaping and property order are compared with
 * literal text instead.
 */
#include "export/docx/DocxDocumentBuilder.h"

#include "export/docx/DocxTestSupport.h"
#include "platform/time/Clock.h"

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

DocxRunStyle style(bool bold, bool italic = false, bool strike = false)
{
    DocxRunStyle s;
    s.bold = bold;
    s.italic = italic;
    s.strike = strike;
    return s;
}

// Inline code is shaded on the run, whereas a code block is shaded on its paragraph.
DocxRunStyle codeStyle()
{
    DocxRunStyle s;
    s.monospace = true;
    s.shaded = true;
    return s;
}

DocxRunStyle linkStyle()
{
    DocxRunStyle s;
    s.link = true;
    return s;
}

// A new builder for each call restarts relationship ids at rId1, and without a directory a
// relative picture falls back to text.
QString runs(const QString& text)
{
    ManualClock clock;
    DocxDocumentBuilder builder(QString(), std::nullopt, clock);
    return builder.inlineRunsXML(text, DocxRunStyle{}, 24);
}

} // namespace

TEST(DocxInlineRuns, SpansBecomeRunProperties)
{
    struct Case {
        QString text;
        QString xml;
    };
    // A bold span ends at the first "**", so the last star of "**bold *and italic***" is left over
    // as plain text and the inner one stays literal. Bold inside strike does nest. Underscores
    // inside a word open nothing, and code keeps its stars. Links to files, anchors and ftp keep
    // the label without a hyperlink.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("a_b_c"), plainRun("a_b_c")},
        {QStringLiteral("_b_"), styledRun("b", style(false, true))},
        {QStringLiteral("__init__"), styledRun("init", style(true))},
        {QStringLiteral("**bold *and italic***"), styledRun("bold *and italic", style(true)) + plainRun("*")},
        {QStringLiteral("`a` **b**"), styledRun("a", codeStyle()) + plainRun(" ") + styledRun("b", style(true))},
        {QStringLiteral("`**x**`"), styledRun("**x**", codeStyle())},
        {QStringLiteral("**a** and *b*"),
         styledRun("a", style(true)) + plainRun(" and ") + styledRun("b", style(false, true))},
        {QStringLiteral("~~**x**~~"), styledRun("x", style(true, false, true))},
        {QStringLiteral("[file](notes.md) [top](#intro) [ftp](ftp://host/x)"),
         plainRun("file") + plainRun(" ") + plainRun("top") + plainRun(" ") + plainRun("ftp")},
        {QStringLiteral("![logo](missing.png)"), plainRun("logo")},
        {QStringLiteral("![](https://example.com/a.png)"), plainRun("https://example.com/a.png")},
        {QStringLiteral("x\u000Cy\u0001z\tw"), plainRun("xyz\tw")},
        {QStringLiteral("<a & \"b\" 'c'>"), plainRun("<a & \"b\" 'c'>")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runs(c.text), c.xml) << c.text.toStdString();
    }
    // The table compares with plainRun() output, which would hide an escaping error in plainRun()
    // itself, so that is checked against literal text here.
    EXPECT_TRUE(plainRun("<a & \"b\" 'c'>").contains(QStringLiteral(">&lt;a &amp; \"b\" 'c'&gt;</w:t>")));
    EXPECT_TRUE(plainRun(QStringLiteral("x\u000Cy")).contains(QStringLiteral(">xy</w:t>")));
}

// The WordprocessingML schema defines run properties as a sequence, so their order is part of a
// valid document. xml:space keeps leading and trailing blanks in the text.
TEST(DocxInlineRuns, RunPropertiesComeInTheirFixedOrder)
{
    DocxRunStyle all;
    all.bold = all.italic = all.strike = all.monospace = all.shaded = all.link = true;
    EXPECT_EQ(docxRunXML(QStringLiteral("x"), all, 21),
              QStringLiteral("<w:r><w:rPr><w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:eastAsia=\"PingFang SC\" "
                             "w:cs=\"Menlo\"/><w:b/><w:i/><w:strike/><w:color w:val=\"0563C1\"/><w:sz w:val=\"21\"/>"
                             "<w:szCs w:val=\"21\"/><w:u w:val=\"single\"/><w:shd w:val=\"clear\" w:color=\"auto\" "
                             "w:fill=\"F2F3F5\"/></w:rPr><w:t xml:space=\"preserve\">x</w:t></w:r>"));
}

// Schemes match in either case, and angle brackets are not part of the target. a and d have the
// same target and share rId1, so four links make three relationships.
TEST(DocxInlineRuns, WebAndMailLinksBecomeHyperlinksThatShareRelationships)
{
    ManualClock clock;
    DocxDocumentBuilder builder(QString(), std::nullopt, clock);
    const QString xml = builder.inlineRunsXML(
        QStringLiteral(
            "[a](https://x.org/?q=1&r=2) [b](<HTTP://x.org/b>) [c](MAILTO:me@x.org) [d](https://x.org/?q=1&r=2)"),
        DocxRunStyle{}, 24);
    EXPECT_EQ(xml, QStringLiteral("<w:hyperlink r:id=\"rId1\" w:history=\"1\">") + styledRun("a", linkStyle()) +
                       QStringLiteral("</w:hyperlink>") + plainRun(" ") +
                       QStringLiteral("<w:hyperlink r:id=\"rId2\" w:history=\"1\">") + styledRun("b", linkStyle()) +
                       QStringLiteral("</w:hyperlink>") + plainRun(" ") +
                       QStringLiteral("<w:hyperlink r:id=\"rId3\" w:history=\"1\">") + styledRun("c", linkStyle()) +
                       QStringLiteral("</w:hyperlink>") + plainRun(" ") +
                       QStringLiteral("<w:hyperlink r:id=\"rId1\" w:history=\"1\">") + styledRun("d", linkStyle()) +
                       QStringLiteral("</w:hyperlink>"));
    ASSERT_EQ(builder.relationships().size(), 3);
    // The target is stored as written; its ampersand is escaped when the relationships are turned
    // into XML.
    EXPECT_EQ(builder.relationships()[0].target, QStringLiteral("https://x.org/?q=1&r=2"));
    EXPECT_TRUE(builder.relationships()[0].isExternal);
    EXPECT_TRUE(builder.documentRelationshipsXML().contains(QStringLiteral("Target=\"https://x.org/?q=1&amp;r=2\" "
                                                                           "TargetMode=\"External\"/>")));
}

TEST(DocxInlineRuns, DOIReferencesLinkToTheirResolver)
{
    ManualClock clock;
    DocxDocumentBuilder builder(QString(), std::nullopt, clock);
    // The returned runs are not needed; the call is made for the relationship it adds.
    builder.inlineRunsXML(QStringLiteral("[paper](doi:10.1000/xyz)"), DocxRunStyle{}, 24);
    ASSERT_EQ(builder.relationships().size(), 1);
    EXPECT_EQ(builder.relationships()[0].target, QStringLiteral("https://doi.org/10.1000/xyz"));
}

TEST(DocxInlineRuns, EscapingDropsCharactersXMLForbids)
{
    // The text holds a NUL, so its length is passed, less one for the terminator that std::size()
    // counts.
    const char16_t forbidden[] = u"a\u0000b\u0008c\uFFFEd\uFFFF\t\n\r";
    EXPECT_EQ(xmlEscaped(QStringView(forbidden, std::size(forbidden) - 1), false), QStringLiteral("abcd\t\n\r"));
    EXPECT_EQ(xmlEscaped(u"\"'&<>", true), QStringLiteral("&quot;&apos;&amp;&lt;&gt;"));
    EXPECT_EQ(xmlEscaped(u"\"'", false), QStringLiteral("\"'"));
    // This character is a surrogate pair in UTF-16, and both halves have to survive.
    EXPECT_EQ(xmlEscaped(QString::fromUtf16(u"\U0001F600"), false), QString::fromUtf16(u"\U0001F600"));
}

// A scan that searches the rest again from each position takes quadratic time: a million "[" with
// no "]" would cost about 5 * 10^11 steps. No time limit is set; the output is what is compared.
TEST(DocxInlineRuns, LongHostileLinesFinishWithTheSameOutputShape)
{
    const QString brackets(1'000'000, QLatin1Char('['));
    EXPECT_EQ(runs(brackets), plainRun(brackets));

    // The first "[" opens the link: its text runs to the first "]".
    const QString openers = QString(200'000, QLatin1Char('[')) + QStringLiteral("x](https://a.b) [");
    EXPECT_EQ(runs(openers), QStringLiteral("<w:hyperlink r:id=\"rId1\" w:history=\"1\">") +
                                 styledRun(QString(199'999, QLatin1Char('[')) + QLatin1Char('x'), linkStyle()) +
                                 QStringLiteral("</w:hyperlink>") + plainRun(" ["));

    // 100,000 rounds of 10 characters make a line of a million characters with 200,000 spans.
    QString spans;
    for (int index = 0; index < 100'000; ++index) {
        spans += QStringLiteral("**a** _b_ ");
    }
    const QString spanXML = runs(spans);
    EXPECT_EQ(spanXML.count(QStringLiteral("<w:b/>")), 100'000);
    EXPECT_EQ(spanXML.count(QStringLiteral("<w:i/>")), 100'000);
}

TEST(DocxInlineRuns, TheScanMatchesSearchingEachRestOnItsOwn)
{
    // After a span, the rest is read as a text of its own: "_" right after a span may open italics
    // even when a word character stands before it in the whole line.
    EXPECT_EQ(runs(QStringLiteral("**a**_b_ x")),
              styledRun("a", style(true)) + styledRun("b", style(false, true)) + plainRun(" x"));
    EXPECT_EQ(runs(QStringLiteral("a_b_ `c`_d_")),
              plainRun("a_b_ ") + styledRun("c", codeStyle()) + styledRun("d", style(false, true)));
    // A target in angle brackets may hold a space, and "<c>d" is still consumed up to the ")".
    // Neither is a web address, so just the labels remain.
    EXPECT_EQ(runs(QStringLiteral("[x](<a b>) [y](<c>d)")), plainRun("x") + plainRun(" ") + plainRun("y"));
}
