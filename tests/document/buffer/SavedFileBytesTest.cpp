#include "document/buffer/SavedFileBytes.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Buffer = MarkdownDocumentBuffer;

const QByteArray mark = "\xEF\xBB\xBF";

// Content that begins with U+FEFF in a document without a mark is written after a mark, so that the file
// reads back to the same text; everything else is written as its image.
TEST(SavedFileBytes, ALeadingZeroWidthNoBreakSpaceReadsBackAsText)
{
    struct Case {
        const char* name;
        Buffer buffer;
        QByteArray saved;
    };
    const QList<Case> cases = {
        {"no mark, U+FEFF first", Buffer::makeDocumentBufferFromContent(mark + "text\n", false, Buffer::LineEnding::lf),
         mark + mark + "text\n"},
        {"a mark, U+FEFF first", Buffer::makeDocumentBuffer(mark + mark + "text\n"), mark + mark + "text\n"},
        {"a mark", Buffer::makeDocumentBuffer(mark + "text\n"), mark + "text\n"},
        {"no mark", Buffer::makeDocumentBuffer("text\n"), "text\n"},
        {"no mark, U+FEFF later", Buffer::makeDocumentBuffer("t" + mark), "t" + mark},
        {"empty", Buffer::makeDocumentBuffer(""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Buffer::Snapshot snapshot = c.buffer.snapshot();
        const QByteArray saved = savedFileBytes(snapshot);
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(Buffer::makeDocumentBuffer(saved).documentBufferText(), c.buffer.documentBufferText());
        // A file read back after a save is recognised in either form.
        EXPECT_TRUE(snapshot.bufferEqualsData(saved));
        EXPECT_TRUE(snapshot.bufferEqualsData(snapshot.snapshotRawData()));
        EXPECT_FALSE(snapshot.bufferEqualsData(saved + "x"));
    }
    // A mark before content that does not begin with U+FEFF is another file.
    EXPECT_FALSE(Buffer::makeDocumentBuffer("text\n").snapshot().bufferEqualsData(mark + "text\n"));
}

} // namespace
} // namespace lumaroo
