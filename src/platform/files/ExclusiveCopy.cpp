/*
 * Copies a file or a folder tree to a path that must not exist yet. Folders are walked
 * recursively, with each entry sent by its kind to the routine for links, folders or regular
 * files. Each target is created by a call that fails when the name is taken, so existing entries
 * are not replaced. Errors leave as exceptions carrying a path.
 */
#include "platform/files/ExclusiveCopy.h"

#include "platform/files/FileSystemError.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumaroo::ExclusiveCopy {

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Reads errno, so it has to be called right after the failing call, before another one can change
// it.
[[noreturn]] void fail(const QString& path)
{
    throw FileSystemError(errno, path);
}

// Closes the descriptor on each way out of a scope, exceptions included; -1 means none is open. A
// copy would close the same number twice, so keep it as a plain local.
struct Descriptor {
    int value = -1;
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
};

// A write may take only part of the data: with 40000 of 65536 bytes accepted, the loop offers the
// remaining 25536.
void writeAll(int descriptor, const char* data, ssize_t length, const QString& path)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(length));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(path);
        }
        data += written;
        length -= written;
    }
}

void copyContents(int from, int to, const QString& target)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t count = ::read(from, buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(target);
        }
        // Zero marks the end of the file, so an empty source leaves an empty target.
        if (count == 0)
            return;
        writeAll(to, buffer.data(), count, target);
    }
}

// Copies the link's text as it stands, so a relative link is resolved from its new place. readlink
// adds no terminator, hence the byte held back for it.
void copyLink(const QString& source, const QString& target)
{
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t length = ::readlink(native(source).constData(), link.data(), link.size() - 1);
    if (length < 0)
        fail(source);
    link[size_t(length)] = '\0';
    if (::symlink(link.data(), native(target).constData()) != 0)
        fail(target);
}

void copyEntry(const QString& source, const QString& target)
{
    struct stat info {};
    // lstat describes a link itself and not what it points to, so a link to a folder is recreated
    // rather than walked.
    if (::lstat(native(source).constData(), &info) != 0)
        fail(source);
    if (S_ISLNK(info.st_mode))
        copyLink(source, target);
    else if (S_ISDIR(info.st_mode))
        copyFolder(source, target);
    else if (S_ISREG(info.st_mode))
        copyFile(source, target);
    else
        throw FileSystemError::notARegularFile(source);
}

} // namespace

void copyFile(const QString& source, const QString& target, SourceLinks links)
{
    Descriptor from;
    const int followFlag = links == SourceLinks::follow ? 0 : O_NOFOLLOW;
    // O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the check below then
    // refuses the pipe.
    from.value = ::open(native(source).constData(), O_RDONLY | followFlag | O_CLOEXEC | O_NONBLOCK);
    if (from.value < 0)
        fail(source);
    struct stat info {};
    // Asks the open descriptor and not the path, so the file checked is the file read even if the
    // name is given to another meanwhile.
    if (::fstat(from.value, &info) != 0)
        fail(source);
    if (!S_ISREG(info.st_mode))
        throw FileSystemError::notARegularFile(source);

    Descriptor to;
    // The mask keeps the plain permissions and drops bits such as set-user-ID: 04755 becomes 0755,
    // before the umask narrows it further.
    to.value =
        ::open(native(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 0777);
    if (to.value < 0)
        fail(target);
    // The try begins only once this call has created the target, so the unlink cannot hit a file
    // that was there before.
    try {
        copyContents(from.value, to.value, target);
    } catch (...) {
        ::unlink(native(target).constData());
        throw;
    }
}

void copyFolder(const QString& source, const QString& target)
{
    // The source is opened before the target is made, so an unreadable folder leaves no empty copy
    // behind. After fdopendir the descriptor belongs to the stream, and closedir closes both.
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(
        [&] {
            const int descriptor = ::open(native(source).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (descriptor < 0)
                fail(source);
            DIR* opened = ::fdopendir(descriptor);
            if (!opened) {
                ::close(descriptor);
                fail(source);
            }
            return opened;
        }(),
        &::closedir);
    if (::mkdir(native(target).constData(), 0777) != 0)
        fail(target);
    while (const dirent* entry = ::readdir(folder.get())) {
        const QByteArray name(entry->d_name);
        // Following these two names would copy the folder into itself or climb to its parent.
        if (name == "." || name == "..")
            continue;
        const QString child = QFile::decodeName(name);
        copyEntry(source + u'/' + child, target + u'/' + child);
    }
}

} // namespace lumaroo::ExclusiveCopy
