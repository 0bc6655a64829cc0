/*
 * Checks how rendered HTML is prepared for WeChat: styles are written into the tags themselves and
 * external links move to a numbered list at the end. The namespace byExpression holds a reference
 * that carries out each rule as one expression pass; random text goes through it and through the
 * real functions, and both results must be equal character for character. The later tests pin
 * fixed output with the styles written out. Where links are moved and styled in one test, moving
 * comes first, so that the reference section it adds is styled as well.
 */
#include "markdown/publish/MarkdownWeChatStyling.h"

#include "markdown/render/MarkdownBlockRenderer.h"
#include "platform/regex/RegularExpression.h"

#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

namespace lumaroo::MarkdownRenderer {

namespace {

// qingyu: accent #16816D, dark #0B4F49, soft #EAF6F2, border #C9E5DD.
const PublishingTheme theme = PublishingTheme::qingyu;

// The style of a plain paragraph. Other rules append to it and do not replace it, so several
// expected strings below start or end with it.
const QString paragraphStyle = "margin: 1.18em 0; color: #2f3a3c; line-height: 1.88; letter-spacing: 0; text-align: "
                               "justify; word-break: normal; overflow-wrap: break-word";
const QString linkStyle = "color: #576b95; text-decoration: none; border-bottom: 1px solid #576b95";

// The expected superscript after a moved link, in the accent colour of the theme above.
QString mark(int number)
{
    return "<sup style=\"color: #16816D; font-size: 12px; margin-left: 2px;\">[" + QString::number(number) + "]</sup>";
}

// The styling steps written with their expressions, one pass per rule, as the reference the passes must agree with.
namespace byExpression {

// The callback gets positions and not text, so it must read its captures from the very string that
// was searched.
QString replaced(const QString& text, const QString& pattern,
                 const std::function<QString(const RegularExpressionMatch&)>& replacement,
                 RegularExpressionOptions options = {})
{
    return makeRegularExpression(pattern, options).replaceAll(text, replacement);
}

// The reference for adding a style to one tag. A tag without a style gets a new attribute before
// its closing bracket; one with a double-quoted style gets the new rules after the old ones, where
// they win on equal properties. For example, style="x" merged with "a: 1" becomes style="x; a: 1".
QString mergeStyleAttribute(const QString& tag, const QString& style)
{
    // Text that does not end in ">" has no place for the attribute and is returned as it is. A
    // style in single quotes or with spaces around "=" passes this test but matches nothing in the
    // next expression, so it is not touched either.
    if (!makeRegularExpression("style\\s*=").hasMatch(tag))
        return tag.endsWith(u'>') ? tag.chopped(1) + " style=\"" + style + "\">" : tag;
    return replaced(tag, "style=\"([^\"]*)\"", [&](const RegularExpressionMatch& m) {
        return "style=\"" + m.captured(tag, 1) + "; " + style + "\"";
    });
}

QString styleElementsByTag(const QString& name, const QString& html, const QString& style)
{
    // After the name there must be white space or the closing bracket, which keeps "p" from
    // matching "<pre>" and "th" from matching "<thead>". The match is case-sensitive.
    return replaced(html, u'<' + name + "(\\s[^>]*)?>",
                    [&](const RegularExpressionMatch& m) { return mergeStyleAttribute(m.captured(html), style); });
}

QString styleElementsWithClass(const QString& name, const QString& className, const QString& html, const QString& style)
{
    // The class name may stand anywhere in the attribute's value, even within a longer name:
    // "math-inline" is found in "math math-inline", and "markdown-alert" would also be found in
    // "markdown-alert-title". The element name is what keeps such rules apart.
    return replaced(html, u'<' + name + "\\b(?=[^>]*\\bclass=\"[^\"]*" + className + "[^\"]*\")[^>]*>",
                    [&](const RegularExpressionMatch& m) { return mergeStyleAttribute(m.captured(html), style); });
}

// Undoes what the rule for inline code did to code blocks. It looks for a code tag directly after
// a pre tag that has a style, and swaps the code's whole style for the block version.
QString restoreBlockCodeStyle(const QString& html)
{
    RegularExpressionOptions options;
    options.caseInsensitive = true;
    return replaced(
        html, "(<pre[^>]*\\bstyle=\"[^\"]*\"[^>]*>)<code style=\"[^\"]*\">",
        [&](const RegularExpressionMatch& m) {
            // The pre tag is copied as it was, but the code tag is written anew, so "<CODE STYLE="
            // comes out in lower case.
            return m.captured(html, 1) + "<code style=\"" + weChatBlockCodeStyle() + "\">";
        },
        options);
}

// Adds the quote's own rules to paragraphs inside block quotes. The inner match is lazy and ends
// at the first closing tag, so with nested quotes the part after the inner one is not reached. The
// dot has to match line breaks, since a quote usually spans several lines.
QString styleQuoteParagraphs(const QString& html, const QString& textColor)
{
    RegularExpressionOptions options;
    options.caseInsensitive = true;
    options.dotMatchesLineSeparators = true;
    const QString quoteStyle =
        "margin: 0.45em 0; color: " + textColor + "; line-height: 1.86; text-align: left; letter-spacing: 0";
    return replaced(
        html, "<blockquote([^>]*)>(.*?)</blockquote>",
        [&](const RegularExpressionMatch& m) {
            // The tags around the content are copied by position and not rebuilt, which keeps
            // their attributes and their letter case.
            const RegularExpressionRange inner = m.range(2);
            return html.mid(m.start(), inner.start - m.start()) +
                   styleElementsByTag("p", m.captured(html, 2), quoteStyle) +
                   html.mid(inner.end(), m.end() - inner.end());
        },
        options);
}

} // namespace byExpression

// Joins 1 to maximumCount - 1 pieces, because the upper bound of bounded() is exclusive.
QString randomPieces(QRandomGenerator& random, const QStringList& pieces, int maximumCount)
{
    QString text;
    for (int count = int(random.bounded(1, maximumCount)); count > 0; --count)
        text += pieces[int(random.bounded(int(pieces.size())))];
    return text;
}

} // namespace

// The passes are written out by hand to stay linear; for any text they must give what the expressions give.
TEST(MarkdownWeChatStyling, TagPassesAgreeWithTheirExpressions)
{
    // The pieces are fragments of tags more than whole ones, so that names, quotes and brackets
    // meet in broken orders. "xclass=", the combining mark, the joiner and "é" stand next to names
    // to try word boundaries, and the no-break space tries what counts as white space.
    const QStringList pieces = {"<",
                                ">",
                                "<p",
                                "<pre",
                                "<P",
                                "p",
                                " ",
                                "\n",
                                "\t",
                                "=",
                                "\"",
                                "'",
                                "style",
                                " style=\"a\"",
                                "/",
                                "class=\"",
                                " class=\"c\"",
                                "xclass=\"c\"",
                                QString(QChar(0x0301)) + "class=\"c\"",
                                "c",
                                "-",
                                QString(QChar(0x0301)),
                                "é",
                                "_",
                                "1",
                                QString(QChar(0x00A0)),
                                QString(QChar(0x200D))};
    QRandomGenerator random(43);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomPieces(random, pieces, 14);
        // The function is given any text here, not just a single tag, so unclosed tags and
        // repeated style attributes must agree as well.
        ASSERT_EQ(mergeStyleAttribute(text, "s"), byExpression::mergeStyleAttribute(text, "s")) << text.toStdString();
        ASSERT_EQ(styleElementsByTag("p", text, "s"), byExpression::styleElementsByTag("p", text, "s"))
            << text.toStdString();
        ASSERT_EQ(styleElementsWithClass("p", "c", text, "s"),
                  byExpression::styleElementsWithClass("p", "c", text, "s"))
            << text.toStdString();
    }
}

