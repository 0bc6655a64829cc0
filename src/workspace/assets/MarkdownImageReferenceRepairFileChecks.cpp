/*
 * Answers a repair plan's questions about the disk with POSIX calls and bundles the answers as the
 * default checks. Existence and type are read with lstat, so a link is judged as itself and not by
 * its target. Comparing contents opens both files, compares their sizes and then reads them in
 * step, chunk by chunk. Any failure to open or read gives false.
 */
#include "workspace/assets/MarkdownImageReferenceRepairFileChecks.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo::MarkdownImageReferenceRepair {

namespace {

QByteArray localPath(const QUrl& url)
{
    return QFile::encodeName(url.toLocalFile());
}

// An open regular file that closes itself; a link, a FIFO or a device is never opened for reading, and
// opening does not wait on one.
class RegularFile final {
public:
    explicit RegularFile(const QUrl& url)
    {
        const QByteArray path = localPath(url);
        if (path.isEmpty())
            return;
        // O_NOFOLLOW refuses a link only in the last part of the path; linked folders above it are
        // still followed.
        m_descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status {};
        // The type is taken from the open descriptor, so it describes the file that will be read
        // even if the path is replaced meanwhile.
        if (m_descriptor >= 0 && (::fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
            ::close(m_descriptor);
            // Keeps the destructor from closing the descriptor a second time.
            m_descriptor = -1;
        }
        m_size = m_descriptor >= 0 ? qint64(status.st_size) : -1;
    }
    ~RegularFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    // The object owns its descriptor; a copy would close it twice.
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    qint64 size() const { return m_size; }

    // Fills the buffer as far as the file goes; the count read, or -1 on an error.
    qint64 read(char* buffer, qint64 capacity)
    {
        qint64 total = 0;
        // One system call may return fewer bytes than asked. Looping until the buffer is full or
        // the file ends lets the caller compare two counts directly.
        while (total < capacity) {
            const ssize_t count = ::read(m_descriptor, buffer + total, size_t(capacity - total));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                return -1;
            if (count == 0)
                break;
            total += count;
        }
        return total;
    }

private:
    int m_descriptor = -1;
    qint64 m_size = -1;
};

bool fileExistsOnDisk(const QUrl& url)
{
    const QByteArray path = localPath(url);
    struct stat status {};
    // An empty path, as a URL that is not a local file gives, counts as absent.
    return !path.isEmpty() && ::lstat(path.constData(), &status) == 0;
}

bool isRegularFileOnDisk(const QUrl& url)
{
    const QByteArray path = localPath(url);
    struct stat status {};
    return !path.isEmpty() && ::lstat(path.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool contentsEqualOnDisk(const QUrl& first, const QUrl& second)
{
    RegularFile a(first);
    RegularFile b(second);
    if (!a.isOpen() || !b.isOpen() || a.size() != b.size())
        return false;
    constexpr qint64 chunk = 64 * 1024;
    // On the heap: planning runs on worker threads whose stacks may be small.
    std::vector<char> left(static_cast<size_t>(chunk));
    std::vector<char> right(static_cast<size_t>(chunk));
    for (;;) {
        const qint64 readLeft = a.read(left.data(), chunk);
        const qint64 readRight = b.read(right.data(), chunk);
        if (readLeft < 0 || readRight < 0 || readLeft != readRight)
            return false;
        // Both counts are equal here, so zero means both files ended together; two empty files are
        // equal.
        if (readLeft == 0)
            return true;
        if (!std::equal(left.begin(), left.begin() + readLeft, right.begin()))
            return false;
    }
}

} // namespace

FileChecks FileChecks::defaults()
{
    // The order must follow the fields of FileChecks: the first two share a type, so swapping them
    // would still compile.
    return {fileExistsOnDisk, isRegularFileOnDisk, contentsEqualOnDisk};
}

} // namespace lumaroo::MarkdownImageReferenceRepair
