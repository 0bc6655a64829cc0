/*
 * Checks what a copy carries for four preview platforms: the HTML, the plain text beside it, and
 * the counts of images and links. The fixture saves one real image in a temporary folder and
 * passes that folder as the document's own, so pic.png can be embedded while missing.png cannot.
 * Expected pages are partly written out and partly built from renderBodyHTML and
 * inlineLocalImages, so those tests pin the wrapper around the body. The plain-text tests call
 * plainTextFromHTML directly and hold it against fixed cases and, on random input, against
 * plainTextByExpressions.
 */
#include "markdown/publish/MarkdownClipboardPayload.h"

#include "markdown/page/MarkdownWebAssets.h"
#include "markdown/render/MarkdownBlockRenderer.h"
#include "platform/regex/RegularExpression.h"
#include "support/TemporaryDirectory.h"

#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace lumaroo::MarkdownRenderer {

namespace {

// The quotes are written as &quot; because the list stands inside a double-quoted style attribute;
// a bare quote would end that attribute early.
const QString fontFamily = "-apple-system, BlinkMacSystemFont, &quot;PingFang SC&quot;, &quot;Microsoft YaHei&quot;, "
                           "Arial, sans-serif";

// A small real image beside the document, so that inlining has something to embed.
class ClipboardPayloadTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so a failed save shows up here
    // and not as a confusing count of skipped images later.
    void SetUp() override
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(folder.filePath("pic.png"), "PNG"));
    }

    // The folder goes in as the base directory, which is what lets a relative source such as
    // pic.png resolve to the saved file.
    ClipboardHTMLPayload copy(const QString& markdown, PreviewPlatform platform,
                              PublishingTheme theme = PublishingTheme::qingyu,
                              ExportTemplate exportTemplate = ExportTemplate::clean)
    {
        return makeClipboardHTMLPayload(markdown, platform, theme, exportTemplate, folder.path());
    }

    test::TemporaryDirectory folder;
};

