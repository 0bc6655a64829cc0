/*
 * Builds Markdown test input by joining randomly drawn text fragments, with one table for broad
 * syntax and one for mostly plain prose. All randomness comes from the caller's generator, so the
 * same generator state and the same flag give the same text again. That holds only while the order
 * of the draws and the order and number of table entries stay unchanged.
 */
#include "support/RandomMarkdownDocument.h"

#include <QStringList>

namespace lumaroo::ProjectionTestSupport {

namespace {

// Every entry ends in a newline, so whatever is drawn next starts on a fresh line. The lone
// newline is listed twice and is therefore drawn twice as often as any other entry. QStringLiteral
// takes its length from the literal, so the entry with an embedded null character keeps the text
// after it.
const QStringList fragments = {
    QStringLiteral("# Title\n"),
    QStringLiteral("## Sub *it* **b**\n"),
    QStringLiteral("Plain paragraph text.\n"),
    QStringLiteral("Second line with `code` and [link](page.md).\n"),
    QStringLiteral("An image ![alt](img.png) here.\n"),
    QStringLiteral("[![pic](a.png)](https://example.com)\n"),
    QStringLiteral("**bold *both* bold** ~~gone~~ end\n"),
    QStringLiteral("\n"),
    QStringLiteral("\n"),
    QStringLiteral("- item one\n- item two\n  - nested\n"),
    QStringLiteral("1. first\n1. second\n2. third\n"),
    QStringLiteral("5) a\n6) b\n"),
    QStringLiteral("- [ ] task\n- [x] done\n"),
    QStringLiteral("> quoted line\n> second\n"),
    QStringLiteral("> - quoted item\n> - more\n"),
    QStringLiteral("> [!NOTE] Title\n> text\n"),
    QStringLiteral("> a\n>> b\n>\n> c\n"),
    QStringLiteral("| a | b |\n|:-|-:|\n| 1 | 2 |\n"),
    QStringLiteral("```js\ncode();\n```\n"),
    QStringLiteral("~~~\nx\n~~~\n"),
    QStringLiteral("$$\nx^2\n$$\n"),
    QStringLiteral("$$x$$\n"),
    QStringLiteral("[toc]\n"),
    QStringLiteral("---\n"),
    QStringLiteral("***\n"),
    QStringLiteral("[^1]: note\n    more\n"),
    QStringLiteral("see[^1] and $x$ math\n"),
    QStringLiteral("    indented code\n"),
    QStringLiteral("  two spaces\n"),
    QStringLiteral("   \n"),
    QStringLiteral("text\n===\n"),
    QStringLiteral("a | b | c\n"),
    QStringLiteral("tab\there\n"),
    QStringLiteral("cr\r\n"),
    QStringLiteral(u"sep\u2028arated\n"),
    QStringLiteral(u"nul\u0000char\n"),
    QStringLiteral(u"obj \uFFFC here\n"),
    QStringLiteral(u"emoji 😀 pair\n"),
    QStringLiteral("<div>html</div>\n"),
    QStringLiteral("snake_case and __double__\n"),
};

// Prose: paragraphs, lists and quotes of plain text with a few indented and blank lines, where most edits can stay
// local.
const QStringList proseFragments = {
    QStringLiteral("Plain words in a line.\n"),
    QStringLiteral("More plain words\n"),
    QStringLiteral("\n"),
    QStringLiteral("\n"),
    QStringLiteral("  indented words\n"),
    QStringLiteral("- item\n"),
    QStringLiteral("- item\n  - child\n"),
    QStringLiteral("1. one\n1. two\n"),
    QStringLiteral("1) a\n2) b\n"),
    QStringLiteral("- [ ] box\n"),
    QStringLiteral("> quoted words\n"),
    QStringLiteral("> - quoted item\n"),
    QStringLiteral("# Heading\n"),
    QStringLiteral("text *it* and **b**\n"),
    QStringLiteral("   three\n"),
    QStringLiteral("x | y\n"),
    QStringLiteral("    four spaces\n"),
    QStringLiteral("=\n"),
    QStringLiteral("para\n"),
    QStringLiteral("\tindented\n"),
    QStringLiteral("- [ ] item\n\npara\n\n\tindented\n"),
};

} // namespace

QString randomDocument(QRandomGenerator& random, bool prose)
{
    QString text;
    // Front matter counts only at the very top of a document, so it is added before any fragment,
    // in about one of six non-prose documents. Prose skips this draw altogether because of the
    // short circuit.
    if (!prose && random.bounded(6) == 0)
        text += QStringLiteral("---\ntitle: x\n---\n");
    const QStringList& from = prose ? proseFragments : fragments;
    // bounded(12) yields 0 to 11, so a document has 1 to 12 fragments and is never built from
    // none. The same fragment may be drawn repeatedly.
    const int count = 1 + int(random.bounded(12));
    for (int k = 0; k < count; ++k)
        text += from[random.bounded(qsizetype(from.size()))];
    // About half the documents lose their last newline, so text that stops mid-line is covered
    // too. After "cr\r\n" this leaves a lone carriage return at the end.
    if (random.bounded(2) == 0 && text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

} // namespace lumaroo::ProjectionTestSupport
