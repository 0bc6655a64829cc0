#include "document/buffer/MarkdownDocumentBufferNode.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Leaf = MarkdownDocumentBufferLeaf;
using LineEnding = MarkdownDocumentBuffer::LineEnding;

// A leaf keeps its checkpoints and line breaks as offsets narrower than a document's; a leaf filled
// to its largest size, with its last line break on its last bytes, must still answer every offset
// exactly, for each form of line break and for text whose units and bytes differ.
TEST(MarkdownDocumentBufferLeafOffsets, AFullLeafAnswersOffsetsUpToItsLastByte)
{
    struct Case {
        const char* name;
        QByteArray unit;
        QByteArray lineBreak;
        LineEnding ending;
    };
    const Case cases[] = {
        {"ASCII, LF", "a", "\n", LineEnding::lf},
        {"two-byte scalars, CR LF", "\xC3\xA9", "\r\n", LineEnding::crlf},
        {"four-byte scalars, CR", "\xF0\x9F\x98\x80", "\r", LineEnding::cr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        while (bytes.size() + c.unit.size() + c.lineBreak.size() <= Leaf::maximumByteCount)
            bytes += c.unit;
        while (bytes.size() + c.lineBreak.size() < Leaf::maximumByteCount)
            bytes += 'z';
        bytes += c.lineBreak;
        ASSERT_EQ(bytes.size(), Leaf::maximumByteCount);

        const auto leaf = Leaf::make(bytes);
        const QString text = QString::fromUtf8(bytes);
        const qint64 lastBreak = text.size() - (c.ending == LineEnding::crlf ? 2 : 1);
        EXPECT_EQ(leaf->utf16Count, lastBreak + 1);
        ASSERT_EQ(leaf->newlines.size(), 1u);
        EXPECT_EQ(leaf->newlines.back().utf16Offset, lastBreak);
        EXPECT_EQ(leaf->newlines.back().ending, c.ending);
        EXPECT_EQ(leaf->lineEndingAtOrAfter(lastBreak), c.ending);
        EXPECT_EQ(leaf->lineEndingAtOrAfter(lastBreak + 1), std::nullopt);

        EXPECT_EQ(leaf->rawOffsetForUTF16Offset(leaf->utf16Count), Leaf::maximumByteCount);
        EXPECT_EQ(leaf->utf16OffsetForRawOffset(Leaf::maximumByteCount), leaf->utf16Count);
        EXPECT_EQ(leaf->rawOffsetForUTF16Offset(lastBreak), Leaf::maximumByteCount - c.lineBreak.size());
        ASSERT_GT(leaf->checkpoints.size(), 15u);
        for (const Leaf::Checkpoint& checkpoint : leaf->checkpoints) {
            const QString before = QString::fromUtf8(bytes.left(checkpoint.rawOffset));
            EXPECT_EQ(checkpoint.utf16Offset, before.size()) << "at byte " << checkpoint.rawOffset;
            EXPECT_EQ(leaf->rawOffsetForUTF16Offset(checkpoint.utf16Offset), checkpoint.rawOffset);
        }
        EXPECT_GT(leaf->checkpoints.back().rawOffset, Leaf::maximumByteCount - Leaf::checkpointSpacing - 4);
    }
}

} // namespace
} // namespace lumaroo