// The five passes and the line clean-up written with the tag expressions themselves.
QString plainTextByExpressions(const QString& html)
{
    auto replaced = [](const QString& text, const char* pattern, const QString& replacement) {
        return lumaroo::makeRegularExpression(QString::fromUtf8(pattern)).replaceAll(text, replacement);
    };
    // Breaks, rules and block ends must become line feeds before the general tag pass, which would
    // otherwise delete them and run the lines together.
    QString text = replaced(html, "<\\s*br\\s*/?\\s*>", "\n");
    text = replaced(text, "<\\s*hr\\b[^>]*>", "\n");
    text = replaced(text, "</\\s*(p|div|h[1-6]|li|blockquote|pre|tr|table|figure|section)\\s*>", "\n");
    // At least one character is needed between the brackets, so a bare "<>" stays in the text.
    text = replaced(text, "<[^>]+>", "");
    // Entities are decoded after the tags are gone, so an escaped "&lt;b&gt;" ends up as visible
    // text and is not removed as a tag. The ampersand comes last: "&amp;lt;" becomes "&lt;" and
    // stops there, while decoding it first would go on to "<".
    for (const auto& [entity, character] :
         {std::pair{"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        text.replace(QString::fromUtf8(entity), QString::fromUtf8(character));
    }
    QStringList lines;
    // Every kind of line separator becomes a line feed before the split. A CR LF pair gives two of
    // them, and the empty line between is dropped below.
    for (const QString& line : replaced(text, "[\\n\\x{0B}\\f\\r\\x{85}\\x{2028}\\x{2029}]", "\n").split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    return lines.join(u'\n');
}

// Takes the place of the translated text: it drops the key up to its first dot and appends the
// first argument, so the expected strings show which key was asked for and with what count.
QString formatted(const QString& key, const QVariantList& arguments)
{
    return key.section(u'.', 1) + u' ' + arguments.value(0).toString();
}

} // namespace

// The body must come through exactly as renderBodyHTML gives it. Although missing.png does not
// exist, nothing is counted as skipped and the outcome equals a default one, because on this
// platform images are not processed at all.
TEST_F(ClipboardPayloadTest, ZhihuWrapsTheBodyAndNeverEmbedsImages)
{
    const QString markdown = "Hello\n\n![pic](pic.png) ![gone](missing.png)";
    const ClipboardHTMLPayload payload = copy(markdown, PreviewPlatform::zhihu);
    const QString body = renderBodyHTML(markdown);
    EXPECT_EQ(payload.html, "<meta charset=\"utf-8\">\n<article style=\"max-width: 760px; margin: 0 auto; color: "
                            "#202124; font-size: 16px; line-height: 1.78; font-family: " +
                                fontFamily + ";\">\n" + body + "\n</article>");
    EXPECT_TRUE(payload.html.contains("src=\"pic.png\""));
    EXPECT_EQ(payload.plainText, "Hello\npic\ngone");
    EXPECT_EQ(payload.inlinedImageCount, 0);
    EXPECT_EQ(payload.skippedImageCount, 0);
    EXPECT_EQ(payload.externalLinkCount, 0);
    EXPECT_EQ(payload.imageOutcome, LocalImageInliningOutcome{});
}

TEST_F(ClipboardPayloadTest, ToutiaoEmbedsLocalImagesInItsArticle)
{
    const QString markdown = "Hello [site](https://a.example)\n\n![pic](pic.png)\n![gone](missing.png)";
    const ClipboardHTMLPayload payload = copy(markdown, PreviewPlatform::toutiao);
    // The expected body comes from the same inlining function with the clipboard purpose, so the
    // comparison fixes the article around it; the checks below make sure that an image really was
    // embedded.
    const LocalImageInliningOutcome outcome =
        inlineLocalImages(renderBodyHTML(markdown), folder.path(), OutputPurpose::clipboard);
    EXPECT_EQ(payload.html, "<meta charset=\"utf-8\">\n<article style=\"max-width: 700px; margin: 0 auto; color: "
                            "#202124; font-size: 16.5px; line-height: 1.86; font-family: " +
                                fontFamily + ";\">\n" + outcome.html + "\n</article>");
    EXPECT_TRUE(payload.html.contains("src=\"data:image/png;base64,"));
    EXPECT_EQ(payload.plainText, "Hello site\npic\ngone");
    EXPECT_EQ(payload.inlinedImageCount, 1);
    // The missing file does not fail the copy: it is counted as skipped and listed by its source
    // as the document wrote it.
    EXPECT_EQ(payload.skippedImageCount, 1);
    EXPECT_EQ(payload.imageOutcome.unreadableSources, QStringList{"missing.png"});
    // The document does have an external link, but here it stays in the text and is not turned
    // into a reference, so the count is zero.
    EXPECT_EQ(payload.externalLinkCount, 0);
}

TEST_F(ClipboardPayloadTest, WeChatStylesTheArticleAndListsExternalLinks)
{
    const ClipboardHTMLPayload payload = copy("Hi [a](https://a.example)", PreviewPlatform::wechat);
    const QString paragraph = "margin: 1.18em 0; color: #2f3a3c; line-height: 1.88; letter-spacing: 0; text-align: "
                              "justify; word-break: normal; overflow-wrap: break-word";
    // The reference paragraphs show ";;" because their own style already ends in a semicolon and
    // the merge then adds "; " before the paragraph style. The empty declaration means nothing in
    // CSS, but the comparison is exact, so it has to be written here.
    EXPECT_EQ(payload.html,
              "<meta charset=\"utf-8\">\n<article style=\"max-width: 677px; margin: 0 auto; padding: 24px 18px 38px; "
              "color: #2f3a3c; font-size: 16px; line-height: 1.88; letter-spacing: 0; font-family: "
              "-apple-system-font, BlinkMacSystemFont, &quot;PingFang SC&quot;, &quot;Hiragino Sans GB&quot;, "
              "&quot;Microsoft YaHei&quot;, Arial, sans-serif; box-sizing: border-box\">\n"
              "<p data-source-line=\"1\" style=\"" +
                  paragraph +
                  "\">Hi <a href=\"https://a.example\" style=\"color: #576b95; text-decoration: none; border-bottom: "
                  "1px solid #576b95\">a</a><sup style=\"color: #16816D; font-size: 12px; margin-left: "
                  "2px;\">[1]</sup></p>\n"
                  "<section style=\"margin: 2.2em 0 0; padding-top: 1em; border-top: 1px dashed #C9E5DD; color: "
                  "#667b7c; font-size: 13px; line-height: 1.65;\">\n"
                  "<p style=\"margin: 0 0 0.65em; color: #0B4F49; font-weight: bold;; " +
                  paragraph +
                  "\">参考链接</p>\n"
                  "<p style=\"margin: 0.4em 0; word-break: break-all; overflow-wrap: anywhere;; " +
                  paragraph +
                  "\">[1] a: https://a.example</p>\n"
                  "</section>\n</article>");
    // The mark and the reference list are part of the plain text too, so it has to be taken after
    // the links have been moved.
    EXPECT_EQ(payload.plainText, "Hi a[1]\n参考链接\n[1] a: https://a.example");
    EXPECT_EQ(payload.externalLinkCount, 1);
}

TEST_F(ClipboardPayloadTest, WeChatCountsDistinctExternalAddressesOnly)
{
    const ClipboardHTMLPayload payload =
        copy("[a](https://a.example) [b](https://b.example) [a again](https://a.example) "
             "[doi](https://doi.org/10.1000/xyz123)\n\n![pic](pic.png)",
             PreviewPlatform::wechat, PublishingTheme::midnight);
    // Four links give two references: a.example appears twice but counts once, and the DOI link is
    // left out of the list.
    EXPECT_EQ(payload.externalLinkCount, 2);
    EXPECT_EQ(payload.inlinedImageCount, 1);
    EXPECT_FALSE(payload.html.contains("class="));
    EXPECT_TRUE(payload.html.contains("border-left: 4px solid #5567D8") || payload.html.contains("#5567D8"));
}

TEST_F(ClipboardPayloadTest, StandardCopyIsALightPageWithoutScripts)
{
    const QString markdown = "Math $x^2$ here\n\n$$\ny\n$$\n\n```mermaid\ngraph TD\n```\n\n```js\nlet a;\n```\n\n"
                             "![pic](pic.png)";
    const ClipboardHTMLPayload payload = copy(markdown, PreviewPlatform::standard);
    EXPECT_TRUE(payload.html.startsWith("<!doctype html>")) << payload.html.left(200).toStdString();
    EXPECT_FALSE(payload.html.contains("<script", Qt::CaseInsensitive));
    EXPECT_FALSE(payload.html.contains("Content-Security-Policy"));
    // The first closing tag bounds the checks below, which look at the text before it, so they
    // speak of the first style block and not of a later one.
    const qsizetype firstStyleEnd = payload.html.indexOf("</style>");
    // indexOf gives -1 when there is no style block, and the cuts below would then not mean
    // anything, so the test stops here.
    ASSERT_GT(firstStyleEnd, 0);
    EXPECT_TRUE(payload.html.left(firstStyleEnd).trimmed().endsWith("}"));
    // Finding the rule after the last "<style>" before that closing tag proves that it stands
    // inside the block and not somewhere ahead of it.
    EXPECT_GT(payload.html.left(firstStyleEnd).lastIndexOf("color-scheme: light only"),
              payload.html.left(firstStyleEnd).lastIndexOf("<style>"));
    // The style sheet is optional, so this check is made when the bundled assets provide one. A
    // prefix of 200 characters is enough to recognise it.
    if (const std::optional<QString> katexStyle = WebAssets::bundled().katexStyle()) {
        EXPECT_TRUE(payload.html.contains(katexStyle->left(200))) << "the math style stays";
    }
    EXPECT_TRUE(payload.html.contains("src=\"data:image/png;base64,"));
    EXPECT_EQ(payload.inlinedImageCount, 1);
    // The text is made from the rendered body and not from the finished page, whose style blocks
    // would leave their CSS behind once the tags were removed.
    EXPECT_EQ(payload.plainText, plainTextFromHTML(renderBodyHTML(markdown)));
    EXPECT_FALSE(payload.plainText.contains('{')) << "no CSS in the plain text";
}

TEST(MarkdownClipboardPayload, PlainTextKeepsOneLinePerBlock)
{
    struct Case {
        QString html;
        QString text;
    };
    // Upper-case "<BR>" is removed like any other tag and breaks no line, hence "bc". "&nbsp;" is
    // not among the decoded entities and stays as written. In the last case removing "<b>" first
    // joins "&l" and "t;" into "&lt;", which then decodes to "<", while "&amp" without its
    // semicolon is left alone.
    const QList<Case> cases = {
        {"a<br>b<BR>c", "a\nbc"},
        {"a< br />b<hr class=\"x\">c", "a\nb\nc"},
        {"<h1>T</h1><p>  one </p>\n\n<ul><li>x</li><li>y</li></ul><blockquote>q</blockquote>", "T\none\nx\ny\nq"},
        {"&amp;lt; &nbsp; &quot;x&quot; &#39;y&#39;", "&lt; &nbsp; \"x\" 'y'"},
        {QString("a") + QChar(0x2028) + "b\r\nc", "a\nb\nc"},
        {"<p> </p>", ""},
        {"&l<b>t;&amp;amp;&amp&#60;", "<&amp;&amp&#60;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plainTextFromHTML(c.html), c.text) << c.html.toStdString();
    }
}

TEST(MarkdownClipboardPayload, PlainTextSeparatesTableCellsWithATab)
{
    struct Case {
        const char* name;
        QString html;
        QString text;
    };
    // A tab replaces a cell end when nothing but white space lies between it and the next
    // lower-case cell start. Five cells therefore give four tabs, even at the edges of a row where
    // trimming would lose them: "\tx\t \ty\t". A row whose cells are all blank gives no line, and
    // text between two cells, as in "a</td>b<td>c", prevents the tab.
    const QList<Case> cases = {
        {"rows and cells", "<table><tr><th>名称</th><th>Price</th></tr>\n<tr><td>a</td><td>1</td></tr></table>",
         "名称\tPrice\na\t1"},
        {"empty cells keep their place", "<tr><td></td><td>x</td><td> </td><td>y</td><td></td></tr>", "\tx\t \ty\t"},
        {"a row of empty cells is no line", "<tr><td>a</td></tr><tr><td> </td><td></td></tr><tr><td>b</td></tr>",
         "a\nb"},
        {"styled cells and white space between", "<td style=\"x\">a</td >\n <td>b</td>< th\talign=r>c</th>", "a\tb\tc"},
        {"upper-case cells are not the renderer's", "<td>a</td>\n<TD>b</TD>", "a\nb"},
        {"a cell end without a following cell", "<td>a</td>b<td>c</td>", "abc"},
        {"noncharacters in the text stay", QString("<td>") + QChar(0xFDD0) + "</td><td>b</td>",
         QString(QChar(0xFDD0)) + "\tb"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plainTextFromHTML(c.html), c.text) << c.name;
    }
}

// Outside tables the passes give exactly what the tag expressions give, for any arrangement of the pieces that
// make them match or fail.
TEST(MarkdownClipboardPayload, PlainTextAgreesWithTheTagExpressions)
{
    // No combination of these pieces can spell a td or th tag, which matters because the
    // expressions know nothing of the tab rule. "hrx", "h7" and "hr" with a combining mark try the
    // ends of tag names, and loose "lt;" or "#39;" can complete an entity after "&" or "&amp;".
    const QStringList pieces = {"<",
                                ">",
                                "/",
                                " ",
                                "\n",
                                "\t",
                                QString(QChar(0x00A0)),
                                "br",
                                "BR",
                                "hr",
                                "hrx",
                                QString("hr") + QChar(0x0301),
                                "p",
                                "pre",
                                "li",
                                "h1",
                                "h7",
                                "x",
                                "&",
                                "&amp;",
                                "&lt;",
                                "&quot;",
                                "lt;",
                                "#39;",
                                "=\"",
                                QString(QChar(0x2028)),
                                "section"};
    // The fixed seed gives the same documents on every run, so a failing round can be repeated.
    QRandomGenerator random(41);
    for (int round = 0; round < 20000; ++round) {
        QString html;
        // The upper bound is exclusive, so a document has 1 to 15 pieces.
        for (int count = int(random.bounded(1, 16)); count > 0; --count)
            html += pieces[int(random.bounded(int(pieces.size())))];
        ASSERT_EQ(plainTextFromHTML(html), plainTextByExpressions(html)) << html.toStdString();
    }
}

TEST_F(ClipboardPayloadTest, WeChatPlainTextComesFromTheArticleBeforeStyling)
{
    const QString markdown = "one\n\n\n\ntwo\n\n| 名称 | Price | 备注 |\n| --- | ---: | --- |\n| a |  | c |";
    const ClipboardHTMLPayload payload = copy(markdown, PreviewPlatform::wechat);
    // The styled page holds "&nbsp;" in the spacer between the paragraphs, and since that entity
    // is not decoded, text taken after styling would show it as a line of its own. The empty Price
    // cell still keeps its place as two tabs in a row.
    ASSERT_TRUE(payload.html.contains("&nbsp;"));
    EXPECT_EQ(payload.plainText, "one\ntwo\n名称\tPrice\t备注\na\t\tc");
    // The table rule is the same for the other platforms, whatever HTML each of them wraps around
    // the body.
    for (PreviewPlatform platform : {PreviewPlatform::standard, PreviewPlatform::zhihu, PreviewPlatform::toutiao}) {
        EXPECT_TRUE(copy(markdown, platform).plainText.endsWith("名称\tPrice\t备注\na\t\tc"));
    }
}

TEST(MarkdownClipboardPayload, SummarisesTheCopyInFullWidthParentheses)
{
    ClipboardHTMLPayload payload;
    // With nothing to report the summary is empty, without a pair of empty parentheses.
    EXPECT_EQ(copyDetailSummary(payload, formatted), "");

    payload.inlinedImageCount = 2;
    payload.externalLinkCount = 1;
    EXPECT_EQ(copyDetailSummary(payload, formatted), "（copyDetailImagesInlined 2，copyDetailExternalLinks 1）");

    // The three image problems are counted by the length of their lists and stand between the
    // embedded images and the links; the two denied sources give "NeedAccess 2".
    payload.imageOutcome.unreadableSources = {"a.png"};
    payload.imageOutcome.permissionDeniedSources = {"b.png", "c.png"};
    payload.imageOutcome.budgetOmittedSources = {"d.png"};
    EXPECT_EQ(copyDetailSummary(payload, formatted),
              "（copyDetailImagesInlined 2，copyDetailImagesUnreadable 1，copyDetailImagesNeedAccess 2，"
              "copyDetailImagesOverBudget 1，copyDetailExternalLinks 1）");
}

TEST(MarkdownClipboardPayload, ImagePackagingErrorsPutUnreadableImagesFirst)
{
    // Three empty lists mean that every image was packaged, and the call simply returns.
    EXPECT_NO_THROW(throwImagePackagingError({}, {}, {}));

    // Turns the exception into a value that can be compared. No throw gives an empty optional, and
    // an exception of another type passes through and fails the test.
    auto thrown = [](const QStringList& unreadable, const QStringList& denied, const QStringList& budget) {
        try {
            throwImagePackagingError(unreadable, denied, budget);
        } catch (const ExportImagePackagingError& error) {
            return std::optional<ExportImagePackagingError>(error);
        }
        return std::optional<ExportImagePackagingError>();
    };
    // A source without permission counts as unreadable, and a single one of those is enough for
    // the budget list to be left out of the error.
    EXPECT_EQ(thrown({}, {"denied.png"}, {"big1.png", "big2.png"}),
              ExportImagePackagingError::unreadable({"denied.png"}));
    // Missing files come before denied ones in the joined list.
    EXPECT_EQ(thrown({"gone.png"}, {"denied.png"}, {}),
              ExportImagePackagingError::unreadable({"gone.png", "denied.png"}));
    // The budget error appears when both other lists are empty.
    EXPECT_EQ(thrown({}, {}, {"big1.png", "big2.png"}),
              ExportImagePackagingError::budgetExceeded({"big1.png", "big2.png"}));
}

} // namespace lumaroo::MarkdownRenderer
