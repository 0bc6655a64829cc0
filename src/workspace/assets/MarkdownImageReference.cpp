/*
 * Builds the Markdown text for an image and the pieces it needs: an alt text, a path relative to
 * the document and the line feeds around it. The functions are independent and hold no state, so a
 * caller chains them: alt text and path go into the reference, and the reference into the padding.
 */
#include "workspace/assets/MarkdownImageReference.h"

#include "markdown/syntax/MarkdownLinkDestination.h"
#include "workspace/assets/MarkdownImageNaming.h"

#include <QDir>

namespace lumaroo::MarkdownImageReference {

QString imageAltText(const QUrl& imageURL, const std::optional<QString>& preferred, const QString& localizedImageAlt)
{
    const QString stem = MarkdownImageNaming::sanitizedNameParts(imageURL.fileName()).first;
    const QString fromFile = MarkdownImageNaming::altText(stem, localizedImageAlt);
    return MarkdownImageNaming::altText(preferred.value_or(QString()), fromFile);
}

QString relativeImagePath(const QUrl& imageURL, const std::optional<QUrl>& documentFolder)
{
    if (!documentFolder)
        return imageURL.path();
    const QString image = QDir::cleanPath(imageURL.path());
    const QString folder = QDir::cleanPath(documentFolder->path());
    // The closing slash keeps "/a/doc" from matching "/a/docs/x.png"; a root folder already ends
    // in one.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    // The size test keeps a path equal to the prefix from giving an empty result.
    if (image.startsWith(prefix) && image.size() > prefix.size())
        return image.mid(prefix.size());
    return imageURL.path();
}

QString markdownImageReference(const std::optional<QString>& altText, const QString& destination,
                               const QString& localizedImageAlt)
{
    const QString alt = MarkdownImageNaming::altText(altText.value_or(QString()), localizedImageAlt);
    return QStringLiteral("![") + alt + QStringLiteral("](") + markdownLinkDestination(destination.trimmed()) + u')';
}

QString imageInsertionNewlinePadding(const QString& reference, QStringView text, qsizetype location, qsizetype length)
{
    // Positions outside the text add no line feed. Inserting at 1 with length 0 into "ab" pads
    // both sides.
    const bool before = location >= 1 && location <= text.size() && text[location - 1] != u'\n';
    const qsizetype after = location + length;
    const bool afterBreak = after >= 0 && after < text.size() && text[after] != u'\n';
    return (before ? QStringLiteral("\n") : QString()) + reference + (afterBreak ? QStringLiteral("\n") : QString());
}

} // namespace lumaroo::MarkdownImageReference
