#include "document/buffer/UTF8.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace lumaroo {
namespace {

// Random byte strings with many near-valid sequences, checked against a decoder that applies the
// definition: decode the value, then reject overlong forms, surrogates and values above U+10FFFF.
TEST(UTF8, ValidationAgreesWithADecoderOfTheDefinition)
{
    auto referenceIsValid = [](const QByteArray& bytes) {
        qint64 i = 0;
        while (i < bytes.size()) {
            const uchar lead = uchar(bytes[i]);
            int length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
            if (length == 0 || i + length > bytes.size())
                return false;
            uint value = length == 1 ? lead : lead & (0xFF >> (length + 1));
            for (int k = 1; k < length; ++k) {
                const uchar next = uchar(bytes[i + k]);
                if ((next & 0xC0) != 0x80)
                    return false;
                value = (value << 6) | (next & 0x3F);
            }
            const uint minimum = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                return false;
            i += length;
        }
        return true;
    };
    std::mt19937 engine(19);
    const std::vector<uchar> interesting = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                            0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                            0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    int validSeen = 0;
    for (int round = 0; round < 200'000; ++round) {
        QByteArray bytes;
        const int length = std::uniform_int_distribution<int>(1, 6)(engine);
        for (int k = 0; k < length; ++k)
            bytes.append(char(interesting[std::uniform_int_distribution<size_t>(0, interesting.size() - 1)(engine)]));
        const bool expected = referenceIsValid(bytes);
        validSeen += expected ? 1 : 0;
        ASSERT_EQ(isValidUTF8(bytes), expected) << bytes.toHex().constData();
        // The same bytes after a long ASCII run take the fast path first.
        ASSERT_EQ(isValidUTF8(QByteArray(37, 'x') + bytes), expected) << bytes.toHex().constData();
    }
    EXPECT_GT(validSeen, 1000);
}

// Every record string and every view of the document decodes through here; a leading U+FEFF is text
// like any other and must come back, once or twice.
TEST(UTF8, DecodingKeepsALeadingZeroWidthNoBreakSpace)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const std::vector<Case> cases{
        {"", QString()},
        {"\xEF\xBB\xBF", QString(QChar(0xFEFF))},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "a",
         QString(QChar(0xFEFF)) + QChar(0xFEFF) + QLatin1Char('a')},
        {"a\xEF\xBB\xBF", QLatin1Char('a') + QString(QChar(0xFEFF))},
        {"\xF0\x9F\x98\x80", QString::fromUtf16(u"\U0001F600")},
        {"a\xFF"
         "b",
         QStringLiteral("a\uFFFDb")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeUTF8(c.bytes), c.text) << c.bytes.toHex().constData();
        if (isValidUTF8(c.bytes)) {
            EXPECT_EQ(c.text.toUtf8(), c.bytes);
        }
    }
}

} // namespace
} // namespace lumaroo
