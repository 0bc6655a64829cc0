#pragma once

#include "platform/bookmarks/Bookmark.h"

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumaroo {

// The platform calls behind security-scoped access and bookmarks, as one value so that tests can
// watch every start and stop and script what bookmarks resolve to. The default is the platform's.
struct FileAccessServices {
    std::function<bool(const QUrl&)> startAccessing;
    std::function<void(const QUrl&)> stopAccessing;
    std::function<std::optional<QByteArray>(const QUrl&)> makeBookmark;
    std::function<std::optional<Bookmark::Resolution>(const QByteArray&)> resolveBookmark;

    static const FileAccessServices& platform();
};

} // namespace lumaroo
