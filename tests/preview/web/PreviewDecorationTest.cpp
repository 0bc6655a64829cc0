/*
 * Checks how a rendered page is prepared for the web view: CSS for colours and font size is
 * inserted, colour scheme queries are settled, and local media addresses are rewritten. The tests
 * take each step alone with decoratePreviewHTML and rewriteLocalMediaSources. The last one holds
 * decoratePreviewPage, which does both at once and returns UTF-8, to the result of the two steps
 * run in sequence. A change to either step therefore has to be made in the combined form as well.
 */
#include "preview/web/PreviewDecoration.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>

using namespace lumaroo;

namespace {

// Alpha is 0 to 255 here and a fraction in CSS: 117 / 255 gives 0.459, 64 / 255 gives 0.251, and
// the third colour, with no alpha given, is opaque.
const PreviewDecorationColors colors{QColor(250, 253, 255, 117), QColor(0, 0, 255, 64), QColor(36, 39, 42)};

QString css()
{
    // The decoration's CSS is whatever lands between the markers of the wrapped form.
    const QString page = decoratePreviewHTML("X", colors, PreviewPlatform::standard, 17);
    // Skips the 7 characters of the opening style tag. The page X has neither style nor head, so
    // the first style element found is the one the decoration added.
    const qsizetype start = page.indexOf("<style>") + 7;
    return page.mid(start, page.indexOf("</style>") - start);
}

} // namespace

TEST(PreviewDecoration, CssColoursAreSrgbWithThreeDecimalAlpha)
{
    EXPECT_EQ(cssRGBAColor(QColor(250, 253, 255, 117)), "rgba(250, 253, 255, 0.459)");
    // A colour specified as HSV is converted to RGB before it is written: hue 0 at full saturation
    // and value is pure red.
    EXPECT_EQ(cssRGBAColor(QColor::fromHsvF(0, 1, 1)), "rgba(255, 0, 0, 1.000)");
}

TEST(PreviewDecoration, InsertionFollowsThePageShape)
{
    // The inserted text is taken from the code under test, so the two assertions on its content
    // come first; without them an empty block would satisfy the comparisons below.
    const QString block = css();
    ASSERT_TRUE(block.contains("background: rgba(250, 253, 255, 0.459); overflow-x: hidden;"));
    ASSERT_TRUE(block.contains("::selection { background: rgba(0, 0, 255, 0.251); color: rgba(36, 39, 42, 1.000); }"));

    // With a style element present the CSS goes at the end of the first one, whatever the case of
    // its tag, and later ones stay as they are. Coming last there, it wins over earlier rules of
    // equal weight in that element.
    EXPECT_EQ(decoratePreviewHTML("<html><head><STYLE>a{}</STYLE><style>b{}</style></head></html>", colors,
                                  PreviewPlatform::standard, 17),
              "<html><head><STYLE>a{}" + block + "\n</STYLE><style>b{}</style></head></html>");
    // Without a style element a new one is put before every closing head tag, found in any case
    // and written back in lower case.
    EXPECT_EQ(decoratePreviewHTML("<head></HEAD><p>x</p><head></head>", colors, PreviewPlatform::standard, 17),
              "<head><style>" + block + "</style>\n</head><p>x</p><head><style>" + block + "</style>\n</head>");
    // A fragment with neither a style nor a head is wrapped in a complete document that declares
    // its charset.
    EXPECT_EQ(decoratePreviewHTML("<p>x</p>", colors, PreviewPlatform::standard, 17),
              "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style>" + block +
                  "</style>\n</head>\n<body>\n<p>x</p>\n</body>\n</html>");
}

TEST(PreviewDecoration, WechatPagesStayWhiteAndFontSizeUsesAFullStop)
{
    // The translucent page colour in colors must give way to plain white for WeChat, and 17.5 must
    // keep its point, because a decimal comma would make the CSS value invalid.
    const QString page = decoratePreviewHTML("<p>x</p>", colors, PreviewPlatform::wechat, 17.5);
    EXPECT_TRUE(page.contains("html, body { background: #ffffff;"));
    EXPECT_TRUE(page.contains("17.5"));
    EXPECT_TRUE(page.contains("html.lumaroo-preview-image-expanded { overflow-x: auto; }"));
}

TEST(PreviewDecoration, LocalImagesComeThroughThePreviewSchemeAndMediaAsFileURLsWithTheRevision)
{
    test::TemporaryDirectory folder;
    const QString base = folder.path();
    // Covers a relative path with a space, an absolute path, a file URL, two addresses that must
    // stay as they are, a video, and an image tag that is only text inside a script.
    const QString html = "<img src=\"a b.png\"><img alt=x src=\"/abs/c.png\"><img src=\"file:///f/d.png\">"
                         "<img src=\"https://example.com/e.png\"><img src=\"data:image/png;base64,AA\">"
                         "<video src=\"clip.mp4\"></video><script>var s = '<img src=\"inside.png\">';</script>";
    const QString rewritten = rewriteLocalMediaSources(html, base, 7);
    const QString baseURL = QUrl::fromLocalFile(base).toString(QUrl::FullyEncoded);
    const QString schemeURL =
        "lumaroo-preview:" +
        QUrl::fromLocalFile(base).toString(QUrl::FullyEncoded).mid(QStringLiteral("file://").size());
    EXPECT_TRUE(rewritten.contains("<img src=\"" + schemeURL + "/a%20b.png?lumarooRevision=7\">"))
        << rewritten.toStdString();
    EXPECT_TRUE(rewritten.contains("<img alt=x src=\"lumaroo-preview:/abs/c.png?lumarooRevision=7\">"));
    EXPECT_TRUE(rewritten.contains("<img src=\"lumaroo-preview:/f/d.png?lumarooRevision=7\">"));
    EXPECT_TRUE(rewritten.contains("<img src=\"https://example.com/e.png\">"));
    EXPECT_TRUE(rewritten.contains("<img src=\"data:image/png;base64,AA\">"));
    EXPECT_TRUE(rewritten.contains("<video src=\"" + baseURL + "/clip.mp4?lumarooRevision=7\">"));
    EXPECT_TRUE(rewritten.contains("'<img src=\"inside.png\">'"));
    // Without a folder a relative source has nothing to resolve against and stays.
    EXPECT_TRUE(rewriteLocalMediaSources("<img src=\"a.png\">", std::nullopt, 1).contains("src=\"a.png\""));
}

