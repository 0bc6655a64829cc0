#include "ai/engines/ResponseLineReader.h"

#include "ai/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

QStringList readAll(const QList<QByteArray>& chunks, bool* withinLimits = nullptr, qsizetype lineLimit = 1 << 20,
                    qsizetype bodyLimit = 8 << 20)
{
    ResponseLineReader reader(lineLimit, bodyLimit);
    QStringList lines;
    bool within = true;
    for (const QByteArray& chunk : chunks) {
        bool chunkWithin = true;
        lines += reader.append(chunk, &chunkWithin);
        within = within && chunkWithin;
    }
    lines += reader.finish();
    if (withinLimits)
        *withinLimits = within;
    return lines;
}

TEST(ResponseLineReader, SplitsAtLineFeedsCarriageReturnsAndPairsOfThem)
{
    struct Case {
        QList<QByteArray> chunks;
        QStringList lines;
    };
    const Case cases[] = {
        {{"a\nb\r\nc\rd"}, {"a", "b", "c", "d"}},
        {{"a\r", "\nb"}, {"a", "b"}},
        {{"a\r", "b"}, {"a", "b"}},
        {{"a\n\nb\n"}, {"a", "", "b"}},
        {{"x\xe2\x80\xa8y\n"}, {QStringLiteral("x\u2028y")}},
        {{"\xe2\x82", "\xac\n"}, {QStringLiteral("\u20ac")}},
        {{"tail\r"}, {"tail"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readAll(c.chunks), c.lines);
}

TEST(ResponseLineReader, CapsLinesAndBodies)
{
    bool within = true;
    readAll({"12345\n", "123456"}, &within, 5);
    EXPECT_FALSE(within) << "an unfinished line over the cap";
    readAll({"123456\nx"}, &within, 5);
    EXPECT_FALSE(within) << "a finished line over the cap";
    readAll({"12345\n12345\n"}, &within, 5);
    EXPECT_TRUE(within);
    readAll({"1\n2\n3\n", "4\n"}, &within, 5, 7);
    EXPECT_FALSE(within) << "the whole body over its cap";
}

} // namespace
} // namespace lumaroo