// The two case-insensitive passes try their expression only where a tag may start one; any case, and characters
// that fold to a letter of the tag name (the Kelvin sign to "k", the long s to "s"), must still be found.
TEST(MarkdownWeChatStyling, CaseInsensitivePassesAgreeWithTheirExpressions)
{
    // Styled and unstyled pre tags are mixed with styled and unstyled code tags because the
    // restoring pass needs a style on both. Text or a line break between the two must prevent the
    // match.
    const QStringList pieces = {"<pre style=\"x\">",
                                "<PrE class=a style=\"y\">",
                                "<pre>",
                                "<code style=\"c\">",
                                "<CODE STYLE=\"c\">",
                                "<code>",
                                "<blockquote>",
                                "<BlockQuote a>",
                                QString("<bloc") + QChar(0x212A) + "quote>",
                                "</blockquote>",
                                "</BLOCKQUOTE>",
                                "<p>",
                                "<p class=x>",
                                "<P>",
                                "text",
                                "\n",
                                "<",
                                ">",
                                "\"",
                                QString("<pre ") + QChar(0x017F) + "tyle=\"z\">",
                                "é"};
    QRandomGenerator random(53);
    for (int round = 0; round < 20000; ++round) {
        const QString text = randomPieces(random, pieces, 10);
        ASSERT_EQ(restoreBlockCodeStyle(text), byExpression::restoreBlockCodeStyle(text)) << text.toStdString();
        ASSERT_EQ(styleQuoteParagraphs(text, "#000"), byExpression::styleQuoteParagraphs(text, "#000"))
            << text.toStdString();
    }
}

