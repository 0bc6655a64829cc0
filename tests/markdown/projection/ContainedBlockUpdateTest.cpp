// Edits inside a fenced block or a table: which stay local, and that every update equals a full build of the new text.
#include "ProjectionTestSupport.h"

#include "markdown/projection/ContainedBlockUpdate.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

using namespace lumaroo;
using namespace lumaroo::ProjectionTestSupport;

namespace {

using Projection = MarkdownVisualProjection;
using Update = Projection::Update;
using BlockKind = Projection::BlockKind;

// Serves both source patches and display patches. It does not look at expectedText, so a caller
// that cares whether the patch fits the old text has to check that itself, as checkedUpdate does
// for the display patch.
QString applyPatch(const QString& text, const DocumentTextPatch& patch)
{
    QString result = text;
    result.replace(patch.range.location, patch.range.length, patch.replacementText);
    return result;
}

// The update of `old` by the patch, after checking it against a full build of the new text and its display patch
// against the old display text; `context` names the case in failure messages.
Update checkedUpdate(const Projection& old, const DocumentTextPatch& patch, const QString& context)
{
    const Update update = old.applying(patch);
    const Projection fresh(applyPatch(old.source, patch));
    // The dumps come first because their text shows where two projections differ; the equality
    // check after them compares the objects with their own operator and yields just true or false.
    EXPECT_EQ(dump(update.projection).toStdString(), dump(fresh).toStdString()) << context.toStdString();
    EXPECT_TRUE(update.projection == fresh) << context.toStdString();
    EXPECT_EQ(applyPatch(old.displayText, update.displayPatch), fresh.displayText) << context.toStdString();
    // The display patch must also state correctly what it removes: the old display text at its
    // range has to equal expectedText. The check above would not notice a wrong expectedText,
    // since applyPatch ignores it.
    EXPECT_EQ(old.displayText.sliced(update.displayPatch.range.location, update.displayPatch.range.length),
              update.displayPatch.expectedText)
        << context.toStdString();
    return update;
}

// The route an update is expected to take. With `either` the result is still checked against the
// full build, but the route is left open.
enum class Path { local, full, either };

struct Case {
    const char* name;
    // UTF-16 literals ending in a null, which is where fromUtf16 stops reading, so a case cannot
    // contain a null character itself.
    const char16_t* source;
    // The edit: the first occurrence of `find` after `after` (from the start when empty) is replaced.
    const char16_t* find;
    const char16_t* replacement;
    Path path;
    // Last and with a default, so that only cases whose search text also occurs earlier need to
    // give it.
    const char16_t* after = u"";
};

// Turns a case into a patch by searching, so no offsets are written by hand. For "breaking the
// closing line", `after` is "code" at offset 4, so the search starts at 8 and finds the closing
// backticks at 9 instead of the opening ones at 0. The found text also serves as the patch's
// expectedText.
DocumentTextPatch patchFor(const Case& c)
{
    const QString source = QString::fromUtf16(c.source);
    const QString after = QString::fromUtf16(c.after);
    const QString find = QString::fromUtf16(c.find);
    const qsizetype from = after.isEmpty() ? 0 : source.indexOf(after) + after.size();
    const qsizetype at = source.indexOf(find, from);
    // A search text that does not occur gives -1, and this names the case that needs correcting.
    EXPECT_GE(at, 0) << c.name;
    return DocumentTextPatch{{at, find.size()}, find, QString::fromUtf16(c.replacement)};
}

// Runs each case on its own projection, so cases do not influence one another and can be reordered
// freely. The source goes through visible() for the failure message.
void runCases(const QList<Case>& cases)
{
    for (const Case& c : cases) {
        const Projection old(QString::fromUtf16(c.source));
        const DocumentTextPatch patch = patchFor(c);
        const QString context = QStringLiteral("%1\nsource: \"%2\"").arg(QLatin1String(c.name), visible(old.source));
        const Update update = checkedUpdate(old, patch, context);
        // usedLocalProjection is compared in both directions: a `full` case fails when the update
        // stays local, just as a `local` case fails when it does not.
        if (c.path != Path::either) {
            EXPECT_EQ(update.usedLocalProjection, c.path == Path::local) << context.toStdString();
        }
    }
}

} // namespace

