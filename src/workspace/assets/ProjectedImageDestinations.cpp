#include "workspace/assets/ProjectedImageDestinations.h"

#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/syntax/MarkdownImageDestinations.h"

namespace lumaroo {

QStringList projectedImageFileURLs(const QString& markdown, const std::optional<QUrl>& baseFolder)
{
    QSet<QString> seen;
    QStringList result;
    // The images the visual editor shows come first, in the order it shows them; the scanner then adds
    // the references it finds that the projection leaves as source, such as local links.
    const MarkdownVisualProjection projection(markdown);
    for (const MarkdownVisualProjection::Run& run : projection.runs) {
        if (run.image)
            appendUniqueDestination(run.image->destination, seen, result);
    }
    collectLocalFileReferenceURLs(markdown, baseFolder, std::nullopt, [&](const QString& destination) {
        appendUniqueDestination(destination, seen, result);
    });
    return result;
}

void appendUniqueDestination(const QString& destination, QSet<QString>& seen, QStringList& result)
{
    if (seen.contains(destination))
        return;
    seen.insert(destination);
    result.append(destination);
}

} // namespace lumaroo
