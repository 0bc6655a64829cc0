#include "persistence/json/Sha256.h"

namespace lumaroo {

QString sha256HexString(QByteArrayView digest)
{
    return QString::fromLatin1(digest.toByteArray().toHex());
}

void sha256UpdateWithData(QCryptographicHash& hasher, QByteArrayView bytes)
{
    hasher.addData(bytes);
}

QString sha256HexDigest(QByteArrayView bytes)
{
    QCryptographicHash hasher(QCryptographicHash::Sha256);
    sha256UpdateWithData(hasher, bytes);
    return sha256HexString(hasher.resultView());
}

} // namespace lumaroo
