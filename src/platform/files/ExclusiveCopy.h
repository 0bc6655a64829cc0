#pragma once

#include <QString>

namespace lumaroo {

// Copies that never replace anything and never follow a link: every file is created exclusively,
// every folder made anew, and links are copied as links. Failures throw FileSystemError with the
// failing path; what was copied before a failure stays, but a half-written file is removed.
namespace ExclusiveCopy {

// A regular file (no link) to a name where nothing exists yet.
void copyFile(const QString& source, const QString& target);

// A whole folder (no link) to a name where nothing exists yet, with everything in it.
void copyFolder(const QString& source, const QString& target);

} // namespace ExclusiveCopy

} // namespace lumaroo
