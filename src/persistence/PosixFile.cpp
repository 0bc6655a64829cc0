/*
 * Closes owned descriptors and renames files without overwriting, with a hard link plus unlink as
 * the fallback where the kernel or file system lacks the no-replace rename.
 */
#include "persistence/PosixFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace lumaroo {

void FileDescriptor::reset(int descriptor)
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = descriptor;
}

int renameWithoutReplacing(int fromDirectory, const QByteArray& from, int toDirectory, const QByteArray& to)
{
    if (::renameat2(fromDirectory, from.constData(), toDirectory, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A hard link to a taken name fails with EEXIST, so the fallback replaces nothing either.
    if (::linkat(fromDirectory, from.constData(), toDirectory, to.constData(), 0) != 0)
        return errno;
    ::unlinkat(fromDirectory, from.constData(), 0);
    return 0;
}

} // namespace lumaroo
