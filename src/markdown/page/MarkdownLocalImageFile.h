#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

namespace lumaroo::MarkdownRenderer {

// The checked read and recognition of one local image file, shared by everything that embeds the
// images a document names (pages, clipboard payloads, DOCX packages).

enum class LocalImageReadFailure { permissionDenied, unreadable, overBudget };

struct LocalImageFile {
    QByteArray bytes;
    QString typeIdentifier; // "public.png", …; empty for images the type table does not name (SVG, ICO)
    QString mimeType;
};

// Opens without blocking (a FIFO or device would otherwise hang the caller), accepts only regular
// files, and reads no more than `limit` bytes. A file larger than the limit is over budget.
std::variant<QByteArray, LocalImageReadFailure> readRegularFile(const QString& path, qint64 limit);

// Recognises the bytes of one local image, or refuses them: bitmaps must decode, HEIC and HEIF are
// known by their header, and SVG counts only with its extension and an <svg> root.
std::optional<LocalImageFile> recogniseImage(QByteArray bytes, const QString& path);

// The in-app schemes that serve rendered pages from memory. A page shown in one of them gets its local
// images from the same scheme, read by readPageImage, never through file: URLs the engine reads itself.
inline constexpr char previewPageScheme[] = "lumaroo-preview";
inline constexpr char exportPageScheme[] = "lumaroo-export";

// The largest local image a page is served (and an export stages).
inline constexpr qint64 pageImageReadLimit = 256 * 1024 * 1024;

// The one checked read behind every local image a shown, exported or printed page gets: a regular file,
// opened without blocking, at most pageImageReadLimit bytes, that recogniseImage accepts. None otherwise.
std::optional<LocalImageFile> readPageImage(const QString& path);

// readPageImage on a worker thread, so that a slow disk never stalls the window; `done` runs on the
// main thread, and only while `receiver` still exists.
void readPageImageInBackground(const QString& path, QObject* receiver,
                               std::function<void(std::optional<LocalImageFile>)> done);

// Answers a page scheme's request for the local image at `path` with the bytes readPageImage gives, or
// fails it as not found. `Job` is the web engine's request job; a job the engine drops meanwhile is
// left alone. Written once here for both page schemes, which live in libraries of their own.
template <typename Job> void replyWithPageImage(Job* job, const QString& path)
{
    readPageImageInBackground(path, job, [job = QPointer<Job>(job)](std::optional<LocalImageFile> image) {
        if (!job) {
            return;
        }
        if (!image) {
            job->fail(Job::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(image->bytes);
        buffer->open(QIODevice::ReadOnly);
        job->reply(image->mimeType.isEmpty() ? QByteArrayLiteral("application/octet-stream")
                                             : image->mimeType.toLatin1(),
                   buffer);
    });
}

// The address under a page scheme at which a page of that scheme is served the local image `fileURL`
// names; its query, when it has one, is kept.
QUrl pageSchemeImageURL(const char* scheme, const QUrl& fileURL);

// Whether anything (a dangling link included) is at the path.
bool pathExists(const QString& path);

// The file URL of a path with "." and ".." segments removed.
QUrl standardisedFileURL(const QString& path);

// The local path of a resolved image URL; none for a file URL that names another host, which Linux
// would otherwise read as a path starting with that host's name.
std::optional<QString> localPath(const QUrl& url);

} // namespace lumaroo::MarkdownRenderer