// The expected route depends on whether the edit can change where the fence opens or ends. A
// closing line needs the opening's character, at least as many of them: three backticks typed
// inside a four-backtick fence stay local, while tildes typed into a tilde fence end it early and
// need a full build. Some cases put a heading or table after the fence, so that a wrongly placed
// end would also change how those lines are read.
TEST(ContainedBlockUpdate, EditsInsideAFenceStayLocalWhileItsFenceLinesHold)
{
    // Columns are name, source, text to find, replacement, expected route and, where needed, the
    // text after which the search starts. The first occurrence counts, so a new case must make
    // sure its search text does not already match in the opening line.
    runCases({
        {"typing in an inner line", u"Intro\n\n```js\nlet a = 1;\n```\nafter\n", u"a = 1", u"ab = 1", Path::local},
        {"typing in the only block, fence at the end of the text", u"```\ncode\n```", u"code", u"cxode", Path::local},
        {"typing markup in code", u"```\ncode\n```\nafter\n", u"code", u"**[x](y)** | a | b", Path::either},
        {"backspace joining two inner lines", u"para\n\n```\none\ntwo\n```\n\npara\n", u"one\n", u"one", Path::local},
        {"enter splitting an inner line", u"```\none two\n```\nafter\n", u"one ", u"one\n", Path::local},
        {"emptying the fence", u"```\none\n```\nafter\n", u"one\n", u"", Path::local},
        {"typing into an empty fence", u"```\n```\nafter\n", u"```\n```", u"```\nx\n```", Path::local},
        {"a pipe typed between two words of a shell line", u"```sh\nls a | grep x\n```\nafter\n", u"ls a ", u"ls a |",
         Path::local},
        {"a heading mark typed in code", u"```\ncomment\n```\nafter\n", u"comment", u"# comment", Path::local},
        {"a footnote label typed in code", u"```\nnote\n```\nafter\n", u"note", u"[^1]: note", Path::local},
        {"typing a closing fence inside", u"```\none\ntwo\n```\nafter\n", u"two", u"```\ntwo", Path::full},
        {"a third backtick closes", u"```\n``\n```\n# Head\n", u"``\n", u"```\n", Path::full},
        {"tilde fence", u"~~~\ncode\n~~~\ntext\n", u"code", u"coxde", Path::local},
        {"backticks inside a tilde fence", u"~~~\ncode\n~~~\ntext\n", u"code", u"```\ncode", Path::local},
        {"tildes close a tilde fence", u"~~~\ncode\n~~~\ntext\n", u"code", u"~~~\ncode", Path::full},
        {"shorter run inside a longer fence", u"````\ncode\n````\ntext\n", u"code", u"```\ncode", Path::local},
        {"a fourth backtick closes a longer fence", u"````\n```\n````\ntext\n", u"```\n", u"````\n", Path::full},
        {"closing line longer than the opening", u"```\ncode\n`````\ntext\n", u"code", u"c", Path::local},
        {"editing the opening line", u"```js\ncode\n```\ntext\n", u"js", u"ts", Path::full},
        {"an opening line a list item above takes in", u"- x\n```\ncode\n```\n", u"```\ncode", u" ```\ncode",
         Path::full},
        {"lengthening the closing line keeps it closing", u"```\ncode\n```\ntext\n", u"```", u"````", Path::local,
         u"code"},
        {"breaking the closing line", u"```\ncode\n```\ntext\n", u"```", u"``x", Path::full, u"code"},
        {"deleting the last line feed lets the next line in", u"```\ncode\n```\ntext\n", u"```\ntext", u"```text",
         Path::full},
        {"indented line the renderer reads as closing", u"```\na\n```\n| x | y |\n|---|---|\n", u"a\n", u"    ```\na\n",
         Path::full},
        {"the renderer already closed early", u"```\na\n    ```\nb\n```\n| x | y |\n|---|---|\n", u"a\n", u"ab\n",
         Path::full},
        {"line break inside a line", u"```\na\n```\n| x | y |\n|---|---|\n", u"a\n", u"a\r```\n", Path::full},
        {"unclosed fence up to the end", u"para\n\n```\ncode\nmore", u"code", u"co```de", Path::local},
        {"closing an unclosed fence at the end", u"para\n\n```\ncode\n", u"code\n", u"code\n```\n", Path::local},
        {"CR LF lines", u"```\r\ncode\r\n```\r\nafter\r\n", u"code", u"coxde", Path::local},
        {"CR LF enter", u"```\r\ncode\r\n```\r\nafter\r\n", u"co", u"co\r\n", Path::local},
        {"fence in a list item after a blank line", u"- item\n\n  ```\n  code\n  ```\n- next\n", u"code", u"coxde",
         Path::local},
        {"fence lines the list item takes in", u"- item\n  ```\n  code\n  ```\n", u"code", u"coxde", Path::either},
        {"fence in a quote", u"> ```\n> code\n> ```\n\nafter\n", u"code", u"coxde", Path::either},
        {"indented fence", u"   ```\n   code\n   ```\ntext\n", u"code", u"coxde", Path::local},
        {"four spaces are indented code, not a fence", u"para\n\n    ```\n    code\n", u"code", u"coxde", Path::either},
        {"fence after a paragraph line", u"para\n```\ncode\n```\n", u"code", u"coxde", Path::local},
        {"fence the renderer reads inside display math", u"$$\nx\n```\ncode\n```\n", u"code", u"coxde", Path::full},
        {"footnote-like lines inside", u"```\ncode\n```\n    indented\n", u"code", u"co\n[^1]: x\n    more\nde",
         Path::local},
    });
}

