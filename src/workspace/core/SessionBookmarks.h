#pragma once

#include "workspace/core/FileAccessServices.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

namespace lumaroo {

struct DocumentSession;

// Starts security-scoped access on the primary URL, the additional URLs in order, then the second
// and third, keeping those that started; the returned operation stops them from the last to the
// first. Every caller runs it exactly once, on failure paths too. A URL given twice is started and
// stopped twice.
std::function<void()>
startSessionSecurityScopedAccess(const std::optional<QUrl>& primaryURL, const std::optional<QUrl>& secondURL,
                                 const std::optional<QUrl>& thirdURL, const QList<QUrl>& additionalURLs,
                                 const FileAccessServices& access = FileAccessServices::platform());

// The result of making a tab's bookmark: the data to keep, and whether a new bookmark could not be
// made (the caller then tells the user that an older one was kept, or none).
struct SessionBookmarkResult {
    std::optional<QByteArray> data;
    bool newBookmarkFailed = false;
};

// A fresh bookmark for the tab's file (through its access URL when that names the same file), with
// its access started around the work. When none can be made: the tab's own bookmark for the same
// file, else the first retained bookmark that still resolves, fresh, to it.
SessionBookmarkResult makeSessionBookmark(const DocumentSession& session,
                                          const FileAccessServices& access = FileAccessServices::platform());

// Stores the bookmark into the tab (a tab without a file is left alone) and takes its resolved URL as
// the access URL when it resolves, fresh, to the tab's file.
void resolveSessionBookmark(const QByteArray& data, DocumentSession& session,
                            const FileAccessServices& access = FileAccessServices::platform());

// Stored folder bookmarks resolved and keyed by standardised path: the URL and bookmark of the last
// entry per path (a stale one refreshed when possible), and every entry per path in order.
struct ResolvedBookmarks {
    QHash<QString, QUrl> urlsByPath;
    QHash<QString, QByteArray> bookmarksByPath;
    QHash<QString, QList<QByteArray>> entriesByPath;
    bool keptStaleBookmark = false;
};

struct BookmarkResolutionSteps {
    // Each defaults to the platform when left empty: resolution, "is a directory", a new bookmark.
    std::function<std::optional<Bookmark::Resolution>(const QByteArray&)> resolveEntry;
    std::function<bool(const QUrl&)> acceptResolved;
    std::function<std::optional<QByteArray>(const QUrl&)> refreshStale;
};

ResolvedBookmarks collectResolvedBookmarksByPath(const QList<QByteArray>& entries, BookmarkResolutionSteps steps = {},
                                                 const FileAccessServices& access = FileAccessServices::platform());

} // namespace lumaroo
