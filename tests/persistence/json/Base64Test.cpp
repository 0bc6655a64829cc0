#include "persistence/json/Base64.h"

#include <gtest/gtest.h>

#include <random>

namespace lumaroo {
namespace {

// Qt's own encoder is the reference, with the JSON string's escape of the slash applied after.
QByteArray referenceEscaped(const QByteArray& bytes)
{
    return bytes.toBase64().replace("/", "\\/");
}

QByteArray escapedBase64(const QByteArray& bytes)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype groups = bytes.size() / 3;
    QByteArray out(base64::maximumEscapedGroupsSize(groups) + 8, Qt::Uninitialized);
    char* end = base64::writeEscapedGroups(in, groups, out.data());
    if (const qsizetype rest = bytes.size() - 3 * groups; rest > 0)
        end = base64::writeEscapedTail(in + 3 * groups, rest, end);
    out.truncate(end - out.constData());
    return out;
}

// Every length around the four-group blocks and the wide blocks of eight groups, with bytes that
// make slashes now and then and with bytes that make them everywhere.
TEST(Base64, EncodingMatchesTheReferenceWithEscapedSlashesAndDecodesBack)
{
    std::mt19937 engine(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (qsizetype size = 0; size <= 200; ++size) {
        QByteArray random(size, Qt::Uninitialized);
        for (char& c : random)
            c = char(byte(engine));
        for (const QByteArray& bytes : {random, QByteArray(size, '\xFF'), QByteArray(size, '?')}) {
            const QByteArray escaped = escapedBase64(bytes);
            EXPECT_EQ(escaped, referenceEscaped(bytes)) << bytes.toHex().constData();
            EXPECT_EQ(base64::slashDigitCount(bytes), bytes.toBase64().count('/')) << bytes.toHex().constData();
            EXPECT_EQ(base64::decodeCanonical(bytes.toBase64()), bytes) << bytes.toHex().constData();
        }
    }
}

// Long enough for every loop, with every escape pattern a text can give.
TEST(Base64, LargeBuffersRoundTrip)
{
    std::mt19937 engine(11);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray random(1 << 20, Qt::Uninitialized);
    for (char& c : random)
        c = char(byte(engine));
    QByteArray text;
    while (text.size() < (1 << 20) + 5)
        text.append("Markdown \xC3\xA9 text with [links](https://example.com/a/b?c=d) and ~~more~~.\n");
    for (const QByteArray& bytes : {random, text}) {
        EXPECT_EQ(escapedBase64(bytes), referenceEscaped(bytes));
        EXPECT_EQ(base64::slashDigitCount(bytes), bytes.toBase64().count('/'));
        EXPECT_EQ(base64::decodeCanonical(bytes.toBase64()), bytes);
    }
}

// Every byte value at every place of a text long enough for the wide loops: only the alphabet's
// characters decode, wherever they stand.
TEST(Base64, EveryByteOutsideTheAlphabetIsRefusedAnywhere)
{
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const QByteArray valid = QByteArray(96, 'x').toBase64(); // 128 digits, no padding
    for (int value = 0; value < 256; ++value) {
        const bool inAlphabet = alphabet.contains(char(value));
        for (qsizetype at = 0; at < valid.size(); ++at) {
            QByteArray text = valid;
            text[at] = char(value);
            EXPECT_EQ(base64::decodeCanonical(text).has_value(), inAlphabet) << value << " at " << at;
        }
    }
}

TEST(Base64, DecodingRefusesEverythingButTheCanonicalForm)
{
    const char* const refused[] = {
        "QQ",          // no padding
        "QQ=",         // short padding
        "Q===",        // one digit cannot carry a byte
        "QR==",        // stray bits after the one byte
        "QUJ=",        // stray bits after the two bytes
        "QQ==QUJD",    // padding inside
        "QU=D",        // padding inside a group
        "QU JD",       // a space
        "QUJD\n",      // a line break
        "QUJ-",        // the URL alphabet
        "QUJ\\/",      // an escape left in
        "\xC3\xA9QUJ", // a byte outside ASCII
    };
    for (const char* text : refused)
        EXPECT_FALSE(base64::decodeCanonical(QByteArrayView(text))) << text;
    EXPECT_EQ(base64::decodeCanonical(""), QByteArray());
    EXPECT_EQ(base64::decodeCanonical("QQ=="), "A");
    EXPECT_EQ(base64::decodeCanonical("QUI="), "AB");
    EXPECT_EQ(base64::decodeCanonical("Pz8/"), "???");
}

// The escaped form is read straight from a record's text, across the blocks it is gathered in, with
// slashes (escaped) anywhere from never to every digit.
TEST(Base64, EscapedTextDecodesBackAtEveryLengthAndEscapeDensity)
{
    std::mt19937 engine(13);
    std::uniform_int_distribution<int> byte(0, 255);
    const auto randomBytes = [&](qsizetype size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(byte(engine));
        return bytes;
    };
    QList<QByteArray> cases;
    for (qsizetype size = 0; size <= 200; ++size)
        cases << randomBytes(size) << QByteArray(size, '\xFF') << QByteArray(size, '?');
    // Around the gathering blocks of 8192 digits (6144 bytes).
    for (const qsizetype size : {6141, 6142, 6143, 6144, 6145, 12288, 12290, 100000, 1 << 20})
        cases << randomBytes(size) << QByteArray(size, '\xFF') << QByteArray(size, '?');
    for (const QByteArray& bytes : cases) {
        const QByteArray escaped = referenceEscaped(bytes);
        EXPECT_EQ(base64::decodeEscapedCanonical(escaped), bytes)
            << bytes.size() << " " << bytes.left(8).toHex().data();
    }
}

// What the decoder accepts needs no encoding again to prove its form: any text it takes is exactly
// the encoding of the bytes it gives. Edits of every kind at places all along valid texts either
// are refused or give bytes that encode to the edited text itself.
TEST(Base64, EscapedTextIsAcceptedOnlyInTheEncodersExactForm)
{
    std::mt19937 engine(17);
    std::uniform_int_distribution<int> byte(0, 255);
    const QByteArray characters = QByteArray("\\/=A+zu\"\n ") + QByteArray("\xC3\0", 2);
    for (const qsizetype size : {1, 2, 3, 4, 5, 47, 48, 49, 200, 7000}) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(byte(engine));
        for (const QByteArray& source : {bytes, QByteArray(size, '\xFF')}) {
            const QByteArray valid = referenceEscaped(source);
            std::uniform_int_distribution<qsizetype> place(0, valid.size());
            for (int trial = 0; trial < 300; ++trial) {
                QByteArray edited = valid;
                const qsizetype at = place(engine);
                const char c = characters[trial % characters.size()];
                switch (trial % 3) {
                case 0:
                    edited.insert(at, c);
                    break;
                case 1:
                    if (at < edited.size())
                        edited[at] = c;
                    break;
                default:
                    edited.remove(at, 1 + trial % 2);
                    break;
                }
                const std::optional<QByteArray> decoded = base64::decodeEscapedCanonical(edited);
                if (decoded) {
                    EXPECT_EQ(referenceEscaped(*decoded), edited) << edited.left(64).data();
                }
            }
        }
    }
}

TEST(Base64, EscapedTextRefusesEveryOtherForm)
{
    const char* const refused[] = {
        "Pz8/",       // a slash left bare
        "Pz8\\u002f", // a slash escaped another way
        "Pz8\\",      // a backslash at the end
        "Pz8\\\\/",   // a backslash escaped
        "Pz\\8/",     // a backslash before a digit
        "QQ",         // no padding
        "QR==",       // stray bits
        "QQ==QUJD",   // padding inside
        "\\/Q=",      // short padding after an escape
    };
    for (const char* text : refused)
        EXPECT_FALSE(base64::decodeEscapedCanonical(QByteArrayView(text))) << text;
    EXPECT_EQ(base64::decodeEscapedCanonical(""), QByteArray());
    EXPECT_EQ(base64::decodeEscapedCanonical("Pz8\\/"), "???");
    EXPECT_EQ(base64::decodeEscapedCanonical("\\/\\/\\/\\/"), QByteArray::fromBase64("////"));
    // A slash escaped across the gathering blocks of 32 text bytes.
    const QByteArray straddling = QByteArray(28, 'A') + "AAA\\/";
    EXPECT_EQ(base64::decodeEscapedCanonical(straddling + QByteArray(64, 'B')),
              QByteArray::fromBase64(QByteArray(31, 'A') + "/" + QByteArray(64, 'B')));
}

} // namespace
} // namespace lumaroo
