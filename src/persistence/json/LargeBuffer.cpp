#include "persistence/json/LargeBuffer.h"

#include <QStringDecoder>

#include <cstdint>
#include <sys/mman.h>

namespace lumaroo {

namespace {

constexpr std::uintptr_t hugePageBytes = std::uintptr_t(2) << 20;

// Only advice: where huge pages are off or scarce the memory simply stays in small pages.
void adviseHugePages(const void* data, std::uintptr_t size)
{
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + hugePageBytes - 1) & ~(hugePageBytes - 1);
    const std::uintptr_t last = (start + size) & ~(hugePageBytes - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

} // namespace

QByteArray makeLargeBuffer(qsizetype size)
{
    QByteArray buffer(size, Qt::Uninitialized);
    adviseHugePages(buffer.constData(), std::uintptr_t(size));
    return buffer;
}

void reserveLargeBuffer(QByteArray& buffer, qsizetype capacity)
{
    if (capacity <= buffer.capacity())
        return;
    buffer.reserve(capacity);
    // The advice covers the room not yet written; the bytes already there are touched anyway.
    adviseHugePages(buffer.constData() + buffer.size(), std::uintptr_t(buffer.capacity() - buffer.size()));
}

QString makeLargeString(qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    adviseHugePages(text.constData(), std::uintptr_t(size) * sizeof(QChar));
    return text;
}

QString decodeLargeUTF8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // No UTF-8 sequence, valid or not, yields more UTF-16 units than it has bytes.
    QString text = makeLargeString(bytes.size());
    const QChar* end = decoder.appendToBuffer(text.data(), bytes);
    text.truncate(end - text.constData());
    // Text of mostly three-byte characters would hold three times the room it needs.
    if (text.size() < bytes.size() / 2)
        text.squeeze();
    return text;
}

} // namespace lumaroo
