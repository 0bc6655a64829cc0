#pragma once

#include <QString>

namespace lumaroo {

// Copies that never replace anything and never follow a link: every file is created exclusively,
// every folder made anew, and links are copied as links. Failures throw FileSystemError with the
// failing path; what was copied before a failure stays, but a half-written file is removed.
namespace ExclusiveCopy {

// How a source that is a symbolic link is taken: refused, or read through to the file it names.
enum class SourceLinks { refuse, follow };

// A regular file to a name where nothing exists yet (a dangling link there counts as something). With
// `follow`, a source link is read through to its file; whatever it names must still be a regular file, and
// a FIFO or a device is refused without waiting on it.
void copyFile(const QString& source, const QString& target, SourceLinks links = SourceLinks::refuse);

// A whole folder (no link) to a name where nothing exists yet, with everything in it.
void copyFolder(const QString& source, const QString& target);

} // namespace ExclusiveCopy

} // namespace lumaroo
