#include "persistence/json/LargeBuffer.h"

#include <cstdint>
#include <sys/mman.h>

namespace lumaroo {

namespace {

constexpr std::uintptr_t hugePageBytes = std::uintptr_t(2) << 20;

} // namespace

QByteArray makeLargeBuffer(qsizetype size)
{
    QByteArray buffer(size, Qt::Uninitialized);
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (start + hugePageBytes - 1) & ~(hugePageBytes - 1);
    const std::uintptr_t last = (start + std::uintptr_t(size)) & ~(hugePageBytes - 1);
    // Only advice: where huge pages are off or scarce the buffer simply stays in small pages.
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    return buffer;
}

} // namespace lumaroo