// Edits to body rows stay local as long as the lines remain rows of the same table. Changes to the
// header or the delimiter row go to a full build, because those two lines decide whether there is
// a table at all and how many columns it has.
TEST(ContainedBlockUpdate, EditsInsideATableStayLocalWhileItsHeaderDelimiterAndRowsHold)
{
    // Shared by most cases below. Its cell texts are distinct, so a short search such as "1 |" or
    // "4 |" finds one particular cell.
    const char16_t* table = u"Intro\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 | 4 |\n\nafter\n";
    // Two cases differ only in what is pasted: "| 5 | 6 |" stays local, but "[^1]: a | b" needs a
    // full build although it has a pipe too, because it begins with a footnote label.
    runCases({
        {"editing a cell", table, u"1 |", u"1x |", Path::local},
        {"emptying a cell", table, u"| 3 ", u"|  ", Path::local},
        {"editing the last row", table, u"4 |", u"4 **b** |", Path::local},
        {"adding a pipe to a row gives it a cell the header does not show", table, u"1 |", u"1 | x |", Path::local},
        {"editing the delimiter row", table, u"|---|", u"|:--|", Path::full},
        {"editing a header cell", table, u"a |", u"ax |", Path::full},
        {"a header a list item above takes in", u"- x\na | b | c\n--|--|--\n1 | 2 | 3\n", u"a |", u"- a |", Path::full},
        {"joining the last row with the blank line", table, u"4 |\n", u"4 |", Path::full},
        {"a row that stops being one", table, u"2 |\n| 3", u"2 |\nplain\n| 3", Path::full},
        {"a row with a line break the renderer splits", table, u"2 |\n| 3", u"2 |\nx\u2028|y|z\n| 3", Path::full},
        {"pasting a row", table, u"2 |\n", u"2 |\n| 5 | 6 |\n", Path::local},
        {"pasting a footnote row", table, u"2 |\n", u"2 |\n[^1]: a | b\n", Path::full},
        {"last row at the end of the text", u"| a | b |\n|---|---|\n| 1 | 2 |", u"1", u"1x", Path::local},
        {"enter after the last row at the end", u"| a | b |\n|---|---|\n| 1 | 2 |", u"2 |", u"2 |\n", Path::either},
        {"table followed by a line that is not a row", u"| a | b |\n|---|---|\n| 1 | 2 |\nx | y\n", u"1", u"1x",
         Path::local},
        {"table followed by a header-like pair that joins it",
         u"| a | b |\n|---|---|\n| 1 | 2 |\n| c | d |\n|---|---|\n", u"1", u"1x", Path::local},
        {"table followed by a footnote", u"| a | b |\n|---|---|\n| 1 | 2 |\n[^1]: note\n", u"1", u"1x", Path::local},
        {"table right after a paragraph line", u"para\n| a | b |\n|---|---|\n| 1 | 2 |\n", u"1", u"1x", Path::local},
        {"indented row", u"| a | b |\n|---|---|\n    | 1 | 2 |\n| 3 | 4 |\n", u"1", u"1x", Path::local},
        {"table before a fence", u"| a | b |\n|---|---|\n| 1 | 2 |\n```\ncode\n```\n", u"1", u"1x", Path::local},
        {"CR LF lines are no table", u"| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n", u"1", u"1x", Path::either},
    });
}

