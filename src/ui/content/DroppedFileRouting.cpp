#include "ui/content/DroppedFileRouting.h"

#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/files/MarkdownFileExtensions.h"

#include <QFileInfo>

namespace lumaroo {

void routeDroppedFile(MarkdownWorkspace& workspace, const QUrl& url, const std::function<void(const QUrl&)>& open,
                      std::optional<QUuid> target)
{
    const QFileInfo info(url.toLocalFile());
    if (url.isLocalFile() && (info.isDir() || hasMarkdownFileExtension(url))) {
        if (open)
            open(url);
        return;
    }
    if (url.isLocalFile() && hasDroppableMediaExtension(url)) {
        workspace.assets().insertDroppedMediaFile(url, target);
        return;
    }
    workspace.setStatusMessage(localizedString(QStringLiteral("status.unsupportedDropType")));
}

} // namespace lumaroo
