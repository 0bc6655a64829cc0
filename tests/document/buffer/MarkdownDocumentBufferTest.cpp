/*
 * Checks the document buffer, which keeps a file's UTF-8 bytes and presents them as UTF-16 text
 * whose line breaks are all LF. Buffers come from makeDocumentBuffer, which finds the byte-order
 * mark and the fallback line ending itself, or from makeDocumentBufferFromContent, which is told
 * both. Raw offsets count from the start of the file including a mark, while UTF-16 offsets count
 * from the start of the text. Refused calls throw a BufferError, which bufferErrorOf catches so
 * that its kind, numbers and sentence can be compared. Random documents are checked against plain
 * reference walks, and snapshots against later edits of their buffer.
 */
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/buffer/DocumentTextStorage.h"
#include "document/buffer/MarkdownDocumentBufferRope.h"
#include "document/buffer/UTF8.h"

#include "document/buffer/MarkdownDocumentBufferTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lumaroo {
namespace {

using Buffer = MarkdownDocumentBuffer;
using BufferError = Buffer::BufferError;
using LineEnding = Buffer::LineEnding;

// Runs `call` and returns the BufferError it throws; fails the test when it throws nothing.
template <typename Call> BufferError bufferErrorOf(Call&& call)
{
    // Exceptions of other types are not caught here and reach the test framework.
    try {
        call();
    } catch (const BufferError& error) {
        return error;
    }
    // ADD_FAILURE records the failure but does not leave the function, so a value still has to be
    // returned. It is a filler: the test has failed by then, even if the caller happens to expect
    // this very error.
    ADD_FAILURE() << "expected a BufferError";
    return BufferError::invalidReplacementBatch();
}

// The kind of the first line break, LF when there is none.
LineEnding firstLineEnding(const QByteArray& content)
{
    for (qsizetype i = 0; i < content.size(); ++i) {
        // An LF met here cannot be the second half of a pair, because the CR before it would have
        // ended the search already.
        if (content[i] == '\n')
            return LineEnding::lf;
        // The next byte decides between CR LF and a lone CR. A CR at the very end has no next byte
        // and counts as lone.
        if (content[i] == '\r')
            return i + 1 < content.size() && content[i + 1] == '\n' ? LineEnding::crlf : LineEnding::cr;
    }
    return LineEnding::lf;
}

TEST(MarkdownDocumentBuffer, FilesComeBackByteForByte)
{
    test::RandomText random(3);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool hasBOM;
    };
    // Literals are broken after a hex escape where a letter such as b follows, since the compiler
    // would otherwise read that letter as another hex digit. CR CR LF LF is three breaks: a lone
    // CR, a CR LF pair and an LF.
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"byte-order mark only", "\xEF\xBB\xBF", true},
        {"LF", "one\ntwo\n", false},
        {"CR LF", "one\r\ntwo\r\n", false},
        {"lone CR", "one\rtwo\r", false},
        {"mixed, CR first", "x\ry\nz\r\nw", false},
        {"mixed with a byte-order mark", "\xEF\xBB\xBF# T\r\n\r\na\nb\rc", true},
        {"CR at the very end", "abc\r", false},
        {"CR CR LF LF", "\r\r\n\n", false},
        {"four-byte scalars", "\xF0\x9F\x98\x80\n\xF0\x90\x8D\x88", false},
        {"byte-order mark in the middle",
         "a\xEF\xBB\xBF"
         "b",
         false},
        {"many leaves of mixed text", random.bytes(40'000), false},
        {"CR LF pairs at every cut", QByteArray("ab\r\n").repeated(5000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Buffer buffer = Buffer::makeDocumentBuffer(c.bytes);
        // The mark is three bytes long and belongs to the file image but not to the text, so the
        // text, unit count and line ending are judged without it.
        const QByteArray content = c.hasBOM ? c.bytes.sliced(3) : c.bytes;
        EXPECT_EQ(buffer.bomLength(), c.hasBOM ? 3 : 0);
        EXPECT_EQ(buffer.snapshot().snapshotRawData(), c.bytes);
        EXPECT_TRUE(buffer.snapshot().bufferEqualsData(c.bytes));
        EXPECT_EQ(buffer.documentBufferText(), test::referenceLFView(content));
        EXPECT_EQ(buffer.utf16Count(), test::referenceLFView(content).size());
        // Building is not an edit, so a new buffer reports no reparsed bytes and still matches its
        // own baseline.
        EXPECT_EQ(buffer.lastEditReparsedByteCount(), 0);
        EXPECT_TRUE(buffer.bufferBytesEqualSnapshot(buffer.baselineSnapshot()));
        EXPECT_EQ(test::ropeInvariantViolation(buffer.root()), "");
        EXPECT_EQ(buffer.fallbackLineEnding(), firstLineEnding(content));
    }
}

TEST(MarkdownDocumentBuffer, LineBreaksAreCountedByKind)
{
    const Buffer buffer = Buffer::makeDocumentBuffer("x\ry\nz\r\n\r\r\n");
    ASSERT_TRUE(buffer.root());
    EXPECT_EQ(buffer.root()->lfCount, 1);
    // The bytes read as CR, LF, CR LF, CR, CR LF. The last three bytes are a lone CR followed by a
    // pair, not two CRs and an LF, which gives one LF, two pairs and two lone CRs. The fallback
    // follows the first break, not the most frequent kind.
    EXPECT_EQ(buffer.root()->crlfCount, 2);
    EXPECT_EQ(buffer.root()->crCount, 2);
    EXPECT_EQ(buffer.fallbackLineEnding(), LineEnding::cr);
    EXPECT_EQ(buffer.documentBufferText(), "x\ny\nz\n\n\n");
}

TEST(MarkdownDocumentBuffer, RefusalsReadTheirFixedSentences)
{
    struct Case {
        BufferError error;
        const char* sentence;
    };
    // The full wording is fixed here, so changing a sentence in the buffer means changing it here
    // too. Negative numbers must appear as they were given.
    const std::vector<Case> cases = {
        {BufferError::rangeOutOfBounds({1, 0}, 0), "The edit range {1, 0} is outside the document's 0 UTF-16 units."},
        {BufferError::rangeOutOfBounds({-3, 12}, 40),
         "The edit range {-3, 12} is outside the document's 40 UTF-16 units."},
        {BufferError::invalidUTF16Boundary(1), "UTF-16 offset 1 splits a Unicode scalar."},
        {BufferError::invalidRawByteBoundary(1),
         "Byte offset 1 is not an editable scalar or complete line-ending boundary."},
        {BufferError::invalidUTF8(), "The document is not valid UTF-8."},
        {BufferError::lineEndingBoundaryCollision(),
         "This edit would join separate CR and LF line endings. Include those line endings in the replacement "
         "range."},
        {BufferError::rawPatchContentMismatch(), "The bytes to replay no longer match the recorded edit."},
        {BufferError::rawPatchMetadataMismatch(), "The recorded edit belongs to a different document interpretation."},
        {BufferError::invalidBOMMetadata(), "The recorded BOM metadata does not match the document bytes."},
        {BufferError::invalidReplacementBatch(), "The edits do not form an exact, non-overlapping source batch."},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.error.what(), c.sentence);
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.sentence));
    }
    // Two errors are equal when both their kind and their numbers agree. The following lines vary
    // one of these at a time, the last one just the document length.
    EXPECT_EQ(BufferError::invalidUTF16Boundary(4), BufferError::invalidUTF16Boundary(4));
    EXPECT_FALSE(BufferError::invalidUTF16Boundary(4) == BufferError::invalidUTF16Boundary(5));
    EXPECT_FALSE(BufferError::invalidUTF16Boundary(4) == BufferError::invalidRawByteBoundary(4));
    EXPECT_FALSE(BufferError::rangeOutOfBounds({1, 0}, 0) == BufferError::rangeOutOfBounds({1, 0}, 1));
}

