#include "persistence/json/Sha256.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Bytes (i * 31) mod 251: no period that lines up with the 64-byte block.
QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31) % 251);
    return bytes;
}

// Values from the SHA-256 standard's examples and from an independent implementation, so that a
// change of the library underneath cannot alter a digest unnoticed.
TEST(Sha256, DigestsMatchKnownValues)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"one block", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"exactly one block of data", QByteArray(64, 'a'),
         "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million letters", QByteArray(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"five megabytes and a few", patternBytes(5 * 1024 * 1024 + 7),
         "b143b71e346610ee633c61897742ea34fe65dce066098fdc943db8e993e94876"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sha256HexDigest(c.bytes), QLatin1String(c.digest)) << c.name;
}

TEST(Sha256, PiecesFedInOrderGiveTheDigestOfTheWhole)
{
    const QByteArray whole = patternBytes(300000);
    Sha256Hasher hasher;
    qsizetype offset = 0;
    // Uneven pieces, empty ones among them, across block boundaries.
    for (const qsizetype piece : {0, 1, 63, 0, 65, 4096, 100000}) {
        sha256UpdateWithData(hasher, QByteArrayView(whole).sliced(offset, piece));
        offset += piece;
    }
    sha256UpdateWithData(hasher, QByteArrayView(whole).sliced(offset));
    const QString digest = sha256HexString(hasher.result());
    EXPECT_EQ(digest, sha256HexDigest(whole));
    EXPECT_EQ(sha256HexString(hasher.result()), digest) << "asking again gives the same digest";
}

TEST(Sha256, HexStringIsTwoLowerCaseDigitsPerByte)
{
    EXPECT_EQ(sha256HexString(QByteArray("\x00\x0f\xa0\xff", 4)), "000fa0ff");
    EXPECT_EQ(sha256HexString({}), "");
}

} // namespace
} // namespace lumaroo
