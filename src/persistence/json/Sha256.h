#pragma once

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>

namespace lumaroo {

// A SHA-256 digest (32 bytes) as 64 lower-case hexadecimal digits, two per byte, nothing else.
QString sha256HexString(QByteArrayView digest);

// Feeds all bytes, in order, into a running SHA-256.
void sha256UpdateWithData(QCryptographicHash& hasher, QByteArrayView bytes);

// sha256HexString of the SHA-256 of the bytes.
QString sha256HexDigest(QByteArrayView bytes);

} // namespace lumaroo
