#pragma once

#include <QList>
#include <QUrl>

#include <optional>

namespace lumaroo {

// What the visual editor's images of one document are read with: the folder relative destinations resolve
// against, the folders whose access is held around every read, and the revision that, once raised, makes
// every image load again.
struct MacVisualImageResourceContext {
    std::optional<QUrl> baseURL;
    QList<QUrl> accessURLs;
    quint64 resourceRevision = 0;

    bool operator==(const MacVisualImageResourceContext&) const = default;
};

} // namespace lumaroo
