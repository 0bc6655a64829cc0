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

} // namespace
} // namespace lumaroo
