/*
 * Validates UTF-8 with a hand-written scan and decodes it through Qt. The scan skips ASCII runs in
 * blocks, then judges each longer sequence by its lead byte.
 */
#include "document/buffer/UTF8.h"

#include <QStringDecoder>

#include <cstring>

namespace lumaroo {

namespace {

bool isContinuationByte(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

bool isValidUTF8(QByteArrayView data)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.data());
    const qint64 count = data.size();
    qint64 i = 0;
    while (i < count) {
        if (bytes[i] < 0x80) {
            // Markdown is mostly ASCII: skip it sixteen bytes at a time.
            constexpr quint64 highBits = 0x8080808080808080ULL;
            while (i + 16 <= count) {
                quint64 first;
                quint64 second;
                std::memcpy(&first, bytes + i, 8);
                std::memcpy(&second, bytes + i + 8, 8);
                // Any set high bit means a non-ASCII byte in the block; the loop below then finds
                // it bytewise.
                if ((first | second) & highBits)
                    break;
                i += 16;
            }
            while (i < count && bytes[i] < 0x80)
                ++i;
            continue;
        }
        const uchar lead = bytes[i];
        qint64 length = 0;
        // Only the second byte's range depends on the lead. ED A0 80 would be U+D800 and fails
        // because A0 exceeds 9F; E0 80 80 fails because 80 is below A0.
        uchar secondLow = 0x80;
        uchar secondHigh = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                secondLow = 0xA0; // no overlong forms
            if (lead == 0xED)
                secondHigh = 0x9F; // no encoded surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                secondLow = 0x90;
            if (lead == 0xF4)
                secondHigh = 0x8F; // nothing above U+10FFFF
        } else {
            // Stray continuation bytes, C0 and C1, which could only start overlong forms, and F5
            // upward.
            return false;
        }
        // Must precede the reads below, which trust that the whole sequence is present.
        if (count - i < length)
            return false;
        if (bytes[i + 1] < secondLow || bytes[i + 1] > secondHigh)
            return false;
        for (qint64 k = 2; k < length; ++k) {
            if (!isContinuationByte(bytes[i + k]))
                return false;
        }
        i += length;
    }
    return true;
}

QString decodeUTF8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end ill-formed now instead of held back for
    // another call.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

} // namespace lumaroo
