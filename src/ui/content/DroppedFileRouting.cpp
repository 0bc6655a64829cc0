/*
 * Sorts one dropped URL by tests in a fixed order: folder or Markdown extension, then media
 * extension, then a status message for whatever is left, including URLs that are not local files.
 */
#include "ui/content/DroppedFileRouting.h"

#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/MarkdownFileExtensions.h"

#include <QFileInfo>

namespace lumaroo {

void routeDroppedFile(WorkspaceAssets& assets, WorkspaceStatus& status, const QUrl& url,
                      const std::function<void(const QUrl&)>& open, std::optional<QUuid> target)
{
    const QFileInfo info(url.toLocalFile());
    // A folder matches whatever its name, so its extension never matters.
    if (url.isLocalFile() && (info.isDir() || hasMarkdownFileExtension(url))) {
        // An empty callback still ends the routing, without a status message.
        if (open)
            open(url);
        return;
    }
    if (url.isLocalFile() && hasDroppableMediaExtension(url)) {
        assets.insertDroppedMediaFile(url, target);
        return;
    }
    status.setStatusMessage(localizedString(QStringLiteral("status.unsupportedDropType")));
}

} // namespace lumaroo
