/*
 * Feeds queued pieces to one shared hasher on a background thread, and waits for that thread
 * before taking the digest from it.
 */
#include "persistence/json/BackgroundSha256.h"

namespace lumaroo {

BackgroundSha256::BackgroundSha256(std::function<void()> afterEachPiece)
    : m_pieces([this, after = std::move(afterEachPiece)](QByteArrayView piece) {
          sha256UpdateWithData(m_hasher, piece);
          if (after)
              after();
      })
{
}

QString BackgroundSha256::finish()
{
    m_pieces.wait();
    return sha256HexString(m_hasher.result());
}

} // namespace lumaroo