TEST(MarkdownDocumentBuffer, EmptyFileAcceptsOnlyTheEmptyRange)
{
    const Buffer buffer = Buffer::makeDocumentBuffer("");
    // No node is made for empty content, so code that reads the root has to allow for null.
    EXPECT_EQ(buffer.root(), nullptr);
    EXPECT_EQ(buffer.utf16Count(), 0);
    EXPECT_EQ(buffer.fallbackLineEnding(), LineEnding::lf);
    EXPECT_EQ(buffer.documentBufferText(), "");
    EXPECT_EQ(buffer.snapshot().snapshotRawData(), "");
    // Offset 0 is both the start and the end of the empty text, so a range of length zero there is
    // valid.
    EXPECT_NO_THROW(buffer.validateRange(0, 0));
    EXPECT_EQ(bufferErrorOf([&] { buffer.validateRange(0, 1); }), BufferError::rangeOutOfBounds({0, 1}, 0));
    EXPECT_EQ(buffer.rawOffsetForUTF16Offset(0), 0);
    // A single offset out of bounds is reported as a range of length zero at that offset.
    EXPECT_STREQ(bufferErrorOf([&] { buffer.rawOffsetForUTF16Offset(1); }).what(),
                 "The edit range {1, 0} is outside the document's 0 UTF-16 units.");
    EXPECT_EQ(buffer.utf16OffsetForRawOffset(0), 0);
    // Raw offsets past the end are reported as a bad boundary, unlike UTF-16 offsets, which are
    // reported as a range out of bounds.
    EXPECT_EQ(bufferErrorOf([&] { buffer.utf16OffsetForRawOffset(1); }), BufferError::invalidRawByteBoundary(1));
}

