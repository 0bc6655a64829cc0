#include "workspace/assets/MacVisualImageAccess.h"

#include "document/session/MarkdownFileURL.h"
#include "markdown/projection/InlinePieceScanner.h"
#include "markdown/syntax/StringControlCharacters.h"
#include "workspace/core/FileAccessServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSize>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaroo::MacVisualImageAccess {

namespace {

// The largest pixel count an image may claim before it is taken for a damaged or hostile file.
constexpr qint64 largestPixelCount = 100000000;

// Destinations that never name a file: a protocol-relative address, or text that could hide what it names.
bool isUnresolvableText(const QString& destination)
{
    return destination.isEmpty() || destination.startsWith(QStringLiteral("//")) ||
           stringContainsControlCharacter(destination);
}

// The destination read as a URL with a scheme, or nothing when it has none or is no URL. A relative path
// such as "a:b.png" does carry the scheme "a", as URL rules have it.
std::optional<QUrl> urlWithScheme(const QString& destination)
{
    const QUrl url(destination, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

bool isLocalHost(const QUrl& url)
{
    const QString host = url.host();
    return host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0;
}

bool fileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

QUrl standardizedPathURL(const QString& path)
{
    return standardizedFileURL(QUrl::fromLocalFile(path));
}

QString appendedPath(const QUrl& baseURL, const QString& relativePath)
{
    return QDir::cleanPath(baseURL.toLocalFile()) + u'/' + relativePath;
}

// The accesses started for one diagnosis, stopped the last started first when it ends, whichever way.
class StartedAccesses final {
public:
    explicit StartedAccesses(const AccessScope& scope) : m_scope(scope) {}
    ~StartedAccesses()
    {
        for (auto url = m_started.crbegin(); url != m_started.crend(); ++url)
            stop(*url);
    }
    StartedAccesses(const StartedAccesses&) = delete;
    StartedAccesses& operator=(const StartedAccesses&) = delete;

    void start(const QUrl& url)
    {
        const bool started = m_scope.start ? m_scope.start(url) : FileAccessServices::platform().startAccessing(url);
        if (started)
            m_started.append(url);
    }

private:
    void stop(const QUrl& url) const
    {
        if (m_scope.stop)
            m_scope.stop(url);
        else
            FileAccessServices::platform().stopAccessing(url);
    }

    const AccessScope& m_scope;
    QList<QUrl> m_started;
};

// A failed system call on the file, by the error it left.
AccessDiagnostic failureDiagnostic(int error, const QUrl& url)
{
    if (isPermissionDeniedError(error))
        return PermissionDenied{url};
    return MissingFile{url};
}

// Opens the file without waiting on a device or a pipe and reads at most one byte: proof that its content
// can be read at all, before an image reader is pointed at it.
std::optional<AccessDiagnostic> readFirstByte(const QByteArray& path, const QUrl& url)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return failureDiagnostic(errno, url);
    char byte = 0;
    ssize_t count = -1;
    do {
        count = ::read(descriptor, &byte, 1);
    } while (count < 0 && errno == EINTR);
    const int readError = errno;
    ::close(descriptor);
    if (count < 0)
        return failureDiagnostic(readError, url);
    if (count == 0)
        return InvalidOrUnsupportedImage{url};
    return std::nullopt;
}

// Plausible pixel dimensions, read from the file's header without decoding its pixels.
bool hasPlausibleDimensions(const QString& path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    const qint64 width = size.width();
    const qint64 height = size.height();
    return width > 0 && height > 0 && width <= largestPixelCount / height;
}

AccessDiagnostic diagnoseLocalFile(const QUrl& url)
{
    const QString path = url.toLocalFile();
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status {};
    if (::stat(nativePath.constData(), &status) != 0)
        return failureDiagnostic(errno, url);
    if (!S_ISREG(status.st_mode))
        return InvalidOrUnsupportedImage{url};
    if (status.st_size < 1 || status.st_size > largestImageFileSize)
        return InvalidOrUnsupportedImage{url};
    if (const std::optional<AccessDiagnostic> unreadable = readFirstByte(nativePath, url))
        return *unreadable;
    if (!hasPlausibleDimensions(path))
        return InvalidOrUnsupportedImage{url};
    return Readable{url};
}

} // namespace

bool stringContainsControlCharacter(QStringView text)
{
    return lumaroo::stringContainsControlCharacter(text);
}

std::optional<QUrl> remoteImageURL(const QString& destination)
{
    if (isUnresolvableText(destination))
        return std::nullopt;
    const QUrl url(destination, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    if (url.host().isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> resolveLocalImageURL(const QString& destination, const MacVisualImageResourceContext& context)
{
    if (isUnresolvableText(destination))
        return std::nullopt;
    if (const std::optional<QUrl> url = urlWithScheme(destination)) {
        if (url->scheme().toLower() != u"file" || !isLocalHost(*url))
            return std::nullopt;
        // Built from the path alone: a query or fragment is no part of the file, and "localhost" names this
        // machine as an empty host does.
        const QString path = url->path();
        if (!path.startsWith(u'/'))
            return std::nullopt;
        return standardizedPathURL(path);
    }
    if (destination.startsWith(u'/') && fileExists(destination))
        return standardizedPathURL(destination);

    const QString decoded = VisualProjection::strictPercentDecoded(destination).value_or(destination);
    if (decoded.startsWith(QStringLiteral("//")))
        return std::nullopt;
    if (decoded.startsWith(u'/'))
        return standardizedPathURL(decoded);
    if (!context.baseURL)
        return std::nullopt;
    const QUrl decodedCandidate = standardizedPathURL(appendedPath(*context.baseURL, decoded));
    if (fileExists(decodedCandidate.toLocalFile()))
        return decodedCandidate;
    const QUrl undecodedCandidate = standardizedPathURL(appendedPath(*context.baseURL, destination));
    if (fileExists(undecodedCandidate.toLocalFile()))
        return undecodedCandidate;
    return decodedCandidate;
}

AccessDiagnostic diagnoseAccess(const QString& destination, const MacVisualImageResourceContext& context,
                                const AccessScope& access)
{
    if (const std::optional<QUrl> remote = remoteImageURL(destination))
        return RemoteLoadFailed{remote};
    const std::optional<QUrl> withScheme = urlWithScheme(destination);
    if (withScheme && withScheme->scheme().toLower() != u"file")
        return RemoteLoadFailed{withScheme};
    if (isUnresolvableText(destination))
        return MissingFile{};
    if (withScheme && !isPlainLocalFileURL(*withScheme))
        return MissingFile{};

    StartedAccesses accesses(access);
    for (const QUrl& url : context.accessURLs)
        accesses.start(url);
    const std::optional<QUrl> resolved = resolveLocalImageURL(destination, context);
    if (!resolved)
        return MissingFile{};
    accesses.start(*resolved);
    // There are no cloud placeholders here: a file is either on the disk or missing.
    return diagnoseLocalFile(*resolved);
}

bool isPlainLocalFileURL(const QUrl& url)
{
    return url.scheme().toLower() == u"file" && isLocalHost(url) && url.userName().isEmpty() &&
           url.password().isEmpty() && url.port() == -1 && !url.hasQuery() && !url.hasFragment();
}

bool mayNameLocalFile(const QString& destination)
{
    if (isUnresolvableText(destination))
        return false;
    const std::optional<QUrl> withScheme = urlWithScheme(destination);
    return !withScheme || isPlainLocalFileURL(*withScheme);
}

bool isPermissionDeniedError(int error)
{
    return error == EACCES || error == EPERM;
}

} // namespace lumaroo::MacVisualImageAccess