// Links are looked for only at tags that may start one; every link the expression finds still gets its mark.
TEST(MarkdownWeChatStyling, FindsTheLinksTheLinkExpressionFinds)
{
    RegularExpressionOptions options;
    options.caseInsensitive = true;
    // A link counts when href comes directly after the tag name, the address is http or https, and
    // the text holds no further tag.
    const RegularExpression link = makeRegularExpression("<a\\s+href=\"(https?://[^\"]+)\">([^<]+)</a>", options);
    // "<abbr" begins like a link and must not be taken for one, while the upper-case tag with a
    // line feed before HREF must be found. No address here belongs to a scholarly site, so every
    // match has to become a reference.
    const QStringList pieces = {"<a href=\"https://a.example\">",
                                "<A\nHREF=\"HTTP://b.example\">",
                                "<a  href=\"https://a.example\">",
                                "<a>",
                                "<abbr href=\"https://c.example\">",
                                "text",
                                "</a>",
                                "</A>",
                                "<",
                                "<b>",
                                ">",
                                "\""};
    QRandomGenerator random(59);
    qsizetype found = 0;
    for (int round = 0; round < 5000; ++round) {
        const QString html = randomPieces(random, pieces, 10);
        const QList<RegularExpressionMatch> matches = link.allMatches(html);
        // A set, because a repeated address shares its number: two links to a.example give one
        // reference but two marks.
        QSet<QString> addresses;
        for (const RegularExpressionMatch& match : matches)
            addresses.insert(match.captured(html, 1));
        const ExternalLinkReferences references = moveExternalLinksToReferences(html, theme);
        ASSERT_EQ(references.referenceCount, addresses.size()) << html.toStdString();
        // No piece contains a superscript, so each one in the result is a mark, and there must be
        // one for every link found.
        ASSERT_EQ(references.html.count("<sup "), matches.size()) << html.toStdString();
        found += matches.size();
    }
    // Random pieces seldom form a complete link; without this check the test could pass while
    // comparing empty results.
    EXPECT_GT(found, 100);
}

