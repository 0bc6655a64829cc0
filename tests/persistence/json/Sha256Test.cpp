#include "persistence/json/Sha256.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

TEST(Sha256, DigestsAreSixtyFourLowerCaseHexDigits)
{
    EXPECT_EQ(sha256HexDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256HexDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256HexString(QByteArray("\x00\x0f\xa0\xff", 4)), "000fa0ff");

    QCryptographicHash hasher(QCryptographicHash::Sha256);
    sha256UpdateWithData(hasher, QByteArray("a"));
    sha256UpdateWithData(hasher, QByteArray("bc").sliced(0, 2));
    EXPECT_EQ(sha256HexString(hasher.resultView()), sha256HexDigest("abc"));
}

} // namespace
} // namespace lumaroo
