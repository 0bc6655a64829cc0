/*
 * Builds ropes from byte arrays and checks their shape, their bytes and the tables kept in their
 * leaves. Trees come from buildRope, are cut and put together with splitRope and joinRopes, and
 * are read back through leavesOf and contentOf. Short inputs have their results worked out by
 * hand, while random ones are held against ReferenceLeaf, a slow walk that computes the same leaf
 * fields without shortcuts. A null root stands for the empty rope, so the helpers and the edge
 * cases have to allow for it.
 */
#include "document/buffer/MarkdownDocumentBufferRope.h"
#include "document/buffer/UTF8.h"

#include "document/buffer/MarkdownDocumentBufferTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumaroo {
namespace {

using Rope = MarkdownDocumentBufferRope;
using Leaf = MarkdownDocumentBufferLeaf;
using LineEnding = MarkdownDocumentBuffer::LineEnding;

// The pointers are borrowed from the tree, so the root has to outlive the returned list. Leaves
// arrive from left to right, which the tests rely on when they index the list or add up sizes.
std::vector<const Leaf*> leavesOf(const Rope::NodePointer& root)
{
    std::vector<const Leaf*> leaves;
    Rope::forEachLeaf(root, [&](const Leaf& leaf) { leaves.push_back(&leaf); });
    return leaves;
}

QByteArray contentOf(const Rope::NodePointer& root)
{
    QByteArray bytes;
    // An empty rope has no root node to ask for a byte count, so it yields an empty array.
    if (root)
        Rope::copyRawBytes(root, 0, root->rawByteCount, bytes);
    return bytes;
}

TEST(MarkdownDocumentBufferRope, TenThousandAsciiBytesMakeFourLeavesWithCheckpointsEvery256Bytes)
{
    const QByteArray bytes(10'000, 'x');
    const auto root = Rope::buildRope(bytes);

    ASSERT_TRUE(root);
    // Halving 10,000 bytes gives 5000 and then 2500, the first size within the 4096-byte limit of
    // a leaf. That makes three levels, counting the leaves as one, and four leaves.
    EXPECT_EQ(root->height, 3);
    EXPECT_EQ(root->leafCount, 4);
    EXPECT_EQ(root->checkpointCount, 40);
    EXPECT_EQ(root->maximumLeafByteCount, 2500);
    for (const Leaf* leaf : leavesOf(root)) {
        EXPECT_EQ(leaf->data.size(), 2500);
        // Checkpoints stand at 0, 256 and so on up to 2304. The next would be 2560, past the end
        // of the leaf, so there are ten here and 40 in the tree.
        ASSERT_EQ(leaf->checkpoints.size(), 10u);
        for (size_t i = 0; i < leaf->checkpoints.size(); ++i) {
            EXPECT_EQ(leaf->checkpoints[i].rawOffset, qint64(i) * 256);
            EXPECT_EQ(leaf->checkpoints[i].utf16Offset, qint64(i) * 256);
        }
    }
    EXPECT_EQ(contentOf(root), bytes);
}

TEST(MarkdownDocumentBufferRope, CheckpointsNeverStandAtTheEndOfALeafNorInsideAStep)
{
    // The second checkpoint would fall on byte 256, which is the end of this leaf, so just the one
    // at offset 0 remains.
    EXPECT_EQ(Leaf::make(QByteArray(256, 'a'))->checkpoints.size(), 1u);

    const auto leaf300 = Leaf::make(QByteArray(300, 'a'));
    ASSERT_EQ(leaf300->checkpoints.size(), 2u);
    EXPECT_EQ(leaf300->checkpoints[1].rawOffset, 256);
    EXPECT_EQ(leaf300->checkpoints[1].utf16Offset, 256);

    // 255 ASCII bytes, then a four-byte scalar: the first boundary at least 256 bytes in is after it.
    QByteArray scalarAcross = QByteArray(255, 'a') + "\xF0\x9F\x98\x80" + QByteArray(10, 'b');
    const auto leafScalar = Leaf::make(scalarAcross);
    ASSERT_EQ(leafScalar->checkpoints.size(), 2u);
    // The scalar is four bytes but two UTF-16 units, so the raw offset is 255 + 4 = 259 and the
    // unit offset 255 + 2 = 257.
    EXPECT_EQ(leafScalar->checkpoints[1].rawOffset, 259);
    EXPECT_EQ(leafScalar->checkpoints[1].utf16Offset, 257);

    // The same for a CR LF pair straddling byte 256.
    QByteArray pairAcross = QByteArray(255, 'a') + "\r\n" + QByteArray(10, 'b');
    const auto leafPair = Leaf::make(pairAcross);
    ASSERT_EQ(leafPair->checkpoints.size(), 2u);
    // The pair is two bytes but a single unit in the normalized text, hence 257 against 256.
    EXPECT_EQ(leafPair->checkpoints[1].rawOffset, 257);
    EXPECT_EQ(leafPair->checkpoints[1].utf16Offset, 256);
}

// The leaf walk taken literally, one step at a time, to hold the builder's shortcuts against.
struct ReferenceLeaf {
    QByteArray normalized;
    qint64 units = 0;
    // Pairs of raw offset and UTF-16 offset. The one at the start is there before any byte is
    // read.
    std::vector<std::pair<qint64, qint64>> checkpoints{{0, 0}};
    // The offset is that of the line break in UTF-16 units, not its place in the raw bytes.
    std::vector<std::pair<qint64, LineEnding>> newlines;
    quint64 hash = 0;
    // The hash multiplier raised to the number of bytes, modulo 2^64. With it the hash of two
    // pieces in a row follows from their own hashes: left hash * right factor + right hash.
    quint64 factor = 1;

    explicit ReferenceLeaf(const QByteArray& data)
    {
        qint64 p = 0;
        qint64 c = 0;
        while (p < data.size()) {
            const uchar lead = uchar(data[p]);
            qint64 bytes = 1;
            qint64 stepUnits = 1;
            // The bounds check comes first, so a CR on the last byte counts as a lone CR.
            if (lead == '\r' && p + 1 < data.size() && data[p + 1] == '\n') {
                bytes = 2;
                newlines.push_back({units, LineEnding::crlf});
            } else if (lead == '\r') {
                newlines.push_back({units, LineEnding::cr});
            } else if (lead == '\n') {
                newlines.push_back({units, LineEnding::lf});
            } else {
                // The length is taken from the lead byte alone and the following bytes are then
                // read unchecked, so this walk needs valid UTF-8. Four-byte scalars become a
                // surrogate pair, hence two units.
                bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                stepUnits = bytes == 4 ? 2 : 1;
            }
            normalized += (lead == '\r' || lead == '\n') ? QByteArray("\n") : data.mid(p, bytes);
            for (qint64 k = 0; k < bytes; ++k) {
                // Adding 1 makes a zero byte change the hash even at the start. The raw bytes are
                // hashed, so LF and CR LF give different values although both normalize to LF.
                hash = hash * 0x100000001b3ULL + uchar(data[p + k]) + 1;
                factor *= 0x100000001b3ULL;
            }
            units += stepUnits;
            p += bytes;
            // The distance counts from the previous checkpoint, not from multiples of 256: after
            // one at 259 the next can come at 515 at the earliest. The first condition keeps a
            // checkpoint off the end of the leaf.
            if (p < data.size() && p - c >= 256) {
                checkpoints.push_back({p, units});
                c = p;
            }
        }
    }
};

// A failed ASSERT leaves this helper but not the test that called it, so callers must ask
// HasFatalFailure themselves. Sizes are compared ahead of the loops so that the indexing stays in
// range.
void expectLeafMatches(const Leaf& leaf, const ReferenceLeaf& reference)
{
    ASSERT_EQ(leaf.normalizedData, reference.normalized);
    ASSERT_EQ(leaf.utf16Count, reference.units);
    ASSERT_EQ(leaf.hash, reference.hash);
    ASSERT_EQ(leaf.hashFactor, reference.factor);
    ASSERT_EQ(leaf.checkpoints.size(), reference.checkpoints.size());
    for (size_t i = 0; i < reference.checkpoints.size(); ++i) {
        ASSERT_EQ(leaf.checkpoints[i].rawOffset, reference.checkpoints[i].first);
        ASSERT_EQ(leaf.checkpoints[i].utf16Offset, reference.checkpoints[i].second);
    }
    ASSERT_EQ(leaf.newlines.size(), reference.newlines.size());
    for (size_t i = 0; i < reference.newlines.size(); ++i) {
        ASSERT_EQ(leaf.newlines[i].utf16Offset, reference.newlines[i].first);
        ASSERT_EQ(leaf.newlines[i].ending, reference.newlines[i].second);
    }
    ASSERT_EQ(leaf.lfCount + leaf.crlfCount + leaf.crCount, qint64(reference.newlines.size()));
}

TEST(MarkdownDocumentBufferRope, LeavesHoldWhatAStepByStepWalkFinds)
{
    test::RandomText random(13);
    for (int round = 0; round < 300; ++round) {
        QByteArray data;
        // Long ASCII runs of every length between short pieces, so runs start and end everywhere.
        while (data.size() < 4000) {
            if (random.uniform(0, 2) == 0)
                data += QByteArray(random.uniform(1, 300), char('a' + random.uniform(0, 25)));
            else
                data += random.bytes(random.uniform(1, 12));
        }
        // The cut can fall inside a scalar, so bytes are dropped from the end until the text is
        // valid again. With at most 4000 bytes the text fits in one leaf.
        data.truncate(random.uniform(1, 4000));
        while (!isValidUTF8(data))
            data.chop(1);
        // A very short cut inside the first scalar leaves nothing, and leaves are not made from
        // empty text here.
        if (data.isEmpty())
            continue;
        // The walk for text known to be valid is held to the same reference, with and without CRs.
        QByteArray withoutCarriageReturns = data;
        // Dropping the CRs turns each CR LF pair into a plain LF, so line breaks are still present
        // in this variant.
        withoutCarriageReturns.replace('\r', QByteArray());
        for (const QByteArray& text : {data, withoutCarriageReturns}) {
            if (text.isEmpty())
                continue;
            const ReferenceLeaf reference(text);
            expectLeafMatches(*Leaf::make(text), reference);
            expectLeafMatches(*Leaf::make(text, 0, text.size(), /*knownValidUTF8=*/true), reference);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(MarkdownDocumentBufferRope, CutsKeepCarriageReturnLineFeedAndScalarsWhole)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 expectedFirstLeafSize;
    };
    // 5000 bytes: the middle is byte 2500.
    const std::vector<Case> cases = {
        {"LF of a CR LF pair in the middle", QByteArray(2499, 'a') + "\r\n" + QByteArray(2499, 'b'), 2499},
        {"last byte of a three-byte scalar", QByteArray(2498, 'a') + "\xE4\xB8\xAD" + QByteArray(2499, 'b'), 2498},
        {"third byte of a four-byte scalar", QByteArray(2498, 'a') + "\xF0\x9F\x98\x80" + QByteArray(2498, 'b'), 2498},
        {"CR LF right after a scalar", QByteArray(2497, 'a') + "\xC3\xA9\r\n" + QByteArray(2499, 'b'), 2499},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = Rope::buildRope(c.bytes);
        const auto leaves = leavesOf(root);
        ASSERT_EQ(leaves.size(), 2u);
        // The cut moves back from byte 2500 to the nearest allowed boundary and no further. In the
        // first case CR is byte 2499 and LF byte 2500, so the cut goes to 2499. In the last case
        // it also stops at 2499, between the scalar and the CR, since that is already a boundary.
        EXPECT_EQ(leaves[0]->data.size(), c.expectedFirstLeafSize);
        EXPECT_EQ(contentOf(root), c.bytes);
        EXPECT_EQ(test::ropeInvariantViolation(root), "");
    }
}

TEST(MarkdownDocumentBufferRope, HashFollowsTheContentNotTheShape)
{
    const auto a = Rope::buildRope("a");
    // One step from zero: 0x61 + 1 = 0x62, with the multiplier itself as the factor.
    EXPECT_EQ(a->hash, 0x62u);
    EXPECT_EQ(a->hashFactor, 0x100000001b3u);
    const auto abc = Rope::buildRope("abc");
    // By the third byte the products exceed 64 bits, so these values also pin the wrap-around.
    EXPECT_EQ(abc->hash, 0x14d6f00011b9e4fu);
    EXPECT_EQ(abc->hashFactor, 0x8a97b0004e7feabu);

    test::RandomText random(7);
    const QByteArray bytes = random.bytes(9000);
    const auto whole = Rope::buildRope(bytes);
    // The same content assembled from pieces of other sizes.
    const qint64 cut = Rope::leafRawRange(whole, 5000).first;
    const auto joined =
        Rope::joinRopes(Rope::buildRope(bytes.first(cut)),
                        Rope::joinRopes(Rope::buildRope(bytes.sliced(cut, 7)), Rope::buildRope(bytes.sliced(cut + 7))));
    // If both trees had the same shape, equal hashes would say nothing about independence from it.
    ASSERT_NE(whole->leafCount, joined->leafCount);
    EXPECT_EQ(whole->hash, joined->hash);
    EXPECT_EQ(whole->hashFactor, joined->hashFactor);
    EXPECT_TRUE(Rope::rootContentsEqual(whole, false, joined, false));
}

TEST(MarkdownDocumentBufferRope, SplitAndJoinAtTheEdgesShareTheRope)
{
    const auto root = Rope::buildRope(QByteArray(9000, 'q'));
    auto [before, all] = Rope::splitRope(root, 0);
    // These comparisons are between node pointers, so they ask for the very same node and not
    // merely for equal content. An edge split has to hand back the root as it is, with null for
    // the empty side.
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(all, root);
    auto [whole, after] = Rope::splitRope(root, root->rawByteCount);
    EXPECT_EQ(whole, root);
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(Rope::joinRopes(root, nullptr), root);
    EXPECT_EQ(Rope::joinRopes(nullptr, root), root);
}

TEST(MarkdownDocumentBufferRope, SplitsAndJoinsOfManyLeavesStayBalanced)
{
    test::RandomText random(11);
    const QByteArray bytes = random.bytes(120'000);
    const auto root = Rope::buildRope(bytes);
    const auto leaves = leavesOf(root);
    qint64 boundary = 0;
    for (size_t i = 0; i < leaves.size(); i += 7) {
        // Each pass splits the same root again, so the original must survive earlier splits
        // unchanged. On the first pass the boundary is 0 and the left part is null, which the
        // invariant check has to accept.
        auto [left, right] = Rope::splitRope(root, boundary);
        EXPECT_EQ(test::ropeInvariantViolation(left), "");
        EXPECT_EQ(test::ropeInvariantViolation(right), "");
        const auto rejoined = Rope::joinRopes(left, right);
        EXPECT_EQ(test::ropeInvariantViolation(rejoined), "");
        EXPECT_EQ(contentOf(rejoined), bytes);
        // Moves the boundary to the start of the leaf the next pass looks at. The minimum stops
        // the last group, which may have fewer than seven leaves.
        for (size_t k = i; k < std::min(leaves.size(), i + 7); ++k)
            boundary += leaves[k]->data.size();
    }
    // A tall rope joined with a single leaf on either side.
    const auto small = Rope::buildRope("tail");
    EXPECT_EQ(test::ropeInvariantViolation(Rope::joinRopes(root, small)), "");
    EXPECT_EQ(test::ropeInvariantViolation(Rope::joinRopes(small, root)), "");
    EXPECT_EQ(contentOf(Rope::joinRopes(small, root)), "tail" + bytes);
}

TEST(MarkdownDocumentBufferRope, LineEndingAtOrAfterLooksPastTheLeafWhereTheSearchStarts)
{
    const QByteArray bytes = QByteArray(5000, 'a') + "\r" + QByteArray(5000, 'b') + "\r\n" + "c";
    const auto root = Rope::buildRope(bytes);
    ASSERT_GT(root->leafCount, 2);
    EXPECT_EQ(Rope::lineEndingAtOrAfter(root, 0), LineEnding::cr);
    EXPECT_EQ(Rope::lineEndingAtOrAfter(root, 5000), LineEnding::cr);
    // Offset 5001 is just past the lone CR, so the answer is the pair, which is one break at
    // UTF-16 offset 10,001. The letter after it is at 10,002, where no break is left to find.
    EXPECT_EQ(Rope::lineEndingAtOrAfter(root, 5001), LineEnding::crlf);
    EXPECT_EQ(Rope::lineEndingAtOrAfter(root, 10'002), std::nullopt);
    EXPECT_EQ(root->firstLineEnding, LineEnding::cr);
    EXPECT_EQ(root->lastLineEnding, LineEnding::crlf);
}

// Bytes that are not UTF-8 never reach the rope through the buffer, but the builder must still end,
// keep every leaf non-empty and within 4096 bytes, and read nothing outside its leaf.
TEST(MarkdownDocumentBufferRope, MalformedBytesStillBuildFiniteLeaves)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The third input is exactly 4096 bytes, the most a leaf may hold, and ends in a lead byte
    // that announces bytes which do not follow.
    const std::vector<Case> cases = {
        {"only continuation bytes", QByteArray(10'000, '\x80')},
        {"only four-byte lead bytes", QByteArray(10'000, '\xF0')},
        {"lead byte at the very end", QByteArray(4095, 'a') + "\xF0"},
        {"continuation bytes after a CR", "\r" + QByteArray(9000, '\xBF')},
        {"CR LF after continuation bytes", QByteArray(4999, '\x80') + "\r\n" + QByteArray(4999, '\x80')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto root = Rope::buildRope(c.bytes);
        ASSERT_TRUE(root);
        EXPECT_EQ(contentOf(root), c.bytes);
        for (const Leaf* leaf : leavesOf(root)) {
            EXPECT_GT(leaf->data.size(), 0);
            EXPECT_LE(leaf->data.size(), 4096);
            // A step takes at least one byte and adds at most two units, so this bound holds even
            // for stray lead bytes.
            EXPECT_LE(leaf->utf16Count, 2 * leaf->data.size());
            for (const auto& checkpoint : leaf->checkpoints)
                EXPECT_LT(checkpoint.rawOffset, leaf->data.size());
            // Walks inside the leaf stop at its end.
            EXPECT_TRUE(leaf->utf16OffsetForRawOffset(leaf->data.size()).has_value());
            EXPECT_TRUE(leaf->rawOffsetForUTF16Offset(leaf->utf16Count).has_value());
        }
    }
}

} // namespace
} // namespace lumaroo