// Calls the fragment builder directly, without the update around it, to fix which text is
// projected for an edited block and when the builder declines.
TEST(ContainedBlockUpdate, FragmentIsTheBlockProjectedAloneWithoutItsTrailingEmptyBlock)
{
    // Blank lines are blocks of their own, which puts the paragraph at 0, the table at 2 and the
    // fence at 4. The table starts at offset 6 and the fence at 37.
    const QString source = QStringLiteral("para\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\ncode\n```\nend");
    const Projection old(source);
    // The calls below pass the indices 2 and 4, so the test stops here if the blocks are divided
    // differently.
    ASSERT_EQ(old.blocks[2].kind, BlockKind::table);
    ASSERT_EQ(old.blocks[4].fallbackReason, QStringLiteral("fenced-source"));

    // Edit ranges are offsets in the whole document, not in the block: this cell is at 28, which
    // is 22 characters into the table.
    const qsizetype cell = source.indexOf(QStringLiteral("1 |"));
    const auto table = VisualProjection::containedBlockFragment(old, 2, {cell, 1}, QStringLiteral("10"));
    ASSERT_TRUE(table);
    // The fragment's source keeps the line feed that ends the block, while the table's rawMarkdown
    // further down leaves it out.
    EXPECT_EQ(table->source, QStringLiteral("| a | b |\n|---|---|\n| 10 | 2 |\n"));
    ASSERT_EQ(table->blocks.size(), 1);
    ASSERT_EQ(table->runs.size(), 2);
    ASSERT_TRUE(table->runs[0].table);
    EXPECT_EQ(table->runs[0].table->rawMarkdown, QStringLiteral("| a | b |\n|---|---|\n| 10 | 2 |"));
    EXPECT_EQ(table->runs[0].table->rows.last(), (QStringList{QStringLiteral("10"), QStringLiteral("2")}));

    // The text "code" is at 41. The range {code - 8, 9} used below therefore covers 33 to 42: it
    // begins in the table's last row and ends inside the fence, so it does not fit in block 4.
    const qsizetype code = source.indexOf(QStringLiteral("code"));
    const auto fence = VisualProjection::containedBlockFragment(old, 4, {code, 4}, QStringLiteral("x\ny"));
    ASSERT_TRUE(fence);
    EXPECT_EQ(fence->displayText, QStringLiteral("```\nx\ny\n```\n"));
    EXPECT_EQ(fence->blocks.size(), 1);

    // An edit that reaches outside the block, or a block of another kind, gives none.
    EXPECT_FALSE(VisualProjection::containedBlockFragment(old, 4, {code - 8, 9}, QStringLiteral("x")));
    // The range lies well inside the paragraph, so here only the block's kind can be the reason
    // for getting none.
    EXPECT_FALSE(VisualProjection::containedBlockFragment(old, 0, {0, 1}, QStringLiteral("x")));
}

