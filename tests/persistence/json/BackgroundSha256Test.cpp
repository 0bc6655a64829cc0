#include "persistence/json/BackgroundSha256.h"
#include "persistence/json/Sha256.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace lumaroo {
namespace {

// Pieces of any size, handed over faster than they are hashed, give the digest of the whole.
TEST(BackgroundSha256, PiecesOfAnySizeGiveTheDigestOfTheWhole)
{
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 131 + i / 977);
    for (const qsizetype piece : {qsizetype(1) << 20, qsizetype(65536), qsizetype(4093), qsizetype(1)}) {
        BackgroundSha256 digest;
        for (qsizetype at = 0; at < bytes.size() && at < 64 * piece; at += piece)
            digest.addData(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        const qsizetype hashed = std::min(bytes.size(), 64 * piece);
        EXPECT_EQ(digest.finish(), sha256HexDigest(QByteArrayView(bytes).first(hashed))) << piece;
    }
    BackgroundSha256 nothing;
    nothing.addData({});
    EXPECT_EQ(nothing.finish(), sha256HexDigest({}));
}

// A pass that fails halfway drops its digest: the thread stops at the piece it is hashing, and the pieces
// still waiting are never hashed. A digest that hashed everything before it went would hash all eight.
TEST(BackgroundSha256, StopsWhenDroppedUnfinished)
{
    const QByteArray bytes(4 * 1024 * 1024, 'x');
    std::atomic<int> hashed = 0;
    std::atomic<bool> dropping = false;
    auto digest = std::make_unique<BackgroundSha256>([&] {
        // The first piece ends only once the digest is on its way out, with the other seven still waiting.
        if (hashed.fetch_add(1) == 0)
            while (!dropping)
                std::this_thread::yield();
    });
    for (int i = 0; i < 8; ++i)
        digest->addData(bytes);
    dropping = true;
    digest.reset();
    EXPECT_LT(hashed.load(), 8) << "every piece was hashed although the digest was dropped";
}

} // namespace
} // namespace lumaroo
