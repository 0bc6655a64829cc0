/*
 * Stores the open file tabs in the user defaults as bookmarks, paths without a bookmark and the
 * active path. A save first renews missing or mismatched bookmarks in the tabs through the
 * setSessions callback, then reads the tabs again to collect what they now hold. Bookmarks the
 * launch has not yet resolved are appended, so saving during start-up does not drop them. Drafts
 * are left to callbacks, which run after the sessions are stored.
 */
#include "workspace/tabs/WorkspaceSessionPersistence.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace lumaroo {

WorkspaceSessionPersistence::WorkspaceSessionPersistence(const WorkspaceContext& context, UserDefaults& defaults,
                                                         Components components, Callbacks callbacks)
    : m_context(context), m_defaults(defaults), m_components(components), m_callbacks(std::move(callbacks))
{
}

void WorkspaceSessionPersistence::persistSessionState(bool immediately)
{
    persistOpenSessionsTimed();
    if (immediately)
        m_callbacks.persistDraftsNow();
    else
        m_callbacks.scheduleDraftPersist();
}

void WorkspaceSessionPersistence::persistOpenSessionsTimed()
{
    const QDateTime start = m_context.clock().now();
    persistOpenSessions();
    PerformanceTrace(m_defaults, m_context.clock()).log(start, QStringLiteral("persistOpenSessions"), 0.02);
}

void WorkspaceSessionPersistence::persistOpenSessions()
{
    const WorkspaceTabs& tabs = m_context.tabs();
    // A copy of the list, because shareSessionBookmark can replace the tabs through setSessions
    // while this loop runs.
    const QList<DocumentSession> current = tabs.sessions();
    for (const DocumentSession& session : current) {
        // A bookmark counts only for the path it was made for; a tab whose file URL has since
        // moved to another path gets a new one.
        if (standardizedPath(session.fileBookmarkURL) == standardizedPath(session.fileURL) && session.fileBookmarkData)
            continue;
        if (const std::optional<QByteArray> data = makeSessionBookmarkData(session))
            shareSessionBookmark(*data, session);
    }

    QList<QByteArray> bookmarks;
    QStringList collected;
    QStringList unavailable;
    for (const DocumentSession& session : tabs.sessions()) {
        if (!session.fileURL)
            continue;
        const QString path = standardizedFileURL(*session.fileURL).path();
        if (session.fileBookmarkData && standardizedPath(session.fileBookmarkURL) == path) {
            bookmarks.append(*session.fileBookmarkData);
            collected.append(path);
        }
    }
    // Needs the finished collected list, hence a second pass: if two tabs show /a.md and only the
    // later one holds a bookmark, the path is still not unavailable.
    for (const DocumentSession& session : tabs.sessions()) {
        if (!session.fileURL)
            continue;
        const QString path = standardizedFileURL(*session.fileURL).path();
        if (!collected.contains(path))
            unavailable.append(path);
    }
    bookmarks += m_components.launchRestore.pendingStartupBookmarks();
    m_defaults.set(openSessionBookmarksKey, UserDefaultsValue::dataList(bookmarks));
    m_defaults.set(openSessionUnavailablePathsKey, UserDefaultsValue::stringList(unavailable));
    if (!unavailable.isEmpty())
        m_callbacks.setHistoryPersistenceNotice(localizedString(QStringLiteral("file.access.bookmarkRetained")));

    // An active tab without a file falls back to the path the launch still prefers. With neither,
    // the key is removed so that an earlier path does not linger.
    std::optional<QString> activePath;
    if (const std::optional<qsizetype> index = tabs.activeSessionIndex(); index && tabs.sessions()[*index].fileURL)
        activePath = standardizedFileURL(*tabs.sessions()[*index].fileURL).path();
    else
        activePath = m_components.launchRestore.startupPreferredActivePath();
    if (activePath)
        m_defaults.set(activeSessionPathKey, *activePath);
    else
        m_defaults.remove(activeSessionPathKey);
}

std::optional<QByteArray> WorkspaceSessionPersistence::makeSessionBookmarkData(const DocumentSession& session)
{
    const SessionBookmarkResult result = makeSessionBookmark(session, m_context.fileAccess());
    // A failure raises the notice but does not end the call: whatever data the result carries is
    // still returned.
    if (result.newBookmarkFailed)
        m_callbacks.setHistoryPersistenceNotice(localizedString(QStringLiteral("file.access.bookmarkRetained")));
    return result.data;
}

void WorkspaceSessionPersistence::shareSessionBookmark(const QByteArray& data, const DocumentSession& session)
{
    if (!session.fileURL)
        return;
    const QList<DocumentSession>& current = m_context.tabs().sessions();
    const QUrl standard = standardizedFileURL(*session.fileURL);
    for (qsizetype i = 0; i < current.size(); ++i) {
        const DocumentSession& candidate = current[i];
        // Both id and path must match, so a bookmark is not put on a tab that has gone or now
        // points at another file.
        if (candidate.id != session.id || !candidate.fileURL || standardizedFileURL(*candidate.fileURL) != standard)
            continue;
        // The change is made in a copy and handed over as a whole list. Return straight after,
        // since setSessions may replace the list that current and candidate refer to.
        QList<DocumentSession> sessions = current;
        resolveSessionBookmark(data, sessions[i], m_context.fileAccess());
        m_callbacks.setSessions(std::move(sessions));
        return;
    }
}

void WorkspaceSessionPersistence::refreshSessionBookmark(const QUrl& url, QUuid documentID)
{
    const QList<DocumentSession>& current = m_context.tabs().sessions();
    const QUrl standard = standardizedFileURL(url);
    const auto session = std::find_if(current.cbegin(), current.cend(), [&](const DocumentSession& candidate) {
        return candidate.id == documentID && candidate.fileURL && standardizedFileURL(*candidate.fileURL) == standard;
    });
    if (session == current.cend())
        return;
    // Taken by value, as the iterator may not outlive the list replacement that
    // shareSessionBookmark can cause.
    const DocumentSession target = *session;
    const FileAccessServices& access = m_context.fileAccess();
    // Access is held while the bookmark is made, and stopped only if this call started it, which
    // keeps the two calls paired.
    const bool started = access.startAccessing(url);
    const std::optional<QByteArray> data = access.makeBookmark(url);
    if (started)
        access.stopAccessing(url);
    // Without new data the tab keeps the bookmark it had, and no notice is raised here.
    if (data)
        shareSessionBookmark(*data, target);
}

} // namespace lumaroo
