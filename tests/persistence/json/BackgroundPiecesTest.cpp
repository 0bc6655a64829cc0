#include "persistence/json/BackgroundPieces.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace lumaroo {
namespace {

// Pieces and steps are taken in the order they were handed over, the end runs once after the last,
// and a closed run ends without anyone waiting for it.
TEST(BackgroundPieces, TakesPiecesInOrderThenRunsTheEndOnce)
{
    const QByteArray bytes("abcdefghij");
    std::string taken;
    int ends = 0;
    std::string takenAtEnd;
    BackgroundPieces pieces([&](QByteArrayView piece) { taken.append(piece.data(), size_t(piece.size())); },
                            [&] {
                                ++ends;
                                takenAtEnd = taken;
                            });
    std::string takenAtStep;
    for (qsizetype at = 0; at < bytes.size(); at += 3) {
        pieces.add(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(3, bytes.size() - at)));
        // A step runs in its place among the pieces.
        if (at == 3)
            pieces.addStep([&] { takenAtStep = taken; });
    }
    pieces.add({});
    pieces.close();
    pieces.wait();
    pieces.wait();
    EXPECT_EQ(taken, "abcdefghij");
    EXPECT_EQ(takenAtEnd, "abcdefghij");
    EXPECT_EQ(takenAtStep, "abcdef");
    EXPECT_EQ(ends, 1);
}

// What a piece throws stops the run: later pieces and the end are skipped, and wait() throws it.
TEST(BackgroundPieces, AFailedPieceStopsTheRunAndIsRethrown)
{
    int takenCount = 0;
    bool ended = false;
    BackgroundPieces pieces(
        [&](QByteArrayView piece) {
            ++takenCount;
            if (piece == "bad")
                throw std::runtime_error("disk full");
        },
        [&] { ended = true; });
    pieces.add("good");
    pieces.add("bad");
    pieces.add("never");
    EXPECT_THROW(pieces.wait(), std::runtime_error);
    EXPECT_EQ(takenCount, 2);
    EXPECT_FALSE(ended);
}

// A run given up drops what is still waiting and never runs the end; dropping an open run stops it.
TEST(BackgroundPieces, AStoppedRunSkipsTheRestAndTheEnd)
{
    const QByteArray large(1 << 20, 'x');
    bool ended = false;
    int taken = 0;
    std::atomic<bool> stopped = false;
    BackgroundPieces pieces(
        [&](QByteArrayView) {
            ++taken;
            // The first piece is still being taken when the run is given up.
            while (!stopped)
                std::this_thread::yield();
        },
        [&] { ended = true; });
    for (int i = 0; i < 64; ++i)
        pieces.add(large);
    pieces.stop();
    stopped = true;
    pieces.close();
    pieces.wait();
    EXPECT_FALSE(ended);
    EXPECT_LE(taken, 1);

    BackgroundPieces abandoned([](QByteArrayView) {});
    abandoned.add(large);
}

} // namespace
} // namespace lumaroo
