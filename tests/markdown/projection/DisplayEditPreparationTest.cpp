/*
 * Checks how an edit made in the displayed text becomes a patch of the Markdown source, or is
 * refused with a typed error. Table rows give a display range, which check passes to prepareEdit;
 * the patch is then applied to the source and compared with the expected text. Two tests alter a
 * projection by hand and call sourcePatch directly, to reach states that building from source
 * would not give. The random run at the end ties the three results together: the patch, the update
 * delivered with it, and what applying the patch produces.
 */
#include "ProjectionTestSupport.h"
#include "support/RandomMarkdownDocument.h"

#include "markdown/projection/MarkdownVisualProjection.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace lumaroo {
namespace {

using Projection = MarkdownVisualProjection;
using Error = Projection::ProjectionError;
using ProjectionTestSupport::visible;

// The range counts in source units, not display units, so this works only on the source the patch
// was made for.
QString patched(const QString& source, const DocumentTextPatch& patch)
{
    QString result = source;
    result.replace(patch.range.location, patch.range.length, patch.replacementText);
    return result;
}

// Each row: the source, the display range (found as the first occurrence of `displayed` at or after `from` in the
// display text, or given directly), the replacement and either the new source or the error.
struct Case {
    QString source;
    ProjectionRange range;
    QString replacement;
    QString after;
    // With an error set, `after` is not read, so such rows leave it empty. Without one, the edit
    // has to succeed.
    std::optional<Error::Case> error = std::nullopt;
};

// Builds a projection of its own and searches its display text from the start. A negative length
// selects the whole text, and 0 makes a caret. The offset is added after the search and does not
// shorten the length: "Title" with length 0 and offset 5 is the caret just behind the word.
ProjectionRange displayed(const QString& source, const QString& text, qsizetype length = -1, qsizetype offset = 0)
{
    const Projection p(source);
    const qsizetype at = p.displayText.indexOf(text);
    EXPECT_GE(at, 0) << qPrintable(text);
    return {at + offset, length < 0 ? text.size() : length};
}

void check(const Case& c)
{
    const Projection p(c.source);
    if (c.error) {
        try {
            p.prepareEdit(c.range, c.replacement);
            ADD_FAILURE() << "no error for " << qPrintable(visible(c.source));
        } catch (const Error& error) {
            EXPECT_EQ(error.errorCase(), *c.error) << qPrintable(visible(c.source));
        }
        return;
    }
    // Declared outside the try block so that the checks below can read it once prepareEdit has
    // returned without throwing.
    Projection::PreparedEdit edit;
    try {
        edit = p.prepareEdit(c.range, c.replacement);
    } catch (const Error& error) {
        ADD_FAILURE() << "error " << int(error.errorCase()) << " for " << qPrintable(visible(c.source));
        return;
    }
    EXPECT_EQ(patched(c.source, edit.patch), c.after) << qPrintable(visible(c.source));
    // The patch carries the source text it replaces, which lets a caller notice that the source
    // has changed since.
    EXPECT_EQ(edit.patch.expectedText, c.source.mid(edit.patch.range.location, edit.patch.range.length));
    EXPECT_TRUE(edit.matchesRequestedDisplay);
}

TEST(DisplayEditPreparation, TextEditsInsideMarkup)
{
    // Deleting all of a bold, italic or struck run takes its delimiters along, so "a **bold** b"
    // becomes "a  b"; deleting part of it keeps them. Code, links and a run nested in another
    // style refuse the full deletion. Typed characters must not create markup: "*" at the end of
    // "a *b" would close an italic run and is refused, while in "a b" it stays plain. In the emoji
    // row, offset 2 falls between the two surrogates.
    const QList<Case> cases{
        {"a **bold** b", displayed("a **bold** b", "old", 0), "x", "a **bxold** b"},
        {"a **bold** b", displayed("a **bold** b", "bold"), "", "a  b"},
        {"a *it* b", displayed("a *it* b", "it"), "", "a  b"},
        {"a ~~gone~~ b", displayed("a ~~gone~~ b", "gone"), "", "a  b"},
        {"a **bo** b", displayed("a **bo** b", "b", 1, 0), "", "a **o** b"},
        {"**a *b* c**", {2, 1}, "", {}, Error::Case::structuralEditRequiresSource},
        {"**a *bc* d**", {2, 1}, "", "**a *c* d**"},
        {"a `code` b", displayed("a `code` b", "code"), "", {}, Error::Case::structuralEditRequiresSource},
        {"a `code` b", displayed("a `code` b", "co"), "", "a `de` b"},
        {"see [docs](g.md) x",
         displayed("see [docs](g.md) x", "docs"),
         "",
         {},
         Error::Case::structuralEditRequiresSource},
        {"see [two words](g.md) x", displayed("see [two words](g.md) x", "two "), "", "see [words](g.md) x"},
        {"a **bold** b", displayed("a **bold** b", "a bold"), "", {}, Error::Case::crossesSyntaxBoundary},
        {"a b", {0, 0}, "x\r", {}, Error::Case::structuralEditRequiresSource},
        {"a b", {0, 9}, "x", {}, Error::Case::invalidRange},
        {QStringLiteral(u"a\U0001F600b"), {2, 0}, "x", {}, Error::Case::invalidScalarBoundary},
        {"a *b", {4, 0}, "*", {}, Error::Case::structuralEditRequiresSource},
        {"a b", {1, 0}, "*", "a* b"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(DisplayEditPreparation, ReturnInHeadingsAndParagraphs)
{
    // A line feed splits a heading so that the rest becomes an ordinary line: "# Title" cut after
    // "Ti" gives "# Ti" and "tle". Inside a styled run it is refused, because the delimiters would
    // end up on different lines. At the start of the run it is placed before the opening "**",
    // which keeps the run whole.
    const QList<Case> cases{
        {"# Title\nnext", displayed("# Title\nnext", "Title", 0, 5), "\n", "# Title\n\nnext"},
        {"# Title", displayed("# Title", "Title", 0, 5), "\n", "# Title\n"},
        {"# Title\nnext", displayed("# Title\nnext", "Title", 0), "\n", "\n# Title\nnext"},
        {"# Title\nnext", displayed("# Title\nnext", "Title", 0, 2), "\n", "# Ti\ntle\nnext"},
        {"# Ti**tl**e\nnext",
         displayed("# Ti**tl**e\nnext", "Title", 0, 3),
         "\n",
         {},
         Error::Case::structuralEditRequiresSource},
        {"one two", displayed("one two", "two", 0), "\n", "one \ntwo"},
        {"one two", displayed("one two", " ", 1), "line\nnext", "oneline\nnexttwo"},
        {"one **two**", displayed("one **two**", "two", 0), "\n", "one \n**two**"},
        {"one **two**", displayed("one **two**", "two", 0, 1), "\n", {}, Error::Case::structuralEditRequiresSource},
        {"one **two**", displayed("one **two**", "two", 0, 1), "\r", {}, Error::Case::structuralEditRequiresSource},
    };
    for (const Case& c : cases)
        check(c);
}

// Bold that the builder would never show next to a third "*" or written with "_": the source is changed under
// a projection of plain "**" bold, so that only the deletion rule can refuse it.
TEST(DisplayEditPreparation, WholeRunDeletionNeedsExactDelimiters)
{
    struct Row {
        QString built;
        QString written;
    };
    const QList<Row> rows{
        {"ab**bold** c", "a***bold** c"},
        {"a **bold**b c", "a **bold*** c"},
        {"a **bold** b", "a __bold__ b"},
        {"a *it* b", "a _it_ b"},
    };
    for (const Row& row : rows) {
        Projection p(row.built);
        // The projection's ranges were computed for `built`, so they fit the swapped source only
        // if both texts have the same length.
        ASSERT_EQ(p.source.size(), row.written.size());
        p.source = row.written;
        const qsizetype shown = p.displayText.indexOf(row.built.contains(u"it") ? u"it" : u"bold");
        const qsizetype length = row.built.contains(u"it") ? 2 : 4;
        try {
            p.sourcePatch({shown, length}, {});
            ADD_FAILURE() << qPrintable(row.written);
        } catch (const Error& error) {
            EXPECT_EQ(error.errorCase(), Error::Case::structuralEditRequiresSource) << qPrintable(row.written);
        }
    }
}

// A heading that shows no text: only "#" characters and a space, which the builder keeps as a paragraph; the
// projection is adjusted by hand to show such a heading.
TEST(DisplayEditPreparation, ReturnInAHeadingWithoutTextLeavesALineFeed)
{
    Projection p(QStringLiteral("# T\nnext"));
    p.source = QStringLiteral("#  \nnext");
    // The blocks are edited in a copied list and set again as a whole. The first block then shows
    // a single unit, and Return replaces all of "#  " with a line feed, leaving two before "next".
    QList<Projection::Block> blocks = p.blocks.toList();
    blocks[0].displayRange.length = 1;
    p.blocks = Projection::Blocks(blocks);
    const Projection::SourcePatch patch = p.sourcePatch({0, 0}, QStringLiteral("\n"));
    EXPECT_EQ(patched(p.source, patch.patch), QStringLiteral("\n\nnext"));
    EXPECT_FALSE(patch.editsSourceRun);
}

TEST(DisplayEditPreparation, AttachmentEdges)
{
    const QString source = QStringLiteral("a ![pic](p.png) b");
    const Projection p(source);
    const qsizetype image = p.displayText.indexOf(QChar(0xFFFC));
    ASSERT_GE(image, 0) << qPrintable(visible(p.displayText));
    // The image is one U+FFFC unit in the display but 13 units in the source, so the carets at
    // `image` and `image + 1` map to the two ends of the whole "![pic](p.png)". A replacement that
    // itself holds U+FFFC is refused, since the character has no image source behind it.
    const QList<Case> cases{
        {source, {image, 0}, "x", "a x![pic](p.png) b"},
        {source, {image + 1, 0}, "x", "a ![pic](p.png)x b"},
        {source, {image - 1, 3}, "", "ab"},
        {source, {image - 1, 2}, "z", "az b"},
        {source, {image, 1}, QString(QChar(0xFFFC)), {}, Error::Case::crossesSyntaxBoundary},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(DisplayEditPreparation, DisplayPatchMatchesOnlyTheRequestedChange)
{
    Projection::Update update;
    // The patch covers display units 2 to 5 and changes only "c", at unit 4, to "X". A request
    // starting at 1 lies before the patch, and one covering 5 and 6 runs past its end; neither can
    // match.
    update.displayPatch = {{2, 4}, QStringLiteral("abcd"), QStringLiteral("abXd")};
    EXPECT_TRUE(update.displayPatchMatches({4, 1}, QStringLiteral("X")));
    EXPECT_FALSE(update.displayPatchMatches({4, 1}, QStringLiteral("Y")));
    EXPECT_FALSE(update.displayPatchMatches({1, 1}, QStringLiteral("X")));
    EXPECT_FALSE(update.displayPatchMatches({5, 2}, QStringLiteral("X")));
}

// Every random display edit is refused with a typed error or gives a patch that leads exactly to its update.
TEST(DisplayEditPreparation, RandomEditsGiveExactPatchesOrTypedErrors)
{
    const QStringList replacements{"", "a", " ", "\n", "*", "**x**", "[", "`", "word\nnext", "\U0001F600", "#"};
    int prepared = 0;
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QRandomGenerator random(seed);
        const Projection p(ProjectionTestSupport::randomDocument(random, seed % 2 == 0));
        for (int step = 0; step < 40; ++step) {
            // The bound is one above the count so that the caret at the very end is drawn too; the
            // length is then cut to what is left.
            const qsizetype location = random.bounded(p.displayUTF16Count + 1);
            const qsizetype length = std::min<qsizetype>(random.bounded(4), p.displayUTF16Count - location);
            const QString replacement = replacements[random.bounded(qsizetype(replacements.size()))];
            Projection::PreparedEdit edit;
            try {
                edit = p.prepareEdit({location, length}, replacement);
            } catch (const Error&) {
                continue;
            }
            ++prepared;
            const QString context = visible(p.source) + " @" + QString::number(location) + "+" +
                                    QString::number(length) + " " + visible(replacement);
            ASSERT_EQ(p.source.sliced(edit.patch.range.location, edit.patch.range.length), edit.patch.expectedText)
                << qPrintable(context);
            EXPECT_EQ(patched(p.source, edit.patch), edit.update.projection.source) << qPrintable(context);
            EXPECT_EQ(edit.update, p.applying(edit.patch)) << qPrintable(context);
            // An update may legitimately show something other than the plain replacement, so the
            // display is compared only where the edit claims to match.
            if (edit.matchesRequestedDisplay) {
                QString expected = p.displayText;
                expected.replace(location, length, replacement);
                EXPECT_EQ(edit.update.projection.displayText, expected) << qPrintable(context);
            }
        }
    }
    // Refusals are skipped above, so without this floor on the 1600 attempts the test would pass
    // even if every edit were refused.
    EXPECT_GT(prepared, 100);
}

} // namespace
} // namespace lumaroo
