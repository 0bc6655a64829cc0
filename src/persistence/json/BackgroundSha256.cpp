#include "persistence/json/BackgroundSha256.h"

namespace lumaroo {

BackgroundSha256::BackgroundSha256() : m_pieces([this](QByteArrayView piece) { sha256UpdateWithData(m_hasher, piece); })
{
}

QString BackgroundSha256::finish()
{
    m_pieces.wait();
    return sha256HexString(m_hasher.result());
}

} // namespace lumaroo
