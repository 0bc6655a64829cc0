#pragma once

#include "document/session/MarkdownFileURL.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/files/RecentListLaunchMerge.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace lumaroo::recentlists {

// A folder's URL may end in "/"; the folder is the same.
inline QString standardizedPath(const QUrl& url)
{
    return QDir::cleanPath(standardizedFileURL(url).path());
}

// Puts the entry first, drops every other entry for its path, and keeps the list within `limit`.
template <typename Entry> QList<Entry> withEntryFirst(QList<Entry> list, Entry entry, qsizetype limit)
{
    const QString path = standardizedPath(entry.url);
    list.removeIf([&path](const Entry& existing) { return standardizedPath(existing.url) == path; });
    list.prepend(std::move(entry));
    if (list.size() > limit)
        list.resize(limit);
    return list;
}

// The list's bookmarks, then, while the launch's resolution of the stored list has not arrived, the
// stored bookmarks it has still to resolve, each once, within the limit. A write that drops an entry
// (a removal or a clear) gives them up, and the late resolution with them.
template <typename Entry>
QList<QByteArray> bookmarksToStore(const QList<Entry>& list, RecentListLaunchMerge& merge, qsizetype limit)
{
    QSet<QString> paths;
    for (const Entry& entry : list)
        paths.insert(standardizedPath(entry.url));
    if (!paths.contains(merge.writtenPaths)) {
        merge.loadID.reset();
        merge.unresolvedBookmarks.clear();
    }
    merge.writtenPaths = paths;
    QList<QByteArray> bookmarks;
    for (const Entry& entry : list) {
        if (entry.bookmarkData)
            bookmarks.append(*entry.bookmarkData);
    }
    for (const QByteArray& bookmark : std::as_const(merge.unresolvedBookmarks)) {
        if (bookmarks.size() >= limit)
            break;
        if (!bookmarks.contains(bookmark))
            bookmarks.append(bookmark);
    }
    return bookmarks;
}

// A bookmark of the item made inside one span of access to it; nothing when none can be made.
inline std::optional<QByteArray> makeScopedBookmark(const QUrl& url, const FileAccessServices& access)
{
    const bool granted = access.startAccessing(url);
    std::optional<QByteArray> bookmark = access.makeBookmark(url);
    if (granted)
        access.stopAccessing(url);
    return bookmark;
}

} // namespace lumaroo::recentlists
