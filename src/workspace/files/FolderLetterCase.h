#pragma once

#include <QUrl>

namespace lumaroo {

// Whether a folder's names ignore letter case, asked of the file system.
namespace FolderLetterCase {

// True for a folder on a FAT, exFAT, NTFS or SMB volume, or one with the ext4/f2fs case-folding
// attribute; anything else, and any error, counts as case-sensitive.
bool folderIgnoresLetterCase(const QUrl& folder);

} // namespace FolderLetterCase

} // namespace lumaroo
