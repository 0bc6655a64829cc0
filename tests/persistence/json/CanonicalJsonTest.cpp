/*
 * Holds the JSON encoder and decoder to one exact byte form: sorted keys, no spaces, escaped
 * slashes, and the shortest digits without an exponent. Tests encode values and compare bytes,
 * decode text and compare values, or go both ways to show that nothing is lost. Refused input must
 * end in a JsonError of the right kind. Two faster paths are checked against the ordinary one:
 * writers that append a string straight to a buffer, and long strings the decoder leaves escaped
 * in its input. Random tests use fixed seeds, so a failure can be repeated.
 */
#include "persistence/json/CanonicalJson.h"
#include "persistence/support/QtPrinters.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace lumaroo {
namespace {

using Object = JsonValue::Object;
using Array = JsonValue::Array;

QByteArray encode(const JsonValue& value)
{
    return encodeSortedKeysJSON(value);
}

// Turns the thrown error into a value that a table can compare. When decoding succeeds, the
// failure is recorded here and typeMismatch is returned only because something must be; no table
// row expects it. Other exceptions pass through to the test.
JsonError::Kind decodeFailure(QByteArrayView bytes, const JsonDecodingLimits& limits = {})
{
    try {
        decodeJSON(bytes, limits);
    } catch (const JsonError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded without error: " << bytes.toByteArray().toStdString();
    return JsonError::Kind::typeMismatch;
}

TEST(CanonicalJson, EncodesEachValueFormByteForByte)
{
    struct Case {
        JsonValue value;
        QByteArray expected;
    };
    // Negative zero keeps its sign, and a double with a whole value loses its fraction. The
    // largest double is written out as 17 digits and 292 zeros, 309 digits in all. Byte strings
    // become Base64 with slashes escaped, UUIDs become upper case, and 0x7F and U+2028 stay as
    // they are. The byte string needs its explicit length of 5 because it has a zero byte inside.
    const Case cases[] = {
        {nullptr, "null"},
        {true, "true"},
        {false, "false"},
        {0, "0"},
        {-42, "-42"},
        {std::numeric_limits<qint64>::min(), "-9223372036854775808"},
        {std::numeric_limits<quint64>::max(), "18446744073709551615"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {-0.0, "-0"},
        {0.0, "0"},
        {724284234.0, "724284234"},
        {724284234.123456, "724284234.123456"},
        {1e20, "100000000000000000000"},
        {1.2345e-7, "0.00000012345"},
        {-2.5e-3, "-0.0025"},
        {1.7976931348623157e308, "17976931348623157" + QByteArray(292, '0')},
        {"", "\"\""},
        {"file:///Users/a b/x.md", "\"file:\\/\\/\\/Users\\/a b\\/x.md\""},
        {"quote\" backslash\\ tab\t", "\"quote\\\" backslash\\\\ tab\\t\""},
        {"\b\f\n\r\x01\x1f\x7f", "\"\\b\\f\\n\\r\\u0001\\u001f\x7f\""},
        {QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x80\xa8"),
         "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x80\xa8\""},
        {JsonValue::fromData(QByteArray("\xff\xfe\x00?>", 5)), "\"\\/\\/4APz4=\""},
        {JsonValue::fromData({}), "\"\""},
        {JsonValue::fromUuid(QUuid("{0f8fad5b-d9cb-469f-a165-70867728950e}")),
         "\"0F8FAD5B-D9CB-469F-A165-70867728950E\""},
        {Array{}, "[]"},
        {Object{}, "{}"},
        {Array{1, "a", Array{nullptr}, Object{}}, "[1,\"a\",[null],{}]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode(c.value), c.expected);
}

TEST(CanonicalJson, SortsKeysByTheirUtf8BytesAtEveryDepth)
{
    // The keys are given as b, a, so the nested object shows whether sorting reaches below the top
    // level.
    Object inner{{"b", 1}, {"a", 2}};
    // "Z" < "a" < "aa" < "z" < "é" (C3 A9) < "😀" (F0 ...) by bytes; UTF-16 order would put the
    // emoji's surrogates (D83D) before U+FFFD, bytes put it after.
    Object outer{{"z", 1},
                 {"a", inner},
                 {"Z", 2},
                 {"aa", 3},
                 {QByteArray("\xc3\xa9"), 4},
                 {QByteArray("\xf0\x9f\x98\x80"), 5},
                 {QByteArray("\xef\xbf\xbd"), 6}};
    EXPECT_EQ(encode(outer), QByteArray("{\"Z\":2,\"a\":{\"a\":2,\"b\":1},\"aa\":3,\"z\":1,\"\xc3\xa9\":4,"
                                        "\"\xef\xbf\xbd\":6,\"\xf0\x9f\x98\x80\":5}"));
    // A nested object is written exactly as it would be alone.
    EXPECT_TRUE(encode(outer).contains(encode(inner)));
}

TEST(CanonicalJson, CanonicalBytesSurviveDecodeAndEncode)
{
    // The first sample is already canonical and must come back byte for byte; it holds the largest
    // unsigned 64-bit integer, which a double could not keep. The second and third mix in forms
    // with an exponent, which must come out without one.
    const QByteArray samples[] = {
        "{\"contentSHA256\":\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\",\"entry\":"
        "{\"attemptedData\":\"77u\\/IyBUaXRsZQo=\",\"createdAt\":724284234.5,\"destinationURL\":"
        "\"file:\\/\\/\\/home\\/a\\/x.md\",\"documentID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\","
        "\"fallbackLineEnding\":\"\\r\\n\",\"hasUTF8BOM\":true,\"revision\":18446744073709551615},"
        "\"formatVersion\":1}",
        "[-0,0,-1,1e0]",
        "[0.000000000000000000001,123456789012345680000,-9223372036854775808,5e-324]",
        "{\"\":{\"\":[[],{}]},\"\\u0000\":\"\\u001b\"}",
    };
    for (const QByteArray& sample : samples) {
        // Whatever form the sample had, one round must reach bytes that a second round leaves
        // alone. Otherwise a hash taken over the text would change when it is read and written
        // again.
        const QByteArray canonical = encode(decodeJSON(sample));
        EXPECT_EQ(encode(decodeJSON(canonical)), canonical);
    }
    EXPECT_EQ(encode(decodeJSON(samples[0])), samples[0]);
    EXPECT_EQ(encode(decodeJSON(samples[1])), "[-0,0,-1,1]");
    // The 5 of 5e-324 stands at the 324th decimal place, so 323 zeros come before it.
    EXPECT_EQ(encode(decodeJSON(samples[2])),
              "[0.000000000000000000001,123456789012345680000,-9223372036854775808,0." + QByteArray(323, '0') + "5]");
}

TEST(CanonicalJson, EveryDoubleReadsBackBitForBit)
{
    std::mt19937_64 random(20240601);
    // The edges of the range, the smallest subnormal included, and two values that are easily
    // rounded wrongly.
    std::vector<double> values = {std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::epsilon(),
                                  9007199254740993.0,
                                  0.30000000000000004};
    for (int i = 0; i < 20000; ++i) {
        // Random bits taken as a double reach every size of exponent, but some are infinities or
        // NaN, which have no JSON form and are left out.
        const double bits = std::bit_cast<double>(random());
        if (std::isfinite(bits))
            values.push_back(bits);
        // Runs in each round, whatever the check above decided. The shift leaves 53 bits, as many
        // as a double holds exactly, and the scale runs from 2^-60 to 2^59, so ordinary sizes are
        // well covered too.
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 60));
    }
    for (double value : values) {
        const QByteArray text = encode(value);
        ASSERT_FALSE(text.contains('e')) << text.toStdString();
        const double back = decodeJSON(text).toDouble();
        // Comparing the bits tells -0 from 0, which == would call equal.
        ASSERT_EQ(std::bit_cast<quint64>(back), std::bit_cast<quint64>(value)) << text.toStdString();
        ASSERT_EQ(encode(decodeJSON(text)), text);
    }
}

TEST(CanonicalJson, WritesTheShortestDigits)
{
    // Another digit string of the same length or shorter would read back to a different double.
    EXPECT_EQ(encode(0.3), "0.3");
    // The sum is not the double nearest to 0.3, so it needs all 17 digits to read back as itself.
    EXPECT_EQ(encode(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(encode(1.0 / 3.0), "0.3333333333333333");
    // 2^53 + 1 has no double of its own; the literal is already 9007199254740992 before it is
    // encoded.
    EXPECT_EQ(encode(9007199254740993.0), "9007199254740992");
    // Doubles of this size are 16 apart, so the literal ending in 678 is stored as the one ending
    // in 680.
    EXPECT_EQ(encode(123456789012345678.0), "123456789012345680");
}

TEST(CanonicalJson, ReadsOrdinaryJsonThatIsNotCanonical)
{
    const JsonValue value = decodeJSON(" {\n \"b\" : [ 1 , 2.50 ] ,\t\"a\":\"\\u00e9\\ud83d\\ude00\\/\"}\r\n");
    EXPECT_EQ(value.member("a").utf8(), QByteArray("\xc3\xa9\xf0\x9f\x98\x80/"));
    EXPECT_EQ(encode(value), QByteArray("{\"a\":\"\xc3\xa9\xf0\x9f\x98\x80\\/\",\"b\":[1,2.5]}"));
}

TEST(CanonicalJson, KeepsIntegersExactAcrossTheWhole64BitRange)
{
    // The first three numbers are the limits of the two 64-bit types; the last two lie one step
    // outside them.
    const JsonValue value = decodeJSON("[18446744073709551615,-9223372036854775808,9223372036854775807,"
                                       "18446744073709551616,-9223372036854775809]");
    const Array& numbers = value.array();
    EXPECT_EQ(numbers[0].toUInt64(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(numbers[1].toInt64(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(numbers[2].toInt64(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(numbers[2].toUInt64(), 9223372036854775807ULL);
    // Beyond 64 bits a number is only a double; no integer accessor rounds it silently.
    EXPECT_EQ(numbers[3].type(), JsonValue::Type::number);
    EXPECT_THROW(numbers[3].toUInt64(), JsonError);
    EXPECT_THROW(numbers[4].toInt64(), JsonError);
    // Fits an unsigned integer but not a signed one, so the accessor decides, not the number's
    // type alone.
    EXPECT_THROW(numbers[0].toInt64(), JsonError);
    EXPECT_THROW(decodeJSON("-1").toUInt64(), JsonError);
    // A number written with a fraction is no integer, even when the fraction is zero.
    EXPECT_THROW(decodeJSON("1.0").toInt64(), JsonError);
    // Equality goes by value, whether the integer was given as signed or unsigned.
    EXPECT_EQ(JsonValue(quint64(7)), JsonValue(7));
}

TEST(CanonicalJson, RefusesHostileInputWithATypedError)
{
    using K = JsonError::Kind;
    struct Case {
        QByteArray input;
        K kind;
    };
    const Case cases[] = {
        {"", K::unexpectedEnd},
        {"[1,2", K::unexpectedEnd},
        {"\"abc", K::unexpectedEnd},
        {"\"\\u12", K::unexpectedEnd},
        {"tru", K::unexpectedEnd},
        {"trux", K::unexpectedCharacter},
        {"[1,]", K::unexpectedCharacter},
        {"{\"a\" 1}", K::unexpectedCharacter},
        {"{1:2}", K::unexpectedCharacter},
        {"01", K::trailingBytes},
        {"-", K::unexpectedEnd},
        {"1.", K::unexpectedEnd},
        {".5", K::unexpectedCharacter},
        {"+1", K::unexpectedCharacter},
        {"NaN", K::unexpectedCharacter},
        {"Infinity", K::unexpectedCharacter},
        {"\xef\xbb\xbf{}", K::unexpectedCharacter},
        {"{} {}", K::trailingBytes},
        {"[1]x", K::trailingBytes},
        {QByteArray("{}\0", 3), K::trailingBytes},
        {"1e400", K::numberOutOfRange},
        {"-1e309", K::numberOutOfRange},
        {"1e-400", K::numberOutOfRange},
        {QByteArray(401, '7'), K::numberOutOfRange},
        {"0." + QByteArray(500, '0') + "1", K::numberOutOfRange},
        {"\"\xff\"", K::invalidUtf8},
        {"\"\xc0\xaf\"", K::invalidUtf8},
        {"\"\xe0\x80\xaf\"", K::invalidUtf8},
        {"\"\xed\xa0\x80\"", K::invalidUtf8},
        {"\"\xf4\x90\x80\x80\"", K::invalidUtf8},
        {"\"\xe2\x82\"", K::invalidUtf8},
        {"\"\xc3", K::invalidUtf8},
        {"\"\\ud800\"", K::invalidEscape},
        {"\"\\udc00\"", K::invalidEscape},
        {"\"\\ud800\\u0041\"", K::invalidEscape},
        {"\"\\x\"", K::invalidEscape},
        {"\"\\u00g0\"", K::invalidEscape},
        {"\"a\nb\"", K::controlCharacterInString},
        {QByteArray("\"\0\"", 3), K::controlCharacterInString},
        {"{\"a\":1,\"a\":1}", K::duplicateKey},
        {"{\"a\":1,\"\\u0061\":2}", K::duplicateKey},
        {QByteArray(513, '[') + QByteArray(513, ']'), K::nestingTooDeep},
        {QByteArray(100000, '['), K::nestingTooDeep},
        {QByteArray(600, '{'), K::unexpectedCharacter},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeFailure(c.input), c.kind) << c.input.left(40).toStdString();

    // 512 levels are the most the default allows; the table above refuses 513. The next check
    // shows that a caller's lower limit is used instead, with three levels against two.
    EXPECT_NO_THROW(decodeJSON(QByteArray(512, '[') + QByteArray(512, ']')));
    EXPECT_EQ(decodeFailure("[[[1]]]", JsonDecodingLimits{.maximumDepth = 2}), K::nestingTooDeep);
}

TEST(CanonicalJson, ReportsWhereTheInputWentWrong)
{
    try {
        decodeJSON("{\"a\":1,\"a\":2}");
        FAIL();
    } catch (const JsonError& error) {
        // The offset is that of the second key's opening quote: the seven bytes {"a":1, take
        // positions 0 to 6.
        EXPECT_EQ(error.offset(), 7);
        EXPECT_NE(std::string(error.what()).find("byte 7"), std::string::npos);
    }
}

TEST(CanonicalJson, RefusesValuesThatHaveNoJsonForm)
{
    for (double value :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        try {
            // The bad number stands second in an array, so the error must come out of a nested
            // value, not only from the top.
            encode(Array{1, value});
            FAIL();
        } catch (const JsonError& error) {
            EXPECT_EQ(error.kind(), JsonError::Kind::nonFiniteNumber);
        }
    }
    try {
        // Text with half a surrogate pair is refused when the value is made, so the encoder never
        // gets it.
        JsonValue(QString(QChar(0xD800)) + "x");
        FAIL();
    } catch (const JsonError& error) {
        EXPECT_EQ(error.kind(), JsonError::Kind::invalidString);
    }
    EXPECT_THROW(JsonValue::fromUtf8("\xff"), JsonError);
}

TEST(CanonicalJson, DatesAreSecondsSince2001)
{
    // The dates here use fractions such as .5 and .25, which a double holds exactly, so plain
    // equality is enough.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(secondsSinceReferenceDate(reference), 0.0);
    EXPECT_EQ(secondsSinceReferenceDate(reference.addMSecs(1500)), 1.5);
    EXPECT_EQ(secondsSinceReferenceDate(reference.addSecs(-60)), -60.0);
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(86400.25), reference.addMSecs(86400250));
    // Seconds that no date can hold give an invalid date, not one cut off at the end of the range.
    EXPECT_FALSE(dateFromSecondsSinceReferenceDate(std::numeric_limits<double>::infinity()).isValid());
    EXPECT_FALSE(dateFromSecondsSinceReferenceDate(1e300).isValid());
}

// Large byte strings and texts are written straight into a record; they must come out exactly as
// the encoder writes the same values, with the length they were said to need.
TEST(CanonicalJson, DirectStringWritersMatchTheEncoder)
{
    std::mt19937 random(4242);
    const auto byteAt = [&](int) { return char(std::uniform_int_distribution<int>(0, 255)(random)); };
    // The two large strings are the extremes. Each Base64 digit of 0xFF bytes is a slash and is
    // written as two characters, so 60,000 bytes need 160,002 with the quotes; zero bytes give no
    // slash at all.
    std::vector<QByteArray> byteStrings{QByteArray(), QByteArray(60'000, '\xFF'), QByteArray(50'000, '\0')};
    // Lengths 1 to 39 meet each remainder of division by three, so no padding, one sign and two
    // signs all occur.
    for (int length = 1; length < 40; ++length) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            bytes[i] = byteAt(i);
        byteStrings.push_back(bytes);
    }
    // 100,003 is one more than a multiple of three, so this long string ends in a group with two
    // padding signs.
    QByteArray big(100'003, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = byteAt(int(i));
    byteStrings.push_back(big);
    for (const QByteArray& bytes : byteStrings) {
        SCOPED_TRACE(bytes.size());
        const QByteArray expected = encode(JsonValue::fromData(bytes));
        // Text already in the buffer shows that the writer appends and leaves what is there alone.
        QByteArray written = "prefix";
        appendBase64JSONString(written, bytes);
        EXPECT_EQ(written, "prefix" + expected);
        // The size counts the quotes and the added backslashes, so a caller can reserve exactly
        // that much.
        EXPECT_EQ(base64JSONStringSize(bytes), expected.size());
    }

    // Every kind of UTF-16 unit: escaped and plain ASCII, two- and three-byte scalars, pairs.
    const std::vector<char16_t> pool{u'a', u'"', u'\\', u'/', u'\b', u'\f', u'\n',  u'\r',  u'\t',
                                     0x01, 0x1F, 0x7F,  0xE9, 0x7FF, 0x800, 0x4E2D, 0xFFFF, 0xFEFF};
    // The long text takes three bytes for each UTF-16 unit, 27,000 for 9,000 units, so a size
    // taken from the unit count would be too small.
    std::vector<QString> texts{QString(), QString(9000, QChar(0x4E2D))};
    for (int round = 0; round < 60; ++round) {
        QString text;
        // Fifty short texts of up to 40 units, then ten that may reach 9,000.
        const int length = std::uniform_int_distribution<int>(0, round < 50 ? 40 : 9000)(random);
        while (text.size() < length) {
            // About one addition in seven is a whole surrogate pair. The pool holds no surrogates,
            // so these texts stay valid, though a pair added last can make one a unit longer than
            // `length`.
            if (std::uniform_int_distribution<int>(0, 6)(random) == 0)
                text += QString::fromUtf8("\xF0\x9F\x98\x80");
            else
                text += QChar(pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)]);
        }
        texts.push_back(text);
    }
    for (const QString& text : texts) {
        SCOPED_TRACE(text.size());
        const QByteArray expected = encode(JsonValue(text));
        QByteArray written = "prefix";
        appendTextJSONString(written, text);
        EXPECT_EQ(written, "prefix" + expected);
        EXPECT_EQ(textJSONStringSize(text), expected.size());
    }

    // A high half at the end, a low half with no high one before it, and a high half followed by
    // an ordinary letter.
    for (const QString& broken :
         {QString(QChar(0xD800)), QStringLiteral("a") + QChar(0xDC00) + "b", QString(QChar(0xD83D)) + "x"}) {
        EXPECT_THROW(JsonValue{broken}, JsonError);
        QByteArray written;
        try {
            appendTextJSONString(written, broken);
            ADD_FAILURE() << "a lone surrogate was written";
        } catch (const JsonError& error) {
            EXPECT_EQ(error.kind(), JsonError::Kind::invalidString);
        }
        // Sizing must refuse the same texts as writing, or a caller would reserve room for a
        // string that can never be written.
        EXPECT_THROW(textJSONStringSize(broken), JsonError);
    }
}

// Strings are read eight plain bytes at a time; whatever stands at any place of such a word must
// be read as it is read on its own.
TEST(CanonicalJson, StringsReadTheSameWhereverASpecialByteFalls)
{
    struct Special {
        QByteArray written;
        std::optional<QByteArray> read; // none: refused
    };
    // The lone 0xC3 begins a two-byte character, and the letter that follows it here cannot
    // complete it.
    const Special specials[] = {
        {"\\\"", "\""},
        {"\\\\", "\\"},
        {"\\/", "/"},
        {"\\n", "\n"},
        {"\\u00e9", "\xC3\xA9"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\x7F", "\x7F"},
        {"\x01", std::nullopt},
        {"\x1F", std::nullopt},
        {"\xFF", std::nullopt},
        {"\xC3", std::nullopt},
        {"\\x", std::nullopt},
    };
    for (const Special& special : specials) {
        // Twenty starting places put the special byte at each of the eight positions in a word, at
        // least twice.
        for (int before = 0; before < 20; ++before) {
            SCOPED_TRACE(special.written.toStdString() + " after " + std::to_string(before));
            const QByteArray padding(before, 'a');
            // The tail keeps the padding at 23 letters in total and is at least four long, so
            // plain bytes follow the special one here.
            const QByteArray tail(23 - before, 'z');
            const QByteArray json = "\"" + padding + special.written + tail + "\"";
            if (special.read) {
                EXPECT_EQ(decodeJSON(json).utf8(), padding + *special.read + tail);
            } else {
                EXPECT_THROW(decodeJSON(json), JsonError);
            }
        }
    }
    // Last in the string, alone or repeated, where the buffer sized to the string has no byte to spare.
    for (const Special& special : specials) {
        if (!special.read)
            continue;
        for (int repeats = 1; repeats <= 3; ++repeats) {
            SCOPED_TRACE(special.written.toStdString() + " last, " + std::to_string(repeats) + " times");
            const QByteArray json = "\"a" + special.written.repeated(repeats) + "\"";
            EXPECT_EQ(decodeJSON(json).utf8(), "a" + special.read->repeated(repeats));
        }
    }
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        QString text;
        // Units from 1 to 0x2FF mix control characters, quotes, backslashes and slashes with
        // two-byte letters, and never include a surrogate.
        for (int i = std::uniform_int_distribution<int>(0, 300)(random); i > 0; --i)
            text += QChar(char16_t(std::uniform_int_distribution<int>(1, 0x2FF)(random)));
        EXPECT_EQ(decodeJSON(encode(JsonValue(text))).toString(), text);
    }
}

// Long strings of the members a reader names stay in the input as their escaped text; the rest of
// the value, and every other string, reads as it always does.
TEST(CanonicalJson, LeavesTheNamedLongStringsEscapedInTheInput)
{
    // 300 bytes give 400 digits, and with each slash escaped the text is 800 bytes long, far above
    // the minimum of 64 used below.
    const QByteArray data(300, '\xFF'); // every Base64 digit a slash
    const QByteArray base64 = data.toBase64();
    const QByteArray escaped = QByteArray(base64).replace("/", "\\/");
    const QByteArray json = "{\"data\":\"" + escaped + "\",\"inner\":{\"data\":\"QQ==\",\"note\":\"" + escaped +
                            "\"},\"other\":\"" + escaped + "\"}";
    const JsonEscapedStrings members{.keys = {"data", "note"}, .minimumBytes = 64};
    const JsonValue value = decodeJSON(json, {}, members);

    const JsonValue& outer = value.member("data");
    ASSERT_EQ(outer.type(), JsonValue::Type::escapedString);
    EXPECT_EQ(outer.escapedText(), escaped);
    // The nine bytes {"data":" come before the text. The view points into `json`, so `json` must
    // outlive the value.
    EXPECT_EQ(outer.escapedText().data(), json.constData() + 9); // in place, not copied
    EXPECT_EQ(outer.toData(), data);
    EXPECT_EQ(outer.toString(), QString::fromLatin1(base64));
    // utf8() gives no escaped text as if it were decoded; such a value is read with toData(),
    // toString() or escapedText().
    EXPECT_THROW(outer.utf8(), JsonError);
    // Too short to stay escaped, or not named.
    EXPECT_EQ(value.member("inner").member("data").type(), JsonValue::Type::string);
    // The names count at every depth: this "note" is inside another object and still stays
    // escaped, while the "data" beside it is too short.
    EXPECT_EQ(value.member("inner").member("note").type(), JsonValue::Type::escapedString);
    EXPECT_EQ(value.member("other").utf8(), base64);
    // Written again canonically, as the plain decoding's value is.
    EXPECT_EQ(encode(value), json);
    EXPECT_EQ(encode(value), encode(decodeJSON(json)));
}

// Only plainly valid text stays escaped (printable ASCII whose escapes are all "\/"); every other
// string is decoded, and refused, exactly as the plain decoding does it, wherever in the long
// string the telling byte falls.
TEST(CanonicalJson, LeavesOnlyPlainlyValidTextEscaped)
{
    // With a minimum of one byte, length never decides here, only the content does.
    const JsonEscapedStrings members{.keys = {"data"}, .minimumBytes = 1};
    struct Special {
        QByteArray written;
        bool staysEscaped;
    };
    // A bare slash may stay as it is, although the canonical form escapes it; the comparison of
    // encodings below checks that it is still written as the plain decoding's value is.
    const Special specials[] = {
        {"\\/", true},      {"/", true},         {"\\u002f", false}, {"\\\"", false}, {"\\\\", false},
        {"\\n", false},     {"\xC3\xA9", false}, {"\x7F", false},    {"\n", false}, // refused
        {"\xFF", false},                                                            // refused
        {"\\x", false},                                                             // refused
        {"\\ud800", false},                                                         // refused
        {"\\", false}, // a backslash before a letter: refused
    };
    for (const Special& special : specials) {
        // At least one B follows the special text in each round, so the single backslash stands
        // before a letter and not before the closing quote.
        for (qsizetype at = 0; at < 70; ++at) {
            const QByteArray json =
                "{\"data\":\"" + QByteArray(at, 'A') + special.written + QByteArray(70 - at, 'B') + "\"}";
            SCOPED_TRACE(json.toStdString());
            // The plain decoding sets the expected result: either a value or the kind of its
            // error.
            std::optional<JsonValue> plain;
            std::optional<JsonError::Kind> plainError;
            try {
                plain = decodeJSON(json);
            } catch (const JsonError& error) {
                plainError = error.kind();
            }
            try {
                const JsonValue value = decodeJSON(json, {}, members);
                // If the plain decoding refused the text, reaching this line is already a failure.
                ASSERT_TRUE(plain.has_value());
                const JsonValue& data = value.member("data");
                EXPECT_EQ(data.type(), special.staysEscaped ? JsonValue::Type::escapedString : JsonValue::Type::string);
                EXPECT_EQ(data.toString(), plain->member("data").toString());
                EXPECT_EQ(encode(value), encode(*plain));
            } catch (const JsonError& error) {
                // If the plain decoding succeeded, `plainError` is empty and this comparison
                // fails, so neither way may refuse what the other accepts.
                EXPECT_EQ(std::optional(error.kind()), plainError);
            }
        }
    }
}

TEST(CanonicalJson, EscapedStringsDecodeAsData)
{
    const JsonEscapedStrings members{.keys = {"data"}, .minimumBytes = 1};
    // An escaped string refers to its input, so the input is kept until the data is taken.
    const auto data = [&](const QByteArray& text) {
        const QByteArray json = "{\"data\":\"" + text + "\"}";
        return decodeJSON(json, {}, members).member("data").toData();
    };
    EXPECT_EQ(data("Pz8\\/"), "???");
    EXPECT_EQ(data("Pz8/"), "???");
    EXPECT_EQ(data("Pz8\\u002f"), "???");
    try {
        // The text is plain ASCII and passes as a string; its short padding is noticed only when
        // toData() decodes it.
        data("QQ=");
        ADD_FAILURE();
    } catch (const JsonError& error) {
        EXPECT_EQ(error.kind(), JsonError::Kind::invalidBase64);
    }
    // The end of the input is still no end of a string.
    EXPECT_THROW(decodeJSON("{\"data\":\"QUJD", {}, members), JsonError);
    // The backslash makes the quote part of the string, so the input ends before the string does.
    EXPECT_THROW(decodeJSON("{\"data\":\"QUJD\\\"}", {}, members), JsonError);
}

} // namespace
} // namespace lumaroo
