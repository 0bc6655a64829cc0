// Remembering the folder a document's images are read from: what must become readable, the folder panel,
// and what the user's choice means for the document as it was when the panel opened.

#include "workspace/core/MarkdownWorkspace.h"

namespace lumaroo {

std::optional<QUrl> MarkdownWorkspace::imageBaseDirectoryForSession(const DocumentSession&) const
{
    return std::nullopt;
}

bool MarkdownWorkspace::referencedDestinationResolves(const std::optional<QString>&, const QUrl&,
                                                      const DocumentSession&) const
{
    return false;
}

std::optional<MarkdownWorkspace::ImageDirectoryAuthorizationRequest>
MarkdownWorkspace::makeImageDirectoryAuthorizationRequest(const QUrl&, const std::optional<QString>&, bool)
{
    return std::nullopt;
}

MarkdownWorkspace::ImageDirectoryAuthorizationOutcome
MarkdownWorkspace::resolveImageDirectoryAuthorization(const ImageDirectoryAuthorizationRequest&,
                                                      const std::optional<QUrl>&)
{
    return {};
}

bool MarkdownWorkspace::presentImageDirectoryPanel(const ImageDirectoryAuthorizationRequest&)
{
    return false;
}

MarkdownWorkspace::ImageAccessRequest
MarkdownWorkspace::makeImageAccessRequestForActiveDocument(const std::optional<QUrl>&,
                                                           const std::function<std::optional<QUrl>(const QString&)>&)
{
    return {};
}

std::optional<QUrl>
MarkdownWorkspace::permissionDeniedImageURL(const QString&, const std::optional<MacVisualImageResourceContext>&) const
{
    return std::nullopt;
}

} // namespace lumaroo
