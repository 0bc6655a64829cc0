#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class UserDefaults;
class WorkspaceContext;
class WorkspaceLaunchRestore;
struct DocumentSession;

// The open tabs as the next launch finds them: each file tab's bookmark, shared by the tabs of the same file,
// stored with the bookmarks the launch has not resolved yet, the paths of files no bookmark could be made for
// (kept so that a tab is never silently dropped) and the path of the active tab. No state of its own: the
// bookmarks live on the tabs, the pending ones on the launch restore.
class WorkspaceSessionPersistence final {
public:
    // User-defaults keys.
    static inline const QString openSessionBookmarksKey = QStringLiteral("LumarooMarkdown2.OpenSessionBookmarks");
    static inline const QString openSessionUnavailablePathsKey =
        QStringLiteral("LumarooMarkdown2.OpenSessionUnavailablePaths");
    static inline const QString activeSessionPathKey = QStringLiteral("LumarooMarkdown2.ActiveSessionPath");

    // The components the persistence reads.
    struct Components {
        const WorkspaceLaunchRestore& launchRestore;
    };
    // What the persistence asks of the concerns above it, which stay with the workspace.
    struct Callbacks {
        // The one writer of the tab list.
        std::function<void(QList<DocumentSession>)> setSessions;
        // The history's notice, which tells of a bookmark that could not be made.
        std::function<void(QString)> setHistoryPersistenceNotice;
        // The drafts written at once, the pending pause cancelled.
        std::function<void()> persistDraftsNow;
        // The drafts written after their pause.
        std::function<void()> scheduleDraftPersist;
    };

    WorkspaceSessionPersistence(const WorkspaceContext& context, UserDefaults& defaults, Components components,
                                Callbacks callbacks);
    WorkspaceSessionPersistence(const WorkspaceSessionPersistence&) = delete;
    WorkspaceSessionPersistence& operator=(const WorkspaceSessionPersistence&) = delete;

    // The open tabs stored, and the drafts at once or after their pause.
    void persistSessionState(bool immediately);
    void persistOpenSessions();
    // The same, with a performance trace when it takes longer than 20 ms.
    void persistOpenSessionsTimed();

    // Bookmarks of tabs. A bookmark that cannot be made posts "file.access.bookmarkRetained".
    std::optional<QByteArray> makeSessionBookmarkData(const DocumentSession& session);
    void shareSessionBookmark(const QByteArray& data, const DocumentSession& session);
    void refreshSessionBookmark(const QUrl& url, QUuid documentID);

private:
    const WorkspaceContext& m_context;
    UserDefaults& m_defaults;
    Components m_components;
    Callbacks m_callbacks;
};

} // namespace lumaroo
