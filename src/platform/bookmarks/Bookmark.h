#pragma once

#include <QByteArray>
#include <QUrl>

#include <optional>

namespace lumaroo {

// What stands here for a security-scoped bookmark: bytes that hold the absolute path of a file or
// folder. Linux has no sandbox grant to carry, so a bookmark only remembers where the item was.
// Every atomic save replaces a file's inode, so a bookmark follows the path and is never stale.
namespace Bookmark {

struct Resolution {
    QUrl url;
    bool isStale = false;
};

// The bookmark of a local file URL; nothing when the URL is not a local file or nothing is at its path.
std::optional<QByteArray> make(const QUrl& url);

// The item's URL while something is at the remembered path; nothing for bytes that are no bookmark
// or a path where nothing is any more.
std::optional<Resolution> resolve(const QByteArray& bookmark);

// The absolute path the bookmark remembers, whether or not anything is there now; nothing for bytes
// that are no bookmark.
std::optional<QString> rememberedPath(const QByteArray& bookmark);

} // namespace Bookmark

} // namespace lumaroo
