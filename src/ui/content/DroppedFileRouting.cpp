#include "ui/content/DroppedFileRouting.h"

#include "platform/localization/Localization.h"
#include "workspace/core/MarkdownWorkspace.h"

#include <QFileInfo>

namespace lumaroo {

void routeDroppedFile(MarkdownWorkspace& workspace, const QUrl& url, const std::function<void(const QUrl&)>& open)
{
    static const QStringList documentExtensions{QStringLiteral("md"), QStringLiteral("markdown"),
                                                QStringLiteral("txt")};
    const QFileInfo info(url.toLocalFile());
    if (url.isLocalFile() && (info.isDir() || documentExtensions.contains(info.suffix().toLower()))) {
        if (open)
            open(url);
        return;
    }
    workspace.setStatusMessage(localizedString(QStringLiteral("status.unsupportedDropType")));
}

} // namespace lumaroo
