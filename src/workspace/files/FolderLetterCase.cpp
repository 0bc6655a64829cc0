/*
 * Decides in two steps whether a folder ignores letter case: the type of its volume answers first,
 * and only a volume not in the table has the folder's own attribute read. A failure at either step
 * gives false.
 */
#include "workspace/files/FolderLetterCase.h"

#include <QFile>

#include <array>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace lumaroo::FolderLetterCase {

namespace {

// The statfs types of the volumes that compare names without letter case: vfat, exFAT, NTFS (both
// drivers), CIFS, SMB and SMB2.
constexpr std::array<unsigned long, 7> caseInsensitiveVolumeTypes{
    0x4d44UL, 0x2011BAB0UL, 0x5346544eUL, 0x7366746eUL, 0xFF534D42UL, 0x517BUL, 0xFE534D42UL};

#ifndef FS_CASEFOLD_FL
constexpr long FS_CASEFOLD_FL = 0x40000000;
#endif

bool hasCaseFoldingAttribute(const QByteArray& path)
{
    // O_DIRECTORY makes the open fail for anything but a folder, so a plain file ends as
    // case-sensitive.
    const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (folder < 0)
        return false;
    // Starts at zero because the kernel may fill only an int's width of this long.
    long flags = 0;
    const bool read = ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(folder);
    return read && (flags & FS_CASEFOLD_FL) != 0;
}

} // namespace

bool folderIgnoresLetterCase(const QUrl& folder)
{
    const QByteArray path = QFile::encodeName(folder.toLocalFile());
    struct statfs volume {};
    if (::statfs(path.constData(), &volume) != 0)
        return false;
    // A signed f_type can arrive sign-extended; keeping the low 32 bits lets 0xFFFFFFFFFF534D42
    // match the table's 0xFF534D42.
    const auto type = static_cast<unsigned long>(volume.f_type) & 0xFFFFFFFFUL;
    for (const unsigned long insensitive : caseInsensitiveVolumeTypes) {
        if (type == insensitive)
            return true;
    }
    return hasCaseFoldingAttribute(path);
}

} // namespace lumaroo::FolderLetterCase
