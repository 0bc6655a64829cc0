#include "persistence/json/BackgroundSha256.h"
#include "persistence/json/Sha256.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Pieces of every size from a byte to several times the ring's buffers, in any mix, give the
// digest of the bytes in one piece.
TEST(BackgroundSha256, PiecesOfAnySizeGiveTheDigestOfTheWhole)
{
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 131 + i / 977);
    for (const qsizetype piece : {qsizetype(1) << 20, qsizetype(65536), qsizetype(128 * 1024 + 1), qsizetype(4093)}) {
        BackgroundSha256 digest;
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            digest.addData(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        EXPECT_EQ(digest.finish(), sha256HexDigest(bytes)) << piece;
    }
    // Stable pieces, hashed where they stand, mixed with copied ones.
    BackgroundSha256 mixed;
    for (qsizetype at = 0, round = 0; at < bytes.size(); at += 300000, ++round) {
        const QByteArrayView piece = QByteArrayView(bytes).sliced(at, std::min<qsizetype>(300000, bytes.size() - at));
        if (round % 2 == 0)
            mixed.addStableData(piece);
        else
            mixed.addData(piece);
    }
    EXPECT_EQ(mixed.finish(), sha256HexDigest(bytes));
    BackgroundSha256 nothing;
    EXPECT_EQ(nothing.finish(), sha256HexDigest({}));
}

// A pass that fails halfway drops its digest: the thread stops with pieces still waiting.
TEST(BackgroundSha256, StopsWhenDroppedUnfinished)
{
    const QByteArray bytes(4 * 1024 * 1024, 'x');
    BackgroundSha256 digest;
    digest.addData(bytes);
}

} // namespace
} // namespace lumaroo