namespace {

QString repeated(QChar c, qsizetype n)
{
    return QString(n, c);
}

// Needs a list with at least one entry. The result refers into the list, so when a temporary list
// is passed it must be used within the same expression, as the callers here do.
template <typename T> const T& pick(QRandomGenerator& random, const QList<T>& list)
{
    return list[random.bounded(list.size())];
}

// Documents of fences and tables among other blocks, with inner lines that could end, extend or cut them short.
QString randomFenceOrTableDocument(QRandomGenerator& random)
{
    // Many entries are near misses or real ends, depending on the fence they land in: "``" is too
    // short to close, "~~~~~" is long enough for either tilde length used below, and "a\r```"
    // hides a fence behind a lone carriage return.
    const QStringList inner = {
        QStringLiteral("code"),      QStringLiteral("``"),    QStringLiteral("~~"),         QStringLiteral("    ```"),
        QStringLiteral("| a | b |"), QStringLiteral("$$"),    QStringLiteral("[^1]: x"),    QStringLiteral("> q"),
        QStringLiteral("- item"),    QStringLiteral(""),      QStringLiteral("  indented"), QStringLiteral("```js"),
        QStringLiteral("\ta\tb"),    QStringLiteral("x\ry"),  QStringLiteral(u"😀 é"),       QStringLiteral("a\r```"),
        QStringLiteral("   ~~~~"),   QStringLiteral("~~~~~"),
    };
    // Rows have one, two or three cells against the two-column header, so short and overlong rows
    // both occur.
    const QStringList rows = {
        QStringLiteral("| 1 | 2 |"),     QStringLiteral("| x |"),           QStringLiteral("a | b | c"),
        QStringLiteral("    | i | j |"), QStringLiteral("| `c` | **b** |"), QStringLiteral("|  |  |"),
    };
    // The empty string is listed twice to make blank lines, which separate blocks, twice as likely
    // as any other entry.
    const QStringList others = {
        QStringLiteral("Paragraph text"), QStringLiteral(""),       QStringLiteral(""),    QStringLiteral("- item"),
        QStringLiteral("> quote"),        QStringLiteral("# Head"), QStringLiteral("$$"),  QStringLiteral("[^1]: note"),
        QStringLiteral("    indented"),   QStringLiteral("x | y"),  QStringLiteral("---"), QStringLiteral("1. one"),
    };
    QStringList lines;
    // bounded(5) gives 0 to 4, so a document has two to six blocks.
    const int blocks = 2 + int(random.bounded(5));
    for (int b = 0; b < blocks; ++b) {
        // Values 2 and 3 both reach the default branch, so about half the blocks are single other
        // lines and a quarter each are fences and tables.
        switch (random.bounded(4)) {
        case 0: {
            const QChar c = random.bounded(3) == 0 ? u'~' : u'`';
            const int n = 3 + int(random.bounded(2));
            lines.append(pick(random, QStringList{QString(), QStringLiteral("  ")}) + repeated(c, n) +
                         pick(random, QStringList{QString(), QStringLiteral("js")}));
            // The count is drawn once in the loop's initialiser. Drawn in the condition, it would
            // change on each pass and use up more random numbers.
            for (int k = 0, count = int(random.bounded(5)); k < count; ++k)
                lines.append(pick(random, inner));
            // About one fence in six gets no closing line and can run on into the blocks that
            // follow. Otherwise the closing line is as long as the opening one or one character
            // longer.
            if (random.bounded(6) != 0)
                lines.append(repeated(c, n + random.bounded(2)));
            break;
        }
        case 1:
            lines.append(QStringLiteral("| h | k |"));
            lines.append(random.bounded(2) ? QStringLiteral("|---|---|") : QStringLiteral("| :- | -: |"));
            for (int k = 0, count = int(random.bounded(4)); k < count; ++k)
                lines.append(pick(random, rows));
            break;
        default:
            lines.append(pick(random, others));
            break;
        }
    }
    // One line ending is chosen for the whole document, CR LF about one time in five. Lone
    // carriage returns come only from the inner lines.
    const QString lineEnd = random.bounded(5) == 0 ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString text = lines.join(lineEnd);
    // A third of the documents end without a line ending, so a fence or table may stop right at
    // the end of the text.
    if (random.bounded(3) != 0)
        text += lineEnd;
    return text;
}

// A block of kind `source` can have other reasons for being shown as source, so the fallback
// reason has to be checked as well.
bool isFenceOrTable(const Projection::Block& block)
{
    return block.kind == BlockKind::table ||
           (block.kind == BlockKind::source && block.fallbackReason == QStringLiteral("fenced-source"));
}

// True when offset x falls between the two halves of a character stored as a surrogate pair, such
// as offset 1 in a text holding just one emoji. The start and the end of the text never split a
// pair.
bool splitsSurrogatePair(const QString& text, qsizetype x)
{
    return x > 0 && x < text.size() && text[x - 1].isHighSurrogate() && text[x].isLowSurrogate();
}

// An edit that lies inside a random fenced block or table of the projection, or none when it has neither.
std::optional<DocumentTextPatch> randomContainedEdit(const Projection& p, QRandomGenerator& random)
{
    QList<qsizetype> candidates;
    for (qsizetype k = 0; k < p.blocks.size(); ++k) {
        if (isFenceOrTable(p.blocks[k]))
            candidates.append(k);
    }
    // An earlier edit may have dissolved the last fence or table; the caller then moves on to the
    // next document.
    if (candidates.isEmpty())
        return std::nullopt;
    const Projection::Block& chosen = p.blocks[pick(random, candidates)];
    ProjectionRange block = chosen.sourceRange;
    // Most typing goes below a fence's opening line or a table's delimiter row; the rest tries the lines that decide
    // the block.
    if (random.bounded(3) != 0) {
        // Skips one line for a fence and two for a table. With a fence "```\ncode\n```\n" at
        // offset 0, bodyStart becomes 4. If a skipped line has no line feed inside the block, the
        // body is empty and sits at the block's end. A fence's closing line remains part of the
        // body, so it can still be edited.
        qsizetype bodyStart = block.location;
        for (int k = chosen.kind == BlockKind::table ? 2 : 1; k > 0; --k) {
            const qsizetype lineFeed = p.source.indexOf(u'\n', bodyStart);
            bodyStart = lineFeed < 0 || lineFeed >= block.end() ? block.end() : lineFeed + 1;
        }
        block = {bodyStart, block.end() - bodyStart};
    }
    // Besides plain characters these hold fence marks, line breaks, row pieces and a footnote
    // label. The empty string turns the edit into a pure deletion, or into no change at all when
    // the length is 0 too.
    const QStringList typed = {
        QStringLiteral("x"),
        QStringLiteral("`"),
        QStringLiteral("~"),
        QStringLiteral("|"),
        QStringLiteral("\n"),
        QStringLiteral(" "),
        QStringLiteral("```"),
        QStringLiteral("~~~"),
        QStringLiteral("\r\n"),
        QStringLiteral("| c |"),
        QStringLiteral("[^1]: "),
        QStringLiteral("    "),
        QString(),
        QStringLiteral(u"😀"),
        QStringLiteral("-"),
        QStringLiteral(":"),
        QStringLiteral("$$"),
        QStringLiteral("\r"),
        QStringLiteral("\n| 5 | 6 |"),
        QStringLiteral("> "),
    };
    // The + 1 lets the edit start at the block's very end, and also keeps the bound above zero for
    // an empty block.
    qsizetype a = block.location + random.bounded(block.length + 1);
    while (splitsSurrogatePair(p.source, a))
        --a;
    // Replaces 0 to 3 code units, cut off at the block's end. If that end would split a surrogate
    // pair, the loop below takes in the second half, just as the start was moved back before the
    // pair.
    qsizetype length = std::min<qsizetype>(random.bounded(4), block.end() - a);
    while (splitsSurrogatePair(p.source, a + length))
        ++length;
    return DocumentTextPatch{{a, length}, p.source.sliced(a, length), pick(random, typed)};
}

} // namespace

