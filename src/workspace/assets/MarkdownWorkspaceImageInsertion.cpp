#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"

#include <QImage>

namespace lumaroo {

// Images are refused until the document's asset folder can take them.

void MarkdownWorkspace::insertDroppedMediaFile(const QUrl&, std::optional<QUuid>, const std::optional<QString>&)
{
    setStatusMessage(localizedString(QStringLiteral("status.unsupportedDropType")));
}

void MarkdownWorkspace::insertPastedImageData(const QImage&) {}

void MarkdownWorkspace::insertImageFromOpenPanel(const std::optional<QString>&) {}

} // namespace lumaroo
