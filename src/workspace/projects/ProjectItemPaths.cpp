/*
 * Reduces project items to standardised paths and tests containment by prefix; an item already
 * ending in "/" gets no second slash.
 */
#include "workspace/projects/ProjectItemPaths.h"

#include "document/session/MarkdownFileURL.h"

namespace lumaroo {

QString projectItemPath(const QUrl& url)
{
    return standardizedFileURL(url).path();
}

bool pathIsAtOrUnder(const QString& path, const QString& item)
{
    const QString prefix = item.endsWith(u'/') ? item : item + u'/';
    return path == item || path.startsWith(prefix);
}

} // namespace lumaroo
