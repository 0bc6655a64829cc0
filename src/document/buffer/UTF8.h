#pragma once

#include <QByteArrayView>
#include <QString>

namespace lumaroo {

// The one UTF-8 validator and decoder of the document files and of every record that carries their
// text, so that what one layer accepts and reads, every other layer accepts and reads the same.

// Exactly the well-formed UTF-8 of the Unicode standard: no overlong forms, no encoded surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool isValidUTF8(QByteArrayView bytes);

// Decodes every scalar as it stands, a leading U+FEFF included (QString::fromUtf8 drops it, so text
// that begins with one would not survive a round trip). Ill-formed bytes become U+FFFD.
QString decodeUTF8(QByteArrayView bytes);

} // namespace lumaroo
