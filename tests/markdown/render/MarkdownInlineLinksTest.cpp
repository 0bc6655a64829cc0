/*
 * Pins the exact HTML that inline rendering gives for images, audio, video, links, DOIs and PubMed
 * identifiers. The tables go through renderInline without a render context, so a row runs the
 * whole inline pass, escaping included, and not just the link step. A few checks call helpers such
 * as mediaKind, sanitizedImageSource and linkDOIsInText directly, where the result is easier to
 * state than the finished markup. The tests keep no state between them, so rows and tests can be
 * reordered freely.
 */
#include "markdown/render/MarkdownInlineLinks.h"

#include "markdown/render/MarkdownInlineRenderer.h"

#include <gtest/gtest.h>

namespace lumaroo::MarkdownRenderer {

namespace {

// Both members point at UTF-16 string literals, which live for the whole program, so the table can
// hold bare pointers. The strings are read up to their terminating null and so cannot contain one.
struct GoldenCase {
    const char16_t* input;
    const char16_t* expected;
};

void expectGolden(const QList<GoldenCase>& cases)
{
    // EXPECT_EQ lets the remaining rows run after a mismatch. All rows fail on the same source
    // line, so the input is printed to tell which one it was.
    for (const GoldenCase& c : cases) {
        const QString input = QString::fromUtf16(c.input);
        EXPECT_EQ(renderInline(input), QString::fromUtf16(c.expected)) << input.toStdString();
    }
}

} // namespace

TEST(MarkdownInlineLinks, ImagesAndCaptions)
{
    // Alt text that looks like a file name or a pasted id stays in alt but gives no caption, and
    // so does blank alt text. A missing ")" or a space between "]" and "(" leaves the whole
    // construct as typed.
    expectGolden({
        {u"![](a.png)", u"<figure><img src=\"a.png\" alt=\"\"></figure>"},
        {u"![图片说明](a.png)", u"<figure><img src=\"a.png\" alt=\"图片说明\"></figure>"},
        {u"![IMG_0042.JPG](a.png)", u"<figure><img src=\"a.png\" alt=\"IMG_0042.JPG\"></figure>"},
        {u"![Screenshot 2024-01-01.png](a.png)",
         u"<figure><img src=\"a.png\" alt=\"Screenshot 2024-01-01.png\"></figure>"},
        {u"![paste-0123abcd0123abcd0123abcd0123abcd](a.png)",
         u"<figure><img src=\"a.png\" alt=\"paste-0123abcd0123abcd0123abcd0123abcd\"></figure>"},
        {u"![A cat](a.png)", u"<figure><img src=\"a.png\" alt=\"A cat\"><figcaption>A cat</figcaption></figure>"},
        {u"![ ](a.png)", u"<figure><img src=\"a.png\" alt=\" \"></figure>"},
        {u"![a](<my pic.png>)", u"<figure><img src=\"my pic.png\" alt=\"a\"><figcaption>a</figcaption></figure>"},
        {u"![a](x_(1).png)", u"<figure><img src=\"x_(1).png\" alt=\"a\"><figcaption>a</figcaption></figure>"},
        {u"![a\\]](b.png)", u"<figure><img src=\"b.png\" alt=\"a]\"><figcaption>a]</figcaption></figure>"},
        {u"![`c`](b.png)", u"<figure><img src=\"b.png\" alt=\"c\"><figcaption>c</figcaption></figure>"},
        {u"![a](b.png", u"![a](b.png"},
        {u"![a] (b.png)", u"![a] (b.png)"},
    });
}

TEST(MarkdownInlineLinks, AutomaticNamesGetNoCaptionWhateverTheirFirstCharacter)
{
    // Looks for the literal tag only. Typed angle brackets are escaped, so the alt text itself can
    // never produce a match.
    const auto captioned = [](const char16_t* alt) {
        return renderInline(QStringLiteral("![") + QString::fromUtf16(alt) + QStringLiteral("](x.png)"))
            .contains(QLatin1StringView("<figcaption>"));
    };
    // "deadbeef" has eight hex digits and counts as automatic, while "deadbee" in the list below
    // has seven and gets a caption. LONG S (U+017F) folds onto "s", so the third name is expected
    // to behave like an ordinary screenshot name.
    for (const char16_t* automatic :
         {u"img_1234.png", u"DSC0001.jpg", u"\u017Fcreenshot-1.png", u"deadbeef", u"0123abcd.png", u"截屏2024",
          u"微信图片_123", u"IMG_١٢", u"image-20240101-101010"}) {
        EXPECT_FALSE(captioned(automatic)) << QString::fromUtf16(automatic).toStdString();
    }
    for (const char16_t* written : {u"A cat", u"Kitten", u"deadbee", u"图片", u"Ａ cat"}) {
        EXPECT_TRUE(captioned(written)) << QString::fromUtf16(written).toStdString();
    }
}

TEST(MarkdownInlineLinks, AudioAndVideo)
{
    // The extension is read without regard to case and before any "?" or "#", so "movie.MP4?t=10"
    // is a video. ".mp4" has no name before its extension and stays an image. Unlike an image, a
    // media file keeps a caption made of a single space. A script URL ending in ".mp4" falls back
    // to an image with an empty src.
    expectGolden({
        {u"![clip](movie.MP4?t=10)", u"<figure class=\"media-figure\"><video controls preload=\"metadata\" playsinline "
                                     u"src=\"movie.MP4?t=10\"></video><figcaption>clip</figcaption></figure>"},
        {u"![](song.mp3)",
         u"<figure class=\"media-figure\"><audio controls preload=\"metadata\" src=\"song.mp3\"></audio></figure>"},
        {u"![ ](song.ogg#t=3)", u"<figure class=\"media-figure\"><audio controls preload=\"metadata\" "
                                u"src=\"song.ogg#t=3\"></audio><figcaption> </figcaption></figure>"},
        {u"![](.mp4)", u"<figure><img src=\".mp4\" alt=\"\"></figure>"},
        {u"![v](javascript:x.mp4)", u"<figure><img src=\"\" alt=\"v\"><figcaption>v</figcaption></figure>"},
    });
    // Outer spaces are dropped from the source but the query is kept. Only the part before "?"
    // decides the kind: "a.flac?x.png" is audio, and "a.png?x.mp4" is not media at all.
    EXPECT_EQ(mediaKind(QStringLiteral(" a.webm ")), (MediaSource{MediaKind::video, QStringLiteral("a.webm")}));
    EXPECT_EQ(mediaKind(QStringLiteral("a.flac?x.png")),
              (MediaSource{MediaKind::audio, QStringLiteral("a.flac?x.png")}));
    EXPECT_FALSE(mediaKind(QStringLiteral("a.png?x.mp4")));
    EXPECT_FALSE(mediaKind(QStringLiteral("   ")));
}

TEST(MarkdownInlineLinks, UnsafeSourcesAreDropped)
{
    // A refused image keeps its alt text and caption with an empty src, while a refused link keeps
    // its label with href "#". An image data URL is accepted as an image source but not as a link
    // target. The zero-width space in the fifth row must not hide the scheme.
    expectGolden({
        {u"![x](javascript:alert(1))", u"<figure><img src=\"\" alt=\"x\"><figcaption>x</figcaption></figure>"},
        {u"![x](data:image/png;base64,AAAA)",
         u"<figure><img src=\"data:image/png;base64,AAAA\" alt=\"x\"><figcaption>x</figcaption></figure>"},
        {u"![x](data:text/html,hi)", u"<figure><img src=\"\" alt=\"x\"><figcaption>x</figcaption></figure>"},
        {u"[click](javascript:alert(1))", u"<a href=\"#\">click</a>"},
        {u"[click](JaVa\u200BScript:alert(1))", u"<a href=\"#\">click</a>"},
        {u"[d](data:image/png;base64,AA)", u"<a href=\"#\">d</a>"},
    });
    EXPECT_EQ(sanitizedImageSource(QStringLiteral("\tpic.png ")), QStringLiteral("pic.png"));
    // QString compares null and empty as equal, so this accepts either form of "no source".
    EXPECT_EQ(sanitizedImageSource(QStringLiteral("a\u0001b")), QString());
}

TEST(MarkdownInlineLinks, InlineLinks)
{
    // Titles are not parsed: the quoted "t" becomes part of the destination. "[a [b](c)" takes its
    // label from the first bracket. A bare host such as "example.com" gets no scheme here, though
    // DOI and PMID destinations are resolved. A typed "&lt;" is escaped like any other text, so it
    // does not act as an angle bracket around the destination.
    expectGolden({
        {u"[a](notes/x_(y).md)", u"<a href=\"notes/x_(y).md\">a</a>"},
        {u"[a](<my file.md>)", u"<a href=\"my file.md\">a</a>"},
        {u"[](x)", u"[](x)"},
        {u"[a]()", u"[a]()"},
        {u"[a] (x)", u"[a] (x)"},
        {u"[a](x \"t\")", u"<a href=\"x &quot;t&quot;\">a</a>"},
        {u"[**b**](u)", u"<a href=\"u\"><strong>b</strong></a>"},
        {u"[`c`](u)", u"<a href=\"u\"><code>c</code></a>"},
        {u"[a](b\\)c)", u"<a href=\"b)c\">a</a>"},
        {u"[a](x) and [b](y)", u"<a href=\"x\">a</a> and <a href=\"y\">b</a>"},
        {u"[a [b](c)", u"<a href=\"c\">a [b</a>"},
        {u"[a](b", u"[a](b"},
        {u"[a", u"[a"},
        {u"[![a](i.png)](u)",
         u"<a href=\"u\"><figure><img src=\"i.png\" alt=\"a\"><figcaption>a</figcaption></figure></a>"},
        {u"[site](example.com)", u"<a href=\"example.com\">site</a>"},
        {u"[ref](doi:10.1000/182)", u"<a href=\"https://doi.org/10.1000/182\">ref</a>"},
        {u"[ref](PMID: 123)", u"<a href=\"https://pubmed.ncbi.nlm.nih.gov/123/\">ref</a>"},
        {u"[a](&lt;x&gt;)", u"<a href=\"&amp;lt;x&amp;gt;\">a</a>"},
    });
}

TEST(MarkdownInlineLinks, ParenthesesNestedTooDeeplyStayText)
{
    // The link's own parenthesis is not among the 33, so the limit lies between 32 and 33 nested
    // pairs inside the destination. The text has no character that needs escaping, which is why
    // the output can be compared with the input.
    const QString deep = QStringLiteral("[a](") + QString(33, u'(') + QString(33, u')') + u')';
    EXPECT_EQ(renderInline(deep), deep);
    const QString allowed = QStringLiteral("[a](") + QString(32, u'(') + QString(32, u')') + u')';
    EXPECT_TRUE(renderInline(allowed).startsWith(QStringLiteral("<a href=\"")));
}

TEST(MarkdownInlineLinks, DOIsInTextAndInLinks)
{
    // A "doi:" prefix belongs to the link text, and a closing full stop stays outside. When a
    // label already contains a DOI, the outer link gives way to the anchor on that DOI, so anchors
    // are not nested. The "&" rows differ only in their prefix: 10.1002 is linked, 10.1000 stays
    // text.
    expectGolden({
        {u"see doi:10.1000/182.", u"see <a href=\"https://doi.org/10.1000/182\">doi:10.1000/182</a>."},
        {u"DOI： 10.1000/182", u"<a href=\"https://doi.org/10.1000/182\">DOI： 10.1000/182</a>"},
        {u"(10.1000/182)", u"(<a href=\"https://doi.org/10.1000/182\">10.1000/182</a>)"},
        {u"https://doi.org/10.1000/182", u"https://doi.org/10.1000/182"},
        {u"x10.1000/182", u"x10.1000/182"},
        {u"10.1002/a&b", u"<a href=\"https://doi.org/10.1002/a&b\">10.1002/a&amp;b</a>"},
        {u"10.1000/a&b", u"10.1000/a&amp;b"},
        {u"[see 10.1000/182](https://doi.org/10.1000/182)",
         u"see <a href=\"https://doi.org/10.1000/182\">10.1000/182</a>"},
        {u"[paper](https://doi.org/10.1000/182?x=1)", u"<a href=\"https://doi.org/10.1000/182\">paper</a>"},
    });
    // The second member counts the anchors made. With no DOI the text comes back unchanged with a
    // count of 0.
    const auto [linked, count] = linkDOIsInText(QStringLiteral("a 10.1000/1 b 10.1000/2"));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(linked, QStringLiteral("a <a href=\"https://doi.org/10.1000/1\">10.1000/1</a> b "
                                     "<a href=\"https://doi.org/10.1000/2\">10.1000/2</a>"));
    EXPECT_EQ(linkDOIsInText(QStringLiteral("no doi here")), std::make_pair(QStringLiteral("no doi here"), 0));
}

TEST(MarkdownInlineLinks, PubMedIdentifiers)
{
    // At most twelve digits are taken: of the thirteen in the last row, the final "3" stays behind
    // as plain text after the anchor.
    expectGolden({
        {u"PMID: 12345", u"<a href=\"https://pubmed.ncbi.nlm.nih.gov/12345/\">PMID: 12345</a>"},
        {u"pmid:7.", u"<a href=\"https://pubmed.ncbi.nlm.nih.gov/7/\">pmid:7</a>."},
        {u"PMID12345", u"PMID12345"},
        {u"xPMID: 1", u"xPMID: 1"},
        {u"PMID: 1234567890123", u"<a href=\"https://pubmed.ncbi.nlm.nih.gov/123456789012/\">PMID: 123456789012</a>3"},
    });
}

TEST(MarkdownInlineLinks, UnwrapLinkDestination)
{
    struct Case {
        const char16_t* input;
        const char16_t* expected;
    };
    // Angle brackets are removed whether they arrive typed or as entities. A backslash goes when
    // it escapes a parenthesis or another backslash, but stays before an ordinary letter, as in
    // the last row.
    const Case cases[] = {
        {u"&lt;a b&gt;", u"a b"}, {u"&lt;&gt;", u""},   {u"<a>", u"a"},     {u"<>", u""},
        {u"a\\(b\\)", u"a(b)"},   {u"a\\\\b", u"a\\b"}, {u"a\\b", u"a\\b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unwrapLinkDestination(QString::fromUtf16(c.input)), QString::fromUtf16(c.expected));
}

} // namespace lumaroo::MarkdownRenderer
