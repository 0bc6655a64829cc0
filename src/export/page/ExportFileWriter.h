#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace lumaroo {

// Receives the bytes of a file in pieces, in order; throws what writing them fails with.
using ExportFileOutput = std::function<void(QByteArrayView bytes)>;

// Writes an exported file beside its destination under a short temporary name and renames it into
// place, so that a failure leaves a file that was there as it was. The file is made as document saves
// make theirs: a replaced file keeps its mode, a new one gets 0666 less the umask, and a symbolic link
// at the destination stays while the file it leads to is replaced in its own folder. Throws
// FileSystemError naming the destination, or what `produce` throws.
void writeFileAtomically(const QString& path, const QByteArray& bytes);
// The same for a file made in pieces: `produce` hands them to the output it is given.
void writeFileAtomically(const QString& path, const std::function<void(const ExportFileOutput& output)>& produce);

} // namespace lumaroo
