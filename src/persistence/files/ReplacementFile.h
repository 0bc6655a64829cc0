#pragma once

#include "persistence/files/PosixFile.h"
#include "persistence/records/TemporaryFile.h"

#include <QByteArray>

#include <sys/stat.h>

namespace lumaroo {

// What a write that replaces a file in one step needs to know of its destination, shared by document
// saves and exports so that both leave the same file behind: the file actually written (for a symbolic
// link, the file it leads to, so that the link stays and its target changes in its own folder) and
// what was there before.
struct ReplacementTarget {
    QByteArray path;   // the destination, or the link's final target
    QByteArray folder; // where the temporary file goes, so that the rename stays on one file system
    QByteArray name;   // the final name inside the folder
    bool exists = false;
    struct stat status {}; // of what exists at `path`; a link itself when it is not followed
};

// Looks at the destination; with `followLink`, a symbolic link there is resolved to its final target.
// Throws FileSystemError when the link cannot be resolved.
ReplacementTarget replacementTarget(const QByteArray& path, bool followLink);

// The folder part and name part of a path.
ReplacementTarget splitReplacementPath(const QByteArray& path);

// The folder opened for the *at calls; throws FileSystemError naming it.
FileDescriptor openFolder(const QByteArray& folder);

// A short, unique temporary name, independent of the destination's name: a name of 255 bytes
// leaves no room for a suffix.
QByteArray temporaryFileName();

// Creates the temporary file (without a name where the file system allows it) with the mode the
// finished file must have. A replaced regular file keeps its permission bits and, where this process
// may give it away, its owner. A new file gets 0666 less the umask, which the kernel applies as it
// creates the file, so that no thread has to read the process-wide umask. Throws FileSystemError
// naming the folder.
void createReplacementFile(TemporaryFile& temporary, const ReplacementTarget& target);

} // namespace lumaroo
