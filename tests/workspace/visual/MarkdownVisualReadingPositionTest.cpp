/*
 * Checks how positions are carried between Markdown source and the displayed text, in which syntax
 * such as stars and brackets is hidden. visualEntrySelection turns a source selection into one the
 * visual editor can hold, moving a caret forward out of opening syntax or throwing.
 * readingSourceOffset and readingDisplayOffset convert single offsets for reading and settle on a
 * nearby position instead of refusing. The expected numbers are UTF-16 offsets, worked out from
 * the short texts beside them.
 */
#include "workspace/visual/MarkdownVisualReadingPosition.h"

#include "workspace/visual/MacEditorRouteError.h"

#include <gtest/gtest.h>

#include <variant>

namespace lumaroo {
namespace {

using Projection = MarkdownVisualProjection;
using ErrorCase = MacEditorRouteError::Case;
using ProjectionCase = Projection::ProjectionError::Case;

using Outcome = std::variant<DocumentTextRange, ErrorCase, ProjectionCase>;

// Folds a range and two kinds of exception into one value, so a table can expect any of them. The
// projection is built outside the try, so an error while building it is not mistaken for a refused
// selection.
Outcome entry(const QString& source, DocumentTextRange selection)
{
    const Projection projection(source);
    try {
        return visualEntrySelection(selection, projection);
    } catch (const MacEditorRouteError& error) {
        return error.errorCase();
    } catch (const Projection::ProjectionError& error) {
        return error.errorCase();
    }
}

// The two error kinds are separate enums whose numbers can coincide, hence the different wording
// for each.
std::string describe(const Outcome& outcome)
{
    QString text;
    if (const auto* range = std::get_if<DocumentTextRange>(&outcome))
        text = QStringLiteral("{%1, %2}").arg(range->location).arg(range->length);
    else if (const auto* error = std::get_if<ErrorCase>(&outcome))
        text = QStringLiteral("route error %1").arg(int(*error));
    else
        text = QStringLiteral("projection error %1").arg(int(std::get<ProjectionCase>(outcome)));
    return text.toStdString();
}

TEST(MarkdownVisualReadingPosition, EntrySelectionMovesCaretsForwardOutOfOpeningSyntaxOnly)
{
    // Source offsets: the opening stars are at 4 and 5, "bold" runs from 6 to 9 and the closing
    // stars are at 10 and 11. A caret at 4 or 5 therefore moves to 6, while one at 11 is refused.
    const QString bold = QStringLiteral("Say **bold** now\n");
    const QString heading = QStringLiteral("## Title\n");
    const QString link = QStringLiteral("See [link](https://example.com/a) end\n");
    // The backticks sit at 4 and 5 and the padding space at 6. All three are hidden, so a caret on
    // any of them moves to the "c" at 7.
    const QString code = QStringLiteral("Run `` code `` now\n");
    const QString quote = QStringLiteral("> quoted words\n");
    struct Case {
        const char* what;
        QString source;
        DocumentTextRange selection;
        Outcome expected;
    };
    // Results are source offsets, not display offsets. Only carets are moved: a range that starts
    // in hidden stars is refused, since shifting one end would change what is selected. Nested
    // opening syntax is skipped in one go, as in the heading whose marker takes 3 characters and
    // whose stars take 2, which gives 5.
    const Case cases[] = {
        {"caret before the opening stars", bold, {4, 0}, DocumentTextRange{6, 0}},
        {"caret between the opening stars", bold, {5, 0}, DocumentTextRange{6, 0}},
        {"caret on bold text maps as it is", bold, {8, 0}, DocumentTextRange{8, 0}},
        {"selection of bold text maps as it is", bold, {6, 4}, DocumentTextRange{6, 4}},
        {"caret between the closing stars", bold, {11, 0}, ErrorCase::unsupportedSelection},
        {"selection over the opening stars", bold, {4, 4}, ErrorCase::unsupportedSelection},
        {"caret would move backwards", QStringLiteral("x **bold**"), {9, 0}, ErrorCase::unsupportedSelection},
        {"caret at the heading's start", heading, {0, 0}, DocumentTextRange{3, 0}},
        {"caret inside the heading's marker", heading, {2, 0}, DocumentTextRange{3, 0}},
        {"caret before a heading's bold first word",
         QStringLiteral("## **Bold** title\n"),
         {0, 0},
         DocumentTextRange{5, 0}},
        {"caret inside a deeper heading's marker", QStringLiteral("### Deep\n"), {1, 0}, DocumentTextRange{4, 0}},
        {"caret just before a link's bracket", link, {4, 0}, DocumentTextRange{5, 0}},
        {"caret on a link's text maps as it is", link, {6, 0}, DocumentTextRange{6, 0}},
        {"caret inside a link's destination", link, {15, 0}, ErrorCase::unsupportedSelection},
        {"caret before inline code's backticks", code, {4, 0}, DocumentTextRange{7, 0}},
        {"caret between inline code's backticks", code, {5, 0}, DocumentTextRange{7, 0}},
        {"caret on inline code's padding space", code, {6, 0}, DocumentTextRange{7, 0}},
        {"caret on a quote's marker", quote, {0, 0}, DocumentTextRange{2, 0}},
        {"caret after a quote's marker", quote, {1, 0}, DocumentTextRange{2, 0}},
        {"caret on a list marker maps as it is", QStringLiteral("- item\n"), {1, 0}, DocumentTextRange{1, 0}},
        {"caret before bold text in a list", QStringLiteral("- **bold**\n"), {2, 0}, ErrorCase::unsupportedSelection},
        {"caret in a code block maps as it is", QStringLiteral("```\ncode\n```\n"), {6, 0}, DocumentTextRange{6, 0}},
        {"selection beyond the text", bold, {10, 40}, ProjectionCase::invalidRange},
        {"caret splitting a surrogate pair",
         QStringLiteral("a\U0001F600b\n"),
         {2, 0},
         ProjectionCase::invalidScalarBoundary},
    };
    for (const Case& c : cases) {
        const Outcome outcome = entry(c.source, c.selection);
        // The expected value may be a range or an error, so the message spells out which of them
        // came back.
        EXPECT_EQ(outcome, c.expected) << c.what << ": got " << describe(outcome);
    }
}

// A table shows as one character: a selection inside its Markdown becomes the whole table, a caret its start.
TEST(MarkdownVisualReadingPosition, ASelectionTouchingATableBecomesTheWholeTable)
{
    const QString source = QStringLiteral("Intro\n\n| a | b |\n| - | - |\n| 1 | 2 |\n\nAfter\n");
    const Projection projection(source);
    // The table is measured from its first to its last bar: it starts at 7 and has three rows of 9
    // characters and two line breaks, which makes a length of 29.
    const qint64 start = source.indexOf(u'|');
    const qint64 length = source.lastIndexOf(u'|') + 1 - start;
    struct Case {
        DocumentTextRange selection;
        DocumentTextRange expected;
    };
    // A selection that begins before the table keeps its own start and grows only at the far end.
    // The third case runs from 4 to 10 and is stretched to the table's end at 36, so its length
    // becomes 3 + 29 = 32.
    const Case cases[] = {
        {{start + 2, 0}, {start, 0}},
        {{start + 4, 9}, {start, length}},
        {{start - 3, 6}, {start - 3, 3 + length}},
        {{start, length}, {start, length}},
    };
    for (const Case& c : cases) {
        const DocumentTextRange entered = visualEntrySelection(c.selection, projection);
        EXPECT_EQ(entered, c.expected) << c.selection.location << "+" << c.selection.length << ": got "
                                       << entered.location << "+" << entered.length;
    }
}

TEST(MarkdownVisualReadingPosition, ReadingOffsetsHoldAttachmentsAndRunEdges)
{
    const QString source = QStringLiteral("Say **bold** now\n\n![alt](a.png)\n\n| a | b |\n| - | - |\n| 1 | 2 |\n");
    const Projection projection(source);
    std::optional<Projection::Run> image;
    std::optional<Projection::Run> table;
    for (const Projection::Run& run : projection.runs) {
        if (run.image)
            image = run;
        if (run.table)
            table = run;
    }
    // Both runs are dereferenced in the loop that follows, so the test has to stop here if either
    // is missing.
    ASSERT_TRUE(image && table);
    // An image or table has no inner positions to read from. Its first and last display offsets
    // both lead to the start of its source, and a source offset within it leads back to its
    // display start.
    for (const Projection::Run& attachment : {*image, *table}) {
        const qint64 display = attachment.displayRange.location;
        const qint64 sourceStart = attachment.sourceRange.location;
        EXPECT_EQ(readingSourceOffset(projection, display), sourceStart);
        EXPECT_EQ(readingSourceOffset(projection, attachment.displayRange.end() - 1), sourceStart);
        EXPECT_EQ(readingDisplayOffset(projection, sourceStart + 3), display);
        EXPECT_EQ(readingDisplayOffset(projection, attachment.sourceRange.end() - 1), display);
    }
    struct Case {
        qint64 from;
        std::optional<qint64> expected;
    };
    // Display "Say bold now": the bold run starts at display 4 and source 6.
    const Case toSource[] = {{-3, 0}, {0, 0}, {4, 6}, {6, 8}, {8, 12}};
    for (const Case& c : toSource) {
        EXPECT_EQ(readingSourceOffset(projection, c.from), c.expected) << c.from;
    }
    // An offset far past the end is held at the end of the display, so a position remembered from
    // a longer text still gives an answer.
    EXPECT_EQ(readingSourceOffset(projection, 1 << 30),
              projection.sourceRange({projection.displayUTF16Count, 0}).location);
    // Inside the hidden stars the reading position falls back to its block's start.
    const Case toDisplay[] = {{-3, 0}, {4, 4}, {5, 0}, {6, 4}, {12, 8}, {11, 0}};
    for (const Case& c : toDisplay) {
        EXPECT_EQ(readingDisplayOffset(projection, c.from), c.expected) << c.from;
    }
    EXPECT_EQ(readingDisplayOffset(projection, 1 << 30), projection.displayUTF16Count);
}

} // namespace
} // namespace lumaroo
