#include "platform/trash/DesktopTrash.h"

#include "platform/trash/TrashError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

// A name in files/ must leave room for ".trashinfo" in info/ within the 255 bytes of a name.
constexpr qsizetype maxNameBytes = 255;
constexpr char infoSuffix[] = ".trashinfo";
constexpr qsizetype infoSuffixBytes = sizeof infoSuffix - 1;
// Far more trashed items of one name than anyone keeps; past it the trash is refused rather than searched for ever.
constexpr int maxAttempts = 10000;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// A folder of the user's own, made 0700 when missing. One that exists must be a folder owned by the user; a
// link is followed only where `followLink` says so, since in a shared top folder anyone may have planted one.
bool ownFolder(const QString& path, uid_t user, bool followLink)
{
    const QByteArray name = encoded(path);
    const bool created = ::mkdir(name.constData(), 0700) == 0;
    if (!created && errno != EEXIST)
        return false;
    const int descriptor = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0)
        return false;
    struct stat status {};
    bool owned = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == user;
    // The umask may have taken more than asked for; what we made is exactly 0700.
    if (owned && created)
        owned = ::fchmod(descriptor, 0700) == 0;
    ::close(descriptor);
    return owned;
}

// The user's data folder with every missing folder on the way made 0700.
bool makeFolderPath(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent == path || !makeFolderPath(parent))
        return false;
    return ::mkdir(encoded(path).constData(), 0700) == 0 || (errno == EEXIST && QFileInfo(path).isDir());
}

// A trash folder is usable once it and its files/ and info/ are folders of the user.
bool usableTrash(const QString& path, uid_t user, bool followLink)
{
    return ownFolder(path, user, followLink) && ownFolder(path + QStringLiteral("/files"), user, false) &&
           ownFolder(path + QStringLiteral("/info"), user, false);
}

// Cut at a character boundary, so that a shortened name stays valid UTF-8.
QByteArray truncatedUtf8(const QByteArray& bytes, qsizetype limit)
{
    if (bytes.size() <= limit)
        return bytes;
    qsizetype cut = std::max<qsizetype>(limit, 0);
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

// "notes.md", then "notes 2.md", "notes 3.md"…, shortened where the name and its info file would be too long.
QByteArray candidateName(const QByteArray& name, int attempt)
{
    QByteArray stem = name;
    QByteArray extension;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    const QByteArray counter = attempt == 1 ? QByteArray() : ' ' + QByteArray::number(attempt);
    qsizetype room = maxNameBytes - infoSuffixBytes - counter.size() - extension.size();
    if (room < 1) {
        stem = name;
        extension.clear();
        room = maxNameBytes - infoSuffixBytes - counter.size();
    }
    return truncatedUtf8(stem, room) + counter + extension;
}

bool writeAll(int descriptor, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        written += result;
    }
    return ::fsync(descriptor) == 0;
}

// Answers 0 or the errno. A file system without RENAME_NOREPLACE gets a plain rename after a look at the
// name, which its info file already holds for this item.
int moveWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat status {};
    if (::lstat(to.constData(), &status) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Writes the info file under an exclusively created name; answers false when the name is taken.
bool createInfoFile(const QByteArray& infoPath, const QByteArray& contents, const QString& item)
{
    const int descriptor = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        if (errno == EEXIST)
            return false;
        throw TrashError(TrashError::Reason::systemCall, item, errno);
    }
    const bool written = writeAll(descriptor, contents);
    const int error = errno;
    if (::close(descriptor) != 0 || !written) {
        ::unlink(infoPath.constData());
        throw TrashError(TrashError::Reason::systemCall, item, written ? EIO : error);
    }
    return true;
}

} // namespace

DesktopTrash::DesktopTrash(QString dataHome, uid_t userID, MountPointLookup mountPointOf)
    : m_dataHome(QDir::isAbsolutePath(dataHome) ? QDir::cleanPath(dataHome) : QString()), m_userID(userID),
      m_mountPointOf(std::move(mountPointOf))
{
}

DesktopTrash DesktopTrash::forCurrentUser()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome)) {
        const QString home = qEnvironmentVariable("HOME");
        dataHome = QDir::isAbsolutePath(home) ? home + QStringLiteral("/.local/share") : QString();
    }
    return DesktopTrash(dataHome, ::getuid(), &DesktopTrash::systemMountPoint);
}

QString DesktopTrash::systemMountPoint(const QString& folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.rootPath() : QString();
}

