/*
 * Exercises the conversion of pasted HTML to Markdown, from whole inputs down to the helpers that
 * cut tokens, parse tags and attributes, decode entities and restore citation brackets. Many tests
 * list input and expected text and run through one checking helper. Two compare scanners with
 * regular expressions on random text. The last ones feed huge or deeply nested input, or take
 * memory away, where finishing with a bounded result or a clear refusal is what counts.
 */
#include "markdown/convert/HTMLToMarkdownConverter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace lumaroo {

namespace {

// A markdown of nullopt expects no result at all, which is not the same as an empty string: input
// with nothing to show gives nullopt.
struct Case {
    const char* name;
    QString html;
    std::optional<QString> markdown;
};

void expectConversions(const QList<Case>& cases)
{
    for (const Case& c : cases) {
        const HTMLToMarkdownConversion conversion = convertHTMLToMarkdown(c.html);
        EXPECT_EQ(conversion.markdown, c.markdown)
            << c.name << "\n  got: " << conversion.markdown.value_or("<none>").toStdString();
        // Having nothing to convert is not a refusal, so the message has to be absent for rows
        // that expect nullopt too.
        EXPECT_FALSE(conversion.refusalMessage) << c.name;
    }
}

// Lengths run from 0 to maximumLength inclusive, so empty text is covered. A character listed
// twice in the alphabet is drawn twice as often. The alphabet must not be empty, as the upper
// bound of the pick is its size minus one.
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
    // A list start of 0 or a word falls back to 1, and the largest signed 64-bit number repeats
    // for the second item instead of overflowing. A non-breaking space counts as white space, so a
    // div holding only that gives no result.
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
    // Skipping counts nesting: after the inner style closes, the outer one still hides its text. A
    // comment ends at the first >, like an ordinary tag, so the rest of it shows as text. A < with
    // no > after it is dropped, and the blanks on both sides collapse to one.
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
    // The delimiter of a code span outgrows the backtick run inside it: one inner backtick gives
    // two outside. Content that starts with a backtick, or has blanks around it, gets one more
    // blank on each side, because Markdown strips one from each end. Inside code a bold tag is
    // ignored and a line break becomes a blank.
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
    // A destination with blanks or parentheses is wrapped in angle brackets, and a > inside it
    // becomes %3E so that it cannot end the wrapper. Square brackets within a label stay escaped
    // to keep them apart from the label's own, while the same text outside a link is left plain. A
    // script address or an empty href drops the link and keeps its text.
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
    // The first row becomes the header even when it uses td, as a Markdown table needs one. Rows
    // with only blank cells are dropped, and pipes are escaped. Line breaks in a cell turn into
    // blanks, because a Markdown row has to fit on one line.
    expectConversions({
        {"padded and cleaned table",
         "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td></tr><tr><td> </td><td></td></tr>"
         "<tr><td>x|y</td><td>multi<br>line\n text</td></tr></table>",
         "| a | b |\n| --- | --- |\n| 1 |  |\n| x\\|y | multi line text |"},
        {"table between paragraphs", "<p>before</p><table><tr><td>c</td></tr></table><p>after</p>",
         "before\n\n| c |\n| --- |\n\nafter"},
        {"empty table", "<table><tr><td> </td></tr></table>x", "x"},
        {"unclosed table keeps its rows", "<table><tr><td>a</td></tr><tr><td>b", "| a |\n| --- |\n| b |"},
        {"cells and rows outside a table keep their text", "<tr><td>kept</td><td>too</td></tr>after", "kepttooafter"},
        {"link in a cell", "<table><tr><td><a href=\"https://e.com\">[1]</a> [2]</td></tr></table>",
         "| [\\[1\\]](https://e.com) [2] |\n| --- |"},
    });
}

TEST(HTMLToMarkdownConverter, ClosesTableCellsAndRowsImplicitly)
{
    // A new cell, a new row, a section tag, the table's end and the end of input each close what
    // is still open. A cell met without a row starts one itself.
    expectConversions({
        {"no end tags at all", "<table><tr><td>a<td>b<tr><td>c<td>d</table>", "| a | b |\n| --- | --- |\n| c | d |"},
        {"row end closes the open cell", "<table><tr><th>h</tr><tr><td>x</tr></table>", "| h |\n| --- |\n| x |"},
        {"sections close the open row",
         "<table><thead><tr><th>h<th>i</thead><tbody><tr><td>1<td>2<tfoot><tr><td>f</table>",
         "| h | i |\n| --- | --- |\n| 1 | 2 |\n| f |  |"},
        {"cell without a row", "<table><td>a<td>b</table>", "| a | b |\n| --- | --- |"},
        {"end of input closes the open cell", "<p>x</p><table><tr><td>a<td>b", "x\n\n| a | b |\n| --- | --- |"},
    });
}

