#include "export/page/ExportFileWriter.h"

#include "persistence/files/ReplacementFile.h"
#include "persistence/records/TemporaryFile.h"
#include "platform/files/FileSystemError.h"

#include <QFile>

#include <unistd.h>

namespace lumaroo {

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    writeFileAtomically(path, [&bytes](const ExportFileOutput& output) { output(bytes); });
}

void writeFileAtomically(const QString& path, const std::function<void(const ExportFileOutput& output)>& produce)
{
    const ReplacementTarget target = replacementTarget(QFile::encodeName(path), true);
    const FileDescriptor folder = openFolder(target.folder);
    // The temporary file closes itself exactly once and removes its name on every way out.
    TemporaryFile temporary(folder.get(), temporaryFileName());
    createReplacementFile(temporary, target);
    produce([&](QByteArrayView bytes) {
        if (const int error = temporary.write(bytes))
            throw FileSystemError(error, path);
    });
    if (const int error = temporary.sync())
        throw FileSystemError(error, path);
    if (const int error = temporary.giveName())
        throw FileSystemError(error, path);
    if (const int error = temporary.close())
        throw FileSystemError(error, path);
    if (const int error = temporary.moveTo(target.name, true))
        throw FileSystemError(error, path);
    // The file is in place whatever the folder's sync says; a failure here only weakens durability.
    (void)::fsync(folder.get());
}

} // namespace lumaroo
