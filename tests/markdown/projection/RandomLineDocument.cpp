/*
 * Generates random Markdown documents and random edits to them, with all randomness drawn from the
 * generator passed in. randomLineDocument joins blocks of lines from randomBlockLines, which
 * chooses by weight among builders for paragraphs, fences, math, tables, headings and breaks.
 * randomLineEdit picks a block of an existing projection through editedBlockRange, then a position
 * in it and an operation, and returns a patch that fits that projection's source. The builders
 * often produce malformed or interrupted constructs, and the edit code keeps patch boundaries from
 * cutting a surrogate pair.
 */
#include "RandomLineDocument.h"

#include <QStringList>

#include <algorithm>

namespace lumaroo::ProjectionTestSupport {

namespace {

using Projection = MarkdownVisualProjection;

QString pick(const QStringList& from, QRandomGenerator& random)
{
    // The list must not be empty. Entries are equally likely, so a string written twice in a list
    // is drawn twice as often.
    return from[random.bounded(qsizetype(from.size()))];
}

// Families of container prefixes: a block takes most of its lines from one family, as a writer's lists and quotes do.
const QList<QStringList> prefixFamilies = {
    {QString()},
    {QString(), QString(), QStringLiteral("  "), QStringLiteral("   ")},
    {QStringLiteral("- "), QStringLiteral("- "), QStringLiteral("  - "), QStringLiteral("    - "),
     QStringLiteral("- [ ] "), QStringLiteral("- [x] "), QStringLiteral("  - [ ] "), QStringLiteral("  ")},
    {QStringLiteral("* "), QStringLiteral("+ "), QStringLiteral("  * ")},
    {QStringLiteral("1. "), QStringLiteral("2. "), QStringLiteral("10. "), QStringLiteral("  1. "),
     QStringLiteral("   - ")},
    {QStringLiteral("1) "), QStringLiteral("2) "), QStringLiteral("1) [ ] ")},
    {QStringLiteral("> "), QStringLiteral("> "), QStringLiteral(">"), QStringLiteral(">>"), QStringLiteral("> > ")},
    {QStringLiteral("> - "), QStringLiteral("> - "), QStringLiteral("> 1. "), QStringLiteral(">   - "),
     QStringLiteral("> ")},
};

// Prefixes that break out of a paragraph's family, to mix containers that do not belong together.
const QStringList strayPrefixes = {QStringLiteral("\t"), QStringLiteral("    "),   QStringLiteral("10. "),
                                   QStringLiteral(">>"), QStringLiteral("- [ ] "), QString()};

// Some bodies depend on where they land: "# hash" is a heading after an empty prefix but not after
// "words ". Others bring inline markup, pipes, escapes and characters that take two UTF-16 units.
const QStringList lineBodies = {
    QStringLiteral("words"),          QStringLiteral("plain words here"),
    QStringLiteral("*it* and **b**"), QStringLiteral("`code` x"),
    QStringLiteral("[link](u.md)"),   QStringLiteral(u"😀 emoji"),
    QStringLiteral("tab\there"),      QStringLiteral("a | b"),
    QStringLiteral("~~gone~~"),       QStringLiteral("$x$ math"),
    QStringLiteral("# hash"),         QStringLiteral("1. not"),
    QStringLiteral(u"中文 文字"),     QStringLiteral("![i](p.png)"),
    QStringLiteral("trailing  "),     QStringLiteral("snake_case"),
    QStringLiteral("a\\*b"),          QStringLiteral(u"x😀y"),
};

// Lone CR and U+2028 are breaks that the preview renderer ends a line at and the projection does not: a fence or
// "$$" after one may leave the renderer inside code where the projection sees no code.
const QStringList oddBreakBodies = {QStringLiteral("x\r```"), QStringLiteral(u"y\u2028$$"), QStringLiteral("z\r~~~ w")};

QString contentLine(const QString& prefix, QRandomGenerator& random, bool oddBreaks)
{
    QString line = prefix + pick(lineBodies, random);
    if (random.bounded(3) == 0)
        line += u' ' + pick(lineBodies, random);
    // With odd breaks off, the short circuit also skips the draw, so the generator does not
    // advance here.
    if (oddBreaks && random.bounded(3) == 0)
        line += u' ' + pick(oddBreakBodies, random);
    return line;
}

QStringList paragraphLines(QRandomGenerator& random, bool oddBreaks)
{
    const QStringList& family = prefixFamilies[random.bounded(qsizetype(prefixFamilies.size()))];
    QStringList lines;
    for (int k = 0, count = 1 + int(random.bounded(4)); k < count; ++k) {
        // One line in ten takes a stray prefix. pick returns by value, and binding the result to a
        // const reference keeps it alive for the loop body.
        const QString& prefix = random.bounded(10) == 0 ? pick(strayPrefixes, random) : pick(family, random);
        lines.append(contentLine(prefix, random, oddBreaks));
    }
    return lines;
}

// A fence, sometimes inside a quote or a list item, whose closing line may be missing, longer or of the other kind.
QStringList fencedLines(QRandomGenerator& random)
{
    static const QStringList openers = {QStringLiteral("```"), QStringLiteral("~~~"), QStringLiteral("````")};
    static const QStringList infos = {QString(), QStringLiteral("js"), QStringLiteral("c++"),
                                      QStringLiteral("text {x}"), QStringLiteral(" python")};
    static const QStringList inner = {
        QStringLiteral("code();"),
        QString(),
        QStringLiteral("  indented"),
        QStringLiteral("```"),
        QStringLiteral("~~~"),
        QStringLiteral("| a | b |"),
        QStringLiteral("$$"),
        QStringLiteral("# not heading"),
        QStringLiteral(u"😀\tx"),
        QStringLiteral("- not list"),
        QStringLiteral("[l](u.md) *x*"),
    };
    // The first string goes before the opening fence, the second before the lines after it: a
    // fence opened behind "1. " needs three spaces to stay in the item. The uncontained pair
    // stands twice, so it comes up in two of six draws.
    static const QStringList containers[] = {{QString(), QString()},
                                             {QString(), QString()},
                                             {QStringLiteral("> "), QStringLiteral("> ")},
                                             {QStringLiteral("- "), QStringLiteral("  ")},
                                             {QStringLiteral("1. "), QStringLiteral("   ")},
                                             {QStringLiteral("  "), QStringLiteral("  ")}};
    // The bound must equal the number of entries in containers, which as a plain array is not
    // checked.
    const QStringList& container = containers[random.bounded(6)];
    const QString opener = pick(openers, random);
    QStringList lines{container[0] + opener + pick(infos, random)};
    // The inner lines include "```" and "~~~", so a fence may close early and leave the later
    // lines, and the closing line, outside it.
    for (int k = 0, n = int(random.bounded(5)); k < n; ++k)
        lines.append(container[1] + pick(inner, random));
    // One fence in ten stays open, one closes with a longer fence, one gets the other kind, and
    // seven in ten repeat the opener.
    switch (random.bounded(10)) {
    case 0:
        break;
    case 1:
        // Adds one more of the opener's own character, so "~~~" is closed by "~~~~".
        lines.append(container[1] + opener + opener.first(1));
        break;
    case 2:
        lines.append(container[1] + (opener.startsWith(u'`') ? QStringLiteral("~~~") : QStringLiteral("```")));
        break;
    default:
        lines.append(container[1] + opener);
        break;
    }
    return lines;
}

QStringList mathLines(QRandomGenerator& random)
{
    static const QStringList inner = {QStringLiteral("x^2"), QStringLiteral("\\frac{a}{b}"), QString(),
                                      QStringLiteral("a | b"), QStringLiteral("`x`")};
    QStringList lines{QStringLiteral("$$")};
    for (int k = 0, n = int(random.bounded(4)); k < n; ++k)
        lines.append(pick(inner, random));
    // One math block in ten has no closing "$$" and may take in whatever follows it.
    if (random.bounded(10) != 0)
        lines.append(QStringLiteral("$$"));
    return lines;
}

// A table whose delimiter row mostly matches its header, sometimes inside a quote.
QStringList tableLines(QRandomGenerator& random)
{
    // headers and delimiters are parallel: entries at the same index have the same number of
    // cells, here 2, 3, 1 and 2. A new header needs its delimiter at the same place.
    static const QStringList headers = {QStringLiteral("| h1 | h2 |"), QStringLiteral("h1 | h2 | h3"),
                                        QStringLiteral("| a |"), QStringLiteral(u"| 名称 | 😀 |")};
    static const QStringList delimiters = {QStringLiteral("| --- | :-: |"), QStringLiteral("--- | --- | ---:"),
                                           QStringLiteral("| :-- |"), QStringLiteral("|---|---|")};
    static const QStringList rows = {
        QStringLiteral("| a | b |"), QStringLiteral(u"| 😀 | `c` |"),       QStringLiteral("| x |"),
        QStringLiteral("a | b"),     QStringLiteral("| [l](u) | **b** |"), QStringLiteral("| a\\|b | c |"),
        QStringLiteral("|  |  |"),   QStringLiteral("| $x$ | ~~s~~ |")};
    const qsizetype header = random.bounded(qsizetype(headers.size()));
    // Four times in five the header's own index is used. Otherwise any delimiter is drawn, which
    // may still fit: indexes 0 and 3 both have two cells.
    const qsizetype delimiter = random.bounded(5) == 0 ? random.bounded(qsizetype(delimiters.size())) : header;
    const QString prefix = random.bounded(5) == 0 ? QStringLiteral("> ") : QString();
    // Mostly after a blank line, where a table may start.
    QStringList lines;
    if (random.bounded(4) != 0)
        lines.append(QString());
    lines << prefix + headers[header] << prefix + delimiters[delimiter];
    for (int k = 0, n = int(random.bounded(5)); k < n; ++k)
        lines.append(prefix + pick(rows, random));
    return lines;
}

QStringList headingLines(QRandomGenerator& random)
{
    // Underlines for the line above them, among them an indented one, a single "=" and the spaced
    // "- - -", which reads as a break or list rather than an underline.
    static const QStringList underlines = {QStringLiteral("==="), QStringLiteral("---"), QStringLiteral("  ==="),
                                           QStringLiteral("- - -"), QStringLiteral("=")};
    switch (random.bounded(3)) {
    case 0:
        return {contentLine(QString(), random, false), pick(underlines, random)};
    case 1:
        // One to six marks, the valid heading levels.
        return {QString(qsizetype(1 + random.bounded(6)), QChar(u'#')) + QStringLiteral(" ") +
                pick(lineBodies, random)};
    default:
        return {QStringLiteral("### closed ###"), QStringLiteral("#nospace")};
    }
}

QStringList blankOrBreakLines(QRandomGenerator& random)
{
    // Lines holding only spaces or a tab count as blank although they are not empty. "---" is a
    // break after a blank line but can turn a paragraph line directly above it into a heading.
    static const QStringList lines = {QString(),
                                      QString(),
                                      QStringLiteral("   "),
                                      QStringLiteral("\t"),
                                      QStringLiteral("***"),
                                      QStringLiteral("---")};
    return {pick(lines, random)};
}

// An odd break that opens code or math for the renderer, then plain and indented lines that the projection may
// re-project on their own when a line is split or joined among them.
QStringList oddBreakLines(QRandomGenerator& random)
{
    static const QStringList plain = {QStringLiteral("  plain words"), QStringLiteral("   more words"),
                                      QStringLiteral("words"), QStringLiteral(" x"), QString()};
    static const QStringList containers = {QString(), QStringLiteral("- "), QStringLiteral("> "),
                                           QStringLiteral("1. ")};
    QStringList lines{pick(containers, random) + pick(oddBreakBodies, random)};
    for (int k = 0, n = 1 + int(random.bounded(4)); k < n; ++k)
        lines.append(pick(plain, random));
    return lines;
}

QStringList randomBlockLines(QRandomGenerator& random, bool oddBreaks)
{
    // In documents with odd breaks a quarter of the blocks are built around one; the rest use the
    // same weights as other documents.
    if (oddBreaks && random.bounded(4) == 0)
        return oddBreakLines(random);
    // Out of 13: four paragraphs, two fences, one math block, three tables, one heading and two
    // blank or break lines.
    switch (random.bounded(13)) {
    case 0:
    case 1:
    case 2:
    case 3:
        return paragraphLines(random, oddBreaks);
    case 4:
    case 5:
        return fencedLines(random);
    case 6:
        return mathLines(random);
    case 7:
    case 8:
    case 9:
        return tableLines(random);
    case 10:
        return headingLines(random);
    default:
        return blankOrBreakLines(random);
    }
}

bool splitsSurrogatePair(const QString& text, qsizetype x)
{
    // The bounds guarantee a unit on both sides of x. In "x😀y" only offset 2 is a split; 1 and 3
    // are on the edges of the pair. An unpaired surrogate does not count.
    return x > 0 && x < text.size() && text[x - 1].isHighSurrogate() && text[x].isLowSurrogate();
}

bool isFence(const Projection::Block& block)
{
    // A block without a fallback reason compares unequal, so no separate check for an empty
    // optional is needed.
    return block.fallbackReason == u"fenced-source";
}

bool isTable(const Projection::Block& block)
{
    return block.kind == Projection::BlockKind::table;
}

// The source range of a block to edit in: a fenced block three times in ten and a table three times in ten when the
// document has one, else any block.
ProjectionRange editedBlockRange(const Projection& p, QRandomGenerator& random)
{
    if (p.blocks.isEmpty())
        return {0, p.sourceUTF16Count};
    // One draw decides everything: 0 to 2 asks for a fence, 3 to 5 for a table, 6 to 9 for any
    // block.
    const int favour = int(random.bounded(10));
    if (favour < 6) {
        QList<ProjectionRange> favoured;
        for (const auto& block : p.blocks) {
            if (favour < 3 ? isFence(block) : isTable(block))
                favoured.append(block.sourceRange);
        }
        // When the document has none of the wanted kind, control falls through to the draw among
        // all blocks.
        if (!favoured.isEmpty())
            return favoured[random.bounded(favoured.size())];
    }
    const auto& block = p.blocks[random.bounded(p.blocks.size())];
    return block.sourceRange;
}

// Single keystrokes, chosen largely from characters that can start, end or break markup. 😀 is one
// keystroke but two units.
const QStringList typedUnits = {
    QStringLiteral("a"), QStringLiteral("x"), QStringLiteral(" "),  QStringLiteral("|"),  QStringLiteral("`"),
    QStringLiteral("~"), QStringLiteral("$"), QStringLiteral("*"),  QStringLiteral("-"),  QStringLiteral(":"),
    QStringLiteral("["), QStringLiteral("]"), QStringLiteral("\t"), QStringLiteral(u"😀"), QStringLiteral("#"),
    QStringLiteral(">"), QStringLiteral("="), QStringLiteral("1"),  QStringLiteral("."),  QStringLiteral("\\"),
    QStringLiteral("_"), QStringLiteral("!"), QStringLiteral("a"),  QStringLiteral("e"),
};

// Several characters inserted at once, so a whole fence, marker or cell appears in one edit
// without the steps between.
const QStringList typedPieces = {
    QStringLiteral("| c "), QStringLiteral(" x"),  QStringLiteral("```"), QStringLiteral("$$"),
    QStringLiteral("---"),  QStringLiteral("> "),  QStringLiteral("- "),  QStringLiteral("**b**"),
    QStringLiteral(" | "),  QStringLiteral("~~~"), QStringLiteral("1. "), QStringLiteral("[ ] "),
};

// Besides plain breaks, some also begin a list item, table row or quote on the new line. The plain
// line feed stands twice to be the likeliest.
const QStringList lineBreaks = {QStringLiteral("\r"),          QStringLiteral(u"\u2028"), QStringLiteral("\n"),
                                QStringLiteral("\n"),          QStringLiteral("\r\n"),    QStringLiteral("\n- "),
                                QStringLiteral("\n| x | y |"), QStringLiteral("\n> ")};

qsizetype lineStart(const QString& s, qsizetype at)
{
    // Offset 0 needs its own case because lastIndexOf reads a start of -1 as the last character.
    // With no earlier line feed the search gives -1, and adding 1 yields 0. In "ab\ncd", offset 4
    // gives 3, while offset 2, on the line feed itself, gives 0.
    return at == 0 ? 0 : s.lastIndexOf(u'\n', at - 1) + 1;
}

} // namespace

QString randomLineDocument(QRandomGenerator& random)
{
    // Line ends: mostly all LF, now and then some or all CR LF.
    const int crlf = int(random.bounded(8));
    // Decided once per document, so three in four documents contain no lone CR or U+2028 from
    // these lists.
    const bool oddBreaks = random.bounded(4) == 0;
    QString text;
    for (int block = 0, blocks = 1 + int(random.bounded(10)); block < blocks; ++block) {
        for (const QString& line : randomBlockLines(random, oddBreaks)) {
            // Six documents in eight use LF only. Value 7 ends these lines with CR LF throughout,
            // and value 6 mixes it in at about one line in six.
            const bool crlfHere = crlf == 7 || (crlf == 6 && random.bounded(6) == 0);
            text += line + (crlfHere ? QStringLiteral("\r\n") : QStringLiteral("\n"));
        }
        // A third of the blocks get no blank line after them, so neighbours can merge or interrupt
        // each other.
        if (random.bounded(3) != 0)
            text += u'\n';
    }
    // Now and then the text ends without a line end. CR LF is removed as a whole, since chopping
    // one unit would leave a lone CR behind.
    if (random.bounded(3) == 0 && text.endsWith(u'\n'))
        text.chop(text.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
    return text;
}

DocumentTextPatch randomLineEdit(const MarkdownVisualProjection& projection, QRandomGenerator& random)
{
    const QString& s = projection.source;
    const ProjectionRange block = editedBlockRange(projection, random);
    // The extra 1 makes the block's end a possible position too: for a block 4+3 the result is 4
    // to 7.
    qsizetype a = block.location + random.bounded(block.length + 1);
    while (splitsSurrogatePair(s, a))
        --a;
    qsizetype length = 0;
    QString replacement;
    // Out of 100: 50 type a character, 15 delete forwards, 10 insert a piece, 7 a line break, 4
    // remove a line, 8 are backspaces and 6 replace one to three units.
    const int operation = int(random.bounded(100));
    if (operation < 50) {
        replacement = pick(typedUnits, random);
    } else if (operation < 65) {
        // At the end of the text nothing is left to delete, so the length becomes 0 and the patch
        // is empty.
        length = std::min<qsizetype>(1, s.size() - a);
    } else if (operation < 75) {
        replacement = pick(typedPieces, random);
    } else if (operation < 82) {
        replacement = pick(lineBreaks, random);
    } else if (operation < 86) {
        // A whole line with its line feed.
        a = lineStart(s, a);
        // Searched from the new a, the line's start. A last line without a line feed is removed up
        // to the end of the text.
        const qsizetype lineFeed = s.indexOf(QStringLiteral("\n"), a);
        length = (lineFeed < 0 ? s.size() : lineFeed + 1) - a;
    } else if (operation < 94) {
        // Backspace.
        if (a > 0) {
            // Steps back one unit, and one more if that lands inside a pair. In "x😀y" from offset
            // 3, a goes to 2 and then 1; the length of 1 set below is later widened to 2, so the
            // whole emoji goes.
            --a;
            while (splitsSurrogatePair(s, a))
                --a;
            length = 1;
        }
    } else {
        length = std::min<qsizetype>(1 + random.bounded(3), s.size() - a);
        replacement = pick(typedUnits, random);
    }
    // Widens the end of the range after a is final, so a deletion never leaves half a pair. A pure
    // insertion is untouched, because a itself no longer splits one.
    while (splitsSurrogatePair(s, a + length))
        ++length;
    // The expected text is cut only now, after both ends have settled, so it matches the range
    // exactly.
    return DocumentTextPatch{{a, length}, s.sliced(a, length), replacement};
}

} // namespace lumaroo::ProjectionTestSupport
