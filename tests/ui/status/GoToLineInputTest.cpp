/*
 * Runs parseGoToLineInput over a table that pairs each typed text with the line and column it must
 * yield, or with nullopt where the text must be refused.
 */
#include "ui/status/GoToLineInput.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(GoToLineInput, ReadsALineAndAnOptionalColumnAndRefusesEverythingElse)
{
    using Result = std::optional<std::pair<qint64, qint64>>;
    // Wraps the pair in the same optional that a refusal uses, and takes qint64 so that a row can
    // hold 9223372036854775807.
    const auto at = [](qint64 line, qint64 column) { return Result(std::pair<qint64, qint64>(line, column)); };
    struct Case {
        QString input;
        Result expected;
    };
    // A missing column reads as 1, so "12" gives (12, 1). Both numbers start at 1, which rules out
    // "0" and "12:0". 9223372036854775808 is one past the largest qint64 and is refused, not
    // clamped.
    const Case cases[] = {
        {"12", at(12, 1)},
        {" 12 ", at(12, 1)},
        {"12:5", at(12, 5)},
        {QStringLiteral("12：5"), at(12, 5)},
        {"12 : 5", at(12, 5)},
        {"+12", at(12, 1)},
        {"1:1", at(1, 1)},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"12:", std::nullopt},
        {":5", std::nullopt},
        {"12:0", std::nullopt},
        {"12:5:7", std::nullopt},
        {"1 2", std::nullopt},
        {"abc", std::nullopt},
        {QStringLiteral("１２"), std::nullopt},
        {"9223372036854775808", std::nullopt},
        // Beyond the table: the edges of the rule.
        {"9223372036854775807", at(9223372036854775807LL, 1)},
        {"2:9223372036854775807", at(2, 9223372036854775807LL)},
        {"-9223372036854775808", std::nullopt},
        {"99999999999999999999:1", std::nullopt},
        {"007", at(7, 1)},
        {"+-1", std::nullopt},
        {"+", std::nullopt},
        {"12:-5", std::nullopt},
        // A tab and a no-break space are padding; a line break is not.
        {QStringLiteral("\t12\u00A0:\u3000 5\t"), at(12, 5)},
        {"12\n", std::nullopt},
    };
    // A failing row does not stop the later ones.
    for (const Case& c : cases)
        EXPECT_EQ(parseGoToLineInput(c.input), c.expected) << c.input.toStdString();
}

} // namespace lumaroo
