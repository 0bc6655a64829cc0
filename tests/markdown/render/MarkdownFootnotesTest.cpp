/*
 * Checks footnotes both through whole pages and through the functions that collect definitions and
 * make anchor ids. The helpers reference, item and section build the expected HTML from an id, a
 * number and a line, so a case shows only what matters to it. On a page, the references in the
 * body decide which definitions appear and in what order, and the section is written after the
 * body.
 */
#include "markdown/render/MarkdownFootnotes.h"
#include "markdown/render/MarkdownBlockRenderer.h"

#include "markdown/support/MarkdownRenderTestSupport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;
using namespace lumaroo::MarkdownRenderer;

namespace {

// One arg call fills both places of %1, and the next call fills %2 in the result. An id containing
// "%2" would be altered by that second call, so ids passed here must not contain it.
QString reference(const char* id, int number)
{
    return QString(R"(<sup class="footnote-ref"><a id="fnref-%1" href="#fn-%1">[%2]</a></sup>)")
        .arg(QString::fromUtf8(id))
        .arg(number);
}

QString item(const char* id, const char* text)
{
    // Both values go in with a single arg call, so a percent sign in the id or the text is not
    // taken for a placeholder.
    return QString(
               R"(<li id="fn-%1" class="footnote-item"><p>%2 <a class="footnote-backref" href="#fnref-%1" aria-label="返回正文">&#8617;</a></p></li>)")
        .arg(QString::fromUtf8(id), QString::fromUtf8(text));
}

// The line is that of the earliest definition shown, even when its item is not the first in the
// list.
QString section(int line, const QStringList& items)
{
    return QString(R"(<section class="footnotes" data-source-line="%1">)").arg(line) + "\n" +
           R"(<ol class="footnotes-list">)" + "\n" + items.join('\n') + "\n</ol>\n</section>";
}

} // namespace

TEST(MarkdownFootnotes, RendersTheWorkedExample)
{
    const QString html = renderBodyHTML(joinedLines({"Text[^a]", "", "[^a]: Note"}));
    const QString expected = R"(<p data-source-line="1">Text)" + reference("a", 1) + "</p>\n" +
                             R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)" + "\n" +
                             section(3, {item("a", "Note")});
    EXPECT_EQ(html.toStdString(), expected.toStdString());
}

TEST(MarkdownFootnotes, NumbersFootnotesInTheOrderOfFirstReference)
{
    const QList<GoldenCase> cases = {
        {"labels ignore case and blanks", "x[^A]\n[^ a ]: one",
         R"(<p data-source-line="1">x)" + reference("a", 1) + "</p>\n" + section(2, {item("a", "one")})},
        {"same footnote twice", "x[^a] y[^a]\n[^a]: one",
         R"(<p data-source-line="1">x)" + reference("a", 1) + " y" + reference("a", 1) + "</p>\n" +
             section(2, {item("a", "one")})},
        {"second definition referenced first", "[^1]: one\n[^2]: two\nx[^2] y[^1]",
         R"(<p data-source-line="3">x)" + reference("2", 1) + " y" + reference("1", 2) + "</p>\n" +
             section(1, {item("2", "two"), item("1", "one")})},
        {"continuation line joins the text", "x[^n]\n[^n]: first\n    second\n\tthird",
         R"(<p data-source-line="1">x)" + reference("n", 1) + "</p>\n" + section(2, {item("n", "first second third")})},
        {"first definition wins", "x[^n]\n[^n]: first\n[^n]: second",
         R"(<p data-source-line="1">x)" + reference("n", 1) + "</p>\n" + section(2, {item("n", "first")})},
        {"label with characters that are escaped", "x[^Q&A]\n[^Q&A]: answer",
         R"(<p data-source-line="1">x)" + reference("q-a", 1) + "</p>\n" + section(2, {item("q-a", "answer")})},
        {"undefined reference stays text", "x[^1]", R"(<p data-source-line="1">x[^1]</p>)"},
        {"unreferenced definition is dropped", "x\n[^1]: never", R"(<p data-source-line="1">x</p>)"},
        {"references in a footnote text stay text", "x[^a]\n[^a]: see [^b]\n[^b]: other",
         R"(<p data-source-line="1">x)" + reference("a", 1) + "</p>\n" + section(2, {item("a", "see [^b]")})},
        {"definition inside a fence stays in place", "```\n[^a]: x\n```",
         R"(<pre data-source-line="1"><code>[^a]: x</code></pre>)"},
        {"definition inside display math stays in place", "$$\n[^a]: x\n$$",
         R"(<div class="math math-block" data-source-line="1"><code>[^a]: x</code></div>)"},
        {"indented definition is code", "    [^a]: x", R"(<pre data-source-line="1"><code>[^a]: x</code></pre>)"},
        {"references in headings, cells and items", "# H[^a]\n|c[^a]|d|\n\n- i[^b]\n[^a]: A\n[^b]: B",
         R"(<h1 id="heading-1" data-source-line="1">H)" + reference("a", 1) + "</h1>\n" +
             R"(<table data-source-line="2">)" + "\n<thead><tr><th>c" + reference("a", 1) +
             "</th><th>d</th></tr></thead>\n<tbody>\n\n</tbody>\n</table>\n" +
             R"(<div class="paragraph-gap" style="--gap-lines: 1"></div>)" + "\n" + R"(<ul data-source-line="4">)" +
             "\n" + R"(<li data-source-line="4">i)" + reference("b", 2) + "</li>\n</ul>\n" +
             section(5, {item("a", "A"), item("b", "B")})},
    };
    for (const GoldenCase& c : cases) {
        EXPECT_EQ(renderBodyHTML(c.markdown).toStdString(), c.html.toStdString()) << c.name;
    }
}

TEST(MarkdownFootnotes, MakesAnchorIDsFromLettersAndNumbers)
{
    // Characters other than letters and numbers become hyphens, hyphens at the end are dropped,
    // and a label with nothing left falls back to "note". The emoji takes two UTF-16 units but
    // gives one hyphen. Combining marks stay and nothing is normalised, so both spellings of the
    // accented e survive as typed.
    const QList<std::pair<QString, QString>> cases = {
        {"hello world!", "hello-world"},
        {"!!!", "note"},
        {"", "note"},
        {"a--b", "a--b"},
        {QString::fromUtf8("注释 1"), QString::fromUtf8("注释-1")},
        {QString::fromUtf8("e\u0301t\u00e9"), QString::fromUtf8("e\u0301t\u00e9")},
        {QString::fromUtf8("a\U0001F600b"), "a-b"},
    };
    for (const auto& [label, id] : cases) {
        EXPECT_EQ(footnoteAnchorID(label), id) << label.toStdString();
    }
}

TEST(MarkdownFootnotes, CollectsDefinitionsAndTheLinesToSkip)
{
    const FootnoteCollection collection =
        collectFootnoteDefinitions({"text", "[^Hello World!]:   note  ", "    more", "", "    not more", "[^x]:"});
    EXPECT_EQ(collection.skippedSourceLines, (QSet<int>{2, 3, 6}));
    ASSERT_EQ(collection.definitions.size(), 2);
    // The key is the lower-cased label, while the definition keeps the label as typed. A missing
    // key would make value() return a default-made definition, which then fails the comparison.
    EXPECT_EQ(collection.definitions.value("hello world!"), (FootnoteDefinition{"Hello World!", 2, "note more"}));
    // A definition without text is still collected and its line skipped.
    EXPECT_EQ(collection.definitions.value("x"), (FootnoteDefinition{"x", 6, ""}));
}
