#include "markdown/convert/HTMLToMarkdownConverter.h"

#include <gtest/gtest.h>

#include <random>

namespace lumaroo {

namespace {

struct Case {
    const char* name;
    QString html;
    std::optional<QString> markdown;
};

void expectConversions(const QList<Case>& cases)
{
    for (const Case& c : cases) {
        const std::optional<QString> actual = convertHTMLToMarkdown(c.html);
        EXPECT_EQ(actual, c.markdown) << c.name << "\n  got: " << actual.value_or("<none>").toStdString();
    }
}

QString randomText(std::mt19937& random, const QString& alphabet, int maximumLength)
{
    std::uniform_int_distribution<int> length(0, maximumLength);
    std::uniform_int_distribution<int> pick(0, alphabet.size() - 1);
    QString text;
    for (int i = length(random); i > 0; --i) {
        text += alphabet[pick(random)];
    }
    return text;
}

} // namespace

TEST(HTMLToMarkdownConverter, ConvertsBlocks)
{
    expectConversions({
        {"paragraphs", "<p>one</p><p>two</p>", "one\n\ntwo"},
        {"line break", "<p>a<br>b</p>", "a\nb"},
        {"headings", "<h1>Title</h1><h3 class=x>Sub</h3>text", "# Title\n\n### Sub\n\ntext"},
        {"rule", "a<hr>b", "a\n\n---\n\nb"},
        {"nested list", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", "- a\n  - b\n- c"},
        {"ordered from 3", "<ol start=\"3\"><li>x</li><li>y</li></ol>", "3. x\n4. y"},
        {"ordered from 0", "<ol start=0><li>x</li><li>y</li></ol>", "1. x\n2. y"},
        {"ordered from 1", "<ol start='1'><li>x</li></ol>", "1. x"},
        {"ordered from a word", "<ol start=\"three\"><li>x</li></ol>", "1. x"},
        {"ordered from the largest number", "<ol start=\"9223372036854775807\"><li>x</li><li>y</li></ol>",
         "9223372036854775807. x\n9223372036854775807. y"},
        {"item outside a list", "<li>loose</li>", "- loose"},
        {"quote with two paragraphs", "<blockquote><p>one</p><p>two</p></blockquote>", "> one\n\n> two"},
        {"quote in a quote", "<blockquote><blockquote>x</blockquote></blockquote>after", "> > x\n\nafter"},
        {"quoted line break", "<blockquote>a<br>b</blockquote>", "> a\n> b"},
        {"white space collapsed", "<p>  many \n\t spaces  </p>", "many spaces"},
        {"only white space", "<p> \n </p><div>&nbsp;</div>", std::nullopt},
        {"empty input", "", std::nullopt},
    });
}

TEST(HTMLToMarkdownConverter, DropsScriptsStylesAndMetadata)
{
    expectConversions({
        {"skipped elements",
         "<head><title>t</title><style>p{}</style></head><p>a</p><script>var x = '<p>no</p>';</script>"
         "<noscript><script>z</script>n</noscript><p>b</p>",
         "a\n\nb"},
        {"nested skipped element", "<style><style>x</style>still skipped</style>shown", "shown"},
        {"self-closing script starts no skip", "<script/>visible", "visible"},
        {"comment and doctype", "<!DOCTYPE html><!-- note -->text", "text"},
        {"comment holding >", "<!-- a > b -->text", "b -->text"},
        {"lost <", "a < b", "a b"},
        {"unknown and void tags are transparent", "<span>a</span><font>b</font><wbr><input value=x>c", "abc"},
    });
}

TEST(HTMLToMarkdownConverter, ConvertsInlineStylesAndCode)
{
    expectConversions({
        {"emphasis", "<b>b</b> <i>i</i> <del>d</del> <strong>s</strong>", "**b** *i* ~~d~~ **s**"},
        {"span weight 700", "<span style=\"font-weight: 700\">x</span>", "**x**"},
        {"span weight 400", "<span style=\"font-weight:400\">x</span>", "x"},
        {"span all styles", "<span style='FONT-WEIGHT:bold;font-style:italic;text-decoration:line-through'>x</span>",
         "***~~x~~***"},
        {"paragraph style closes at its end", "<p style=\"font-style:italic\">a</p>b", "*a*\n\nb"},
        {"inline code", "<code>x</code>", "`x`"},
        {"code with backticks", "<code>a`b</code>", "``a`b``"},
        {"code starting with a backtick", "<code>`a</code>", "`` `a ``"},
        {"code of blanks", "<code>   </code>", "` `"},
        {"code with blanks around text", "<code> x </code>", "`  x  `"},
        {"code keeps markup characters", "<code>[a]*b*</code>", "`[a]*b*`"},
        {"tags inside code", "<code>a<b>b</b><br>c</code>", "`ab c`"},
        {"nested code", "<code>a<code>b</code>c</code>", "`abc`"},
        {"unclosed code", "x <code>y", "x `y`"},
    });
}

TEST(HTMLToMarkdownConverter, ConvertsLinksAndImages)
{
    expectConversions({
        {"link", "<a href=\"https://example.com/\">site</a>", "[site](https://example.com/)"},
        {"unsafe link", "<a href=\"javascript:alert(1)\">click</a>", "click"},
        {"empty link", "<a href=\"\">t</a><a>u</a>", "tu"},
        {"blank in destination", "<a href=\"https://e.com/a b\">t</a>", "[t](<https://e.com/a b>)"},
        {"parenthesis in destination", "<a href=\"https://e.com/(x)\">t</a>", "[t](<https://e.com/(x)>)"},
        {"angle bracket in destination", "<a href=\"https://e.com/a&gt;b c\">t</a>", "[t](<https://e.com/a%3Eb c>)"},
        {"entities in destination", "<a href=\"https://e.com/?a=1&amp;b=2\">t</a>", "[t](https://e.com/?a=1&b=2)"},
        {"DOI destination", "<a href=\"doi:10.1000/xyz123\">ref</a>", "[ref](https://doi.org/10.1000/xyz123)"},
        {"citation inside a label stays escaped", "<a href=\"https://e.com\">[12]</a> and [12]",
         "[\\[12\\]](https://e.com) and [12]"},
        {"label escapes emphasis and code", "<a href=\"https://e.com\">a*b~c`d</a> a*b~c`d",
         "[a\\*b\\~c\\`d](https://e.com) a*b~c`d"},
        {"unclosed link", "<a href=\"https://e.com\">t", "[t"},
        {"stray link end", "a</a>b", "ab"},
        {"image", "<img src=\"pic.png\" alt=\"A [1] \\ b\">", "![A \\[1\\] \\\\ b](pic.png)"},
        {"image in link", "<a href=\"https://e.com\"><img src=\"https://e.com/i.png\" alt=\"pic\"></a>",
         "[![pic](https://e.com/i.png)](https://e.com)"},
        {"data image", "<img src=\"DATA:image/png;base64,AAAA\" alt=x>", std::nullopt},
        {"image without source", "<img alt=\"x\">", std::nullopt},
    });
}

TEST(HTMLToMarkdownConverter, ConvertsTables)
{
    expectConversions({
        {"padded and cleaned table",
         "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td></tr><tr><td> </td><td></td></tr>"
         "<tr><td>x|y</td><td>multi<br>line\n text</td></tr></table>",
         "| a | b |\n| --- | --- |\n| 1 |  |\n| x\\|y | multi line text |"},
        {"table between paragraphs", "<p>before</p><table><tr><td>c</td></tr></table><p>after</p>",
         "before\n\n| c |\n| --- |\n\nafter"},
        {"empty table", "<table><tr><td> </td></tr></table>x", "x"},
        {"unclosed table keeps its finished rows", "<table><tr><td>a</td></tr><tr><td>b", "| a |\n| --- |"},
        {"cells outside a table are dropped", "<td>lost</td>kept", "kept"},
        {"link in a cell", "<table><tr><td><a href=\"https://e.com\">[1]</a> [2]</td></tr></table>",
         "| [\\[1\\]](https://e.com) [2] |\n| --- |"},
    });
}

TEST(HTMLToMarkdownConverter, DecodesEntities)
{
    expectConversions({
        {"typographic entities", "a&nbsp;b &ldquo;q&rdquo; &lsquo;s&rsquo; x&mdash;y&ndash;z&hellip;",
         "a b \"q\" 's' x-y-z..."},
        {"escaped markup", "&lt;p&gt; &amp;amp;", "<p> &amp;"},
    });
    EXPECT_EQ(decodeHTMLEntities("&#x41;&#66;&#x1F600;&#xD800;&#x110000;&#99999999999;&amp;#65;&copy;"),
              QString("AB") + QString::fromUcs4(U"\U0001F600") + "&#xD800;&#x110000;&#99999999999;A&copy;");
    EXPECT_EQ(decodeHTMLEntities("&amp;lt;"), "&lt;");
}

TEST(HTMLToMarkdownConverter, FencesCodeBlocksLongerThanTheirContent)
{
    expectConversions({
        {"plain code block", "<pre><code class=\"lang-js\">let a = 1;\n  b();\n</code></pre>",
         "```\nlet a = 1;\n  b();\n```"},
        {"content holding a fence", "<pre>```js\ncode\n```</pre>", "````\n```js\ncode\n```\n````"},
        {"indented longer run", "<pre>x\n   `````\n</pre>", "``````\nx\n   `````\n``````"},
        {"run inside a line does not count", "<pre>a ``` b\n``</pre>", "```\na ``` b\n``\n```"},
        {"quoted code block", "<blockquote><pre>```\nx</pre></blockquote>", "> ````\n> ```\n> x\n> ````"},
        {"text after the block", "<pre>a</pre>b", "```\na\n```\n\nb"},
        {"entities inside the block", "<pre>&lt;b&gt; &amp;</pre>", "```\n<b> &\n```"},
    });
}

TEST(HTMLToMarkdownConverter, RestoresCitationBracketsOutsideGeneratedLabels)
{
    struct CitationCase {
        QString text;
        QString restored;
    };
    const QList<CitationCase> cases = {
        {"\\[1\\]", "[1]"},
        {"see \\[1, 3-5\\] and \\[2；4\\]", "see [1, 3-5] and [2；4]"},
        {"\\[１２\\]", "[１２]"},
        {"!\\[1\\]", "!\\[1\\]"},
        {"\\\\[1\\]", "\\\\[1\\]"},
        {"\\[1\\](x)", "\\[1\\](x)"},
        {"\\[1\\]: def", "\\[1\\]: def"},
        {"\\[1\\]\\[2\\]", "[1][2]"},
        {"\\[a1\\]", "\\[a1\\]"},
        {"\\[1 word\\]", "\\[1 word\\]"},
    };
    for (const CitationCase& c : cases) {
        EXPECT_EQ(unescapeCitationBrackets(c.text), c.restored) << c.text.toStdString();
    }

    EXPECT_EQ(unescapeCitationBracketsOutsideMarkers("\\[1\\]<\\[2\\]<\\[3\\]>\\[4\\]>\\[5\\]>>\\[6\\]", "<", ">"),
              "[1]\\[2\\]\\[3\\]\\[4\\][5][6]");
    EXPECT_EQ(unescapeCitationBracketsOutsideMarkers("a<", "<", ">"), "a");
    EXPECT_EQ(unescapeCitationBracketsOutsideMarkers("", "<", ">"), "");
    EXPECT_EQ(unescapeCitationBracketsOutsideMarkers("\\[1\\]", "", ""), "[1]");
}

TEST(HTMLToMarkdownConverter, TokenizesLikeTheTagExpression)
{
    const RegularExpression expression = makeRegularExpression("(?is)<[^>]+>|[^<]+");
    std::mt19937 random(8);
    for (int i = 0; i < 3000; ++i) {
        const QString html = randomText(random, "<<>>ab \n/", 30);
        QList<RegularExpressionRange> expected;
        for (const RegularExpressionMatch& match : expression.allMatches(html)) {
            expected.append(match.range());
        }
        ASSERT_EQ(HTMLToMarkdownConverter::tokenize(html), expected) << html.toStdString();
    }
}

TEST(HTMLToMarkdownConverter, ParsesAttributesLikeTheAttributeExpression)
{
    const RegularExpression expression =
        makeRegularExpression("([A-Za-z_:][-A-Za-z0-9_:.]*)\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s\"'=<>`]+))");
    std::mt19937 random(31);
    const QString alphabet =
        QString("aB1_:-.= \t\"'`<>&;x") + QChar(0x00A0) + QChar(0x2028) + QChar(0x000B) + QChar(0x0085) + QChar(0x200B);
    for (int i = 0; i < 5000; ++i) {
        const QString text = randomText(random, alphabet, 24);
        QHash<QString, QString> expected;
        for (const RegularExpressionMatch& match : expression.allMatches(text)) {
            QString value;
            for (int group : {3, 4, 5}) {
                if (match.range(group).isValid()) {
                    value = match.captured(text, group);
                    break;
                }
            }
            expected.insert(match.captured(text, 1).toLower(), decodeHTMLEntities(value));
        }
        ASSERT_EQ(HTMLToMarkdownConverter::parseAttributes(text), expected) << text.toStdString();
    }
}

TEST(HTMLToMarkdownConverter, ParsesTags)
{
    const auto tag = HTMLToMarkdownConverter::parseTag(u"< IMG SRC='a.png' alt=\"x &amp; y\" src=b.png hidden / >");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->name, "img");
    EXPECT_FALSE(tag->isEndTag);
    EXPECT_TRUE(tag->isSelfClosing);
    EXPECT_EQ(tag->attributes, (QHash<QString, QString>{{"src", "b.png"}, {"alt", "x & y"}}));

    const auto end = HTMLToMarkdownConverter::parseTag(u"</P >");
    ASSERT_TRUE(end);
    EXPECT_EQ(end->name, "p");
    EXPECT_TRUE(end->isEndTag);
    EXPECT_TRUE(HTMLToMarkdownConverter::parseTag(u"<br>")->isSelfClosing);

    for (const char16_t* ignored : {u"< >", u"<!-- x -->", u"<!doctype html>", u"</>", u"<//>"}) {
        EXPECT_FALSE(HTMLToMarkdownConverter::parseTag(ignored)) << QString::fromUtf16(ignored).toStdString();
    }
}

// Hostile input: every case would take quadratic time or space (or overflow the stack) in a naive converter.
// The assertions check the shape of the result; a regression shows as a test that does not finish.
TEST(HTMLToMarkdownConverter, StaysBoundedOnDeeplyNestedHTML)
{
    const int depth = 200'000;
    const std::optional<QString> quotes =
        convertHTMLToMarkdown(QString("<blockquote>").repeated(depth) + QString("line<br>").repeated(1000));
    ASSERT_TRUE(quotes);
    const QString cappedPrefix = QString("> ").repeated(HTMLToMarkdownConverter::maximumWrittenNestingDepth);
    EXPECT_TRUE(quotes->startsWith(cappedPrefix + "line\n" + cappedPrefix + "line\n"));
    EXPECT_LT(quotes->size(), 1000 * (cappedPrefix.size() + 8));

    const std::optional<QString> lists = convertHTMLToMarkdown(QString("<ul><li>x").repeated(depth));
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->count('\n'), depth - 1);
    EXPECT_TRUE(lists->endsWith(QString("  ").repeated(HTMLToMarkdownConverter::maximumWrittenNestingDepth) + "- x"));

