#include "workspace/assets/MarkdownImageImport.h"

#include "platform/files/ExclusiveCopy.h"
#include "platform/files/FileSystemError.h"
#include "workspace/assets/MarkdownImageNaming.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLocale>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace lumaroo::MarkdownImageImport {

namespace {

// Tries `create` on "base.ext", "base-2.ext", "base-3.ext" … until one is not taken; `create` throws
// FileSystemError with EEXIST for the name it was given when something is there.
QUrl createUnderFreeName(const QString& folder, const QString& base, const QString& extension,
                         const std::function<void(const QString&)>& create)
{
    for (int number = 1;; ++number) {
        const QString suffix = number == 1 ? QString() : QStringLiteral("-%1").arg(number);
        const QString path = folder + u'/' + MarkdownImageNaming::composeFileName(base, suffix, extension);
        try {
            create(path);
            return QUrl::fromLocalFile(path);
        } catch (const FileSystemError& error) {
            if (error.reason() != FileSystemError::Reason::systemCall || error.code() != EEXIST || error.path() != path)
                throw;
        }
    }
}

QString folderPath(const QUrl& folder)
{
    QString path = folder.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

void writeExclusively(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int descriptor = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        throw FileSystemError(errno, path);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(descriptor);
            ::unlink(native.constData());
            throw FileSystemError(code, path);
        }
        data += written;
        left -= written;
    }
    if (::close(descriptor) != 0) {
        const int code = errno;
        ::unlink(native.constData());
        throw FileSystemError(code, path);
    }
}

QUrl copyImageFileIntoFolder(const QUrl& source, const QUrl& folder)
{
    const QString name = MarkdownImageNaming::fileName(source.fileName(), QStringLiteral("png"));
    // The cleaned name always carries an extension, after a dot that is not its first character.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString sourcePath = source.toLocalFile();
    return createUnderFreeName(folderPath(folder), name.left(dot), name.mid(dot + 1), [&](const QString& target) {
        ExclusiveCopy::copyFile(sourcePath, target, ExclusiveCopy::SourceLinks::follow);
    });
}

QUrl pastedImagePNG(const QImage& image, const QUrl& folder, const std::optional<QString>& stem, const QDateTime& now)
{
    // An image larger than Qt lets a decoder allocate is one no reader could take back; encoding it would
    // also hold the main thread for many seconds.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && image.sizeInBytes() > limit)
        throw Failure(Failure::Case::unreadableImage);
    QByteArray png;
    QBuffer buffer(&png);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty())
        throw Failure(Failure::Case::unreadableImage);
    const QString name = QStringLiteral("image-") +
                         stem.value_or(QLocale::c().toString(now.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss")));
    return createUnderFreeName(folderPath(folder), name, QStringLiteral("png"),
                               [&](const QString& target) { writeExclusively(target, png); });
}

} // namespace lumaroo::MarkdownImageImport
