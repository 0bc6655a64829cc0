#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

#include <sys/types.h>

namespace lumaroo {

// The desktop's trash, shared with the file manager: an item goes into the trash folder of its own
// file system with an info file that says where it came from and when, so that the file manager can
// list it and put it back. The home trash ($XDG_DATA_HOME/Trash) takes items on the data home's file
// system; any other file system has its own at its top folder ($topdir/.Trash/$uid, or
// $topdir/.Trash-$uid). An item is never copied across file systems and never left anywhere but
// where it was or in a trash.
class DesktopTrash final {
public:
    // The top folder of the file system (mount point) that holds an existing folder; empty when
    // unknown. Tests give their own, since they cannot mount.
    using MountPointLookup = std::function<QString(const QString& folder)>;

    // A trash folder, holding files/ and info/.
    struct Folder {
        QString path;
        bool isHomeTrash = false;
        bool operator==(const Folder&) const = default;
    };

    // Where a trashed item now is, and its info file.
    struct TrashedItem {
        QString filePath;
        QString infoPath;
        bool operator==(const TrashedItem&) const = default;
    };

    // `dataHome` is the user's data folder ($XDG_DATA_HOME); empty or relative means there is no home
    // trash.
    DesktopTrash(QString dataHome, uid_t userID, MountPointLookup mountPointOf);
    // This user's trash: $XDG_DATA_HOME, else $HOME/.local/share, over the system's mount table.
    static DesktopTrash forCurrentUser();
    static QString systemMountPoint(const QString& folder);

    // The trash folder that takes the item at `absolutePath`, made (0700) where it is missing and ours to
    // make. Throws TrashError (noTrashFolder) when none can be had.
    Folder trashFolderFor(const QString& absolutePath) const;

    // Moves the item at `absolutePath` (a file, a folder or a link, which is moved itself) into its
    // trash under a name no other trashed item has, after writing its info file. Throws TrashError
    // and leaves the item in place when it cannot.
    TrashedItem moveToTrash(const QString& absolutePath, const QDateTime& deletionDate) const;

    // The text of an info file.
    static QByteArray trashInfo(const QString& originalPath, const QDateTime& deletionDate);

private:
    Folder homeTrash() const;
    QString topFolderTrash(const QString& topFolder) const;
    QString dataHomeMountPoint() const;

    QString m_dataHome;
    uid_t m_userID;
    MountPointLookup m_mountPointOf;
};

} // namespace lumaroo
