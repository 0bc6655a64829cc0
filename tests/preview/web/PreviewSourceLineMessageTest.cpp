/*
 * Checks how a click message from the page is turned into a source line with optional details. The
 * body may be a number, a string or a map, and the parser returns nothing unless it finds a line
 * of at least 1. Details are more forgiving: an unreadable one is left empty and the line is kept.
 */
#include "preview/web/PreviewSourceLineMessage.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

using namespace lumaroo;

TEST(PreviewSourceLineMessage, ReadsLinesFromNumbersStringsAndMaps)
{
    struct Case {
        const char* name;
        QVariant body;
        std::optional<PreviewSourceLineMessage> expected;
    };
    // The values are line, vertical alignment, text offset and text length, in that order.
    const PreviewSourceLineMessage seven{7, std::nullopt, std::nullopt, std::nullopt};
    // Numbers lose their fraction, so 7.9 gives 7, but a string must be a whole number from end to
    // end, so "7.5" and " 7" are refused. The overflow string is larger than any 64-bit integer. A
    // text length of 0 is kept as a value and not taken for a missing one.
    const Case cases[] = {
        {"number", QVariant(7), seven},
        {"double cut toward zero", QVariant(7.9), seven},
        {"true is one", QVariant(true), PreviewSourceLineMessage{1, {}, {}, {}}},
        {"string", QVariant(QStringLiteral("7")), seven},
        {"signed string", QVariant(QStringLiteral("+7")), seven},
        {"map with string line", QVariantMap{{"line", "7"}}, seven},
        {"fraction string", QVariant(QStringLiteral("7.5")), std::nullopt},
        {"letters", QVariant(QStringLiteral("7a")), std::nullopt},
        {"blank around", QVariant(QStringLiteral(" 7")), std::nullopt},
        {"overflow", QVariant(QStringLiteral("99999999999999999999")), std::nullopt},
        {"infinite", QVariant(std::numeric_limits<double>::infinity()), std::nullopt},
        {"zero", QVariant(0), std::nullopt},
        {"negative", QVariant(-3), std::nullopt},
        {"array", QVariantList{7}, std::nullopt},
        {"map without line", QVariantMap{{"textOffset", 3}}, std::nullopt},
        {"map with unreadable line", QVariantMap{{"line", "x"}}, std::nullopt},
        {"null", QVariant(), std::nullopt},
        {"full message", QVariantMap{{"line", 12}, {"textOffset", 5}, {"textLength", 40}, {"verticalAlignment", 0.25}},
         PreviewSourceLineMessage{12, 0.25, 5, 40}},
        {"null offset", QVariantMap{{"line", 12}, {"textOffset", QVariant::fromValue(nullptr)}, {"textLength", 0}},
         PreviewSourceLineMessage{12, std::nullopt, std::nullopt, 0}},
        {"offset of letters keeps its line", QVariantMap{{"line", 3}, {"textOffset", "abc"}, {"textLength", "9"}},
         PreviewSourceLineMessage{3, std::nullopt, std::nullopt, 9}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsePreviewSourceLineMessage(c.body), c.expected) << c.name;
    }
}

TEST(PreviewSourceLineMessage, DiagnosticNamesMissingValuesNil)
{
    // The vertical position is padded to three decimals, and an absent value is spelled nil so
    // that it cannot be mistaken for 0.
    EXPECT_EQ(previewSourceLineDiagnostic({12, 0.5, 5, 40}),
              "web.click line=12 vertical=0.500 textOffset=5 textLength=40");
    EXPECT_EQ(previewSourceLineDiagnostic({3, {}, {}, {}}),
              "web.click line=3 vertical=nil textOffset=nil textLength=nil");
}
