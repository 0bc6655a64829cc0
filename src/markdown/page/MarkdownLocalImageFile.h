#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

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

// Whether anything (a dangling link included) is at the path.
bool pathExists(const QString& path);

// The file URL of a path with "." and ".." segments removed.
QUrl standardisedFileURL(const QString& path);

// The local path of a resolved image URL; none for a file URL that names another host, which Linux
// would otherwise read as a path starting with that host's name.
std::optional<QString> localPath(const QUrl& url);

} // namespace lumaroo::MarkdownRenderer
