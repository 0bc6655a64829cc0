#pragma once

#include "persistence/files/PosixFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace lumaroo {

// What identifies one directory entry at one moment, from its status without following a final
// symbolic link. Equal only when every field is equal, so a file rewritten, replaced, linked
// again or touched is a different identity. The widths are Linux's own.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    quint32 mode = 0; // file type and permission bits
    quint32 owner = 0;
    quint32 group = 0;
    quint64 links = 0;
    qint64 size = 0; // for a symbolic link, the length of its target
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;

    bool isRegularFile() const;
    bool isSymbolicLink() const;
    bool isDirectory() const;
    // Owned by the calling user, with none of the group and other permission bits.
    bool isPrivateToUser() const;
    // Only device and inode, the rest zero: what names a folder however its contents change.
    FileIdentity directoryIdentity() const { return FileIdentity{.device = device, .inode = inode}; }

    bool operator==(const FileIdentity&) const = default;
};

// The file work that every private record folder of the application shares (the pending-save
// journal, the history stores): names are relative to an open folder descriptor, no final
// symbolic link is followed, files are created only exclusively with owner-only permissions and
// never replaced. Each call returns 0 or the errno of the system call that failed, so that each
// store reports the failure as its own error.
namespace recordDirectory {

int identityOfDescriptor(int descriptor, FileIdentity& identity);
// The entry's own identity, a symbolic link's included; a missing entry is ENOENT.
int identityOfEntry(int directory, const QByteArray& name, FileIdentity& identity);

// Every entry name but "." and "..", in directory order, read through a rewound duplicate of the
// descriptor; the caller's descriptor stays open. On failure the names are left empty.
int listEntryNames(int directory, QList<QByteArray>& names);

// Writes all bytes, continuing after partial writes and interruptions; a write that writes
// nothing counts as EIO.
int writeAllBytes(int descriptor, QByteArrayView bytes);

// Reads until `size` bytes are in `bytes` or the file ends (then `bytes` is shorter), retrying
// interrupted reads.
int readUpTo(int descriptor, qint64 size, QByteArray& bytes);

// Opens the folder at the absolute path read-only, as a folder, without following a final
// symbolic link (a link gives ELOOP or ENOTDIR), closed on exec, and reads its identity.
int openDirectory(const QByteArray& path, FileDescriptor& folder, FileIdentity& identity);

// An exclusive advisory lock on an open descriptor, waited for; released when the value goes away.
class ExclusiveLock final {
public:
    ExclusiveLock() = default;
    ~ExclusiveLock() { release(); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    int acquire(int descriptor);
    void release();

private:
    int m_descriptor = -1;
};

// Removes the entry's name. The kernel frees an unlinked file's pages when its last descriptor
// closes, which for a record of many megabytes takes longer than the rest of a removal; a large
// regular file is held open across the unlink and closed on a pool thread instead, so that the name
// is gone, and the folder can be synced, at once. A link is removed, never followed.
int unlinkReleasingLater(int directory, const QByteArray& name);

// ".pending-" or ".checkpoint-" and the like, followed by a new upper-case UUID.
QByteArray temporaryName(QByteArrayView prefix);

} // namespace recordDirectory
} // namespace lumaroo