// The whole styling of rendered documents against one expression pass per rule in the order of the tables, with
// the block-code style restored between the `code` and `ul` rows.
TEST(MarkdownWeChatStyling, InlineStylesAgreeWithOnePassPerRule)
{
    // Markdown fragments that between them call up headings, lists, tables, quotes, alerts, code,
    // diagrams, math, footnotes and a table of contents. Runs of line feeds lead to paragraph
    // gaps, and the raw "<p>" puts an unclosed tag among the rendered ones.
    const QStringList pieces = {"# h\n",
                                "## h\n",
                                "### h\n",
                                "#### h\n",
                                "text ",
                                "**b** ",
                                "*i* ",
                                "~~d~~ ",
                                "`c` ",
                                "[a](https://e.com) ",
                                "![i](p.png) ",
                                "\n",
                                "\n\n",
                                "\n\n\n\n",
                                "> q\n",
                                "> [!NOTE]\n> n\n",
                                "- a\n",
                                "1. a\n",
                                "- [ ] t\n",
                                "| a | b |\n| --- | :-: |\n| 1 | 2 |\n",
                                "```js\nx\n```\n",
                                "```mermaid\ng\n```\n",
                                "$m$ ",
                                "$$\nm\n$$\n",
                                "[^1]\n\n[^1]: f\n",
                                "[TOC]\n",
                                "---\n",
                                "<p>"};
    const PublishingTheme themes[] = {PublishingTheme::qingyu, PublishingTheme::midnight};
    QRandomGenerator random(47);
    for (int round = 0; round < 600; ++round) {
        const QString html = renderBodyHTML(randomPieces(random, pieces, 16));
        // Hides the file's constant on purpose of the round: even rounds use qingyu and odd ones
        // midnight, so a colour fixed to one theme would be noticed.
        const PublishingTheme theme = themes[round % 2];
        const QString styled = applyWeChatInlineStyles(html, theme);

        // The reference: every rule its own pass over the whole text.
        const QString blockStyle = weChatBlockStyle(theme);
        // The number of gap lines moves from the custom property into the height, so "--gap-lines:
        // 2" gives calc(0.96em * 2).
        QString expected =
            byExpression::replaced(html, "<div class=\"paragraph-gap\" style=\"--gap-lines: ([0-9]+)\"></div>",
                                   [&](const RegularExpressionMatch& m) {
                                       return "<div style=\"height: calc(0.96em * " + m.captured(html, 1) +
                                              "); line-height: 1; font-size: 16px;\">&nbsp;</div>";
                                   });
        // The captures below are positions in this text, so it keeps a name of its own while
        // expected takes the next result.
        const QString gapped = expected;
        // A pre directly followed by a code tag is a code block. The pre keeps its attributes and
        // gets the style after them; the code tag loses its own, such as the language class.
        expected =
            byExpression::replaced(gapped, "<pre(\\s[^>]*)?><code(\\s[^>]*)?>", [&](const RegularExpressionMatch& m) {
                return "<pre" + m.captured(gapped, 1) + " style=\"" + blockStyle + "\"><code style=\"" +
                       weChatBlockCodeStyle() + "\">";
            });
        // A diagram has no code tag inside its pre, so the pass above does not reach it and it
        // gets the block style by its class.
        expected = byExpression::styleElementsWithClass("pre", "mermaid", expected, blockStyle);
        // The styles are read back from the function under test by giving it one bare tag of each
        // kind. The comparison below therefore checks where and in which order styles are applied,
        // while their wording is left to the tests with fixed output.
        const QString sample = applyWeChatInlineStyles(
            "<h1><h2><h3><h4><h5><h6><p><blockquote><hr><strong><em><del><a><code><ul><ol><li><span><figure><img>"
            "<figcaption><table><th><td>",
            theme);
        // Splitting at "<" leaves one piece per tag, such as h1 style="...", and the part between
        // its first two quotes is the style.
        QStringList tagStyles;
        for (const QString& tag : sample.split(u'<', Qt::SkipEmptyParts))
            tagStyles.append(tag.section(u'"', 1, 1));
        // The names must stand in the same order as in the sample, since styles are paired with
        // them by index. The size check below catches a tag added to one list but not to the
        // other.
        const QStringList names = {"h1", "h2",     "h3",     "h4",  "h5",         "h6",    "p",  "blockquote",
                                   "hr", "strong", "em",     "del", "a",          "code",  "ul", "ol",
                                   "li", "span",   "figure", "img", "figcaption", "table", "th", "td"};
        ASSERT_EQ(tagStyles.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            expected = byExpression::styleElementsByTag(names[i], expected, tagStyles[i]);
            // The code rule has just appended the inline style to block code as well. Restoring
            // here puts the block style back, so the inline background and colour do not show
            // inside a code block.
            if (names[i] == "code")
                expected = byExpression::restoreBlockCodeStyle(expected);
        }
        // The same reading for the rules that go by class, with one tag per rule in the order of
        // the list below.
        const QString classSample = applyWeChatInlineStyles(
            "<nav class=\"table-of-contents\"><p class=\"table-of-contents-title\"><aside class=\"markdown-alert\">"
            "<p class=\"markdown-alert-title\"><section class=\"footnotes\"><span class=\"math-inline\">"
            "<div class=\"math-block\">",
            theme);
        const QStringList classTags = classSample.split(u'<', Qt::SkipEmptyParts);
        const QList<std::pair<QString, QString>> classes = {
            {"nav", "table-of-contents"},  {"p", "table-of-contents-title"}, {"aside", "markdown-alert"},
            {"p", "markdown-alert-title"}, {"section", "footnotes"},         {"span", "math-inline"},
            {"div", "math-block"}};
        ASSERT_EQ(classTags.size(), classes.size());
        for (qsizetype i = 0; i < classes.size(); ++i) {
            // The class style is what follows the element's tag-table style (when it has one) in the sample.
            const QString style = classTags[i].section(u'"', 1, 1);
            // The "; " that the merge puts between two styles is counted with the tag style, so
            // the cut below starts exactly at the class's own rules. nav, aside, section and div
            // have no row in the tag table, and for them nothing is cut.
            const QString tagStyle = names.contains(classes[i].first)
                                         ? tagStyles[names.indexOf(classes[i].first)] + QStringLiteral("; ")
                                         : QString();
            expected = byExpression::styleElementsWithClass(classes[i].first, classes[i].second, expected,
                                                            style.mid(tagStyle.size()));
        }
        // Comes after the tag and class rules, so that in a quoted paragraph the quote's colour
        // and alignment stand last and win.
        expected = byExpression::styleQuoteParagraphs(expected, "#2f3a3c");
        // Classes go last because the rules above find their elements by them. The space before
        // the attribute is removed with it, so no double space is left in the tag.
        expected = byExpression::replaced(expected, " class=\"[^\"]*\"",
                                          [](const RegularExpressionMatch&) { return QString(); });
        ASSERT_EQ(styled, expected) << html.toStdString();
    }
}

