#pragma once

#include <QUuid>

#include <functional>

namespace lumaroo {

// What happened when the image-folder authorisation was asked about a document: whether it presented its
// panel, and whether an image the document refers to could not be read.
struct ImageAuthorizationAttempt {
    bool presented = false;
    bool referencedImageLacksAccess = false;
    bool operator==(const ImageAuthorizationAttempt&) const = default;
};

// The windows of other components that some commands hand their work to: the insert-image dialog and
// panel, the image-folder authorisation and the version-history sheet. A member left empty means that
// component is not installed: the commands that need it are unavailable and their targets do nothing, so
// that nothing is offered that cannot be done.
struct WorkspaceCommandServices {
    // The dialog that inserts image Markdown (alternative text, path or address, file) at the selection.
    std::function<void()> showInsertImageDialog;
    // The open panel whose chosen images are copied beside the document and linked in place of the selection.
    std::function<void()> insertImageFromOpenPanel;
    // Presents the grant that the document's images need, when there is one to ask for.
    std::function<ImageAuthorizationAttempt(const QUuid& documentID)> presentImageAuthorization;
    // Set while a version-history sheet follows the workspace's isVersionHistoryVisible.
    bool showsVersionHistorySheet = false;
};

} // namespace lumaroo