TEST(MarkdownDocumentBuffer, ByteOrderMarkAloneIsNotPartOfTheText)
{
    const Buffer buffer = Buffer::makeDocumentBuffer("\xEF\xBB\xBF");
    EXPECT_EQ(buffer.bomLength(), 3);
    EXPECT_EQ(buffer.root(), nullptr);
    EXPECT_EQ(buffer.snapshot().snapshotRawData(), "\xEF\xBB\xBF");
    // The text starts after the three bytes of the mark, so UTF-16 offset 0 is raw offset 3 and
    // the mapping back gives 0.
    EXPECT_EQ(buffer.rawOffsetForUTF16Offset(0), 3);
    EXPECT_EQ(buffer.utf16OffsetForRawOffset(3), 0);
    // Offset 1 lies inside the mark and 4 lies past the end of the file. Both are refused with the
    // same kind of error.
    EXPECT_STREQ(bufferErrorOf([&] { buffer.utf16OffsetForRawOffset(1); }).what(),
                 "Byte offset 1 is not an editable scalar or complete line-ending boundary.");
    EXPECT_EQ(bufferErrorOf([&] { buffer.utf16OffsetForRawOffset(4); }), BufferError::invalidRawByteBoundary(4));
}

TEST(MarkdownDocumentBuffer, OffsetsMapAcrossCarriageReturnLineFeedAndFourByteScalars)
{
    const Buffer pair = Buffer::makeDocumentBuffer("a\r\nb");
    EXPECT_EQ(pair.documentBufferText(), "a\nb");
    EXPECT_EQ(pair.utf16Count(), 3);
    EXPECT_EQ(pair.fallbackLineEnding(), LineEnding::crlf);
    // The raw bytes are a at 0, CR at 1, LF at 2 and b at 3. In the text the break is the single
    // unit 1, so b is unit 2 and maps to byte 3.
    EXPECT_EQ(pair.rawOffsetForUTF16Offset(2), 3);
    // Byte 2 is the LF of the pair, and an offset between CR and LF has no counterpart in the
    // text.
    EXPECT_EQ(bufferErrorOf([&] { pair.utf16OffsetForRawOffset(2); }), BufferError::invalidRawByteBoundary(2));

    const Buffer scalar = Buffer::makeDocumentBuffer("\xF0\x9F\x98\x80");
    EXPECT_EQ(scalar.utf16Count(), 2);
    EXPECT_EQ(scalar.rawOffsetForUTF16Offset(0), 0);
    EXPECT_EQ(scalar.rawOffsetForUTF16Offset(2), 4);
    // The four bytes become a surrogate pair, so the text has boundaries at 0 and 2 units but not
    // at 1.
    EXPECT_STREQ(bufferErrorOf([&] { scalar.rawOffsetForUTF16Offset(1); }).what(),
                 "UTF-16 offset 1 splits a Unicode scalar.");
    for (qint64 inside : {1, 2, 3})
        EXPECT_EQ(bufferErrorOf([&] { scalar.utf16OffsetForRawOffset(inside); }),
                  BufferError::invalidRawByteBoundary(inside));
    // Offsets outside 0 to 2 are refused as out of range before the question of a split pair comes
    // up.
    EXPECT_EQ(bufferErrorOf([&] { scalar.rawOffsetForUTF16Offset(-1); }), BufferError::rangeOutOfBounds({-1, 0}, 2));
    EXPECT_EQ(bufferErrorOf([&] { scalar.rawOffsetForUTF16Offset(3); }), BufferError::rangeOutOfBounds({3, 0}, 2));
}

