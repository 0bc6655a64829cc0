/*
 * Makes and resolves the bookmarks of tabs and stored folders, starting file access around the
 * platform calls and stopping what was started. Files are compared by standardised URL, so
 * differently spelled URLs of one file match. A resolved bookmark counts as usable for a tab only
 * when it is not stale and still leads to the tab's file; folder entries may be stale and are then
 * refreshed where possible. The platform calls come in through FileAccessServices.
 */
#include "workspace/core/SessionBookmarks.h"

#include "document/session/MarkdownFileURL.h"
#include "workspace/core/WorkspaceFileTests.h"
#include "workspace/tabs/DocumentSession.h"

namespace lumaroo {

namespace {

// Access to one URL around a platform call, stopped when it had started.
template <typename Work> auto withAccess(const QUrl& url, const FileAccessServices& access, Work work)
{
    // Only a start that succeeded is paired with a stop; an unpaired stop would upset the balance
    // of an outer access to the same URL.
    const bool started = access.startAccessing(url);
    auto result = work();
    if (started)
        access.stopAccessing(url);
    return result;
}

} // namespace

std::function<void()> startSessionSecurityScopedAccess(const std::optional<QUrl>& primaryURL,
                                                       const std::optional<QUrl>& secondURL,
                                                       const std::optional<QUrl>& thirdURL,
                                                       const QList<QUrl>& additionalURLs,
                                                       const FileAccessServices& access)
{
    QList<QUrl> urls;
    if (primaryURL)
        urls.append(*primaryURL);
    urls.append(additionalURLs);
    if (secondURL)
        urls.append(*secondURL);
    if (thirdURL)
        urls.append(*thirdURL);
    QList<QUrl> started;
    for (const QUrl& url : urls) {
        if (access.startAccessing(url))
            started.append(url);
    }
    // Captures copies of the list and of the stop function, so the returned operation may outlive
    // this call's arguments.
    return [started, stop = access.stopAccessing] {
        for (auto it = started.crbegin(); it != started.crend(); ++it)
            stop(*it);
    };
}

SessionBookmarkResult makeSessionBookmark(const DocumentSession& session, const FileAccessServices& access)
{
    if (!session.fileURL)
        return {};
    const QUrl standardURL = standardizedFileURL(*session.fileURL);
    // Held until the single stop() below, so it also covers resolving the retained bookmarks. The
    // only early return comes before it.
    const std::function<void()> stop = startSessionSecurityScopedAccess(
        session.fileAccessURL, std::nullopt, std::nullopt, session.additionalFileAccessURLs, access);
    // The access URL is preferred in its original form, since that is the one access was granted
    // through; one naming another file is passed over.
    const QUrl target = session.fileAccessURL && standardizedFileURL(*session.fileAccessURL) == standardURL
                            ? *session.fileAccessURL
                            : standardURL;
    SessionBookmarkResult result;
    result.data = withAccess(target, access, [&] { return access.makeBookmark(target); });
    if (!result.data) {
        result.newBookmarkFailed = true;
        // The tab's own bookmark is kept without being resolved; newBookmarkFailed stays true even
        // when an older one is found.
        if (session.fileBookmarkURL && standardizedFileURL(*session.fileBookmarkURL) == standardURL &&
            session.fileBookmarkData) {
            result.data = session.fileBookmarkData;
        } else {
            for (const DocumentSession::FileBookmark& retained : session.retainedFileBookmarks) {
                const std::optional<Bookmark::Resolution> resolved = access.resolveBookmark(retained.data);
                if (resolved && !resolved->isStale && standardizedFileURL(resolved->url) == standardURL) {
                    result.data = retained.data;
                    break;
                }
            }
        }
    }
    stop();
    return result;
}

void resolveSessionBookmark(const QByteArray& data, DocumentSession& session, const FileAccessServices& access)
{
    if (!session.fileURL)
        return;
    const QUrl standardURL = standardizedFileURL(*session.fileURL);
    // Stored before resolving, so a stale or unresolvable bookmark is still kept while the access
    // URL stays as it was.
    session.fileBookmarkData = data;
    session.fileBookmarkURL = standardURL;
    const std::optional<Bookmark::Resolution> resolved = access.resolveBookmark(data);
    if (resolved && !resolved->isStale && standardizedFileURL(resolved->url) == standardURL)
        session.fileAccessURL = resolved->url;
}

ResolvedBookmarks collectResolvedBookmarksByPath(const QList<QByteArray>& entries, BookmarkResolutionSteps steps,
                                                 const FileAccessServices& access)
{
    if (!steps.resolveEntry)
        steps.resolveEntry = access.resolveBookmark;
    // These defaults capture access by reference, which holds because the steps are a local copy
    // used only during this call.
    if (!steps.acceptResolved)
        steps.acceptResolved = [&access](const QUrl& url) {
            return withAccess(url, access, [&] { return urlIsDirectory(url); });
        };
    if (!steps.refreshStale)
        steps.refreshStale = [&access](const QUrl& url) {
            return withAccess(url, access, [&] { return access.makeBookmark(url); });
        };
    ResolvedBookmarks result;
    for (const QByteArray& entry : entries) {
        const std::optional<Bookmark::Resolution> resolved = steps.resolveEntry(entry);
        // A rejected entry appears in none of the maps.
        if (!resolved || !steps.acceptResolved(resolved->url))
            continue;
        const QString path = standardizedFileURL(resolved->url).path();
        // insert replaces and append collects: entries A then B for one path leave B's URL and
        // bookmark, with A and B both listed.
        result.urlsByPath.insert(path, resolved->url);
        result.entriesByPath[path].append(entry);
        if (resolved->isStale) {
            if (const std::optional<QByteArray> refreshed = steps.refreshStale(resolved->url)) {
                result.bookmarksByPath.insert(path, *refreshed);
            } else {
                result.bookmarksByPath.insert(path, entry);
                // Not reset by later entries, even when a fresh one for the same path replaces
                // this bookmark.
                result.keptStaleBookmark = true;
            }
        } else {
            result.bookmarksByPath.insert(path, entry);
        }
    }
    return result;
}

} // namespace lumaroo
