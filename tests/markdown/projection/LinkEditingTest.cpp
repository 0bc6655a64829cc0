/*
 * Exercises link edits as a two-step exchange: a review call takes a display range and records
 * what the source holds there, then a prepare call combines that review with a new destination and
 * returns a patch and the updated projection. Existing links go through reviewInlineLink and
 * prepareLinkTargetEdit, plain text through reviewPlainLink and prepareLinkCreation. The helpers
 * find display ranges by their text, turn thrown link errors into comparable values and apply
 * patches to plain strings, so that results can be checked without the projection's own patching.
 * A review holds only for the exact source it was taken from.
 */
#include "ProjectionTestSupport.h"

#include "markdown/projection/MarkdownVisualProjection.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Projection = MarkdownVisualProjection;
using LinkError = Projection::LinkTargetEditError;
using Range = ProjectionRange;

// Gives the error case, or nullopt when the call returns normally. Only LinkError is caught; an
// exception of another type leaves the helper and fails the test.
template <typename F> std::optional<LinkError::Case> errorOf(F&& call)
{
    try {
        call();
    } catch (const LinkError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// Searches the display text, not the source, and takes the first match. With length -1 the range
// is as long as the text, while length 0 makes a caret: "docs" with 0 and 2 is the caret between
// "do" and "cs". A missing text is reported without stopping the test.
Range shown(const Projection& p, const QString& text, qsizetype length = -1, qsizetype offset = 0)
{
    const qsizetype at = p.displayText.indexOf(text);
    EXPECT_GE(at, 0) << qPrintable(text);
    return {at + offset, length < 0 ? text.size() : length};
}

// Works on the bare string, which gives a result to compare with that does not come from the
// projection.
QString patched(const QString& source, const DocumentTextPatch& patch)
{
    QString result = source;
    result.replace(patch.range.location, patch.range.length, patch.replacementText);
    return result;
}

TEST(LinkEditing, ReviewsTheLinkAroundACaretOrSelection)
{
    const Projection p(QStringLiteral("See [docs](guide.md) and [more](x.md) ![i](p.png) [![pic](a.png)](b.md)"));
    const Projection::InlineLinkReview review = p.reviewInlineLink(shown(p, "docs", 0, 2));
    EXPECT_EQ(review.destination, QStringLiteral("guide.md"));
    EXPECT_EQ(review.displayRange, shown(p, "docs"));
    // The link range spans brackets and destination: "[docs](guide.md)" starts at 4 and has 6 + 10
    // = 16 units, and the destination follows "(" at 11.
    EXPECT_EQ(review.linkRange, (Range{4, 16}));
    EXPECT_EQ(review.destinationRange, (Range{11, 8}));
    EXPECT_EQ(review.reviewedSource, p.source);
    // A caret at the very end of the label and a selection inside it ("cs" cut to "o" or "c"
    // alone) all give the same review as the whole link.
    EXPECT_EQ(p.reviewInlineLink(shown(p, "docs", 0, 4)), review);
    EXPECT_EQ(p.reviewInlineLink(shown(p, "docs", 2, 1)), review);

    struct Row {
        Range range;
        const char* what;
    };
    // The first range covers "See do", so it begins outside the link and ends within it.
    const QList<Row> refused{
        {shown(p, "See docs", 6), "from plain text into the link"},
        {shown(p, "docs and more"), "over two links"},
        {shown(p, "and", 0, 1), "a caret in plain text"},
    };
    for (const Row& row : refused)
        EXPECT_EQ(errorOf([&] { p.reviewInlineLink(row.range); }), LinkError::Case::noSingleSupportedLink) << row.what;
    // Both images display as U+FFFC; the last one is the image wrapped in a link, which is refused
    // although a link surrounds it.
    const qsizetype linkedImage = p.displayText.lastIndexOf(QChar(0xFFFC));
    EXPECT_EQ(errorOf([&] { p.reviewInlineLink({linkedImage, 1}); }), LinkError::Case::noSingleSupportedLink);
    // A range past the end of the display text raises the general projection error, not a link
    // error.
    EXPECT_THROW(p.reviewInlineLink({0, 999}), Projection::ProjectionError);

    const Projection angle(QStringLiteral("[a](<x y>)"));
    EXPECT_EQ(errorOf([&] { angle.reviewInlineLink({1, 0}); }), LinkError::Case::noSingleSupportedLink);
}

TEST(LinkEditing, ChangesOnlyTheDestination)
{
    const Projection p(QStringLiteral("# Head\n\nSee [docs](guide.md) and **more**.\n"));
    const Projection::InlineLinkReview review = p.reviewInlineLink(shown(p, "docs", 0, 1));
    const Projection::PreparedEdit edit = p.prepareLinkTargetEdit(review, QStringLiteral("notes-longer.md"));
    // The patch carries the replaced text "guide.md" beside its range. The offset counts source
    // units: 8 for the heading and blank line, 4 for "See " and 7 for "[docs](" make 19.
    EXPECT_EQ(edit.patch, (DocumentTextPatch{{19, 8}, "guide.md", "notes-longer.md"}));
    EXPECT_TRUE(edit.matchesRequestedDisplay);
    EXPECT_EQ(edit.update, p.applying(edit.patch));
    // The update must equal a projection built afresh from the patched source.
    EXPECT_EQ(edit.update.projection, Projection(patched(p.source, edit.patch)));

    const QList<QString> invalid{"a b", "<x>", "ftp:x", QString(8193, u'a'), "a\\b", "&amp;"};
    for (const QString& destination : invalid)
        EXPECT_EQ(errorOf([&] { p.prepareLinkTargetEdit(review, destination); }), LinkError::Case::invalidDestination)
            << qPrintable(destination.left(20));

    // An edit anywhere else makes the review stale, even though the link itself is untouched.
    const Projection edited = p.applying({{0, 0}, {}, QStringLiteral("x")}).projection;
    EXPECT_EQ(errorOf([&] { edited.prepareLinkTargetEdit(review, QStringLiteral("n.md")); }),
              LinkError::Case::staleReview);
    // The source still matches here, but a review whose fields disagree with it is stale too.
    Projection::InlineLinkReview wrong = review;
    wrong.destination = QStringLiteral("other.md");
    EXPECT_EQ(errorOf([&] { p.prepareLinkTargetEdit(wrong, QStringLiteral("n.md")); }), LinkError::Case::staleReview);
}

TEST(LinkEditing, PlainReviewAcceptsOnlyTextThatNeedsNoEscaping)
{
    struct Row {
        QString source;
        QString selected;
        bool accepted;
    };
    // The selection must read the same inside a link label. An underscore within a word is
    // accepted, one at a word's edge is not; "<" passes only between spaces. Text already styled
    // or linked is refused even when its visible letters are plain, and so is a selection of
    // spaces alone.
    const QList<Row> rows{
        {"a word here", "word", true},
        {"# A heading here", "heading", true},
        {"a snake_case here", "snake_case", true},
        {"a _word here", "_word", false},
        {"a word_ here", "word_", false},
        {"a st*r here", "st*r", false},
        {"a b[c here", "b[c", false},
        {"a co$t here", "co$t", false},
        {"a x|y here", "x|y", false},
        {"a ~~no here", "~~no", false},
        {"a x<b here", "x<b", false},
        {"a x < b here", "x < b", true},
        {"a x&amp;y here", "x&amp;y", false},
        {"a x&y here", "x&y", true},
        {"a **bold** here", "bold", false},
        {"a *it* here", "it", false},
        {"a ~~gone~~ here", "gone", false},
        {"a `code` here", "code", false},
        {"a [link](x.md) here", "link", false},
        {"a    here", "   ", false},
    };
    for (const Row& row : rows) {
        const Projection p(row.source);
        const Range range = shown(p, row.selected);
        const std::optional<LinkError::Case> error = errorOf([&] { p.reviewPlainLink(range); });
        EXPECT_EQ(!error, row.accepted) << qPrintable(row.source);
        if (error) {
            EXPECT_EQ(*error, LinkError::Case::noSingleSupportedLink) << qPrintable(row.source);
        }
    }
    // A caret gives no label to wrap, so plain review needs a non-empty selection.
    const Projection p(QStringLiteral("a word here"));
    EXPECT_EQ(errorOf([&] { p.reviewPlainLink({2, 0}); }), LinkError::Case::noSingleSupportedLink);
}

TEST(LinkEditing, CreatesALinkAroundPlainText)
{
    const Projection p(QStringLiteral("a word here"));
    const Projection::PlainLinkReview review = p.reviewPlainLink({2, 4});
    EXPECT_EQ(review.sourceRange, (Range{2, 4}));
    EXPECT_EQ(review.label, QStringLiteral("word"));
    const Projection::PreparedEdit edit = p.prepareLinkCreation(review, QStringLiteral("page.md"));
    EXPECT_EQ(patched(p.source, edit.patch), QStringLiteral("a [word](page.md) here"));
    const Projection& after = edit.update.projection;
    EXPECT_EQ(after.displayText, QStringLiteral("a word here"));
    // Stops the test here on a wrong count, since the lines below index the runs.
    ASSERT_EQ(after.runs.size(), 3);
    EXPECT_EQ(after.runs[0].sourceRange, (Range{0, 2}));
    EXPECT_FALSE(after.runs[0].linkDestination);
    // The label run starts at 3, after the "[" at 2, while its link range covers all 15 units of
    // "[word](page.md)". The next run therefore resumes at 2 + 15 = 17.
    EXPECT_EQ(after.runs[1].sourceRange, (Range{3, 4}));
    EXPECT_EQ(after.runs[1].linkDestination, QStringLiteral("page.md"));
    EXPECT_EQ(after.runs[1].linkSourceRange, (Range{2, 15}));
    EXPECT_EQ(after.runs[2].sourceRange, (Range{17, 5}));
    EXPECT_EQ(edit.update, p.applying(edit.patch));

    const Projection heading(QStringLiteral("# A heading here"));
    // The display range leaves out the "# " prefix, so this also covers mapping back to source
    // where the two offsets differ.
    const Projection::PreparedEdit inHeading =
        heading.prepareLinkCreation(heading.reviewPlainLink(shown(heading, "heading")), QStringLiteral("h.md"));
    EXPECT_EQ(inHeading.update.projection.blocks[0].kind, Projection::BlockKind::heading);
    EXPECT_EQ(inHeading.update.projection.blocks[0].headingLevel, 1);

    // An unbalanced parenthesis passes the destination test but turns the paragraph into source.
    EXPECT_EQ(errorOf([&] { p.prepareLinkCreation(review, QStringLiteral("a(b")); }),
              LinkError::Case::presentationChanged);
    EXPECT_EQ(errorOf([&] { p.prepareLinkCreation(review, QStringLiteral("a b")); }),
              LinkError::Case::invalidDestination);
    // Appending after the selection moves nothing before it, yet the review no longer matches the
    // whole source.
    const Projection edited = p.applying({{11, 0}, {}, QStringLiteral("!")}).projection;
    EXPECT_EQ(errorOf([&] { edited.prepareLinkCreation(review, QStringLiteral("page.md")); }),
              LinkError::Case::staleReview);
}

} // namespace
} // namespace lumaroo