// Every raw offset and every UTF-16 offset of a document of many leaves, against a walk of the bytes.
TEST(MarkdownDocumentBuffer, EveryOffsetMapsLikeAWalkOverTheBytes)
{
    test::RandomText random(5);
    for (bool withBOM : {false, true}) {
        SCOPED_TRACE(withBOM ? "with a byte-order mark" : "without a byte-order mark");
        const QByteArray content = random.bytes(9000);
        const QByteArray file = (withBOM ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + content;
        const Buffer buffer = Buffer::makeDocumentBuffer(file);
        // With several leaves the lookups have to add up what lies to the left of a leaf. A single
        // leaf would not test that.
        ASSERT_GT(buffer.root()->leafCount, 2);
        const qint64 bom = withBOM ? 3 : 0;
        // Maps the raw offset of each place where an edit may stand to its UTF-16 offset, both
        // counted from the start of the content without the mark.
        const auto boundaries = test::referenceBoundaries(content);

        // The same boundaries turned round. No entry overwrites another, as every step of the walk
        // adds at least one unit.
        std::map<qint64, qint64> rawForUnits;
        for (const auto& [raw, units] : boundaries)
            rawForUnits[units] = raw;
        // Goes one past the file size, so the end itself must map and the offset after it must be
        // refused.
        for (qint64 raw = 0; raw <= file.size() + 1; ++raw) {
            const auto found = boundaries.find(raw - bom);
            // The first test refuses the offsets inside the mark, and the reference offsets are
            // shifted by the mark's length. With a mark, raw 3 is looked up as 0.
            if (raw >= bom && found != boundaries.end()) {
                ASSERT_EQ(buffer.utf16OffsetForRawOffset(raw), found->second) << "raw " << raw;
            } else {
                ASSERT_EQ(bufferErrorOf([&] { buffer.utf16OffsetForRawOffset(raw); }),
                          BufferError::invalidRawByteBoundary(raw))
                    << "raw " << raw;
            }
        }
        for (qint64 units = 0; units <= buffer.utf16Count(); ++units) {
            const auto found = rawForUnits.find(units);
            // A unit offset missing from the map is the middle of a surrogate pair, the one place
            // inside the text that has no raw offset.
            if (found != rawForUnits.end()) {
                ASSERT_EQ(buffer.rawOffsetForUTF16Offset(units), found->second + bom) << "units " << units;
            } else {
                ASSERT_EQ(bufferErrorOf([&] { buffer.rawOffsetForUTF16Offset(units); }),
                          BufferError::invalidUTF16Boundary(units))
                    << "units " << units;
            }
        }
    }
}

TEST(MarkdownDocumentBuffer, TextOfARangeIsItsLFView)
{
    const Buffer buffer = Buffer::makeDocumentBuffer("a\r\nb\rc\xF0\x9F\x98\x80"
                                                     "d");
    // LF view: a \n b \n c [2 units] d  (8 units)
    EXPECT_EQ(buffer.bufferText(0, 3), "a\nb");
    // The arguments are a start and a length in units. Units 1 to 3 cover the break made from CR
    // LF, the b and the break made from the lone CR, and both breaks read as LF.
    EXPECT_EQ(buffer.bufferText(1, 3), "\nb\n");
    EXPECT_EQ(buffer.bufferText(5, 2), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(buffer.bufferText(3, 0), "");
    // A U+FEFF inside the text is text, also at the start of a range.
    EXPECT_EQ(Buffer::makeDocumentBuffer("a\xEF\xBB\xBF"
                                         "b")
                  .bufferText(1, 2),
              QString(QChar(0xFEFF)) + "b");
    EXPECT_EQ(buffer.bufferText(8, 0), "");
    // The emoji takes units 5 and 6. This range starts at 4 and ends at 6, between its two halves,
    // and the error names the offending end. The next range starts at 6 and is refused with the
    // same offset.
    EXPECT_EQ(bufferErrorOf([&] { buffer.bufferText(4, 2); }), BufferError::invalidUTF16Boundary(6));
    EXPECT_EQ(bufferErrorOf([&] { buffer.bufferText(6, 1); }), BufferError::invalidUTF16Boundary(6));
    // The start is in bounds here, but 7 + 2 = 9 exceeds the 8 units.
    EXPECT_EQ(bufferErrorOf([&] { buffer.bufferText(7, 2); }), BufferError::rangeOutOfBounds({7, 2}, 8));
    EXPECT_EQ(bufferErrorOf([&] { buffer.bufferText(-1, 1); }), BufferError::rangeOutOfBounds({-1, 1}, 8));
    EXPECT_EQ(bufferErrorOf([&] { buffer.bufferText(2, -1); }), BufferError::rangeOutOfBounds({2, -1}, 8));
    // A length of zero does not excuse a start past the end, while the empty range exactly at the
    // end, offset 8, was accepted above.
    EXPECT_EQ(bufferErrorOf([&] { buffer.bufferText(9, 0); }), BufferError::rangeOutOfBounds({9, 0}, 8));
}

TEST(MarkdownDocumentBuffer, OnlyWellFormedUTF8IsAccepted)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool valid;
    };
    // The valid rows hold the first and last scalar of each multi-byte length and the neighbours
    // of the surrogate gap. Several invalid rows lie just across such a limit: ED A0 80 would be
    // U+D800, and F4 90 80 80 would be U+110000. NUL is built with a count because a plain string
    // literal would end at it and give an empty array.
    const std::vector<Case> cases = {
        {"FF",
         "abc\xFF"
         "def",
         false},
        {"FE", "\xFE", false},
        {"truncated two-byte sequence at the end", "abc\xC3", false},
        {"truncated four-byte sequence at the end", "abc\xF0\x9F\x98", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong two-byte lead C1", "\xC1\xBF", false},
        {"overlong three-byte", "\xE0\x80\x80", false},
        {"overlong four-byte", "\xF0\x80\x80\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"lone continuation byte",
         "a\x80"
         "b",
         false},
        {"lead byte followed by ASCII",
         "\xE4"
         "ab",
         false},
        {"invalid byte after a long ASCII run", QByteArray(100, 'a') + "\x80", false},
        {"U+0080", "\xC2\x80", true},
        {"U+07FF", "\xDF\xBF", true},
        {"U+0800", "\xE0\xA0\x80", true},
        {"U+D7FF, last before the surrogates", "\xED\x9F\xBF", true},
        {"U+E000, first after the surrogates", "\xEE\x80\x80", true},
        {"U+FFFF", "\xEF\xBF\xBF", true},
        {"U+10000", "\xF0\x90\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"NUL", QByteArray(1, '\0'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The checker is called directly as well, so a failure shows whether it or the buffer is
        // at fault.
        EXPECT_EQ(isValidUTF8(c.bytes), c.valid);
        if (c.valid) {
            EXPECT_EQ(Buffer::makeDocumentBuffer(c.bytes).snapshot().snapshotRawData(), c.bytes);
        } else {
            EXPECT_STREQ(bufferErrorOf([&] { Buffer::makeDocumentBuffer(c.bytes); }).what(),
                         "The document is not valid UTF-8.");
            // Both ways of making a buffer must refuse the bytes, including the one that is told
            // the metadata.
            EXPECT_EQ(bufferErrorOf([&] { Buffer::makeDocumentBufferFromContent(c.bytes, false, LineEnding::lf); }),
                      BufferError::invalidUTF8());
        }
    }
}

// A file of several megabytes is checked and built in parts on several threads; the buffer must
// be the one a single walk gives, and a bad byte in any part, or split across two, must refuse it.
TEST(MarkdownDocumentBuffer, LargeFilesBuildTheSameRopeAndRefuseABadByteAnywhere)
{
    test::RandomText random(29);
    QByteArray bytes = "\xEF\xBB\xBF";
    while (bytes.size() < 6 * 1024 * 1024)
        bytes.append(random.bytes(64));
    // Validity is a condition for everything below: the buffer refuses a file that ends in half a
    // scalar.
    while (!isValidUTF8(bytes))
        bytes.chop(1);

    const Buffer buffer = Buffer::makeDocumentBuffer(bytes);
    // Built directly from the content without its mark, since the rope holds the text bytes and
    // the mark is kept apart from them.
    const auto single = MarkdownDocumentBufferRope::buildRope(QByteArray(bytes.sliced(3)));
    const Buffer::NodePointer& root = buffer.root();
    EXPECT_EQ(buffer.snapshot().snapshotRawData(), bytes);
    EXPECT_EQ(root->utf16Count, single->utf16Count);
    // Equal hashes show the same bytes. Equal leaf and checkpoint counts also show that building
    // in parts cut the text as the direct build does.
    EXPECT_EQ(root->leafCount, single->leafCount);
    EXPECT_EQ(root->checkpointCount, single->checkpointCount);
    EXPECT_EQ(root->lfCount, single->lfCount);
    EXPECT_EQ(root->crlfCount, single->crlfCount);
    EXPECT_EQ(root->crCount, single->crCount);
    EXPECT_EQ(root->hash, single->hash);
    EXPECT_EQ(test::ropeInvariantViolation(root), "");

    // Near the start, at the middle (where the first cut falls), and near the end; a lone
    // continuation byte and a lead byte whose scalar is cut short.
    for (const qint64 at : {qint64(10), bytes.size() / 2, bytes.size() / 2 + 1, bytes.size() - 2}) {
        for (const char bad : {'\x80', '\xE4'}) {
            QByteArray broken = bytes;
            // An x on both sides isolates the bad byte. With the random neighbours left in place,
            // a lead byte might find its continuation bytes, or the 80 might complete a scalar,
            // and the file would be valid.
            broken[at - 1] = 'x';
            broken[at] = bad;
            broken[at + 1] = 'x';
            SCOPED_TRACE(at);
            EXPECT_EQ(bufferErrorOf([&] { Buffer::makeDocumentBuffer(broken); }), BufferError::invalidUTF8());
        }
    }
}

TEST(MarkdownDocumentBuffer, SnapshotsCompareFileImagesAndFallback)
{
    const Buffer first = Buffer::makeDocumentBuffer("a\r\nb");
    const Buffer second = Buffer::makeDocumentBuffer("a\r\nb");
    // The two buffers share no nodes, so the snapshots must be equal by content and not by
    // identity.
    EXPECT_NE(first.root(), second.root());
    EXPECT_EQ(first.snapshot(), second.snapshot());

    const Buffer withBOM = Buffer::makeDocumentBuffer("\xEF\xBB\xBF"
                                                      "a\r\nb");
    EXPECT_FALSE(withBOM.snapshot() == first.snapshot());
    EXPECT_FALSE(first.bufferBytesEqualSnapshot(withBOM.snapshot()));

    const Buffer otherFallback = Buffer::makeDocumentBufferFromContent("a\r\nb", false, LineEnding::cr);
    // Snapshot equality includes the fallback line ending, while bufferBytesEqualSnapshot on the
    // next line looks at the bytes alone.
    EXPECT_FALSE(otherFallback.snapshot() == first.snapshot());
    EXPECT_TRUE(first.bufferBytesEqualSnapshot(otherFallback.snapshot()));

    // The same file image, read once with a byte-order mark and once as content starting with U+FEFF.
    const Buffer featureOrMark = Buffer::makeDocumentBufferFromContent("\xEF\xBB\xBF"
                                                                       "x",
                                                                       false, LineEnding::lf);
    const Buffer mark = Buffer::makeDocumentBufferFromContent("\xEF\xBB\xBF"
                                                              "x",
                                                              true, LineEnding::lf);
    // Both write the same four bytes to a file: the mark and an x. One counts the mark apart from
    // the text, the other as its first character, so the images match but the snapshots below do
    // not.
    EXPECT_TRUE(mark.bufferBytesEqualSnapshot(featureOrMark.snapshot()));
    EXPECT_TRUE(featureOrMark.bufferBytesEqualSnapshot(mark.snapshot()));
    EXPECT_FALSE(mark.snapshot() == featureOrMark.snapshot());
    EXPECT_FALSE(Buffer::makeDocumentBufferFromContent("\xEF\xBB\xBF"
                                                       "y",
                                                       false, LineEnding::lf)
                     .bufferBytesEqualSnapshot(mark.snapshot()));

    // A default-constructed buffer stands for an empty file without a mark and with LF as
    // fallback.
    EXPECT_EQ(Buffer::makeDocumentBuffer("").snapshot(), Buffer().snapshot());
    EXPECT_FALSE(Buffer::makeDocumentBuffer("").snapshot() == first.snapshot());
}

TEST(MarkdownDocumentBuffer, SnapshotsOfEqualLengthDifferingInOneByteAreUnequal)
{
    test::RandomText random(23);
    QByteArray bytes = random.bytes(30'000);
    const Buffer original = Buffer::makeDocumentBuffer(bytes);
    // Looks for the last q and settles for the last a. An ASCII letter is replaced by another
    // below, so the length stays the same and the text stays valid UTF-8.
    const qint64 position = bytes.lastIndexOf('q') >= 0 ? bytes.lastIndexOf('q') : bytes.lastIndexOf('a');
    ASSERT_GE(position, 0);
    bytes[position] = bytes[position] == 'q' ? 'r' : 'b';
    const Buffer changed = Buffer::makeDocumentBuffer(bytes);
    EXPECT_FALSE(original.snapshot() == changed.snapshot());
    EXPECT_FALSE(original.bufferBytesEqualSnapshot(changed.snapshot()));
    // By now the array holds the changed bytes, so the original snapshot must reject it and the
    // changed one accept it.
    EXPECT_FALSE(original.snapshot().bufferEqualsData(bytes));
    EXPECT_TRUE(changed.snapshot().bufferEqualsData(bytes));
    // One byte more and one byte fewer, so that a comparison which stops at the shorter length
    // would be found out.
    EXPECT_FALSE(changed.snapshot().bufferEqualsData(bytes + "x"));
    EXPECT_FALSE(changed.snapshot().bufferEqualsData(bytes.chopped(1)));
}

TEST(MarkdownDocumentBuffer, TextComparisonAgreesWithTheWholeText)
{
    test::RandomText random(31);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Edited buffers hold leaves of every size, cut wherever the edits fell.
        QByteArray content = random.bytes(random.uniform(0, 12'000));
        if (round % 4 == 1)
            content.prepend("\xEF\xBB\xBF"); // U+FEFF as text, which decoders like to drop
        // Made from content with the mark declared absent, so that a leading U+FEFF stays part of
        // the text.
        Buffer buffer = Buffer::makeDocumentBufferFromContent(content, false, LineEnding::lf);
        for (int edit = 0; edit < random.uniform(0, 30); ++edit) {
            // The offset may be any from 0 to the end, so some land where an insertion is refused.
            // Such an edit is skipped and the round goes on.
            const qint64 location = random.uniform(0, int(buffer.utf16Count()));
            try {
                buffer.makeRawPatch(location, 0, QString::fromUtf8(random.bytes(random.uniform(1, 300))));
            } catch (const BufferError&) {
                // Inside a surrogate pair or between CR and LF; the next edit lands elsewhere.
            }
        }
        const QString whole = buffer.documentBufferText();
        // The equal text, one unit more, one unit fewer, a leading U+FEFF and the empty text. When
        // the document itself is empty, several of these are equal to it, so the expected result
        // is computed below and not fixed per entry.
        std::vector<QString> candidates{whole, whole + "x", whole.chopped(std::min<qsizetype>(1, whole.size())),
                                        QString(QChar(0xFEFF)) + whole, QString()};
        if (!whole.isEmpty()) {
            QString changed = whole;
            const qsizetype position = random.uniform(0, int(whole.size()) - 1);
            // A q becomes r and anything else becomes q, so the unit really changes. It may be
            // half of a surrogate pair, which leaves a string that no valid document can equal.
            changed[position] = changed[position] == QChar('q') ? QChar('r') : QChar('q');
            candidates.push_back(changed);
        }
        for (const QString& candidate : candidates) {
            EXPECT_EQ(buffer.documentBufferTextEquals(candidate), whole == candidate) << candidate.size();
            // The same text held as a rope cut into leaves wherever its edits fell.
            DocumentTextStorage storage(candidate.first(candidate.size() / 3));
            // Appends the remaining two thirds at the end, so the storage holds the text in two
            // pieces. The result is assigned back because the call returns the new storage.
            storage = storage.replacingRange(storage.utf16Count(), 0, candidate.sliced(candidate.size() / 3));
            // The comparison is meaningful just when the storage holds exactly the candidate, so a
            // text damaged by the cut is replaced by one built whole.
            if (storage.text() != candidate)
                storage = DocumentTextStorage(candidate); // the cut fell inside a surrogate pair
            // Asks the same question of the rope form, whose leaves need not line up with those of
            // the buffer.
            EXPECT_EQ(buffer.documentBufferTextEquals(storage), whole == candidate) << candidate.size();
        }
    }
}

TEST(MarkdownDocumentBuffer, StoredContentKeepsItsRecordedMetadata)
{
    // The caller claims a mark, but the content does not begin with one.
    EXPECT_STREQ(bufferErrorOf([] { Buffer::makeDocumentBufferFromContent("abc", true, LineEnding::lf); }).what(),
                 "The recorded BOM metadata does not match the document bytes.");
    // The UTF-8 check comes first.
    EXPECT_EQ(bufferErrorOf([] { Buffer::makeDocumentBufferFromContent("\xFF", true, LineEnding::lf); }),
              BufferError::invalidUTF8());

    const Buffer asContent = Buffer::makeDocumentBufferFromContent("\xEF\xBB\xBF"
                                                                   "a\nb",
                                                                   false, LineEnding::crlf);
    EXPECT_EQ(asContent.bomLength(), 0);
    EXPECT_EQ(asContent.documentBufferText(), QString(QChar(0xFEFF)) + "a\nb");
    // The mark's three bytes are one text character here, so the units are U+FEFF, a, the break
    // and b.
    EXPECT_EQ(asContent.utf16Count(), 4);
    EXPECT_EQ(asContent.bufferText(0, 1), QString(QChar(0xFEFF)));
    // Given, not derived from the content.
    EXPECT_EQ(asContent.fallbackLineEnding(), LineEnding::crlf);

    const Buffer withMark = Buffer::makeDocumentBufferFromContent("\xEF\xBB\xBF"
                                                                  "a\r\nb",
                                                                  true, LineEnding::cr);
    EXPECT_EQ(withMark.bomLength(), 3);
    EXPECT_EQ(withMark.documentBufferText(), "a\nb");
    // The content has a CR LF pair, yet the recorded CR is kept. The fallback does not change how
    // existing breaks are stored, as the raw data below shows.
    EXPECT_EQ(withMark.fallbackLineEnding(), LineEnding::cr);
    EXPECT_EQ(withMark.snapshot().snapshotRawData(), "\xEF\xBB\xBF"
                                                     "a\r\nb");
}

TEST(MarkdownDocumentBuffer, LineEndingsHaveTheirRawValues)
{
    EXPECT_EQ(Buffer::lineEndingRawValue(LineEnding::lf), "\n");
    EXPECT_EQ(Buffer::lineEndingRawValue(LineEnding::crlf), "\r\n");
    EXPECT_EQ(Buffer::lineEndingRawValue(LineEnding::cr), "\r");
    // Converting each ending to its raw value and back must give the same ending, so no two of
    // them may share a value.
    for (LineEnding ending : Buffer::allLineEndings)
        EXPECT_EQ(Buffer::lineEndingFromRawValue(Buffer::lineEndingRawValue(ending)), ending);
    // Just the exact characters are recognised: LF before CR is not a pair in reverse, and names
    // such as lf are not accepted.
    EXPECT_EQ(Buffer::lineEndingFromRawValue("\n\r"), std::nullopt);
    EXPECT_EQ(Buffer::lineEndingFromRawValue(""), std::nullopt);
    EXPECT_EQ(Buffer::lineEndingFromRawValue("lf"), std::nullopt);
}

// Snapshots travel to other threads while the owner edits; the nodes they share must stay intact.
TEST(MarkdownDocumentBuffer, SnapshotsReadOnOtherThreadsKeepTheirBytesWhileTheOwnerEdits)
{
    test::RandomText random(31);
    const QByteArray original = random.bytes(20'000);
    Buffer buffer = Buffer::makeDocumentBuffer(original);
    // Taken before the first edit, so it must go on showing the original bytes whatever the owner
    // does later.
    const Buffer::Snapshot snapshot = buffer.snapshot();

    // Shared by the readers and this thread, hence atomic. The readers count their mismatches and
    // the verdict is left to this thread once they have finished.
    std::atomic<bool> stop = false;
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        // The snapshot is captured by value and the other variables by reference, so the threads
        // must be joined before those locals go out of scope.
        readers.emplace_back([&, copy = snapshot] {
            while (!stop) {
                // Taking a fresh copy on each pass makes the readers copy and release snapshots
                // while the owner is editing, besides reading through them.
                const Buffer::Snapshot again = copy;
                if (!again.bufferEqualsData(original))
                    ++mismatches;
            }
        });
    }
    for (int edit = 0; edit < 400; ++edit) {
        // Steps of 37 units spread the insertions over the document. The count is asked for again
        // each time because every successful insertion makes the text one unit longer.
        const qint64 location = edit * 37 % buffer.utf16Count();
        try {
            buffer.makeRawPatch(location, 0, "+");
        } catch (const BufferError&) {
            // Inside a four-byte scalar or at a CR LF seam; the next offset will do.
        }
    }
    // The readers loop until they see this flag, so it has to be set before the joins. The counter
    // is read after them, when it can no longer change.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(snapshot.bufferEqualsData(original));
    // Shows that at least one insertion went through. If all had been refused, the check above
    // would hold without proving anything.
    EXPECT_FALSE(buffer.snapshot().bufferEqualsData(original));
}

} // namespace
} // namespace lumaroo
