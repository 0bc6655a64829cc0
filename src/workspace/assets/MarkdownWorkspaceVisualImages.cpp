// The visual editor's images: the resource context a document's images are read with, images pasted or
// dropped into the visual editor, the staged images of a rich paste, and what an image that cannot be shown
// tells the user.

#include "workspace/core/MarkdownWorkspace.h"

#include "workspace/assets/MarkdownWorkspaceError.h"

namespace lumaroo {

std::optional<MacVisualImageResourceContext> MarkdownWorkspace::imageResourceContext(const QUuid&) const
{
    return std::nullopt;
}

QString MarkdownWorkspace::importVisualPastedImage(const QImage&, const QUuid&)
{
    throw MarkdownWorkspaceError::failed(QString());
}

QString MarkdownWorkspace::importVisualImageFile(const QUrl&, const QUuid&, const std::optional<QString>&)
{
    throw MarkdownWorkspaceError::failed(QString());
}

MacVisualPasteAssetLocationReview MarkdownWorkspace::visualPasteAssetLocationReview(const QUuid&)
{
    throw MarkdownWorkspaceError::failed(QString());
}

void MarkdownWorkspace::verifyVisualPasteAssetLocation(const MacVisualPasteAssetLocationReview&)
{
    throw MarkdownWorkspaceError::failed(QString());
}

QList<MacVisualStagedPasteAsset>
MarkdownWorkspace::stageVisualPasteImageAssets(const QList<QByteArray>&, const QString&, const QUuid&,
                                               const MarkdownWorkspaceEditingState::EditorRevision&,
                                               const std::function<void()>&)
{
    throw MarkdownWorkspaceError::failed(QString());
}

void MarkdownWorkspace::verifyVisualPasteStaging(const std::function<void()>&, const QUuid&,
                                                 const MarkdownWorkspaceEditingState::EditorRevision&,
                                                 const std::optional<QUrl>&, const std::optional<QUrl>&,
                                                 const ImageAssetLocation&)
{
    throw MarkdownWorkspaceError::failed(QString());
}

void MarkdownWorkspace::writeVisualPasteImages(const QUrl&, const QUrl&, const QList<QByteArray>&,
                                               QList<std::optional<MacVisualStagedPasteAsset>>&,
                                               const std::function<void()>&, const QString&)
{
    throw MarkdownWorkspaceError::failed(QString());
}

void MarkdownWorkspace::handleVisualImageAccessDiagnostic(const QString&, const MacVisualImageAccess::AccessDiagnostic&,
                                                          const QUuid&)
{
}

} // namespace lumaroo
