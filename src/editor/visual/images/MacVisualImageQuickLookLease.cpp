/*
 * Gains access to an image file, checks it and holds that access until the lease is released or
 * destroyed. Making a lease starts access on the context's URLs, resolves the destination, starts
 * access on the result and inspects the file through one descriptor. Each successful start is
 * recorded, so a failed check and a later release both stop exactly what was started, newest
 * first.
 */
#include "editor/visual/images/MacVisualImageQuickLookLease.h"

#include "workspace/core/FileAccessServices.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lumaroo {

namespace {

using Failure = MacVisualImageQuickLookLease::Failure;

constexpr qint64 largestPixelCount = 100000000;

// The descriptor of the checked file, closed whichever way the check ends.
class OpenFile final {
public:
    // O_NONBLOCK keeps a named pipe from blocking the open; a failed open leaves a negative
    // descriptor for the check to report.
    explicit OpenFile(const QString& path)
        : m_descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~OpenFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor;
};

[[noreturn]] void throwSystemError(int error)
{
    throw std::system_error(error, std::generic_category());
}

// The file behind the descriptor: a regular file of 1 to 64 MiB that yields a first byte and whose header claims a
// picture of at most 100,000,000 pixels. Nothing is decoded.
void checkImageFile(const OpenFile& file)
{
    // The constructor cannot report the failed open, so errno must be read here before another
    // call overwrites it.
    if (file.descriptor() < 0)
        throwSystemError(errno);
    struct stat status {};
    if (::fstat(file.descriptor(), &status) != 0)
        throwSystemError(errno);
    if (!S_ISREG(status.st_mode) || status.st_size < 1 || status.st_size > MacVisualImageAccess::largestImageFileSize)
        throw Failure(Failure::Case::unsupported);
    char first = 0;
    // Reading at an explicit offset leaves the file position alone, so the image reader below
    // still starts at the first byte.
    const ssize_t read = ::pread(file.descriptor(), &first, 1, 0);
    if (read < 0)
        throwSystemError(errno);
    // The size was at least 1 a moment ago, so an empty read means the file has shrunk since.
    if (read == 0)
        throw Failure(Failure::Case::unavailable);
    QFile device;
    if (!device.open(file.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw Failure(Failure::Case::unsupported);
    QImageReader reader(&device);
    const QSize size = reader.size();
    const qint64 width = size.width();
    const qint64 height = size.height();
    // An unreadable header gives negative sides, which are refused before the division. At height
    // 5000 the quotient is 20000, so 20000 by 5000 passes and 20001 by 5000 does not.
    if (width <= 0 || height <= 0 || width > largestPixelCount / height)
        throw Failure(Failure::Case::unsupported);
}

} // namespace

const char* MacVisualImageQuickLookLease::Failure::what() const noexcept
{
    return m_case == Case::unavailable ? "The image file cannot be read."
                                       : "The file is not an image that can be shown.";
}

MacVisualImageQuickLookLease::MacVisualImageQuickLookLease(QUrl url, QString title, QList<QUrl> scopedURLs,
                                                           std::function<void(const QUrl&)> stopAccess)
    : m_url(std::move(url)), m_title(std::move(title)), m_scopedURLs(std::move(scopedURLs)),
      m_stopAccess(std::move(stopAccess))
{
}

MacVisualImageQuickLookLease::~MacVisualImageQuickLookLease()
{
    releaseAccess();
}

void MacVisualImageQuickLookLease::releaseAccess()
{
    if (m_isReleased)
        return;
    // Marked and emptied before the callbacks run, so a repeated call, including the destructor's,
    // stops nothing twice.
    m_isReleased = true;
    const QList<QUrl> scoped = std::exchange(m_scopedURLs, {});
    for (auto url = scoped.crbegin(); url != scoped.crend(); ++url) {
        if (m_stopAccess)
            m_stopAccess(*url);
    }
}

std::unique_ptr<MacVisualImageQuickLookLease>
MacVisualImageQuickLookLease::make(const QString& title, const QString& destination,
                                   const MacVisualImageResourceContext& context,
                                   const MacVisualImageAccess::AccessScope& access)
{
    if (!MacVisualImageAccess::mayNameLocalFile(destination))
        throw Failure(Failure::Case::unavailable);
    const auto start = [&](const QUrl& url) {
        return access.start ? access.start(url) : FileAccessServices::platform().startAccessing(url);
    };
    std::function<void(const QUrl&)> stop =
        access.stop ? access.stop : [](const QUrl& url) { FileAccessServices::platform().stopAccessing(url); };
    QList<QUrl> scoped;
    try {
        for (const QUrl& url : context.accessURLs) {
            // A URL whose start was refused is left out, since stopping it would not match any
            // start.
            if (start(url))
                scoped.append(url);
        }
        const std::optional<QUrl> resolved = MacVisualImageAccess::resolveLocalImageURL(destination, context);
        if (!resolved || !resolved->isLocalFile())
            throw Failure(Failure::Case::unavailable);
        // The file may also be among the context's URLs; it is then recorded once for each start
        // that succeeded and stopped as often.
        if (start(*resolved))
            scoped.append(*resolved);
        // The temporary closes its descriptor at the end of this statement, even when the check
        // throws.
        checkImageFile(OpenFile(resolved->toLocalFile()));
        const QString shownTitle = title.isEmpty() ? QFileInfo(resolved->toLocalFile()).fileName() : title;
        // The list and the stop function are copied into the lease, so the handler below can still
        // undo everything if creating it fails.
        return std::unique_ptr<MacVisualImageQuickLookLease>(
            new MacVisualImageQuickLookLease(*resolved, shownTitle, scoped, stop));
    } catch (...) {
        for (auto url = scoped.crbegin(); url != scoped.crend(); ++url)
            stop(*url);
        // The original exception goes on to the caller once access is given back.
        throw;
    }
}

} // namespace lumaroo