// One wide row among many narrow ones: padding every row would make the output quadratic in the input.
TEST(HTMLToMarkdownConverter, KeepsWideAndNarrowTablesLinear)
{
    // Padding all rows to this width would write about 20,000 x 20,000 = 400 million cells from
    // some 580,000 characters of input.
    const int width = 20'000;
    const QString wideRow = "<tr>" + QString("<td>w</td>").repeated(width) + "</tr>";
    const QString narrowRows = QString("<tr><td>n</td></tr>").repeated(width);
    const QString quoted = QString("<tr><td>a|b</td></tr>");
    // The wide row comes first once and near the end once. In the second order the header is a
    // narrow row, and its full width is known only after the rows below it have been read.
    for (const QString& html : {"<table>" + wideRow + narrowRows + quoted + "</table>",
                                "<table>" + narrowRows + wideRow + quoted + "</table>"}) {
        const std::optional<QString> markdown = convertHTMLToMarkdown(html).markdown;
        ASSERT_TRUE(markdown);
        EXPECT_LT(markdown->size(), 2 * html.size());
        const QStringList lines = markdown->split('\n');
        // The wide row, the 20,000 narrow ones, the quoted one and the delimiter row make width +
        // 3 lines.
        ASSERT_EQ(lines.size(), width + 3);
        // The header and the delimiter row carry every column, so that the table keeps its width.
        EXPECT_EQ(lines[0].count('|'), width + 1);
        EXPECT_EQ(lines[1], "|" + QString(" --- |").repeated(width));
        EXPECT_TRUE(lines.contains("| n |"));
        EXPECT_EQ(lines.last(), "| a\\|b |");
    }

    // A few short rows in an ordinary table are still padded.
    EXPECT_EQ(convertHTMLToMarkdown("<table><tr><th>a<th>b<th>c<tr><td>1</table>").markdown,
              "| a | b | c |\n| --- | --- | --- |\n| 1 |  |  |");
}

TEST(HTMLToMarkdownConverter, DecodesEntitiesInOnePass)
{
    // Decoded text is not scanned again: &amp;#60; turns into &#60; and stays that way, so escaped
    // markup does not become real markup. Curly quotes, dashes and the ellipsis come out as plain
    // ASCII.
    expectConversions({
        {"typographic entities", "a&nbsp;b &ldquo;q&rdquo; &lsquo;s&rsquo; x&mdash;y&ndash;z&hellip;",
         "a b \"q\" 's' x-y-z..."},
        {"escaped markup", "&lt;p&gt; &amp;amp;", "<p> &amp;"},
        {"an escaped reference stays text", "&amp;#60;b&amp;#x3E; &amp;lt;", "&#60;b&#x3E; &lt;"},
        {"NUL", "a&#0;b&#x0;c", "a\uFFFDb\uFFFDc"},
        {"escaped references in a destination and a description",
         "<a href=\"https://e.com/?q=&amp;#60;&amp;lt;\">t</a><img src=\"i.png\" alt=\"&amp;lt;\">",
         "[t](https://e.com/?q=&#60;&lt;)![&lt;](i.png)"},
    });
    const QString replacement(QChar(0xFFFD));
    struct EntityCase {
        QString text;
        QString decoded;
    };
    // A reference to zero, to a surrogate such as D800 or to a value above 10FFFF gives one
    // U+FFFD. The 40 hex digits must do the same, without the number wrapping round to a valid
    // one. An upper-case X, missing digits or a missing semicolon leave the text as it is.
    const QList<EntityCase> cases = {
        {"&#x41;&#66;&#x1F600;&#128512;", QString("AB") + QString::fromUcs4(U"\U0001F600\U0001F600")},
        {"&#0;&#00;&#x0000;", replacement.repeated(3)},
        {"&#xD800;&#xdfff;&#55296;", replacement.repeated(3)},
        {"&#x110000;&#1114112;&#99999999999;&#x10FFFF;", replacement.repeated(3) + QString::fromUcs4(U"\U0010FFFF")},
        {"&#x" + QString(40, '1') + ";", replacement},
        {"&amp;#65;&amp;amp;&#38;lt;", "&#65;&amp;&lt;"},
        {"&#X41;&#x;&#;&#65&copy;&", "&#X41;&#x;&#;&#65&copy;&"},
        {"&&lt;&&#65;", "&<&A"},
    };
    for (const EntityCase& c : cases) {
        EXPECT_EQ(decodeHTMLEntities(c.text), c.decoded) << c.text.toStdString();
    }
}

