#pragma once

#include <QString>

namespace lumaroo {

// Whether handing the file to the desktop's opener could run it: it has an execute bit, or its name
// or its content says it is a program, a script, a shared library, a desktop entry, an AppImage or a
// Windows program. A link in a document must not start such a file with one click.
bool isRunnableFile(const QString& path);

} // namespace lumaroo
