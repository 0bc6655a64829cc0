/*
 * Checks the conversions between clipboard data and Markdown in both directions. On the way in,
 * the functions cut an HTML fragment, decode and repair text, pick the best plain text candidate
 * and render formatted runs as Markdown; on the way out, Markdown is written as plain text alone.
 * Most tests are tables of cases run against data built in memory, and just the copy test writes
 * to the application clipboard. A small document builder feeds the renderer directly, so its rules
 * are tested apart from the HTML import.
 */
#include "editor/source/MarkdownPasteboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QStringEncoder>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

// The byte order mark at the front lets a reader recognise the bytes as UTF-16 and tell their byte
// order.
QByteArray utf16WithBOM(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

// A Windows clipboard HTML text whose header names the byte offsets of `fragment` inside it.
QString clipboardHTML(const QString& before, const QString& fragment, const QString& after)
{
    const QString headerTemplate = QStringLiteral("Version:0.9\r\nStartFragment:%1\r\nEndFragment:%2\r\n");
    // The offsets include the header that contains them, so its size must be known first. Both
    // numbers are padded to ten digits, and measuring with a ten-digit number therefore gives the
    // final size.
    const qsizetype headerBytes = headerTemplate.arg(1000000000).arg(1000000000).toUtf8().size();
    // Offsets count UTF-8 bytes, not characters: "<html>é" adds 8 although it has 7 characters.
    const qsizetype start = headerBytes + before.toUtf8().size();
    const qsizetype end = start + fragment.toUtf8().size();
    return headerTemplate.arg(start, 10, 10, QChar(u'0')).arg(end, 10, 10, QChar(u'0')) + before + fragment + after;
}

TEST(MarkdownPasteboard, FragmentsAreCutByCommentsInAnyCaseOrByHeaderOffsets)
{
    struct Case {
        const char* name;
        QString html;
        QString fragment;
    };
    const QString chinese = QStringLiteral("<b>中文</b>");
    // The comment markers are tried in the right order only; if they are reversed, valid header
    // offsets still give the fragment. When neither is usable, as with an end of 999 past the text
    // or a start of 40 after an end of 20, the whole input comes back unchanged.
    const QList<Case> cases = {
        {"comments", "<html><!--StartFragment--><b>x</b><!--EndFragment--></html>", "<b>x</b>"},
        {"comments in another case", "<!--startfragment--> y <!--ENDFRAGMENT-->", " y "},
        {"end before start", "<!--EndFragment--><i>z</i><!--StartFragment-->",
         "<!--EndFragment--><i>z</i><!--StartFragment-->"},
        {"byte offsets past multi-byte text", clipboardHTML("<html>é", chinese, "</html>"), chinese},
        {"end before start but valid offsets", clipboardHTML("<!--EndFragment-->", "<p>k</p>", "<!--StartFragment-->"),
         "<p>k</p>"},
        {"offsets out of range", "Version:0.9\r\nStartFragment:10\r\nEndFragment:999\r\n<p>q</p>",
         "Version:0.9\r\nStartFragment:10\r\nEndFragment:999\r\n<p>q</p>"},
        {"offsets reversed", "Version:0.9\r\nStartFragment:40\r\nEndFragment:20\r\n<p>q</p>",
         "Version:0.9\r\nStartFragment:40\r\nEndFragment:20\r\n<p>q</p>"},
        {"no header", "<p>plain</p>", "<p>plain</p>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractHTMLFragment(c.html), c.fragment) << c.name;
}

TEST(MarkdownPasteboard, HeaderNumbersAreAsciiDigitsRightAfterTheKey)
{
    struct Case {
        QString text;
        std::optional<qint64> number;
    };
    // The key matches in any case, and leading zeros are allowed. A space after the colon, or no
    // digit at all, gives no number. The escapes are Arabic-Indic digits and a superscript two,
    // which Unicode treats as digits of a kind; "12" followed by the superscript is rejected whole
    // instead of being read as 12.
    const QList<Case> cases = {
        {"StartFragment:0000000123\r\n", 123},
        {"startfragment:42", 42},
        {"StartFragment: 42", std::nullopt},
        {"StartFragment:", std::nullopt},
        {"EndFragment:42", std::nullopt},
        {QStringLiteral("StartFragment:\u0663\u0664"), std::nullopt},
        {QStringLiteral("StartFragment:12\u00B2"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cfHTMLHeaderNumber("StartFragment:", c.text), c.number) << c.text.toStdString();
}

TEST(MarkdownPasteboard, HTMLIsReadAsUTF8OrUTF16AndPastesAsMarkdown)
{
    QMimeData utf8;
    utf8.setData("text/html", "<html><body><!--StartFragment--><p>Hello <b>bold</b> and "
                              "<a href=\"https://example.org\">link</a></p><!--EndFragment--></body></html>");
    EXPECT_EQ(markdownFromPasteboardRichText(utf8), "Hello **bold** and [link](https://example.org)");

    QMimeData utf16;
    utf16.setData("text/html", utf16WithBOM("<p><em>宽</em></p>"));
    EXPECT_EQ(readHTMLFromPasteboard(utf16), "<p><em>宽</em></p>");
    EXPECT_EQ(markdownFromPasteboardRichText(utf16), "*宽*");

    // Markup without visible text yields no value instead of an empty string, the same as data
    // with no HTML at all.
    QMimeData blank;
    blank.setData("text/html", "<p>   </p><br>");
    EXPECT_EQ(markdownFromPasteboardRichText(blank), std::nullopt);
    EXPECT_EQ(markdownFromPasteboardRichText(QMimeData()), std::nullopt);
}

TEST(MarkdownPasteboard, PlainPasteTakesTheFirstCleanCandidate)
{
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        std::optional<QString> text;
    };
    const QString chinese = QStringLiteral("中文测试文本");
    // UTF-8 Chinese read as Latin-1, then stored again as UTF-8.
    const QString mojibake = QString::fromLatin1(chinese.toUtf8());
    // A candidate with replacement characters is passed over while UTF-16 data or HTML can supply
    // the text, and is returned only when nothing better exists. The explicit length of 8 in the
    // first case is needed because the literal contains a NUL, which the result drops.
    const QList<Case> cases = {
        {"line endings and NUL", [](QMimeData& d) { d.setData("text/plain", QByteArray("a\r\nb\rc\0d", 8)); },
         "a\nb\ncd"},
        {"mojibake repaired", [&](QMimeData& d) { d.setData("text/plain;charset=utf-8", mojibake.toUtf8()); }, chinese},
        {"replacement character passed over",
         [](QMimeData& d) {
             d.setData("text/plain;charset=utf-8", "bad \xff\xfe bytes");
             d.setData("text/plain;charset=utf-16", utf16WithBOM("good text"));
         },
         "good text"},
        {"only UTF-16 data", [](QMimeData& d) { d.setData("text/plain;charset=utf-16", utf16WithBOM("wide")); },
         "wide"},
        {"HTML text before a garbled candidate",
         [](QMimeData& d) {
             d.setData("text/plain;charset=utf-8", "bad \xff text");
             d.setData("text/html", "<p>from&nbsp;html</p><p>second</p>");
         },
         QStringLiteral("from\u00A0html\nsecond")},
        {"garbled candidate as the last resort",
         [](QMimeData& d) { d.setData("text/plain;charset=utf-8", "bad \xff text"); },
         QStringLiteral("bad \uFFFD text")},
        {"only an image", [](QMimeData& d) { d.setImageData(QImage(4, 4, QImage::Format_RGB32)); }, std::nullopt},
        {"nothing", [](QMimeData&) {}, std::nullopt},
    };
    for (const Case& c : cases) {
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(readPlainTextFromPasteboard(data), c.text) << c.name;
    }
}

TEST(MarkdownPasteboard, GarbledTextIsRecognisedByItsLatinLetters)
{
    struct Case {
        QString text;
        bool garbled;
    };
    // A replacement character settles it, even beside an ideograph. Otherwise an ideograph rules
    // garbling out, and the text needs at least four characters, a high share of accented letters
    // and a telltale among them: the last two cases differ just in that.
    const QList<Case> cases = {
        {"", false},
        {QStringLiteral("ok \uFFFD"), true},
        {QStringLiteral("中 \uFFFD"), true},
        {QString::fromLatin1(QStringLiteral("中文").toUtf8()), true},
        {QStringLiteral("ÃÃ"), false},                            // fewer than 4 characters
        {QStringLiteral("Ã©Ã© 中"), false},                       // an ideograph
        {QStringLiteral("café au lait, s'il vous plaît"), false}, // too few accented letters
        {QStringLiteral("ÀÁÂÃ"), true},                           // all accented, with a telltale
        {QStringLiteral("ÀÁÊË"), false},                          // no telltale letter
    };
    for (const Case& c : cases)
        EXPECT_EQ(looksGarbled(c.text), c.garbled) << c.text.toStdString();
    EXPECT_EQ(repairLatin1Mojibake(QString::fromLatin1(QStringLiteral("中文").toUtf8())), QStringLiteral("中文"));
    // The repair turns characters back into Latin-1 bytes and reads those as UTF-8. An ideograph
    // has no Latin-1 byte, and in the next case the byte C3 is followed by "(", which is no
    // continuation byte, so both give no value.
    EXPECT_EQ(repairLatin1Mojibake(QStringLiteral("中")), std::nullopt);
    EXPECT_EQ(repairLatin1Mojibake(QStringLiteral("\u00C3(")), std::nullopt);
}

TEST(MarkdownPasteboard, CopyPutsOnlyTheNormalisedMarkdownAsPlainText)
{
    // The length of 9 takes in the final NUL, which has to vanish from the copied text.
    const std::unique_ptr<QMimeData> data = markdownMimeData(QString::fromUtf8("# a\r\nb\rc\0", 9));
    EXPECT_EQ(data->formats(), QStringList{"text/plain"});
    EXPECT_EQ(data->text(), "# a\nb\nc");

    writeMarkdownToPasteboard(QStringLiteral("**x**\r\n"), *QApplication::clipboard());
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    ASSERT_NE(clipboard, nullptr);
    EXPECT_FALSE(clipboard->hasHtml());
    EXPECT_EQ(clipboard->text(), "**x**\n");
}

TEST(MarkdownPasteboard, PastableContentIsTextHTMLOrAnImage)
{
    QMimeData empty;
    QMimeData unknown;
    unknown.setData("application/x-private", "data");
    QMimeData text;
    text.setText("t");
    QMimeData html;
    html.setHtml("<b>h</b>");
    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_RGB32));
    // A null pointer is a permitted argument and counts as nothing to paste, like data in an
    // unknown format alone.
    EXPECT_FALSE(pasteboardHasPastableContent(nullptr));
    EXPECT_FALSE(pasteboardHasPastableContent(&empty));
    EXPECT_FALSE(pasteboardHasPastableContent(&unknown));
    EXPECT_TRUE(pasteboardHasPastableContent(&text));
    EXPECT_TRUE(pasteboardHasPastableContent(&html));
    EXPECT_TRUE(pasteboardHasPastableContent(&image));
}

// ---------------------------------------------------------------------------------------------------------
// Formatted text to Markdown, over a document built run by run.

class FormattedText {
public:
    FormattedText() : m_cursor(&m_document) {}

    // Each run starts from a fresh format, so a style never carries over from the run before;
    // without a style the text is plain. Returning the builder allows runs to be chained.
    FormattedText& run(const QString& text, const std::function<void(QTextCharFormat&)>& style = {})
    {
        QTextCharFormat format;
        if (style)
            style(format);
        m_cursor.insertText(text, format);
        return *this;
    }
    // Starts a new block, so n calls between two runs leave n - 1 blank paragraphs.
    FormattedText& paragraph()
    {
        m_cursor.insertBlock();
        return *this;
    }
    const QTextDocument& document() const { return m_document; }

private:
    // The document must stay declared before the cursor, which is constructed from its address.
    QTextDocument m_document;
    QTextCursor m_cursor;
};

const auto bold = [](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); };
const auto italic = [](QTextCharFormat& f) { f.setFontItalic(true); };
const auto strike = [](QTextCharFormat& f) { f.setFontStrikeOut(true); };
auto link(const QString& href, bool isBold = false)
{
    // The address is captured by value because the returned function is used after this call has
    // ended.
    return [href, isBold](QTextCharFormat& f) {
        f.setAnchor(true);
        f.setAnchorHref(href);
        if (isBold)
            f.setFontWeight(QFont::Bold);
    };
}

TEST(MarkdownPasteboard, FormattedRunsBecomeMarkdown)
{
    struct Case {
        const char* name;
        std::function<void(FormattedText&)> build;
        std::optional<QString> markdown;
    };
    // Bold markers go inside the link's brackets. A destination with a space needs the
    // angle-bracket form, where "<" and ">" are percent-encoded but parentheses may stay. A
    // bracketed number such as [12] stays unescaped in running text and is escaped inside a link.
    const QList<Case> cases = {
        {"bold italic",
         [](FormattedText& t) {
             t.run("a ").run("both", [](QTextCharFormat& f) {
                 bold(f);
                 italic(f);
             });
         },
         "a ***both***"},
        {"strike", [](FormattedText& t) { t.run("gone", strike); }, "~~gone~~"},
        {"bold link", [](FormattedText& t) { t.run("site", link("https://a.example/x", true)); },
         "[**site**](https://a.example/x)"},
        {"destination with a space and brackets", [](FormattedText& t) { t.run("f", link("file name (1)>.md")); },
         "[f](<file name (1)%3E.md>)"},
        {"destination with a less-than sign", [](FormattedText& t) { t.run("g", link("a b<c")); }, "[g](<a b%3Cc>)"},
        {"unsafe links keep their text",
         [](FormattedText& t) {
             // Links with these three schemes are dropped and their text is kept, including the
             // leading spaces.
             t.run("j", link("javascript:alert(1)"))
                 .run(" v", link("vbscript:x"))
                 .run(" d", link("data:image/png;base64,AA"));
         },
         "j v d"},
        {"brackets and backslashes escaped, citations restored outside links",
         [](FormattedText& t) { t.run("see [12] and [note] a\\b ").run("[3]", link("https://r.example")); },
         "see [12] and \\[note\\] a\\\\b [\\[3\\]](https://r.example)"},
        {"blank paragraphs collapse",
         [](FormattedText& t) {
             // The blank paragraphs before "one" and after "two" disappear, and the three between
             // them shrink to a single blank line.
             t.paragraph()
                 .run("one")
                 .paragraph()
                 .paragraph()
                 .paragraph()
                 .paragraph()
                 .run("two")
                 .paragraph()
                 .paragraph();
         },
         "one\n\ntwo"},
        {"indentation is not kept", [](FormattedText& t) { t.run("   indented"); }, "indented"},
        {"empty", [](FormattedText&) {}, std::nullopt},
        {"only blank paragraphs", [](FormattedText& t) { t.run("  ").paragraph().run("\t"); }, std::nullopt},
    };
    for (const Case& c : cases) {
        FormattedText text;
        c.build(text);
        EXPECT_EQ(markdownFromAttributedString(text.document()), c.markdown) << c.name;
    }
}

TEST(MarkdownPasteboard, HTMLImportKeepsTheExactText)
{
    const std::unique_ptr<QTextDocument> document =
        attributedStringFromHTMLData(QStringLiteral("<p>a&nbsp;b <b>c</b></p><p>d</p>").toUtf8());
    // toRawText is needed here: toPlainText would turn the no-break space into a space and the
    // paragraph separator U+2029 into a line break, hiding what the import stored.
    EXPECT_EQ(document->toRawText(), QStringLiteral("a\u00A0b c\u2029d"));
    // The paragraph separator becomes one line break, while the no-break space passes through
    // unchanged.
    EXPECT_EQ(markdownFromAttributedString(*document), QStringLiteral("a\u00A0b **c**\nd"));
    EXPECT_EQ(attributedStringFromHTMLData(utf16WithBOM("<p>宽 é</p>"))->toRawText(), QStringLiteral("宽 é"));
}

} // namespace
} // namespace lumaroo