TEST(MarkdownWeChatStyling, MovesExternalLinksToNumberedReferences)
{
    // The third link repeats the first address with an upper-case HREF and another text, and the
    // first carries "&amp;" in both its address and its text.
    const QString html = "<p data-source-line=\"1\"><a href=\"https://a.example/x?q=1&amp;r=2\">A &amp; B</a> "
                         "<a href=\"http://b.example\">B</a> <a HREF=\"https://a.example/x?q=1&amp;r=2\">again</a></p>";
    const ExternalLinkReferences result = moveExternalLinksToReferences(html, theme);
    // The repeated address gets mark 1 again and adds no third entry. Its entry keeps the text of
    // the first link, "A &amp; B" and not "again". Entities are carried over as they stand;
    // decoding or escaping them once more would change the address or the label.
    EXPECT_EQ(result.referenceCount, 2);
    EXPECT_EQ(result.html,
              "<p data-source-line=\"1\"><a href=\"https://a.example/x?q=1&amp;r=2\">A &amp; B</a>" + mark(1) +
                  " <a href=\"http://b.example\">B</a>" + mark(2) +
                  " <a HREF=\"https://a.example/x?q=1&amp;r=2\">again</a>" + mark(1) +
                  "</p>\n"
                  "<section style=\"margin: 2.2em 0 0; padding-top: 1em; border-top: 1px dashed #C9E5DD; color: "
                  "#667b7c; font-size: 13px; line-height: 1.65;\">\n"
                  "<p style=\"margin: 0 0 0.65em; color: #0B4F49; font-weight: bold;\">参考链接</p>\n"
                  "<p style=\"margin: 0.4em 0; word-break: break-all; overflow-wrap: anywhere;\">[1] A &amp; B: "
                  "https://a.example/x?q=1&amp;r=2</p>\n"
                  "<p style=\"margin: 0.4em 0; word-break: break-all; overflow-wrap: anywhere;\">[2] B: "
                  "http://b.example</p>\n"
                  "</section>");
}

