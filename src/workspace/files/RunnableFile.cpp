/*
 * Decides whether a file could run when opened, asking the cheapest evidence first: the execute
 * bit, then the types its name suggests, then the type its content shows. One positive answer is
 * enough.
 */
#include "workspace/files/RunnableFile.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace lumaroo {

namespace {

bool isRunnableType(const QMimeType& type)
{
    // Scripts of every language the desktop knows inherit the executable type.
    static const char* const runnable[] = {
        "application/x-executable",
        "application/x-sharedlib",
        "application/x-shellscript",
        "application/x-desktop",
        "application/x-appimage",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/x-msi",
        "application/x-ms-shortcut",
        "application/x-bat",
        "application/x-pie-executable",
        "application/vnd.microsoft.portable-executable",
        "application/x-java-archive",
        "application/x-perl",
        "text/x-python",
    };
    for (const char* name : runnable) {
        // inherits() also holds for the type itself, so listed types and their descendants both
        // match.
        if (type.inherits(QString::fromLatin1(name)))
            return true;
    }
    return false;
}

} // namespace

bool isRunnableFile(const QString& path)
{
    const QFileInfo info(path);
    // On a folder the execute bit means it may be entered, so folders are left out.
    if (info.exists() && !info.isDir() && info.isExecutable())
        return true;
    const QMimeDatabase database;
    // Works from the name alone, so a path that does not exist is judged too. A name can match
    // several types, and one runnable type among them decides.
    for (const QMimeType& type : database.mimeTypesForFileName(info.fileName())) {
        if (isRunnableType(type))
            return true;
    }
    // Content is read only from an existing regular file. Ignoring the name here catches a shell
    // script called notes.txt.
    if (info.isFile() && isRunnableType(database.mimeTypeForFile(info, QMimeDatabase::MatchContent)))
        return true;
    return false;
}

} // namespace lumaroo