TEST(HTMLToMarkdownConverter, FencesCodeBlocksLongerThanTheirContent)
{
    // The fence has at least three backticks and is one longer than the longest run that starts a
    // line, even an indented one: a run of five gives six. A run after other text cannot close a
    // fence and does not count. One line break at the end of the content is absorbed, so no empty
    // line precedes the closing fence.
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
    // Escapes are removed only around numbers and separators, full-width ones included, and only
    // where bare brackets stay text. After ! they could form an image, before ( a link, and before
    // : a definition. Where two backslashes precede the bracket, the second is itself the escaped
    // character, so the bracket was not escaped at all.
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

    // Markers nest and are taken out, and only text at depth 0 is restored. The depth is 0 at 1, 1
    // at 2, 2 at 3, 1 at 4 and 0 at 5. The surplus closing marker does not push it below 0, so 6
    // is restored too.
    EXPECT_EQ(unescapeCitationBracketsOutsideMarkers("\\[1\\]<\\[2\\]<\\[3\\]>\\[4\\]>\\[5\\]>>\\[6\\]", "<", ">"),
              "[1]\\[2\\]\\[3\\]\\[4\\][5][6]");
    EXPECT_EQ(unescapeCitationBracketsOutsideMarkers("a<", "<", ">"), "a");
    EXPECT_EQ(unescapeCitationBracketsOutsideMarkers("", "<", ">"), "");
    // Empty markers mark nothing, so the whole text counts as outside.
    EXPECT_EQ(unescapeCitationBracketsOutsideMarkers("\\[1\\]", "", ""), "[1]");
}