TEST(PreviewDecoration, StyleRulesForTheColourSchemeAnswerForThePagesOwn)
{
    // The two queries in the first style element differ in case and spacing but ask for the scheme
    // alone, so both are replaced; the other three must survive unchanged.
    const QString page = "<html><head><style>@media (prefers-color-scheme: dark) { a{} }\n"
                         "@MEDIA ( prefers-color-scheme:light ){ b{} }</style></head><body>"
                         "<pre>@media (prefers-color-scheme: dark) { c{} }</pre>"
                         "<script>var s = '<style>@media (prefers-color-scheme: dark) { d{} }</style>';</script>"
                         "<style>@media screen and (prefers-color-scheme: dark) { e{} }</style></body></html>";
    PreviewDecorationColors dark = colors;
    dark.colorScheme = ColorScheme::dark;
    const QString darkPage = decoratePreviewHTML(page, dark, PreviewPlatform::standard, 17);
    // The answer is written into the query itself: for a dark page the dark rule applies to all
    // media and the light rule to none, whatever scheme the engine reports.
    EXPECT_TRUE(darkPage.contains("<style>@media all { a{} }\n@media not all { b{} }"));
    EXPECT_TRUE(darkPage.contains(":root { color-scheme: dark; }"));
    // Article text and scripts are content; a query combined with others is left to the engine.
    EXPECT_TRUE(darkPage.contains("<pre>@media (prefers-color-scheme: dark) { c{} }</pre>"));
    EXPECT_TRUE(darkPage.contains("'<style>@media (prefers-color-scheme: dark) { d{} }</style>'"));
    EXPECT_TRUE(darkPage.contains("@media screen and (prefers-color-scheme: dark) { e{} }"));

    // WeChat's page is white whatever the theme, so it reads as a light page.
    const QString wechat = decoratePreviewHTML(page, dark, PreviewPlatform::wechat, 17);
    EXPECT_TRUE(wechat.contains("<style>@media not all { a{} }\n@media all { b{} }"));
    EXPECT_TRUE(wechat.contains(":root { color-scheme: light; }"));
}

// The page as served is the decoration of the rewritten page, byte for byte, whatever the characters and
// wherever the edits fall.
TEST(PreviewDecoration, TheServedPageIsTheDecoratedPageInUtf8)
{
    test::TemporaryDirectory folder;
    PreviewDecorationColors dark = colors;
    dark.colorScheme = ColorScheme::dark;
    // This character takes two UTF-16 units but four UTF-8 bytes, so positions counted in one
    // encoding are wrong in the other after it.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString loneSurrogate(QChar(0xD83D));
    const QString pages[] = {
        "",
        "<p>x</p>",
        "<p>中文 " + emoji + " é</p><img src=\"图 1.png\">",
        "<html><head><style>@media (prefers-color-scheme: dark) { a{} }</style></head><body><img src=\"a.png\">"
        "<IMG SRC=\"b.png\"><imgx src=\"c.png\"><script>var s = '<img src=\"d.png\"></style>';</script></body></html>",
        "<head></HEAD><video src=\"clip.mp4\"></video><head></head>",
        "<html><head><style>img{}</style><style>@media (prefers-color-scheme: light) {b{}}</style></head>"
        "<body><source src=\"s.ogg\"><audio src=\"https://example.com/a.ogg\"></audio></body></html>",
        // A source whose written value holds what a search for the end of the style would find.
        "<img src=\"x</style>.png\"><style>c{}</style>",
    };
    for (const QString& page : pages) {
        for (const PreviewPlatform platform : {PreviewPlatform::standard, PreviewPlatform::wechat}) {
            // Every page is served for both platforms, 14 comparisons in all. The reference
            // rewrites media first and decorates afterwards, which matters for the page whose
            // image address contains a closing style tag.
            const QByteArray served = decoratePreviewPage(page, dark, platform, 18, folder.path(), 3);
            const QString stepByStep =
                decoratePreviewHTML(rewriteLocalMediaSources(page, folder.path(), 3), dark, platform, 18);
            EXPECT_EQ(served, stepByStep.toUtf8()) << page.toStdString();
        }
    }
    // A lone surrogate has no UTF-8 form; it is served as the replacement character.
    EXPECT_TRUE(
        decoratePreviewPage("<p>" + loneSurrogate + "</p>", dark, PreviewPlatform::standard, 18, std::nullopt, 3)
            .contains("<p>\xEF\xBF\xBD</p>"));
}
