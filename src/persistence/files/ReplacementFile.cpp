/*
 * Works out which file a write really replaces and prepares a temporary file to take its place.
 * The target found by replacementTarget carries the status that createReplacementFile later copies
 * mode and owner from, without asking the disk again. Failures while resolving a link, opening a
 * folder or creating the temporary file are thrown as FileSystemError.
 */
#include "persistence/files/ReplacementFile.h"

#include "platform/files/FileSystemError.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace lumaroo {

ReplacementTarget splitReplacementPath(const QByteArray& path)
{
    ReplacementTarget target;
    target.path = path;
    // "/a.md" splits into "/" and "a.md", a bare "a.md" into "." and "a.md", so the folder is
    // never empty.
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        target.folder = ".";
        target.name = path;
    } else {
        target.folder = slash == 0 ? QByteArray("/") : path.left(slash);
        target.name = path.mid(slash + 1);
    }
    return target;
}

ReplacementTarget replacementTarget(const QByteArray& path, bool followLink)
{
    struct stat status {};
    bool exists = ::lstat(path.constData(), &status) == 0;
    QByteArray written = path;
    // Writing through a link writes the file it leads to and keeps the link.
    if (exists && S_ISLNK(status.st_mode) && followLink) {
        char resolved[PATH_MAX];
        if (!::realpath(path.constData(), resolved))
            throw FileSystemError(errno, QFile::decodeName(path));
        written = resolved;
        // The status so far describes the link itself; the mode and owner must come from the file
        // behind it.
        exists = ::stat(written.constData(), &status) == 0;
    }
    ReplacementTarget target = splitReplacementPath(written);
    target.exists = exists;
    target.status = status;
    return target;
}

FileDescriptor openFolder(const QByteArray& folder)
{
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        throw FileSystemError(errno, QFile::decodeName(folder));
    return FileDescriptor(descriptor);
}

QByteArray temporaryFileName()
{
    return ".lumaroo-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + ".tmp";
}

void createReplacementFile(TemporaryFile& temporary, const ReplacementTarget& target)
{
    const QString folderPath = QFile::decodeName(target.folder);
    const bool keepsMode = target.exists && S_ISREG(target.status.st_mode);
    // A replacement asks for owner-only access until the old file's bits are applied below; a new
    // file returns early and gets no further mode change here.
    if (const int error = temporary.createUnnamed(keepsMode ? 0600 : 0666))
        throw FileSystemError(error, folderPath);
    if (!keepsMode)
        return;
    // Best effort: only a privileged process may give a file away; the new file then stays ours.
    if (target.status.st_uid != ::geteuid() || target.status.st_gid != ::getegid())
        (void)!::fchown(temporary.descriptor(), target.status.st_uid, target.status.st_gid);
    // Must follow fchown, which can clear the set-user-ID and set-group-ID bits that 07777 carries
    // over.
    if (::fchmod(temporary.descriptor(), target.status.st_mode & 07777) != 0)
        throw FileSystemError(errno, folderPath);
}

} // namespace lumaroo