// Applies up to twenty edits in a row to each random document, each on the projection the previous
// update returned. A small error in a local update is thus caught at once by checkedUpdate instead
// of being hidden by a fresh build at the next step.
TEST(ContainedBlockUpdate, RandomEditsInsideFencesAndTablesEqualAFullBuild)
{
    qint64 edits = 0, local = 0;
    QHash<QString, std::pair<qint64, qint64>> byKind; // edits and local ones per block kind
    // LUMAROO_CONTAINED_FUZZ_DOCUMENTS asks for a longer run.
    int documentsPerSeed = 60;
    // atoi gives 0 for text that is not a number, and max raises this to 1, so at least one
    // document per seed is run.
    if (const char* requested = std::getenv("LUMAROO_CONTAINED_FUZZ_DOCUMENTS"))
        documentsPerSeed = std::max(1, std::atoi(requested));
    // Fixed seeds let a failure be repeated. With 60 documents each and 20 steps, the four seeds
    // make at most 4800 edits.
    for (const quint32 seed : {7u, 19u, 555u, 4242u}) {
        QRandomGenerator random(seed);
        for (int d = 0; d < documentsPerSeed; ++d) {
            Projection projection(randomFenceOrTableDocument(random));
            for (int step = 0; step < 20; ++step) {
                const std::optional<DocumentTextPatch> patch = randomContainedEdit(projection, random);
                if (!patch)
                    break;
                // The patch was drawn from such a block, so the search finds one and may be
                // dereferenced. An insertion exactly between two adjoining fences or tables is
                // counted for the first of them, which affects only the statistics.
                const Projection::Block& block =
                    *std::find_if(projection.blocks.begin(), projection.blocks.end(), [&](const Projection::Block& b) {
                        return b.sourceRange.location <= patch->range.location &&
                               patch->range.location + patch->range.length <= b.sourceRange.end() && isFenceOrTable(b);
                    });
                const QString kind = block.kind == BlockKind::table ? QStringLiteral("table") : QStringLiteral("fence");
                // Holds the seed, the position in the run, the source and the patch, enough to
                // turn a failing edit into a fixed case.
                const QString context =
                    QStringLiteral("seed %1 document %2 step %3\nsource: \"%4\"\npatch: %5+%6 -> \"%7\"")
                        .arg(seed)
                        .arg(d)
                        .arg(step)
                        .arg(visible(projection.source))
                        .arg(patch->range.location)
                        .arg(patch->range.length)
                        .arg(visible(patch->replacementText));
                const Update update = checkedUpdate(projection, *patch, context);
                // Stops at the first failure, since later edits would build on a projection
                // already known to be wrong and bury the useful message.
                if (HasFailure())
                    return;
                ++edits;
                ++byKind[kind].first;
                if (update.usedLocalProjection) {
                    ++local;
                    ++byKind[kind].second;
                }
                // Carries on from the updated projection rather than a rebuilt one. `block` refers
                // into the old projection and must not be used after this.
                projection = update.projection;
            }
        }
    }
    // The max avoids dividing by zero when no document contained a fence or table.
    std::printf("[ contained ] %lld edits, %lld local (%.1f %%)", qlonglong(edits), qlonglong(local),
                100.0 * double(local) / double(std::max<qint64>(1, edits)));
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
        std::printf("; %s %lld of %lld", qPrintable(it.key()), qlonglong(it->second), qlonglong(it->first));
    std::printf("\n");
    // Equality alone would also hold if each update fell back to a full build. This demands that
    // more than a quarter stay local: with 4800 edits, at least 1201.
    EXPECT_GT(local, edits / 4) << "the local path should take a good share of these edits";
}
