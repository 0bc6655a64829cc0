/*
 * Drives the edits of a document buffer through two coordinate systems: text offsets in UTF-16
 * units of a view where each line break is one LF, and byte offsets in the file image, byte-order
 * mark included. makeRawPatch and applyCheckedReplacements take text offsets, change the buffer
 * and return a patch in byte offsets, or nullopt when the view would stay the same. applyRawPatch
 * replays such a patch, and invertedRawPatch turns it around for undo. A refused edit throws
 * BufferError and has to leave the buffer as it was, so the tests copy the buffer first and
 * compare afterwards.
 */
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/buffer/MarkdownDocumentBufferRope.h"
#include "document/buffer/UTF8.h"

#include "document/buffer/MarkdownDocumentBufferTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

namespace lumaroo {
namespace {

using Buffer = MarkdownDocumentBuffer;
using BufferError = Buffer::BufferError;
using LineEnding = Buffer::LineEnding;
using RawPatch = Buffer::RawPatch;
using CheckedReplacement = Buffer::CheckedReplacement;

// Runs the call and hands back the BufferError it throws, so that a test can compare the error's
// values and not just its type. If nothing is thrown, the value returned is only there to let the
// test go on: the failure is already recorded, even where the caller expects that very error.
// Exceptions of other types pass through.
template <typename Call> BufferError bufferErrorOf(Call&& call)
{
    try {
        call();
    } catch (const BufferError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a BufferError";
    return BufferError::invalidReplacementBatch();
}

// Gives the bytes as they would stand in the file, with the byte-order mark and each line break in
// its own form. The LF view from documentBufferText hides both.
QByteArray imageOf(const Buffer& buffer)
{
    return buffer.snapshot().snapshotRawData();
}

// Checks that a refused call left every part of the buffer as it was.
void expectUnchanged(const Buffer& before, const Buffer& after)
{
    // The roots are compared as pointers, which asks for more than equal text: a rope rebuilt with
    // the same content would fail here.
    EXPECT_EQ(before.root(), after.root());
    // The count of the last edit belongs to the state too; a call that is refused or changes
    // nothing must not reset it.
    EXPECT_EQ(before.lastEditReparsedByteCount(), after.lastEditReparsedByteCount());
    EXPECT_EQ(before.baselineSnapshot(), after.baselineSnapshot());
}

TEST(MarkdownDocumentBufferRawPatch, ReplacingTextByItsOwnLFViewChangesNothing)
{
    // In the LF view this is five units: a at 0, a break at 1, b at 2, a break at 3, c at 4. The
    // CR LF therefore counts as one unit, and the range (1, 1) covers both of its bytes.
    Buffer buffer = Buffer::makeDocumentBuffer("a\r\nb\rc");
    const Buffer before = buffer;
    EXPECT_EQ(buffer.makeRawPatch(1, 1, "\n"), std::nullopt);
    // A preferred ending applies to line breaks that get written. Here the view stays the same, so
    // the preference does not convert the CR LF to LF.
    EXPECT_EQ(buffer.makeRawPatch(1, 1, "\r\n", LineEnding::lf), std::nullopt);
    EXPECT_EQ(buffer.makeRawPatch(0, 5, "a\r\nb\nc"), std::nullopt);
    EXPECT_EQ(buffer.makeRawPatch(2, 0, ""), std::nullopt);
    expectUnchanged(before, buffer);
    EXPECT_EQ(imageOf(buffer), "a\r\nb\rc");
}

TEST(MarkdownDocumentBufferRawPatch, InsertedLineBreaksFollowTheDocument)
{
    struct Case {
        const char* name;
        QByteArray document;
        qint64 location;
        QString replacement;
        std::optional<LineEnding> preferred;
        QByteArray expected;
    };
    // The form of an inserted break is chosen in this order: the caller's preference, the first
    // break at or after the location, the last break of the document, the fallback. In "a, LF, b,
    // CR LF, c" an insertion at 2 lies behind the LF at 1, so the CR LF at 3 decides and "1, LF,
    // 2" is written with CR LF. The form used in the replacement text itself has no say.
    const std::vector<Case> cases = {
        {"CR LF document, LF inserted", "x\r\ny", 0, "a\nb", std::nullopt, "a\r\nbx\r\ny"},
        {"CR LF document, CR LF inserted", "x\r\ny", 0, "a\r\nb", std::nullopt, "a\r\nbx\r\ny"},
        {"CR LF document, CR inserted", "x\r\ny", 0, "a\rb", std::nullopt, "a\r\nbx\r\ny"},
        {"no break after the point: the last break of the document decides", "x\ry", 3, "\n", std::nullopt, "x\ry\r"},
        {"the first break at or after the point decides", "a\nb\r\nc", 2, "1\n2", std::nullopt, "a\n1\r\n2b\r\nc"},
        {"a preference wins", "x\r\ny", 0, "a\nb", LineEnding::cr, "a\rbx\r\ny"},
        {"no break anywhere: the fallback", "xy", 1, "\n", std::nullopt, "x\ny"},
        {"U+FEFF at the start of an insertion stays text", "xy", 0, QString(QChar(0xFEFF)), std::nullopt,
         "\xEF\xBB\xBFxy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer buffer = Buffer::makeDocumentBuffer(c.document);
        const auto patch = buffer.makeRawPatch(c.location, 0, c.replacement, c.preferred);
        ASSERT_TRUE(patch);
        EXPECT_EQ(imageOf(buffer), c.expected);
        // The view is checked against one computed separately from the expected bytes, since the
        // image could be right while the text read through the buffer is not.
        EXPECT_EQ(buffer.documentBufferText(), test::referenceLFView(c.expected));
    }

    // The line break inside the replaced range counts as "at or after" the location.
    Buffer replaced = Buffer::makeDocumentBuffer("a\rb\nc");
    // The range runs from 1 to 4 and takes in CR, b and LF. The CR at 1 comes first, so both new
    // breaks become CR although the LF at 3 goes away with the same edit.
    replaced.makeRawPatch(1, 3, "1\n2\n3");
    EXPECT_EQ(imageOf(replaced), "a1\r2\r3c");

    // An empty document built from stored content falls back on its recorded ending.
    Buffer crlfFallback = Buffer::makeDocumentBufferFromContent("", false, LineEnding::crlf);
    crlfFallback.makeRawPatch(0, 0, "x\ny");
    EXPECT_EQ(imageOf(crlfFallback), "x\r\ny");
    // With no break in the text and no recorded ending, the fallback is LF.
    Buffer lfFallback = Buffer::makeDocumentBuffer("");
    lfFallback.makeRawPatch(0, 0, "x\ny");
    EXPECT_EQ(imageOf(lfFallback), "x\ny");
}

TEST(MarkdownDocumentBufferRawPatch, EditsThatWouldJoinACarriageReturnAndALineFeedAreRefused)
{
    // Offset 2 lies between the CR and y. An LF put there would follow the CR directly, and the
    // two bytes would read back as one CR LF where the edit asked for a second line break.
    Buffer afterCR = Buffer::makeDocumentBuffer("x\ry");
    const Buffer beforeCR = afterCR;
    EXPECT_STREQ(bufferErrorOf([&] { afterCR.makeRawPatch(2, 0, "\n", LineEnding::lf); }).what(),
                 "This edit would join separate CR and LF line endings. Include those line endings in the "
                 "replacement range.");
    expectUnchanged(beforeCR, afterCR);

    Buffer deletion = Buffer::makeDocumentBuffer("a\rb\n");
    // Deleting the b at 2 brings the CR at 1 and the LF at 3 together. The view would then have
    // one break where the edit should leave two.
    const Buffer beforeDeletion = deletion;
    EXPECT_EQ(bufferErrorOf([&] { deletion.makeRawPatch(2, 1, ""); }), BufferError::lineEndingBoundaryCollision());
    expectUnchanged(beforeDeletion, deletion);
    // With the LF inside the range as well, no LF is left to meet the CR, so the deletion is
    // accepted.
    ASSERT_TRUE(deletion.makeRawPatch(2, 2, ""));
    EXPECT_EQ(imageOf(deletion), "a\r");

    // A replacement ending in CR in front of an LF.
    Buffer beforeLF = Buffer::makeDocumentBuffer("ab\n");
    EXPECT_EQ(bufferErrorOf([&] { beforeLF.makeRawPatch(1, 1, "\r", LineEnding::cr); }),
              BufferError::lineEndingBoundaryCollision());
    // Widened over the neighbouring line break, the same change goes through.
    ASSERT_TRUE(beforeLF.makeRawPatch(1, 2, "\n", LineEnding::cr));
    EXPECT_EQ(imageOf(beforeLF), "a\r");
}

// An unedited buffer hands back the very bytes it was read from, shared; once edited, its own.
TEST(MarkdownDocumentBufferRawPatch, RawDataIsSharedUntilTheFirstEdit)
{
    test::RandomText random(43);
    // Both forms are needed: the image must be shared with the input even when it starts with a
    // byte-order mark, which is not part of the text.
    for (const QByteArray& original : {random.bytes(300'000), "\xEF\xBB\xBF" + random.bytes(300'000)}) {
        Buffer buffer = Buffer::makeDocumentBuffer(original);
        const QByteArray unedited = buffer.snapshot().snapshotRawData();
        EXPECT_EQ(unedited, original);
        // Equal addresses show that no copy was made. constData is used because data() on a
        // non-const QByteArray may detach and so give a different address.
        EXPECT_EQ(unedited.constData(), original.constData());

        const Buffer::Snapshot before = buffer.snapshot();
        std::optional<RawPatch> patch;
        // The search also moves on when makeRawPatch returns nullopt, as it does where the unit is
        // already an x. Neither outcome changes the buffer, so exactly one edit has been made when
        // the loop ends.
        for (qint64 location = buffer.utf16Count() / 2; !patch; ++location) {
            try {
                patch = buffer.makeRawPatch(location, 1, "x");
            } catch (const BufferError&) {
                // inside a scalar or a CR LF pair: move on
            }
        }
        const QByteArray edited = buffer.snapshot().snapshotRawData();
        EXPECT_NE(edited.constData(), original.constData());
        EXPECT_NE(edited, original);
        EXPECT_TRUE(buffer.snapshot().bufferEqualsData(edited));
        // The bytes the patch took out and put in must account for the whole difference in size,
        // so nothing outside its range was altered.
        EXPECT_EQ(edited.size(), original.size() - patch->expectedBytes.size() + patch->replacementBytes.size());
        // A snapshot taken before the edit must go on giving the old bytes.
        EXPECT_EQ(before.snapshotRawData(), original);
    }
}

TEST(MarkdownDocumentBufferRawPatch, PatchAndInverseRestoreTheExactBytes)
{
    test::RandomText random(41);
    const QByteArray original = "\xEF\xBB\xBF" + random.bytes(12'000);
    Buffer buffer = Buffer::makeDocumentBuffer(original);
    const Buffer::Snapshot before = buffer.snapshot();

    const qint64 location = buffer.utf16Count() / 3;
    std::optional<RawPatch> patch;
    for (qint64 shift = 0; !patch; ++shift) {
        try {
            // The replacement mixes LF, CR LF and a scalar that takes two UTF-16 units but four
            // bytes, so text offsets and byte offsets drift apart inside the edit.
            patch = buffer.makeRawPatch(location + shift, 500, "new\ntext \xF0\x9F\x98\x80\r\n");
        } catch (const BufferError&) {
            // a range end inside a scalar or at a CR LF seam: move on
        }
    }
    EXPECT_EQ(before.snapshotRawData(), original); // the earlier snapshot still holds its bytes
    EXPECT_EQ(test::ropeInvariantViolation(buffer.root()), "");

    const RawPatch inverse = Buffer::invertedRawPatch(*patch);
    // Inverting swaps the roles of the expected and the replacement bytes and adjusts the range to
    // match, so doing it twice must give the first patch back.
    EXPECT_EQ(Buffer::invertedRawPatch(inverse), *patch);
    buffer.applyRawPatch(inverse);
    EXPECT_EQ(imageOf(buffer), original);
    EXPECT_EQ(buffer.snapshot(), before);
    // Redo and undo run once more on a rope that earlier replays have already rebuilt, to show
    // that repeating them does not wear the structure down.
    buffer.applyRawPatch(*patch);
    buffer.applyRawPatch(inverse);
    EXPECT_EQ(imageOf(buffer), original);
    EXPECT_EQ(test::ropeInvariantViolation(buffer.root()), "");
}

TEST(MarkdownDocumentBufferRawPatch, AnEditRebuildsOnlyTheLeavesItTouches)
{
    Buffer small = Buffer::makeDocumentBuffer("hello world");
    small.makeRawPatch(5, 0, QString(10'000, 'z'));
    // The 11 bytes of the one existing leaf are parsed again together with the 10,000 inserted
    // ones.
    EXPECT_EQ(small.lastEditReparsedByteCount(), 11 + 10'000);
    // 10,011 bytes do not fit in one leaf of 4096, so the insertion has to be split over at least
    // three.
    EXPECT_LE(small.root()->maximumLeafByteCount, 4096);
    EXPECT_EQ(test::ropeInvariantViolation(small.root()), "");

    const Buffer large = Buffer::makeDocumentBuffer(QByteArray(100'000, 'a'));
    Buffer edited = large;
    edited.makeRawPatch(50'000, 0, "!");
    // The bound is one full leaf of 4096 bytes plus the one inserted byte; the rest of the 100,000
    // bytes must not be read again.
    EXPECT_LE(edited.lastEditReparsedByteCount(), 4097);
    EXPECT_EQ(edited.root()->leafCount, large.root()->leafCount);
    // Everything but one leaf is shared with the earlier version.
    std::set<const void*> oldLeaves;
    // Leaves are told apart by address. This works because large stays alive during the
    // comparison, so the address of an old leaf cannot be reused for a new one.
    MarkdownDocumentBufferRope::forEachLeaf(large.root(), [&](const auto& leaf) { oldLeaves.insert(&leaf); });
    int fresh = 0;
    MarkdownDocumentBufferRope::forEachLeaf(edited.root(), [&](const auto& leaf) { fresh += !oldLeaves.count(&leaf); });
    EXPECT_EQ(fresh, 1);
}

TEST(MarkdownDocumentBufferRawPatch, ReplayedPatchesAreCheckedBeforeAnythingChanges)
{
    Buffer withBOM = Buffer::makeDocumentBuffer("\xEF\xBB\xBF"
                                                "a\r\n\xF0\x9F\x98\x80"
                                                "b");
    // File image: EF BB BF | a(3) CR(4) LF(5) F0 9F 98 80 (6..9) b(10), size 11.
    const RawPatch good{{3, 4}, "a", "A", true, LineEnding::crlf, std::nullopt};
    struct Case {
        const char* name;
        RawPatch patch;
        BufferError error;
    };
    // The cases also fix the order of the checks. The range 7 to 12 is wrong at both ends and 7 is
    // reported, so the lower bound comes first. The range 8 to 10 has an expected text of the
    // wrong length, yet the boundary is reported, so bounds come before content. In a reversed
    // range such as 4 to 3 both ends are valid boundaries, and the upper one is named.
    const std::vector<Case> cases = {
        {"no byte-order mark in the patch",
         {{3, 4}, "a", "A", false, LineEnding::crlf, std::nullopt},
         BufferError::rawPatchMetadataMismatch()},
        {"another fallback",
         {{3, 4}, "a", "A", true, LineEnding::lf, std::nullopt},
         BufferError::rawPatchMetadataMismatch()},
        {"inside the byte-order mark",
         {{1, 4}, "a", "A", true, LineEnding::crlf, std::nullopt},
         BufferError::invalidRawByteBoundary(1)},
        {"between CR and LF",
         {{5, 5}, "", "x", true, LineEnding::crlf, std::nullopt},
         BufferError::invalidRawByteBoundary(5)},
        {"inside a scalar",
         {{8, 10}, "", "", true, LineEnding::crlf, std::nullopt},
         BufferError::invalidRawByteBoundary(8)},
        {"lower bound checked first",
         {{7, 12}, "", "", true, LineEnding::crlf, std::nullopt},
         BufferError::invalidRawByteBoundary(7)},
        {"past the end",
         {{11, 12}, "", "", true, LineEnding::crlf, std::nullopt},
         BufferError::invalidRawByteBoundary(12)},
        {"negative", {{-5, 3}, "", "", true, LineEnding::crlf, std::nullopt}, BufferError::invalidRawByteBoundary(-5)},
        {"largest bound",
         {{3, std::numeric_limits<qint64>::max()}, "", "", true, LineEnding::crlf, std::nullopt},
         BufferError::invalidRawByteBoundary(std::numeric_limits<qint64>::max())},
        {"reversed", {{4, 3}, "", "", true, LineEnding::crlf, std::nullopt}, BufferError::invalidRawByteBoundary(3)},
        {"other bytes",
         {{3, 4}, "z", "A", true, LineEnding::crlf, std::nullopt},
         BufferError::rawPatchContentMismatch()},
        {"fewer expected bytes than the range",
         {{3, 6}, "a", "A", true, LineEnding::crlf, std::nullopt},
         BufferError::rawPatchContentMismatch()},
        {"FF in the replacement",
         {{3, 4}, "a", "\xFF", true, LineEnding::crlf, std::nullopt},
         BufferError::invalidUTF8()},
        {"lone continuation byte",
         {{3, 4}, "a", "x\x80", true, LineEnding::crlf, std::nullopt},
         BufferError::invalidUTF8()},
        {"truncated four-byte scalar",
         {{3, 4}, "a", "\xF0\x9F", true, LineEnding::crlf, std::nullopt},
         BufferError::invalidUTF8()},
        {"encoded surrogate",
         {{3, 4}, "a", "\xED\xB0\x80", true, LineEnding::crlf, std::nullopt},
         BufferError::invalidUTF8()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own copy, so a patch that wrongly went through could not spoil the
        // cases after it.
        Buffer copy = withBOM;
        EXPECT_EQ(bufferErrorOf([&] { copy.applyRawPatch(c.patch); }), c.error);
        expectUnchanged(withBOM, copy);
    }
    EXPECT_STREQ(bufferErrorOf([&] {
                     Buffer copy = withBOM;
                     copy.applyRawPatch({{3, 4}, "z", "A", true, LineEnding::crlf, std::nullopt});
                 }).what(),
                 "The bytes to replay no longer match the recorded edit.");

    Buffer copy = withBOM;
    // The patch the cases were varied from is accepted as it stands, which shows that each refusal
    // came from the altered field.
    copy.applyRawPatch(good);
    EXPECT_EQ(imageOf(copy), "\xEF\xBB\xBF"
                             "A\r\n\xF0\x9F\x98\x80"
                             "b");

    // A seam refused by content: CR x LF, deleting x would make one line break of two.
    Buffer seam = Buffer::makeDocumentBuffer("\rx\n");
    EXPECT_EQ(bufferErrorOf([&] {
                  seam.applyRawPatch({{1, 2}, "x", "", false, LineEnding::cr, std::nullopt});
              }),
              BufferError::lineEndingBoundaryCollision());
}

// A record read back from storage may hold anything; replaying it must end in an error, never in a
// crash, a hang or a rope that holds bytes that are not UTF-8.
TEST(MarkdownDocumentBufferRawPatch, CorruptStoredPatchesEndInAnError)
{
    test::RandomText random(43);
    const QByteArray original = random.bytes(10'000);
    const Buffer buffer = Buffer::makeDocumentBuffer(original);
    std::mt19937 engine(44);
    auto pick = [&](qint64 low, qint64 high) { return std::uniform_int_distribution<qint64>(low, high)(engine); };
    int applied = 0;
    for (int round = 0; round < 3000; ++round) {
        Buffer copy = buffer;
        // Bounds start up to two bytes outside either end, and the upper one may lie one below the
        // lower, so negative, reversed and overlong ranges all turn up.
        const qint64 lower = pick(-2, original.size() + 2);
        const qint64 upper = lower + pick(-1, 9);
        // For a range within the document the true bytes are expected, so the replay gets past the
        // content check and the random replacement is put to the test.
        QByteArray expected = lower >= 0 && upper >= lower && upper <= original.size()
                                  ? original.mid(lower, upper - lower)
                                  : QByteArray("?");
        // In every fifth round one bit of the first expected byte is flipped, which makes the
        // recorded content differ from the document.
        if (round % 5 == 0 && !expected.isEmpty())
            expected[0] = char(expected[0] ^ 1);
        QByteArray replacement;
        for (qint64 k = pick(0, 6); k > 0; --k)
            replacement.append(char(pick(0, 255)));
        try {
            // The byte-order mark flag and the fallback are kept right on purpose; a wrong value
            // would end every round at the metadata check.
            copy.applyRawPatch(
                {{lower, upper}, expected, replacement, false, buffer.fallbackLineEnding(), std::nullopt});
            ++applied;
            EXPECT_TRUE(isValidUTF8(imageOf(copy)));
            EXPECT_EQ(test::ropeInvariantViolation(copy.root()), "");
        } catch (const BufferError&) {
            expectUnchanged(buffer, copy);
        }
    }
    // Without this the test would also pass if every patch were refused, and the checks after a
    // successful replay would never have run.
    EXPECT_GT(applied, 0);

    // The inverse of a patch whose end does not fit a signed 64-bit offset can never apply.
    const RawPatch far{{std::numeric_limits<qint64>::max() - 1, std::numeric_limits<qint64>::max() - 1},
                       "",
                       "abc",
                       false,
                       buffer.fallbackLineEnding(),
                       std::nullopt};
    // The inverse should end three bytes after its start, at the maximum minus 1 plus 3, which
    // overflows. The upper bound has to stop at the maximum instead of wrapping round to a
    // negative value.
    const RawPatch inverse = Buffer::invertedRawPatch(far);
    EXPECT_EQ(inverse.rawByteRange.upperBound, std::numeric_limits<qint64>::max());
    Buffer copy = buffer;
    // Only the kind of error is compared, which leaves open which of the two bounds is named.
    EXPECT_EQ(bufferErrorOf([&] { copy.applyRawPatch(inverse); }).errorCase(),
              BufferError::Case::invalidRawByteBoundary);
}

TEST(MarkdownDocumentBufferRawPatch, BatchesMustBeExactAndInOrder)
{
    Buffer buffer = Buffer::makeDocumentBuffer("one two three");
    const Buffer before = buffer;
    struct Case {
        const char* name;
        std::vector<CheckedReplacement> batch;
        BufferError error;
    };
    // Locations and lengths refer to the text before the batch, here 13 units with "two" at 4 and
    // "three" at 8. Each replacement must start no earlier than the previous one ends, and two
    // insertions may not share a location. The last case ends at 10 + 5 = 15, past 13. A wrong
    // expected text is reported ahead of wrong order.
    const std::vector<Case> cases = {
        {"empty", {}, BufferError::invalidReplacementBatch()},
        {"two insertions at one location",
         {{{3, 0}, "", "a"}, {{3, 0}, "", "b"}},
         BufferError::invalidReplacementBatch()},
        {"starts inside the previous one",
         {{{0, 3}, "one", "1"}, {{2, 3}, "e t", "x"}},
         BufferError::invalidReplacementBatch()},
        {"out of order", {{{4, 3}, "two", "2"}, {{0, 3}, "one", "1"}}, BufferError::invalidReplacementBatch()},
        {"text mismatch before the order is looked at",
         {{{4, 3}, "two", "2"}, {{0, 3}, "ONE", "1"}},
         BufferError::rawPatchContentMismatch()},
        {"out of bounds", {{{0, 3}, "one", "1"}, {{10, 5}, "three", "3"}}, BufferError::rangeOutOfBounds({10, 5}, 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bufferErrorOf([&] { buffer.applyCheckedReplacements(c.batch); }), c.error);
        expectUnchanged(before, buffer);
    }
    EXPECT_STREQ(bufferErrorOf([&] { buffer.applyCheckedReplacements({}); }).what(),
                 "The edits do not form an exact, non-overlapping source batch.");

    // A well-formed batch that writes back the same words is accepted but counts as no edit.
    EXPECT_EQ(buffer.applyCheckedReplacements({{{0, 3}, "one", "one"}, {{8, 5}, "three", "three"}}), std::nullopt);
    expectUnchanged(before, buffer);
}

TEST(MarkdownDocumentBufferRawPatch, ABatchBecomesOnePatchCoveringItsSpan)
{
    Buffer buffer = Buffer::makeDocumentBuffer("\xEF\xBB\xBF"
                                               "one\r\ntwo\r\nthree");
    const Buffer before = buffer;
    // All three locations count in the original view, where "two" is at 4 to 6 and its line break
    // at 7; earlier replacements do not shift later ones. The LF written after the 1 becomes CR
    // LF, as the document's own breaks are.
    const auto patch = buffer.applyCheckedReplacements({
        {{0, 3}, "one", "1\n"},
        {{3, 1}, "\n", " "}, // starts exactly where the previous one ends
        {{7, 0}, "", "!"},
    });
    ASSERT_TRUE(patch);
    EXPECT_EQ(imageOf(buffer), "\xEF\xBB\xBF"
                               "1\r\n two!\r\nthree");
    // The range starts after the 3 bytes of the byte-order mark and covers "one", CR LF and "two",
    // so it ends at 11. The word "two" is not replaced by any member, but it lies between two of
    // them and so appears in both the expected and the replacement bytes.
    EXPECT_EQ(patch->rawByteRange, (RawPatch::ByteRange{3, 3 + 3 + 2 + 3}));
    EXPECT_EQ(patch->expectedBytes, "one\r\ntwo");
    EXPECT_EQ(patch->replacementBytes, "1\r\n two!");
    EXPECT_TRUE(patch->hasUTF8BOM);

    // The one patch replays on the original bytes to the same result, and its inverse undoes it.
    Buffer replay = before;
    replay.applyRawPatch(*patch);
    EXPECT_EQ(replay.snapshot(), buffer.snapshot());
    replay.applyRawPatch(Buffer::invertedRawPatch(*patch));
    EXPECT_EQ(imageOf(replay), imageOf(before));
}

TEST(MarkdownDocumentBufferRawPatch, ABatchThatKeepsTheLineFeedViewChangesNothing)
{
    // As a single replacement by its own LF text is no edit, a batch whose members together give the
    // LF view back is none either: no error, no patch, and every byte stays, line endings included.
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<CheckedReplacement> batch;
    };
    // In the third case the CR LF at 1 is removed and an LF is inserted at 2, in front of b. The
    // view is the same as before, but carrying the edit out would write an LF, because the next
    // break is one, and the CR LF would be lost. The comparison therefore has to be made on the
    // result of the whole batch, not on each member.
    const std::vector<Case> cases = {
        // Removing "b" with its CR LF and writing "b" and a line break back after the LF (where an LF
        // is the first line break) would give the same LF text in other bytes.
        {"a line moved over another line ending", "a\nb\r\nc", {{{1, 1}, "\n", "\nb\n"}, {{2, 2}, "b\n", ""}}},
        {"a CR LF replaced by CR LF beside an empty insertion", "a\r\nb", {{{1, 1}, "\n", "\r\n"}, {{2, 0}, "", ""}}},
        {"a CR LF taken out and a line break put back after it", "a\r\nb\nc", {{{1, 1}, "\n", ""}, {{2, 0}, "", "\n"}}},
        {"with a byte-order mark",
         "\xEF\xBB\xBF"
         "a\nb\r\nc",
         {{{1, 1}, "\n", "\nb\n"}, {{2, 2}, "b\n", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer buffer = Buffer::makeDocumentBuffer(c.bytes);
        const Buffer before = buffer;
        EXPECT_EQ(buffer.applyCheckedReplacements(c.batch), std::nullopt);
        expectUnchanged(before, buffer);
        EXPECT_EQ(imageOf(buffer), c.bytes);
    }
}

TEST(MarkdownDocumentBufferRawPatch, JSONFormRoundTripsAndRefusesMalformedRecords)
{
    // The upper bound is 2 to the power 53 plus 1, the smallest positive integer a double cannot
    // hold. Passing through a double would turn it into 9007199254740992, so the bounds must be
    // written and read as integers.
    const RawPatch patch{{3, 9007199254740993}, "a\r\n\xF0\x9F\x98\x80", "", true, LineEnding::crlf, std::nullopt};
    const QJsonObject object = patch.toJson();
    // The ending is stored as its characters, not by name.
    EXPECT_EQ(object.value("fallbackLineEnding").toString(), "\r\n");
    // The bytes go through Base64 because JSON strings hold Unicode text, while a patch has to
    // bring back exact bytes.
    EXPECT_EQ(object.value("expectedBytes").toString(), "YQ0K8J+YgA==");
    EXPECT_EQ(object.value("replacementBytes").toString(), "");
    EXPECT_EQ(object.value("hasUTF8BOM"), QJsonValue(true));
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(json.contains("\"rawByteRange\":[3,9007199254740993]")) << json.constData();
    // The range is far longer than the seven expected bytes, and decoding accepts that. Whether
    // the two agree is only checked when the patch is applied.
    EXPECT_EQ(RawPatch::fromJson(QJsonDocument::fromJson(json).object()), patch);

    struct Case {
        const char* name;
        const char* key;
        QJsonValue value;
    };
    // Base64 has to be decoded strictly: the default mode of QByteArray::fromBase64 skips invalid
    // characters and would take "*&^%" for an empty array. A reversed range is refused here
    // already, before any buffer is involved.
    const std::vector<Case> cases = {
        {"missing range", "rawByteRange", QJsonValue::Undefined},
        {"range of one number", "rawByteRange", QJsonArray{1}},
        {"range of strings", "rawByteRange", QJsonArray{"1", "2"}},
        {"range with a fraction", "rawByteRange", QJsonArray{1.5, 2}},
        {"reversed range", "rawByteRange", QJsonArray{5, 4}},
        {"missing expected bytes", "expectedBytes", QJsonValue::Undefined},
        {"expected bytes not Base64", "expectedBytes", "*&^%"},
        {"replacement bytes a number", "replacementBytes", 12},
        {"BOM flag a string", "hasUTF8BOM", "true"},
        {"missing BOM flag", "hasUTF8BOM", QJsonValue::Undefined},
        {"unknown line ending", "fallbackLineEnding", "\n\r"},
        {"line ending by name", "fallbackLineEnding", "crlf"},
        {"missing line ending", "fallbackLineEnding", QJsonValue::Undefined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the valid record and breaking one key makes sure that this key alone
        // causes the refusal.
        QJsonObject broken = object;
        if (c.value.isUndefined())
            broken.remove(c.key);
        else
            broken.insert(c.key, c.value);
        // A malformed record has its own exception type, DecodingError, apart from the BufferError
        // of a well-formed patch that does not fit the buffer.
        EXPECT_THROW(RawPatch::fromJson(broken), Buffer::DecodingError);
    }
}

} // namespace
} // namespace lumaroo
