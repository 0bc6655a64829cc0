/*
 * Normalises file URLs textually, without touching the disk, and recognises local ones.
 */
#include "document/session/MarkdownFileURL.h"

namespace lumaroo {

QUrl standardizedFileURL(const QUrl& url)
{
    return url.adjusted(QUrl::NormalizePathSegments);
}

std::optional<QString> standardizedPath(const std::optional<QUrl>& url)
{
    if (!url)
        return std::nullopt;
    return standardizedFileURL(*url).path();
}

bool isFileURL(const QUrl& url)
{
    // isLocalFile() checks only the scheme; the host test refuses file URLs naming a server.
    return url.isValid() && url.isLocalFile() && url.path().startsWith(QLatin1Char('/')) && url.host().isEmpty();
}

} // namespace lumaroo
