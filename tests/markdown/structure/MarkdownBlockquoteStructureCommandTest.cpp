/*
 * Checks adding and removing one quote level over a whole run of quoted lines. The helper builds a
 * buffer and a projection from the same bytes and asks planQuoteStructure for a plan. The tests
 * then compare the plan's text patches, raw byte patches, resulting buffer, projection and
 * selection with one another and with the expected text. Refusals are compared by reason,
 * including which reason wins when two apply.
 */
#include "markdown/structure/MarkdownBlockquoteStructureCommand.h"
#include "markdown/structure/StructureTestSupport.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using namespace MarkdownBlockquoteStructureCommand;
using StructureTestSupport::caret;

// The projection is built from the buffer's own text, so the two agree and the snapshot check
// passes. Location and length count units of that text, not bytes.
Outcome plan(const QByteArray& bytes, qsizetype location, qsizetype length, Direction direction)
{
    const MarkdownDocumentBuffer buffer = MarkdownDocumentBuffer::makeDocumentBuffer(bytes);
    return planQuoteStructure(MarkdownVisualProjection(buffer.documentBufferText()), buffer, location, length,
                              direction);
}

TEST(MarkdownBlockquoteStructureCommand, IndentsAndOutdentsTheWholeRun)
{
    struct Case {
        QString source; // caret as "|"
        Direction direction;
        QString after; // caret as "|"
        std::optional<UnsupportedReason> reason = std::nullopt;
    };
    // Indenting stops at eight levels: seven markers may become eight, eight are refused. Removing
    // the last level needs blank lines or the document's edge around the run, so "before\n> a|" is
    // refused. Markup in the body does not matter, because the markers alone change.
    const QList<Case> cases{
        {"> a|", Direction::indent, "> > a|"},
        {"  > a|", Direction::indent, "  > > a|"},
        {"> > a|", Direction::outdent, "> a|"},
        {">> a|", Direction::outdent, "> a|"},
        {"> a|", Direction::outdent, "a|"},
        {"> |a", Direction::outdent, "|a"},
        {"> one\n> t|wo\n> three", Direction::indent, "> > one\n> > t|wo\n> > three"},
        {"before\n\n> a|\n\nafter", Direction::outdent, "before\n\na|\n\nafter"},
        {"before\n> a|", Direction::outdent, {}, UnsupportedReason::unquotingRequiresBlankBoundary},
        {"> a|\nafter", Direction::outdent, {}, UnsupportedReason::unquotingRequiresBlankBoundary},
        {"  > a|", Direction::outdent, {}, UnsupportedReason::unquotingWouldPreserveIndentation},
        {"> > > > > > > > a|", Direction::indent, {}, UnsupportedReason::depthLimit},
        {"> > > > > > > a|", Direction::indent, "> > > > > > > > a|"},
        {"|> a", Direction::indent, {}, UnsupportedReason::syntaxBoundary},
        {"pla|in", Direction::indent, {}, UnsupportedReason::notSupportedQuote},
        {"> **bo|ld**", Direction::indent, "> > **bo|ld**"},
    };
    for (const Case& c : cases) {
        const StructureTestSupport::Caret at = caret(c.source);
        const Outcome outcome = plan(at.text.toUtf8(), at.location, 0, c.direction);
        if (c.reason) {
            ASSERT_TRUE(std::holds_alternative<UnsupportedReason>(outcome)) << qPrintable(c.source);
            EXPECT_EQ(std::get<UnsupportedReason>(outcome), *c.reason) << qPrintable(c.source);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Plan>(outcome))
            << qPrintable(c.source) << " reason " << int(std::get<UnsupportedReason>(outcome));
        const Plan& p = std::get<Plan>(outcome);
        QString text = at.text;
        // Patch ranges refer to the text before any edit. Working from the last patch back means
        // that an edit on a later line does not shift the ranges of the lines above it.
        for (auto patch = p.patches.crbegin(); patch != p.patches.crend(); ++patch)
            text = StructureTestSupport::applied(text, *patch);
        EXPECT_EQ(p.result.documentBufferText(), text);
        EXPECT_EQ(p.projection, MarkdownVisualProjection(text));
        text.insert(p.selectionAfter.location, u'|');
        EXPECT_EQ(text, c.after) << qPrintable(c.source);
    }
}

