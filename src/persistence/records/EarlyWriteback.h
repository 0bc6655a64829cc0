#pragma once

#include <QtGlobal>

namespace lumaroo {

// Starts the disk writing each megabyte of a file as soon as it is in the page cache, so that the
// fsync that makes a large record durable waits only for its last stretch instead of for all of
// it, and the writing goes on while the rest is produced. Only a start: the fsync still decides
// whether the bytes are safe and reports any failure, so the start's own result is not needed.
class EarlyWriteback final {
public:
    // Told of the bytes written in order from `offset` on.
    EarlyWriteback(int descriptor, qint64 offset) : m_descriptor(descriptor), m_started(offset), m_end(offset) {}

    void wrote(qint64 bytes);

private:
    static constexpr qint64 strideBytes = qint64(1) << 20;

    int m_descriptor;
    qint64 m_started;
    qint64 m_end;
};

} // namespace lumaroo
