#pragma once

#include <QByteArray>
#include <QString>

namespace lumaroo {

// Writes an exported file next to its destination and renames it into place, so that a failure
// leaves a file that was there as it was. Throws FileSystemError.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace lumaroo
