/*
 * Writes a file under a temporary name, or under none, and then renames it to its final name in
 * the same folder. The usual order is create, write, sync, giveName for an unnamed file, then
 * moveTo or publish. m_named records whether the temporary name is in the folder, and so whether
 * the destructor has a name to unlink.
 */
#include "persistence/records/TemporaryFile.h"

#include "persistence/records/RecordDirectory.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lumaroo {

TemporaryFile::TemporaryFile(int directory, QByteArray name) : m_directory(directory), m_name(std::move(name)) {}

TemporaryFile::~TemporaryFile()
{
    m_file.reset();
    if (m_named)
        ::unlinkat(m_directory, m_name.constData(), 0);
}

int TemporaryFile::create(unsigned mode)
{
    // O_EXCL makes an entry already there fail with EEXIST. m_named then stays unset, so the
    // destructor does not remove a file that this object did not make.
    m_file.reset(::openat(m_directory, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode)));
    if (!m_file.isValid())
        return errno;
    m_named = true;
    return 0;
}

int TemporaryFile::createUnnamed(unsigned mode)
{
    const int error = createWithoutName(mode);
    // Only missing support leads to a named file; an error such as ENOSPC goes back to the caller.
    return error == EOPNOTSUPP ? create(mode) : error;
}

int TemporaryFile::createWithoutName(unsigned mode)
{
    // O_TMPFILE takes the folder, not a file name. O_EXCL is left out because with it the file
    // could not be linked later by giveName().
    m_file.reset(::openat(m_directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (m_file.isValid())
        return 0;
    // Older kernels and file systems without unnamed files say so in one of these ways.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)
        return EOPNOTSUPP;
    return errno;
}

int TemporaryFile::write(QByteArrayView bytes)
{
    return recordDirectory::writeAllBytes(m_file.get(), bytes);
}

int TemporaryFile::sync()
{
    return ::fsync(m_file.get()) == 0 ? 0 : errno;
}

int TemporaryFile::giveName()
{
    if (m_named)
        return 0;
    // Linking by descriptor needs a capability that ordinary users lack; the descriptor's entry in
    // /proc does the same for anyone.
    if (::linkat(m_file.get(), "", m_directory, m_name.constData(), AT_EMPTY_PATH) != 0) {
        // AT_SYMLINK_FOLLOW links the open file that the /proc entry leads to, not the entry
        // itself.
        const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(m_file.get());
        if (::linkat(AT_FDCWD, procPath.constData(), m_directory, m_name.constData(), AT_SYMLINK_FOLLOW) != 0)
            return errno;
    }
    m_named = true;
    return 0;
}

int TemporaryFile::close()
{
    // release() gives up the descriptor first, so the destructor cannot close the same number
    // again after it has been reused.
    return ::close(m_file.release()) == 0 ? 0 : errno;
}

int TemporaryFile::moveTo(const QByteArray& finalName, bool replaceExisting)
{
    if (!m_named)
        return ENOENT;
    const int error =
        replaceExisting
            ? (::renameat(m_directory, m_name.constData(), m_directory, finalName.constData()) == 0 ? 0 : errno)
            : renameWithoutReplacing(m_directory, m_name, m_directory, finalName);
    // The temporary name is gone after the rename; with m_named still set, the destructor would
    // unlink whatever bears that name by then.
    if (error == 0)
        m_named = false;
    return error;
}

int TemporaryFile::publish(const QByteArray& finalName)
{
    if (const int error = moveTo(finalName, false))
        return error;
    // Syncing the folder makes the rename durable. An error from here means that the file already
    // has its final name.
    return ::fsync(m_directory) == 0 ? 0 : errno;
}

} // namespace lumaroo
