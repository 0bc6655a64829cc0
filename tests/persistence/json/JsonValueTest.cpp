/*
 * Checks how a JsonValue is read as and built from C++ and Qt types: a read gives the exact value
 * or throws a JsonError whose kind says why. Refused reads mostly run through failureOf, which
 * turns the throw into a value to compare. The early tests use fixed literals, while the last
 * feeds seeded random text to the base64 reader and takes Qt's own codec as its reference. No
 * state is shared between tests, so they can run in any order.
 */
#include "persistence/json/JsonValue.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/JsonValueQtBridge.h"
#include "persistence/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <random>

namespace lumaroo {
namespace {

// ADD_FAILURE marks the test as failed but does not leave the function, so a kind must still be
// returned; no caller here expects unexpectedEnd. Exceptions of other types pass through to the
// test.
JsonError::Kind failureOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const JsonError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "read without error";
    return JsonError::Kind::unexpectedEnd;
}

TEST(JsonValue, AccessorsRefuseValuesOfAnotherType)
{
    using K = JsonError::Kind;
    const JsonValue text("x");
    const JsonValue number(1.5);
    EXPECT_EQ(failureOf([&] { text.toInt64(); }), K::typeMismatch);
    EXPECT_EQ(failureOf([&] { text.toDouble(); }), K::typeMismatch);
    EXPECT_EQ(failureOf([&] { text.toBool(); }), K::typeMismatch);
    EXPECT_EQ(failureOf([&] { text.array(); }), K::typeMismatch);
    EXPECT_EQ(failureOf([&] { number.utf8(); }), K::typeMismatch);
    EXPECT_EQ(failureOf([&] { number.object(); }), K::typeMismatch);
    // A double is not narrowed to an integer: 1.5 is refused, not truncated to 1.
    EXPECT_EQ(failureOf([&] { number.toUInt64(); }), K::typeMismatch);
    EXPECT_EQ(failureOf([&] { JsonValue().toBool(); }), K::typeMismatch);
}

TEST(JsonValue, MembersAreRequiredOrOptionalAsARecordReadsThem)
{
    const JsonValue record = decodeJSON("{\"present\":1,\"empty\":null}");
    EXPECT_EQ(record.member("present").toInt64(), 1);
    EXPECT_TRUE(record.member("empty").isNull());
    // A null member reads like an absent one here, while member() above hands the null back.
    EXPECT_EQ(record.optionalMember("empty"), nullptr);
    EXPECT_EQ(record.optionalMember("absent"), nullptr);
    ASSERT_NE(record.optionalMember("present"), nullptr);
    try {
        record.member("absent");
        FAIL();
    } catch (const JsonError& error) {
        EXPECT_EQ(error.kind(), JsonError::Kind::missingMember);
        EXPECT_EQ(error.member(), "absent");
    }
}

TEST(JsonValue, StringsKeepALeadingZeroWidthNoBreakSpace)
{
    // U+FEFF is EF BB BF in UTF-8, the same bytes as a byte order mark, which a decoder may drop
    // at the start of text. The last sample has it at the end, where it cannot be taken for a
    // mark.
    for (const QString& text : {QStringLiteral("\uFEFF"), QStringLiteral("\uFEFFtext"), QStringLiteral("\uFEFF\uFEFF"),
                                QStringLiteral("a\uFEFF")}) {
        const JsonValue decoded = decodeJSON(encodeSortedKeysJSON(JsonValue(text)));
        EXPECT_EQ(decoded.toString(), text);
        EXPECT_EQ(qtJsonFromJsonValue(JsonValue::Object{{"\xEF\xBB\xBFkey", JsonValue(text)}})
                      .toObject()
                      .value(QStringLiteral("\uFEFFkey"))
                      .toString(),
                  text);
    }
}

TEST(JsonValue, DataReadsOnlyCanonicalBase64)
{
    EXPECT_EQ(JsonValue("QQ==").toData(), "A");
    EXPECT_EQ(JsonValue("").toData(), "");
    // Three 0xfb bytes encode as "+/v7", so both non-alphanumeric digits occur, and 1000 = 3 * 333
    // + 1 makes the text end in "==".
    EXPECT_EQ(JsonValue::fromData(QByteArray(1000, '\xfb')).toData(), QByteArray(1000, '\xfb'));
    // "QR==" carries the same byte as "QQ==", but its four unused bits are 0001 instead of 0000,
    // so no encoder writes it. The others have missing, misplaced or repeated padding, or
    // characters outside the alphabet.
    for (const char* bad : {"QQ", "QR==", "Q===", "QQ==QQ==", "QQ=\n", "Q Q=", "!!!!", "QUJD\n"})
        EXPECT_EQ(failureOf([&] { JsonValue(bad).toData(); }), JsonError::Kind::invalidBase64) << bad;
}

TEST(JsonValue, UuidsReadInEitherCaseAndWriteUpperCase)
{
    const QUuid uuid("{0f8fad5b-d9cb-469f-a165-70867728950e}");
    EXPECT_EQ(JsonValue("0f8fad5b-d9cb-469f-a165-70867728950e").toUuid(), uuid);
    EXPECT_EQ(JsonValue("0F8FAD5B-D9CB-469F-A165-70867728950E").toUuid(), uuid);
    EXPECT_EQ(JsonValue::fromUuid(uuid).utf8(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    // QUuid itself parses the braced form, as above, yet toUuid refuses it: only 36 characters
    // with hyphens in place will do.
    for (const char* bad : {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5bd9cb469fa16570867728950e",
                            "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b-d9cb-469f-a165-70867728950g",
                            "0f8fad5b+d9cb-469f-a165-70867728950e", ""})
        EXPECT_EQ(failureOf([&] { JsonValue(bad).toUuid(); }), JsonError::Kind::invalidUuid) << bad;
}

TEST(JsonValue, EqualityFollowsTheWrittenForm)
{
    EXPECT_EQ(decodeJSON("{\"a\":[1,\"x\"]}"), (JsonValue::Object{{"a", JsonValue::Array{1, "x"}}}));
    // C++ compares -0.0 and 0.0 as equal, so a plain comparison of doubles would fail here.
    EXPECT_NE(JsonValue(-0.0), JsonValue(0.0));
    EXPECT_NE(JsonValue(1), JsonValue(1.0));
    EXPECT_NE(JsonValue(true), JsonValue(1));
    EXPECT_EQ(JsonValue(QString::fromUtf8("\xc3\xa9")).utf8(), QByteArray("\xc3\xa9"));
    EXPECT_EQ(JsonValue(QString::fromUtf8("\xc3\xa9")).toString(), QString(QChar(0xE9)));
}

// Base64 is checked and decoded in one pass; it must accept exactly the text that the encoder
// writes for some bytes, and give those bytes back.
TEST(JsonValue, DataDecodingAgreesWithBase64RoundTrips)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(99);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    int accepted = 0;
    for (int round = 0; round < 20'000; ++round) {
        QByteArray bytes(uniform(0, 40), Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(uniform(0, 255));
        QByteArray text = bytes.toBase64();
        switch (uniform(0, 4)) {
        case 0:
            break; // canonical
        case 1:
            // The random byte may equal the old one, so the text can stay canonical; the expected
            // outcome is therefore computed below, not taken from the case.
            if (!text.isEmpty())
                text[uniform(0, int(text.size()) - 1)] = char(uniform(0, 255));
            break;
        case 2:
            // Aims at the last four characters, where padding and unused bits sit.
            if (!text.isEmpty())
                text[text.size() - 1 - uniform(0, std::min(3, int(text.size()) - 1))] = "A=/+Q"[uniform(0, 4)];
            break;
        case 3:
            text.insert(uniform(0, int(text.size())), "A=/+\n"[uniform(0, 4)]);
            break;
        default:
            // Chopping four removes a whole group and leaves canonical text; one to three leaves a
            // partial group.
            text.chop(std::min<qsizetype>(text.size(), uniform(1, 4)));
            break;
        }
        // fromBase64 skips characters it does not know, so only encoding again and comparing shows
        // whether the text was canonical.
        const bool canonical = QByteArray::fromBase64(text).toBase64() == text;
        try {
            const QByteArray decoded = JsonValue::fromUtf8(text.toBase64()).toData(); // any text, as a string
            EXPECT_EQ(decoded, text);
            // Latin-1 maps each byte to one character, so bytes from 0x80 up stay outside the
            // alphabet.
            const QByteArray read = JsonValue(QString::fromLatin1(text)).toData();
            EXPECT_TRUE(canonical) << text.toStdString();
            EXPECT_EQ(read, QByteArray::fromBase64(text));
            ++accepted;
        } catch (const JsonError& error) {
            EXPECT_FALSE(canonical) << text.toStdString();
            EXPECT_EQ(error.kind(), JsonError::Kind::invalidBase64);
        }
    }
    // The untouched case alone yields about 20000 / 5 = 4000 accepted texts, and edits that leave
    // canonical text add more.
    EXPECT_GT(accepted, 4000);
}

} // namespace
} // namespace lumaroo