QByteArray DesktopTrash::trashInfo(const QString& originalPath, const QDateTime& deletionDate)
{
    return QByteArrayLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(encoded(originalPath), "/") +
           QByteArrayLiteral("\nDeletionDate=") +
           deletionDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + '\n';
}

DesktopTrash::Folder DesktopTrash::trashFolderFor(const QString& absolutePath) const
{
    // Without a data folder there is no telling which file system is the user's own, and a trash made at
    // the top of the system's would be a surprise.
    if (m_dataHome.isEmpty())
        throw TrashError(TrashError::Reason::noTrashFolder, QStringLiteral("~/.local/share/Trash"));
    const QString mountPoint = m_mountPointOf(QFileInfo(absolutePath).path());
    if (mountPoint.isEmpty() || !QDir::isAbsolutePath(mountPoint))
        throw TrashError(TrashError::Reason::noTrashFolder, absolutePath);
    if (mountPoint == dataHomeMountPoint())
        return homeTrash();
    return {topFolderTrash(QDir::cleanPath(mountPoint)), false};
}

DesktopTrash::Folder DesktopTrash::homeTrash() const
{
    const QString trash = m_dataHome + QStringLiteral("/Trash");
    // The data folder is the user's own, so a Trash link there is the user's choice and is followed; one
    // that leads nowhere has no trash behind it.
    if (!makeFolderPath(m_dataHome) || !usableTrash(trash, m_userID, true))
        throw TrashError(TrashError::Reason::noTrashFolder, trash);
    return {trash, true};
}

QString DesktopTrash::topFolderTrash(const QString& topFolder) const
{
    const QString base = topFolder == QStringLiteral("/") ? QString() : topFolder;
    const QString user = QString::number(m_userID);
    // An administrator's shared .Trash counts only as a real sticky folder: otherwise anyone could
    // have made it to read what others throw away.
    const QString shared = base + QStringLiteral("/.Trash");
    struct stat status {};
    if (::lstat(encoded(shared).constData(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + user;
        if (usableTrash(mine, m_userID, false))
            return mine;
    }
    const QString own = base + QStringLiteral("/.Trash-") + user;
    if (usableTrash(own, m_userID, false))
        return own;
    throw TrashError(TrashError::Reason::noTrashFolder, own);
}

QString DesktopTrash::dataHomeMountPoint() const
{
    // The data folder may not be made yet; the file system it will be on is its nearest existing folder's.
    QString existing = m_dataHome;
    while (!QFileInfo(existing).isDir() && existing != QStringLiteral("/"))
        existing = QFileInfo(existing).path();
    return m_mountPointOf(existing);
}

DesktopTrash::TrashedItem DesktopTrash::moveToTrash(const QString& absolutePath, const QDateTime& deletionDate) const
{
    if (!absolutePath.startsWith(QLatin1Char('/')))
        throw TrashError(TrashError::Reason::notAnAbsolutePath, absolutePath);
    const QString item = QDir::cleanPath(absolutePath);
    const QString name = QFileInfo(item).fileName();
    if (name.isEmpty())
        throw TrashError(TrashError::Reason::notAnAbsolutePath, absolutePath);
    struct stat status {};
    if (::lstat(encoded(item).constData(), &status) != 0)
        throw TrashError(TrashError::Reason::itemMissing, item, errno);

    const Folder folder = trashFolderFor(item);
    const QByteArray info = trashInfo(item, deletionDate);
    const QByteArray filesFolder = encoded(folder.path + QStringLiteral("/files/"));
    const QByteArray infoFolder = encoded(folder.path + QStringLiteral("/info/"));
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        const QByteArray candidate = candidateName(encoded(name), attempt);
        const QByteArray infoPath = infoFolder + candidate + infoSuffix;
        // The info file comes first and claims the name: the file manager never sees an item it cannot place.
        if (!createInfoFile(infoPath, info, item))
            continue;
        const QByteArray filePath = filesFolder + candidate;
        const int error = moveWithoutReplacing(encoded(item), filePath);
        if (error == 0)
            return {QFile::decodeName(filePath), QFile::decodeName(infoPath)};
        ::unlink(infoPath.constData());
        if (error != EEXIST)
            throw TrashError(TrashError::Reason::systemCall, item, error);
    }
    throw TrashError(TrashError::Reason::systemCall, item, EEXIST);
}

} // namespace lumaroo
