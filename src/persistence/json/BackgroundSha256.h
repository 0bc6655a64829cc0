#pragma once

#include "persistence/json/BackgroundPieces.h"
#include "persistence/json/Sha256.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace lumaroo {

// A SHA-256 taken on a thread of its own over bytes handed to it piece by piece as they become
// ready, such as a large file while it is still being read, so that the hashing goes on beside
// the pass that brings the bytes in instead of after it.
class BackgroundSha256 final {
public:
    BackgroundSha256() : BackgroundSha256(nullptr) {}
    // `afterEachPiece` runs on the thread once a piece is hashed, so that a test can count them.
    explicit BackgroundSha256(std::function<void()> afterEachPiece);
    // Stops the thread, whatever it was handed.
    ~BackgroundSha256() = default;
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;

    // Hands the bytes over, in order, without waiting; none may follow finish(). They are hashed
    // where they stand, so they must stay unchanged until finish() returns or the value goes away.
    void addData(QByteArrayView bytes) { m_pieces.add(bytes); }
    // sha256HexString of the digest of every byte handed over, once the thread has hashed them.
    // Throws what the hashing threw (std::bad_alloc).
    QString finish();

private:
    Sha256Hasher m_hasher;
    // Last, so that the thread stops before the hasher it feeds goes away.
    BackgroundPieces m_pieces;
};

} // namespace lumaroo