TEST(MarkdownBlockquoteStructureCommand, ASelectionMustCoverTheRunExactly)
{
    // "intro\n\n" takes 7 units and the two quoted lines take 6 each with their line breaks, so
    // (7, 12) is exactly the run. Two more units per line make the selection afterwards (7, 16).
    const QByteArray source = "intro\n\n> one\n> two\n\nend";
    const Outcome whole = plan(source, 7, 12, Direction::indent);
    ASSERT_TRUE(std::holds_alternative<Plan>(whole));
    const Plan& p = std::get<Plan>(whole);
    EXPECT_EQ(p.result.documentBufferText(), QStringLiteral("intro\n\n> > one\n> > two\n\nend"));
    EXPECT_EQ(p.affectedSourceRange, (ProjectionRange{7, 12}));
    EXPECT_EQ(p.selectionAfter, (ProjectionRange{7, 16}));
    // Length 5 covers "> one" without its line break or the second line. A partial selection is
    // refused instead of being widened to the run.
    EXPECT_EQ(std::get<UnsupportedReason>(plan(source, 7, 5, Direction::indent)),
              UnsupportedReason::containerSelectionRequired);
}

TEST(MarkdownBlockquoteStructureCommand, RawPatchesKeepCRLFLineEndings)
{
    const QByteArray source = "> one\r\n> two\r\n";
    // Location 8 is just before "two", because the buffer's text counts each CRLF as one unit: 6
    // for the first line, then 2 for the marker.
    const Outcome outcome = plan(source, 8, 0, Direction::indent);
    ASSERT_TRUE(std::holds_alternative<Plan>(outcome));
    const Plan& p = std::get<Plan>(outcome);
    EXPECT_EQ(p.result.snapshot().snapshotRawData(), QByteArray("> > one\r\n> > two\r\n"));
    ASSERT_EQ(p.rawPatches.size(), 2);
    // A byte range holds a start and an end, so {7, 7} is an insertion before byte 7, where the
    // second line starts after the 7 bytes of "> one\r\n". The later line comes first in the list.
    EXPECT_EQ(p.rawPatches[0].rawByteRange, (MarkdownDocumentBuffer::RawPatch::ByteRange{7, 7}));
    EXPECT_EQ(p.rawPatches[1].rawByteRange, (MarkdownDocumentBuffer::RawPatch::ByteRange{0, 0}));
    EXPECT_EQ(p.rawPatches[0].replacementBytes, QByteArray("> "));
    // The first line grows to 8 units with its break and the second marker to 4, which puts the
    // caret at 12.
    EXPECT_EQ(p.selectionAfter, (ProjectionRange{12, 0}));
    EXPECT_EQ(p.direction, Direction::indent);
    EXPECT_EQ(rawValue(p.direction), QStringLiteral("indent"));
    EXPECT_EQ(rawValue(Direction::outdent), QStringLiteral("outdent"));

    // Replaying the raw patches on the original bytes gives the planned result.
    MarkdownDocumentBuffer replay = MarkdownDocumentBuffer::makeDocumentBuffer(source);
    // Each patch changes the buffer the next one works on. Inserting at byte 7 first leaves byte 0
    // where it was; the other way round, the second insertion would land two bytes too early.
    for (const MarkdownDocumentBuffer::RawPatch& raw : p.rawPatches)
        replay.applyRawPatch(raw);
    EXPECT_EQ(replay.snapshot(), p.result.snapshot());
}

TEST(MarkdownBlockquoteStructureCommand, ASnapshotMismatchComesFirst)
{
    const MarkdownDocumentBuffer buffer = MarkdownDocumentBuffer::makeDocumentBuffer("> b");
    // Location 99 is out of range as well, so this row shows that the text comparison is made
    // before the selection check. The same location with matching text gives invalidSelection.
    const MarkdownVisualProjection projection(QStringLiteral("> a"));
    EXPECT_EQ(std::get<UnsupportedReason>(planQuoteStructure(projection, buffer, 99, 0, Direction::indent)),
              UnsupportedReason::snapshotMismatch);
    EXPECT_EQ(std::get<UnsupportedReason>(plan("> a", 99, 0, Direction::indent)), UnsupportedReason::invalidSelection);
}

} // namespace
} // namespace lumaroo