    const QList<QString> nests = {"<div><span style=\"font-weight:bold\">",
                                  "<a href=\"https://e.com\">",
                                  "<b><i>",
                                  "<table><tr><td>",
                                  "<code>",
                                  "<script>",
                                  "<li><p>"};
    for (const QString& nest : nests) {
        const std::optional<QString> markdown = convertHTMLToMarkdown(nest.repeated(depth) + "end");
        EXPECT_LT(markdown.value_or("").size(), 40 * depth) << nest.toStdString();
    }
}

TEST(HTMLToMarkdownConverter, StaysBoundedOnTenMegabyteInputs)
{
    const qsizetype size = 10 * 1024 * 1024;
    struct Hostile {
        const char* name;
        QString unit;
    };
    const QList<Hostile> inputs = {
        {"open brackets without a close", "<"},
        {"one huge tag", "a"}, // preceded by "<a " below
        {"attribute names without values", "x1"},
        {"unclosed quoted values", "a=\""},
        {"numeric entities", "&#x41;"},
        {"escaped citations", "\\[1\\] "},
        {"brackets without citations", "[1"},
        {"paragraphs", "<p>x</p>"},
        {"links", "<a href=\"https://e.com\">[1]</a>"},
        {"table cells", "<td> <li>"},
    };
    for (const Hostile& input : inputs) {
        QString html = input.unit.repeated(size / input.unit.size());
        if (QString(input.name) == "one huge tag" || QString(input.name) == "attribute names without values" ||
            QString(input.name) == "unclosed quoted values") {
            html = "<a " + html + ">";
        }
        const std::optional<QString> markdown = convertHTMLToMarkdown(html);
        EXPECT_LT(markdown.value_or("").size(), 4 * html.size()) << input.name;
    }

    // One citation bracket that never closes, and one long entity that never ends.
    const QString digits(size, u'1');
    EXPECT_EQ(convertHTMLToMarkdown("[" + digits + " "), "\\[" + digits);
    EXPECT_EQ(convertHTMLToMarkdown("&#x" + digits), "&#x" + digits);

    QString blanks = "<pre>" + QString(size, u' ') + "x</pre>";
    EXPECT_EQ(convertHTMLToMarkdown(blanks)->size(), size + 9);
    const std::optional<QString> spaces = convertHTMLToMarkdown("<pre>x" + QString(size, u' ') + "\ny</pre>");
    EXPECT_EQ(spaces, "```\nx\ny\n```");
}

} // namespace lumaroo
