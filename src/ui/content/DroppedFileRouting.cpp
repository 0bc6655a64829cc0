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
    static const QStringList mediaExtensions{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                             QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("tiff"),
                                             QStringLiteral("heic"), QStringLiteral("mp4"),  QStringLiteral("m4v"),
                                             QStringLiteral("mov"),  QStringLiteral("webm"), QStringLiteral("mp3"),
                                             QStringLiteral("m4a"),  QStringLiteral("wav"),  QStringLiteral("aac"),
                                             QStringLiteral("flac"), QStringLiteral("ogg")};
    if (url.isLocalFile() && mediaExtensions.contains(info.suffix().toLower())) {
        workspace.insertDroppedMediaFile(url);
        return;
    }
    workspace.setStatusMessage(localizedString(QStringLiteral("status.unsupportedDropType")));
}

} // namespace lumaroo
