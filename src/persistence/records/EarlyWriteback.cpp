/*
 * Adds up reported writes and, once at least 1 MiB is waiting, starts writeback of that range.
 */
#include "persistence/records/EarlyWriteback.h"

#include <fcntl.h>

namespace lumaroo {

void EarlyWriteback::wrote(qint64 bytes)
{
    m_end += bytes;
    if (m_end - m_started < strideBytes)
        return;
    ::sync_file_range(m_descriptor, off_t(m_started), off_t(m_end - m_started), SYNC_FILE_RANGE_WRITE);
    m_started = m_end;
}

} // namespace lumaroo
