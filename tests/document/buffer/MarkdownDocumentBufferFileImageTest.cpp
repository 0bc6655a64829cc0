// A buffer taking a whole file image read again from disk: one raw patch over the bytes that differ, which
// also carries a change of byte-order mark or fallback line ending, and whose inverse brings back the exact
// image and form held before.

#include "document/buffer/MarkdownDocumentBuffer.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <random>

namespace lumaroo {
namespace {

using Buffer = MarkdownDocumentBuffer;
using RawPatch = Buffer::RawPatch;

const QByteArray mark("\xEF\xBB\xBF");

QByteArray imageOf(const Buffer& buffer)
{
    return buffer.snapshot().snapshotRawData();
}

// Applies `to` over `from` and checks the patch, its inverse and its stored form.
void expectExactBothWays(const QByteArray& from, const QByteArray& to)
{
    SCOPED_TRACE(QString("%1 -> %2")
                     .arg(QString::fromLatin1(from.toPercentEncoding()), QString::fromLatin1(to.toPercentEncoding()))
                     .toStdString());
    const Buffer before = Buffer::makeDocumentBuffer(from);
    const Buffer read = Buffer::makeDocumentBuffer(to);
    Buffer after = before;
    const std::optional<RawPatch> patch = after.applyFileImage(to);
    EXPECT_EQ(imageOf(after), to);
    EXPECT_EQ(after.format(), read.format());
    EXPECT_EQ(after.snapshot(), read.snapshot());
    EXPECT_EQ(after.baselineSnapshot(), before.baselineSnapshot());
    if (!patch) {
        EXPECT_EQ(before.snapshot(), read.snapshot());
        return;
    }
    EXPECT_EQ(patch->resultingFormat.has_value(), before.format() != read.format());

    // The bounds are one offset of the LF view on both sides, which is what the history's replay needs.
    const qint64 location = before.utf16OffsetForRawOffset(patch->rawByteRange.lowerBound);
    const qint64 end = before.utf16OffsetForRawOffset(patch->rawByteRange.upperBound);
    const RawPatch inverse = Buffer::invertedRawPatch(*patch);
    EXPECT_EQ(after.utf16OffsetForRawOffset(inverse.rawByteRange.lowerBound), location);
    EXPECT_EQ(before.utf16Count() - end,
              after.utf16Count() - after.utf16OffsetForRawOffset(inverse.rawByteRange.upperBound));
    EXPECT_EQ(Buffer::invertedRawPatch(inverse), *patch);

    Buffer undone = after;
    undone.applyRawPatch(inverse);
    EXPECT_EQ(imageOf(undone), from);
    EXPECT_EQ(undone.snapshot(), before.snapshot());
    Buffer redone = undone;
    redone.applyRawPatch(*patch);
    EXPECT_EQ(redone.snapshot(), read.snapshot());

    EXPECT_EQ(RawPatch::fromJson(QJsonDocument::fromJson(QJsonDocument(patch->toJson()).toJson()).object()), *patch);
}

TEST(MarkdownDocumentBufferFileImage, EveryFormTurnsIntoEveryOtherAndBack)
{
    const QList<QByteArray> images = {
        "",
        mark,
        "a\nb\n",
        "a\r\nb\r\n",
        "a\rb\r",
        mark + "a\nb\n",
        mark + "a\r\nb\r\n",
        "a\r\nb\nc\r",
        "x",
        mark + "x",
        mark + mark + "x", // a byte-order mark followed by U+FEFF in the content
        "\xC3\xA9\r\n\xF0\x9F\x98\x80\r\n",
        "\xC3\xA9\n\xF0\x9F\x98\x80\n",
        "a\r",
        "a\r\n",
        "a\n\n",
    };
    for (const QByteArray& from : images) {
        for (const QByteArray& to : images)
            expectExactBothWays(from, to);
    }
}

TEST(MarkdownDocumentBufferFileImage, RandomImagesTurnIntoEachOtherExactly)
{
    std::mt19937 random(79);
    const QList<QByteArray> pieces = {"a", "b", "\r", "\n", "\r\n", "\xC3\xA9", "\xF0\x9F\x98\x80", "e\xCC\x81", mark};
    const auto image = [&] {
        QByteArray bytes = random() % 3 == 0 ? mark : QByteArray();
        const int count = int(random() % 12);
        for (int i = 0; i < count; ++i)
            bytes += pieces[random() % pieces.size()];
        return bytes;
    };
    for (int round = 0; round < 2000; ++round) {
        const QByteArray from = image();
        // Often a small change of the same image, so that shared starts and ends get tested at their seams.
        QByteArray to = from;
        if (random() % 2 == 0 || to.isEmpty()) {
            to = image();
        } else {
            const qsizetype at = qsizetype(random() % (to.size() + 1));
            to.insert(at, pieces[random() % pieces.size()]);
        }
        try {
            Buffer::makeDocumentBuffer(to);
        } catch (const Buffer::BufferError&) {
            continue; // an insertion inside a scalar is no file image
        }
        expectExactBothWays(from, to);
        if (testing::Test::HasFailure())
            return;
    }
}

TEST(MarkdownDocumentBufferFileImage, BytesThatAreNotUTF8ChangeNothing)
{
    Buffer buffer = Buffer::makeDocumentBuffer("a\r\n");
    const Buffer before = buffer;
    EXPECT_THROW(buffer.applyFileImage(QByteArray("\xFF", 1)), Buffer::BufferError);
    EXPECT_EQ(buffer.snapshot(), before.snapshot());
}

TEST(MarkdownDocumentBufferFileImage, APatchChangingTheFormFitsOnlyTheFormItWasMadeOn)
{
    Buffer buffer = Buffer::makeDocumentBuffer("a\nb\n");
    const RawPatch patch = *buffer.applyFileImage(mark + "a\nb\n");
    ASSERT_TRUE(patch.resultingFormat);
    EXPECT_TRUE(patch.expectedBytes.isEmpty() && patch.replacementBytes.isEmpty());
    Buffer marked = Buffer::makeDocumentBuffer(mark + "a\nb\n");
    EXPECT_THROW(marked.applyRawPatch(patch), Buffer::BufferError);

    QJsonObject half = patch.toJson();
    half.remove(QStringLiteral("resultingFallbackLineEnding"));
    EXPECT_THROW(RawPatch::fromJson(half), Buffer::DecodingError);
}

} // namespace
} // namespace lumaroo
