#include "export/page/ExportFileWriter.h"

#include "platform/files/FileSystemError.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo {

namespace {

void writeAll(int descriptor, const QByteArray& bytes, const QString& path)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw FileSystemError(errno, path);
        }
        written += count;
    }
}

} // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        throw FileSystemError(errno, path);
    }
    try {
        writeAll(descriptor, bytes, path);
        if (::fchmod(descriptor, 0644) != 0 || ::fsync(descriptor) != 0) {
            throw FileSystemError(errno, path);
        }
        if (::close(descriptor) != 0) {
            const int error = errno;
            ::unlink(temporary.constData());
            throw FileSystemError(error, path);
        }
    } catch (...) {
        ::close(descriptor);
        ::unlink(temporary.constData());
        throw;
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        throw FileSystemError(error, path);
    }
}

} // namespace lumaroo