TEST(HTMLToMarkdownConverter, TokenizesLikeTheTagExpression)
{
    // The expression is the reference, and the tokenizer has to give the same ranges, gaps
    // included. For "a<b" both yield a and b, because a < without a later > fits neither branch.
    const RegularExpression expression = makeRegularExpression("(?is)<[^>]+>|[^<]+");
    // The fixed seed draws the same texts on each run, so a failure can be repeated.
    std::mt19937 random(8);
    for (int i = 0; i < 3000; ++i) {
        // Four of the nine characters are angle brackets, so that even short texts hold broken and
        // adjacent tags.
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
    // Besides quotes and brackets, the alphabet holds uncommon blanks such as U+00A0 and U+2028,
    // and U+200B, which is invisible without being white space. The parser has to sort them just
    // as \s does in the expression.
    const QString alphabet =
        QString("aB1_:-.= \t\"'`<>&;x") + QChar(0x00A0) + QChar(0x2028) + QChar(0x000B) + QChar(0x0085) + QChar(0x200B);
    for (int i = 0; i < 5000; ++i) {
        const QString text = randomText(random, alphabet, 24);
        QHash<QString, QString> expected;
        for (const RegularExpressionMatch& match : expression.allMatches(text)) {
            QString value;
            // Groups 3, 4 and 5 are the double-quoted, single-quoted and bare value; group 2 would
            // include the quotes. Validity is tested rather than length, since a quoted value may
            // match and be empty.
            for (int group : {3, 4, 5}) {
                if (match.range(group).isValid()) {
                    value = match.captured(text, group);
                    break;
                }
            }
            // insert overwrites, so the last of several equal names wins, compared in lower case.
            expected.insert(match.captured(text, 1).toLower(), decodeHTMLEntities(value));
        }
        ASSERT_EQ(HTMLToMarkdownConverter::parseAttributes(text), expected) << text.toStdString();
    }
}

TEST(HTMLToMarkdownConverter, ParsesTags)
{
    // Blanks after < and around the slash are tolerated. The src given twice keeps the later
    // b.png, and hidden is left out because it has no value.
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
    // There is no slash here: the name br alone makes the tag self-closing.
    EXPECT_TRUE(HTMLToMarkdownConverter::parseTag(u"<br>")->isSelfClosing);

    for (const char16_t* ignored : {u"< >", u"<!-- x -->", u"<!doctype html>", u"</>", u"<//>"}) {
        EXPECT_FALSE(HTMLToMarkdownConverter::parseTag(ignored)) << QString::fromUtf16(ignored).toStdString();
    }
}

// Hostile input: every case would take quadratic time or space (or overflow the stack) in a naive converter.
// The assertions check the shape of the result; a regression shows as a test that does not finish.
TEST(HTMLToMarkdownConverter, StaysBoundedOnDeeplyNestedHTML)
{
    // Nothing is closed in the inputs below, so the full depth is still open when the text ends.
    const int depth = 200'000;
    const std::optional<QString> quotes =
        convertHTMLToMarkdown(QString("<blockquote>").repeated(depth) + QString("line<br>").repeated(1000)).markdown;
    ASSERT_TRUE(quotes);
    const QString cappedPrefix = QString("> ").repeated(HTMLToMarkdownConverter::maximumWrittenNestingDepth);
    EXPECT_TRUE(quotes->startsWith(cappedPrefix + "line\n" + cappedPrefix + "line\n"));
    // Uncapped, each line would carry 200,000 quote marks. The bound allows the capped prefix,
    // five characters for the word and its line break, and three to spare.
    EXPECT_LT(quotes->size(), 1000 * (cappedPrefix.size() + 8));

    const std::optional<QString> lists = convertHTMLToMarkdown(QString("<ul><li>x").repeated(depth)).markdown;
    ASSERT_TRUE(lists);
    // Items past the cap still get lines of their own, 200,000 items and so 199,999 breaks; only
    // their indentation stops growing.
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
        const std::optional<QString> markdown = convertHTMLToMarkdown(nest.repeated(depth) + "end").markdown;
        // The bound is a fixed number of characters per level, so output has to grow linearly with
        // depth. A nest that hides its text may give no result, which counts as size 0.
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
        // These three units are meant as the inside of a tag, so the whole repetition becomes the
        // attribute part of a single a element.
        if (QString(input.name) == "one huge tag" || QString(input.name) == "attribute names without values" ||
            QString(input.name) == "unclosed quoted values") {
            html = "<a " + html + ">";
        }
        const std::optional<QString> markdown = convertHTMLToMarkdown(html).markdown;
        EXPECT_LT(markdown.value_or("").size(), 4 * html.size()) << input.name;
    }

    // One citation bracket that never closes, and one long entity that never ends.
    const QString digits(size, u'1');
    // With no closing bracket there is no citation to restore, so the escape stays, and the blank
    // at the end is trimmed.
    EXPECT_EQ(convertHTMLToMarkdown("[" + digits + " ").markdown, "\\[" + digits);
    EXPECT_EQ(convertHTMLToMarkdown("&#x" + digits).markdown, "&#x" + digits);

    QString blanks = "<pre>" + QString(size, u' ') + "x</pre>";
    // Leading blanks in a code block are kept: four characters of opening fence and line break,
    // the blanks, x, and four for the closing fence make size + 9.
    EXPECT_EQ(convertHTMLToMarkdown(blanks).markdown->size(), size + 9);
    // Blanks at the end of a line are dropped instead, and a run this long shows whether trimming
    // stays linear.
    const std::optional<QString> spaces = convertHTMLToMarkdown("<pre>x" + QString(size, u' ') + "\ny</pre>").markdown;
    EXPECT_EQ(spaces, "```\nx\ny\n```");
}

// Under an address-space limit the conversion runs out of memory part way: the paste is refused with a message and
// the process lives on. The child process of the death test takes the limit, so the test run keeps its memory.
TEST(HTMLToMarkdownConverterDeathTest, RunningOutOfMemoryRefusesTheConversion)
{
    // In this style the child runs the test binary afresh up to the death statement, instead of
    // only forking from the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto convertUnderMemoryLimit = [] {
        // 4,194,304 copies of 8 characters at two bytes each take 64 MiB. The text is built before
        // the limit is worked out, so it is already part of the measured size.
        const QString html = QString("<p>x</p>").repeated(4 << 20);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        // The first field of statm is the whole address space in pages. The limit adds 32 MiB to
        // it, half the size of the input, for the conversion to work in.
        const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (32 << 20);
        const rlimit bound{limit, limit};
        if (setrlimit(RLIMIT_AS, &bound) != 0) {
            // The exit codes keep outcomes apart: 2 when the limit could not be set, 1 for a wrong
            // result, 0 for the expected refusal. _Exit leaves without running destructors or exit
            // handlers under the limit.
            std::_Exit(2);
        }
        const HTMLToMarkdownConversion conversion = convertHTMLToMarkdown(html);
        const bool refused =
            !conversion.markdown && conversion.refusalMessage == QString(HTMLToMarkdownConversion::tooLargeMessage);
        std::_Exit(refused ? 0 : 1);
    };
    EXPECT_EXIT(convertUnderMemoryLimit(), ::testing::ExitedWithCode(0), "");
}

} // namespace lumaroo