TEST(MarkdownWeChatStyling, LeavesScholarlyAndNonPlainLinksAlone)
{
    // Each of these must come back unchanged with a count of zero, and with no empty reference
    // section. DOI and PubMed addresses are exempt; the rest fail the form of a plain link,
    // through a tag inside the text, a local target, or another attribute before href.
    const QList<QString> untouched = {
        "<a href=\"https://doi.org/10.1000/xyz(1)\">doi</a>",
        "<a href=\"http://dx.doi.org/10.1000%2Fabc\">old doi</a>",
        "<a href=\"https://pubmed.ncbi.nlm.nih.gov/12345/\">pmid</a>",
        "<a href=\"https://e.example\"><em>emphasis</em></a>",
        "<a href=\"#fn-1\">local</a>",
        "<a class=\"x\" href=\"https://e.example\">two attributes</a>",
        "no links at all",
    };
    for (const QString& html : untouched) {
        EXPECT_EQ(moveExternalLinksToReferences(html, theme), (ExternalLinkReferences{html, 0})) << html.toStdString();
    }
    // A PubMed address with more after the number is an ordinary link.
    EXPECT_EQ(moveExternalLinksToReferences("<a href=\"https://pubmed.ncbi.nlm.nih.gov/12345/x\">p</a>", theme)
                  .referenceCount,
              1);
}

TEST(MarkdownWeChatStyling, StylesEveryElementInline)
{
    // Brings together the cases where rules meet: inline and block code, a diagram, a paragraph
    // gap, a header cell that already has a style, and a paragraph inside a quote.
    const QString body = "<h2 id=\"heading-a\" data-source-line=\"1\">A</h2>\n"
                         "<p data-source-line=\"2\">x <code>y</code> <strong>s</strong></p>\n"
                         "<div class=\"paragraph-gap\" style=\"--gap-lines: 2\"></div>\n"
                         "<pre data-source-line=\"4\"><code class=\"language-js\">let a;</code></pre>\n"
                         "<pre class=\"mermaid\" data-source-line=\"7\">graph</pre>\n"
                         "<table data-source-line=\"9\"><thead><tr><th style=\"text-align: center\">h</th></tr>"
                         "</thead><tbody><tr><td>c</td></tr></tbody></table>\n"
                         "<blockquote data-source-line=\"12\"><p>q</p></blockquote>";
    // Shared by the code block and the diagram, so both are expected with the same frame.
    const QString blockStyle = "margin: 1.4em 0; padding: 14px 16px; border: 1px solid #C9E5DD; border-radius: 10px; "
                               "background-color: #f7fbfa; color: #2f3a3c; font-size: 13.5px; line-height: 1.65; "
                               "white-space: pre-wrap; word-break: break-word; overflow-wrap: break-word; "
                               "box-sizing: border-box";
    // Sets what inline code would set back to neutral values, so that block code takes its size
    // and colour from the pre around it.
    const QString blockCodeStyle = "font-family: Menlo, Consolas, Monaco, monospace; font-size: inherit; color: "
                                   "inherit; background-color: transparent; padding: 0; border-radius: 0";
    const QString inlineCodeStyle = "font-family: Menlo, Consolas, Monaco, monospace; font-size: 14px; color: "
                                    "#0B4F49; background-color: #EAF4F2; border-radius: 4px; padding: 2px 6px";
    const QString quoteStyle = "margin: 1.55em 0.2em; padding: 1em 1.08em; border-left: 4px solid #16816D; "
                               "border-radius: 6px; background-color: #f7f8fa; color: #2f3a3c; font-size: 15.5px; "
                               "line-height: 1.86";
    const QString quoteParagraph =
        "margin: 0.45em 0; color: #2f3a3c; line-height: 1.86; text-align: left; letter-spacing: 0";
    // Header and body cells start with the same border and padding; the rules that differ are
    // added after it.
    const QString cellBorder = "border: 1px solid #C9E5DD; padding: 8px 12px; ";
    // Existing styles stay in front, so the header cell begins with its own "text-align: center".
    // The quoted paragraph carries the full paragraph style and then the quote's rules, whose
    // "text-align: left" overrides the earlier "justify". Attributes such as data-source-line and
    // id are kept, and tags without a rule, such as thead and tr, pass unchanged.
    const QString expected =
        "<h2 id=\"heading-a\" data-source-line=\"1\" style=\"display: table; max-width: 92%; margin: 2.8em auto "
        "1.55em; padding: 0.28em 0.78em; border-radius: 3px; background-color: #0B4F49; color: #ffffff; font-size: "
        "18px; font-weight: bold; line-height: 1.5; text-align: center; white-space: normal; word-break: normal; "
        "overflow-wrap: break-word; box-sizing: border-box\">A</h2>\n"
        "<p data-source-line=\"2\" style=\"" +
        paragraphStyle + "\">x <code style=\"" + inlineCodeStyle +
        "\">y</code> <strong style=\"color: #0B4F49; font-weight: bold\">s</strong></p>\n"
        "<div style=\"height: calc(0.96em * 2); line-height: 1; font-size: 16px;\">&nbsp;</div>\n"
        "<pre data-source-line=\"4\" style=\"" +
        blockStyle + "\"><code style=\"" + blockCodeStyle +
        "\">let a;</code></pre>\n<pre data-source-line=\"7\" style=\"" + blockStyle +
        "\">graph</pre>\n<table data-source-line=\"9\" style=\"width: 100%; border-collapse: collapse; "
        "table-layout: auto; margin: 1.4em auto\"><thead><tr><th style=\"text-align: center; " +
        cellBorder +
        "background-color: #EAF6F2; color: #0B4F49; font-weight: bold; line-height: 1.65\">h</th></tr>"
        "</thead><tbody><tr><td style=\"" +
        cellBorder +
        "line-height: 1.65; color: #2f3a3c\">c</td></tr></tbody></table>\n<blockquote data-source-line=\"12\" "
        "style=\"" +
        quoteStyle + "\"><p style=\"" + paragraphStyle + "; " + quoteParagraph + "\">q</p></blockquote>";
    EXPECT_EQ(applyWeChatInlineStyles(body, theme), expected);
}

