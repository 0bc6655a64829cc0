#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace lumaroo {

// Storing brought-in images in an asset folder. Every file is created exclusively: a name already taken,
// even by a dangling link, moves on to the next "-2", "-3" name, so nothing there is ever replaced.
namespace MarkdownImageImport {

// An image that could not be turned into a file.
class Failure final : public std::exception {
public:
    enum class Case {
        unreadableImage, // no PNG form: a null image, or one past what Qt lets an image reader allocate
    };
    explicit Failure(Case failureCase) : m_case(failureCase) {}
    Case failureCase() const { return m_case; }
    const char* what() const noexcept override { return "The image has no PNG form."; }

private:
    Case m_case;
};

// Copies the source (a link is read through to its regular file) into the folder under its cleaned name,
// "png" when it has no extension. Throws FileSystemError: the source is no regular file, cannot be read,
// or the copy fails.
QUrl copyImageFileIntoFolder(const QUrl& source, const QUrl& folder);

// Writes the image as a PNG file named "image-" + the stem, else the local time of `now` as
// "yyyyMMdd-HHmmss". Throws Failure before anything is written when the image has no PNG form, and
// FileSystemError when the write fails (no partial file stays).
QUrl pastedImagePNG(const QImage& image, const QUrl& folder, const std::optional<QString>& stem, const QDateTime& now);

// Creates the file at `path` with the bytes, never through a link and never over anything already there.
// Throws FileSystemError (EEXIST when the name is taken); a failed write leaves no partial file.
void writeExclusively(const QString& path, const QByteArray& bytes);

} // namespace MarkdownImageImport

} // namespace lumaroo
