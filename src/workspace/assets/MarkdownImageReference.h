#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace lumaroo {

// The text of the image references the system writes. `localizedImageAlt` is the language's word for an
// image ("image.alt"), the label of last resort before "image".
namespace MarkdownImageReference {

// The cleaned preferred alt text, else the image file's cleaned stem, else `localizedImageAlt`, else "image".
QString imageAltText(const QUrl& imageURL, const std::optional<QString>& preferred, const QString& localizedImageAlt);

// The image's path below the document folder ("assets/a.png"), else its absolute path.
QString relativeImagePath(const QUrl& imageURL, const std::optional<QUrl>& documentFolder);

// "![alt](destination)", the destination trimmed and, where it needs them, in angle brackets.
QString markdownImageReference(const std::optional<QString>& altText, const QString& destination,
                               const QString& localizedImageAlt);

// The reference with the line feeds that put it on a line of its own when it replaces `length` characters
// at `location` of `text`.
QString imageInsertionNewlinePadding(const QString& reference, QStringView text, qsizetype location, qsizetype length);

} // namespace MarkdownImageReference

} // namespace lumaroo