TEST(MarkdownWeChatStyling, StylesClassesAndRemovesEveryClassAttribute)
{
    // Two of the elements carry two class names each, so a rule that compared the whole attribute
    // with its own name would miss them.
    const QString body = "<aside class=\"markdown-alert markdown-alert-note\" data-source-line=\"1\">"
                         "<p class=\"markdown-alert-title\">Note</p><p>t</p></aside>"
                         "<span class=\"math math-inline\">x</span><nav class=\"table-of-contents\"></nav>";
    const QString styled = applyWeChatInlineStyles(body, PublishingTheme::midnight);
    EXPECT_FALSE(styled.contains("class=")) << styled.toStdString();
    // Removing the classes must leave the other attributes in place.
    EXPECT_TRUE(styled.contains("data-source-line=\"1\""));
    EXPECT_TRUE(styled.startsWith("<aside data-source-line=\"1\" style=\"margin: 1.4em 0; padding: 0.9em 1.05em; "
                                  "border-left: 4px solid #5567D8;"))
        << styled.toStdString();
    // The alert title gets the paragraph style first, then its own, which wins.
    EXPECT_TRUE(styled.contains("<p style=\"" + paragraphStyle +
                                "; margin: 0 0 0.55em; color: #3947A5; font-weight: bold; text-align: left\">Note</p>"))
        << styled.toStdString();
    // The rule for every span comes first and the one for inline math follows it in the same
    // attribute.
    EXPECT_TRUE(styled.contains("<span style=\"box-sizing: border-box; display: inline-block;"));
}

TEST(MarkdownWeChatStyling, ReferenceSectionParagraphsGetTheParagraphStyleAppended)
{
    // The links must be moved before styling. In the other order the new section would be added to
    // text that has already been styled, and its paragraphs would lack the paragraph style.
    const ExternalLinkReferences references =
        moveExternalLinksToReferences("<p><a href=\"https://e.example\">e</a></p>", theme);
    const QString styled = applyWeChatInlineStyles(references.html, theme);
    // The section's own style ends in a semicolon, so the merge leaves ";;" here. The paragraph
    // style comes after it and thus wins where both set a property, such as the margin.
    EXPECT_TRUE(styled.contains("<p style=\"margin: 0.4em 0; word-break: break-all; overflow-wrap: anywhere;; " +
                                paragraphStyle + "\">[1] e: https://e.example</p>"))
        << styled.toStdString();
    // The link is styled and the mark behind it follows directly, with nothing put between the
    // two.
    EXPECT_TRUE(styled.contains("<a href=\"https://e.example\" style=\"" + linkStyle + "\">e</a><sup style="));
}

