#include "persistence/history/SideBySideJsonDecoding.h"

#include "persistence/json/CanonicalJson.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace lumaroo {
namespace {

// What a decoding gives: the value, or the error's kind and offset.
using Outcome = std::variant<JsonValue, std::pair<JsonError::Kind, qsizetype>>;

template <typename Decode> Outcome outcomeOf(Decode&& decode)
{
    try {
        return decode();
    } catch (const JsonError& error) {
        return std::pair{error.kind(), error.offset()};
    }
}

// Every value split off and half of them decoded on the thread pool, however short the document.
constexpr SideBySideDecodingSizes splitEverything{0, 8};

void expectSameAsOnePass(const QByteArray& document, const JsonDecodingLimits& limits = {})
{
    const Outcome onePass = outcomeOf([&] { return decodeJSON(document, limits); });
    const Outcome sideBySide = outcomeOf([&] { return decodeJSONSideBySide(document, limits, splitEverything); });
    EXPECT_EQ(onePass.index(), sideBySide.index()) << document.toStdString();
    if (onePass.index() == 0 && sideBySide.index() == 0) {
        EXPECT_EQ(std::get<0>(onePass), std::get<0>(sideBySide)) << document.toStdString();
    } else if (onePass.index() == 1 && sideBySide.index() == 1) {
        EXPECT_EQ(std::get<1>(onePass), std::get<1>(sideBySide)) << document.toStdString();
    }
}

TEST(SideBySideJsonDecoding, GivesTheValueOrErrorOfOnePass)
{
    const char* documents[] = {
        // Values the split takes apart.
        R"({})",
        R"({"a":{}})",
        R"({"payload":{"checkpoint":{"current":{"data":"QUJD\/w==","hasUTF8BOM":false},"n":-12},"id":"x"},"sha256":"ab"})",
        R"({"s":"quote \" and backslash \\\" end","t":"\\\\","u":"\u00e9\ud83d\ude00"})",
        R"({"a":[1,{"b":[true,false,null]},"]}"],"c":1.5e3,"d":18446744073709551615})",
        R"({"a":{"b":{"c":{"d":{"e":{"f":"deep"}}}}}})",
        // Whitespace is valid JSON but not the plain form: decoded in one pass.
        R"({ "a" : 1 })",
        R"({"a": 1})",
        R"({"a":1 })",
        // Errors, each reported where one pass reports it.
        R"({"a":1,"a":2})",
        R"({"a":{"b":1,"b":2},"c":1})",
        R"({"a":"\x"})",
        R"({"a":"unterminated})",
        R"({"a":[1,2})",
        R"({"a":1}})",
        R"({"a":1,})",
        R"({"a":tru})",
        R"({"a":01})",
        R"({"a":"\ud800"})",
        R"({"a\u0000":1})",
        R"({"a" 1})",
        R"({"a":{"b":}})",
        R"({"a":[}})",
        R"({"a":{]})",
        R"({1:2})",
        "{\"a\":\"\xC3\x28\"}",
        "{\"a\":\"\x01\"}",
    };
    for (const char* document : documents)
        expectSameAsOnePass(QByteArray(document));
}

TEST(SideBySideJsonDecoding, NestingLimitCountsTheContainersAroundEachValue)
{
    const QByteArray document = R"({"a":{"b":{"c":[[1]]}}})"; // five containers deep
    for (int maximumDepth : {3, 4, 5, 6})
        expectSameAsOnePass(document, JsonDecodingLimits{maximumDepth, 400});
}

TEST(SideBySideJsonDecoding, LongStringsDecodeOnThePoolAlike)
{
    std::string big = R"({"payload":{"checkpoint":{"text":")";
    for (int i = 0; i < 100000; ++i)
        big += i % 7 == 0 ? "\\/\\\"x" : "word ";
    big += R"("},"sha256":"00"}})";
    expectSameAsOnePass(QByteArray::fromStdString(big));
    // The same with the default sizes, where only the long string leaves this thread.
    const QByteArray document = QByteArray::fromStdString(big);
    EXPECT_EQ(decodeJSONSideBySide(document, {}, {0, 1 << 16}), decodeJSON(document));
}

} // namespace
} // namespace lumaroo