TEST(MarkdownWeChatStyling, MergesStylesIntoOneTag)
{
    struct Case {
        QString tag;
        QString merged;
    };
    // The new attribute goes right before the closing bracket, which in a self-closing tag means
    // after the slash. A tag that is never closed comes back unchanged.
    const QList<Case> cases = {
        {"<p>", "<p style=\"a: 1\">"},
        {"<td style=\"text-align: right\">", "<td style=\"text-align: right; a: 1\">"},
        {"<img src=\"x\" />", "<img src=\"x\" / style=\"a: 1\">"},
        {"<p", "<p"},
        {"<p style = 'x'>", "<p style = 'x'>"}, // a style that is not double-quoted is left as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mergeStyleAttribute(c.tag, "a: 1"), c.merged) << c.tag.toStdString();
    }
    // Three tags that begin with "<p" stand together here, and pre and param must not be taken for
    // paragraphs.
    EXPECT_EQ(styleElementsByTag("p", "<p><pre><p class=\"x\"><param>", "a: 1"),
              "<p style=\"a: 1\"><pre><p class=\"x\" style=\"a: 1\"><param>");
    EXPECT_EQ(styleElementsByTag("th", "<thead><th>", "a: 1"), "<thead><th style=\"a: 1\">");
    // Paragraphs outside the quote keep their form, though they stand directly against it. The
    // quote is found in any letter case, and the line feed inside it does not end the match.
    EXPECT_EQ(styleQuoteParagraphs("<p>o</p><BLOCKQUOTE>\n<p>i</p></blockquote><p>o</p>", "#000"),
              "<p>o</p><BLOCKQUOTE>\n<p style=\"margin: 0.45em 0; color: #000; line-height: 1.86; text-align: left; "
              "letter-spacing: 0\">i</p></blockquote><p>o</p>");
}

TEST(MarkdownWeChatStyling, MixesColours)
{
    // The third value is the share of the second colour. For red, 22 + (255 - 22) * 0.91 is
    // 234.03, which rounds to 234 or EA; green comes to 246.72 and F7, blue to 241.59 and F2.
    EXPECT_EQ(mixHexColors("#16a36a", "#ffffff", 0.91), "#EAF7F2");
    EXPECT_EQ(mixHexColors("#000000", "#ffffff", 0.5), "#808080"); // 127.5 rounds away from zero
    // A share below 0 acts as 0 and one above 1 as 1, so no channel can leave its range; not a
    // number acts as 0 and gives the first colour.
    EXPECT_EQ(mixHexColors("#102030", "#ffffff", -3), "#102030");
    EXPECT_EQ(mixHexColors("#102030", "#ffffff", 7), "#FFFFFF");
    EXPECT_EQ(mixHexColors("#102030", "#ffffff", std::nan("")), "#102030");
    // White space, "#" and ";" around the digits are ignored, and both letter cases are read.
    EXPECT_EQ(hexColorComponents("  #0a0B0c; "), (HexColorComponents{10, 11, 12}));
    // Without a hexadecimal digit at the start nothing is read, and the later "12" does not count.
    EXPECT_EQ(hexColorComponents("zz12"), (HexColorComponents{}));
    // Reading stops at the first other character. The short number that results is not padded, so
    // its value 0x12 falls into the lowest channel, which is blue.
    EXPECT_EQ(hexColorComponents("12zz"), (HexColorComponents{0, 0, 0x12}));
    // More digits than a number can hold must not wrap round to some other colour; the result here
    // is white.
    EXPECT_EQ(hexColorComponents("ffffffffffffffffffff"), (HexColorComponents{255, 255, 255}));
}

} // namespace lumaroo::MarkdownRenderer
