// The folders granted to saves, kept as bookmarks for the next launch and resolved off the main thread at
// launch; a resolution applies only while no newer one has begun.

#include "workspace/files/WorkspaceSaveAssets.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>

namespace lumaroo {

namespace {

// Keeps the first of equal values in its place, so A, B, A becomes A, B. The order matters to the
// callers, which put the current bookmarks before the pending ones.
QList<QByteArray> withoutRepeats(const QList<QByteArray>& values)
{
    QList<QByteArray> unique;
    for (const QByteArray& value : values) {
        if (!unique.contains(value))
            unique.append(value);
    }
    return unique;
}

} // namespace

// The pool thread works on its own copies of the list and of the access services, so it never
// reads this object. The answer is queued to the application object's thread, and `answers` is
// tested only there. It turns null when this object is destroyed, so `apply` may capture `this`;
// in that case `apply` is not called at all, nor is any completion it carries.
void WorkspaceSaveAssets::resolveInBackground(QList<QByteArray> stored,
                                              std::function<void(const ResolvedBookmarks&)> apply)
{
    const QPointer<QObject> answers(&m_answers);
    QThreadPool::globalInstance()->start(
        [answers, stored = std::move(stored), access = m_context.fileAccess(), apply = std::move(apply)] {
            auto result = std::make_shared<ResolvedBookmarks>(collectResolvedBookmarksByPath(stored, {}, access));
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [answers, apply, result] {
                    if (answers)
                        apply(*result);
                },
                Qt::QueuedConnection);
        });
}

// Starts from nothing: the grants in memory are dropped, and the whole stored list counts as
// pending until it is resolved. A persist that runs meanwhile therefore writes the unresolved
// entries back instead of losing them.
void WorkspaceSaveAssets::startAssetFolderBookmarkLoad()
{
    const QList<QByteArray> stored = m_defaults.dataList(assetFolderBookmarksKey).value_or(QList<QByteArray>());
    const quint64 generation = m_components.saving.advanceAssetFolderBookmarksLoadGeneration();
    m_components.saving.assetFolderAccessURLs().clear();
    m_components.saving.assetFolderAccessBookmarks().clear();
    m_components.saving.pendingAssetFolderBookmarks() = stored;
    resolveInBackground(stored, [this, generation](const ResolvedBookmarks& resolved) {
        if (m_components.saving.assetFolderBookmarksLoadGeneration() == generation)
            restoreAssetFolderBookmarks(resolved);
    });
}

// Unlike the launch's load, this keeps the grants already held and only adds to them. With nothing
// pending it returns before advancing the generation.
void WorkspaceSaveAssets::resolvePendingAssetFolderBookmarks(std::function<void()> completion)
{
    if (m_components.saving.pendingAssetFolderBookmarks().isEmpty()) {
        if (completion)
            completion();
        return;
    }
    const quint64 generation = m_components.saving.advanceAssetFolderBookmarksLoadGeneration();
    resolveInBackground(m_components.saving.pendingAssetFolderBookmarks(),
                        [this, generation, completion = std::move(completion)](const ResolvedBookmarks& resolved) {
                            // An overtaken result, or one that arrives when no tab is open, is not
                            // applied and leaves the pending list as it was. The completion still
                            // runs, so a caller waiting for it is not held up.
                            if (m_components.saving.assetFolderBookmarksLoadGeneration() == generation &&
                                !m_context.tabs().sessions().isEmpty())
                                restoreAssetFolderBookmarks(resolved);
                            if (completion)
                                completion();
                        });
}

// Merges a resolution into the grants, then rewrites the stored list. A folder or bookmark already
// held for a path wins over the resolved one, so a grant made while the resolution ran is not
// replaced.
void WorkspaceSaveAssets::restoreAssetFolderBookmarks(const ResolvedBookmarks& resolved)
{
    WorkspaceSaving& saving = m_components.saving;
    QSet<QByteArray> applied;
    for (auto it = resolved.urlsByPath.cbegin(); it != resolved.urlsByPath.cend(); ++it) {
        const QString& path = it.key();
        if (!saving.assetFolderAccessURLs().contains(path))
            saving.assetFolderAccessURLs().insert(path, it.value());
        if (!saving.assetFolderAccessBookmarks().contains(path) && resolved.bookmarksByPath.contains(path))
            saving.assetFolderAccessBookmarks().insert(path, resolved.bookmarksByPath.value(path));
        // An entry stops being pending only once a bookmark is held for its path; otherwise it is
        // stored again as it was. If A and B both lead to one path with a bookmark and C leads
        // nowhere, A and B go, C stays pending, and the stored list is that path's bookmark
        // followed by C.
        if (saving.assetFolderAccessBookmarks().contains(path)) {
            for (const QByteArray& source : resolved.entriesByPath.value(path))
                applied.insert(source);
        }
    }
    saving.pendingAssetFolderBookmarks().removeIf(
        [&applied](const QByteArray& value) { return applied.contains(value); });
    if (resolved.keptStaleBookmark)
        m_components.history.setHistoryPersistenceNotice(
            localizedString(QStringLiteral("file.access.bookmarkRetained")));

    // A hash has no fixed key order; sorting the paths keeps the stored list the same from run to
    // run.
    QStringList paths = saving.assetFolderAccessBookmarks().keys();
    std::sort(paths.begin(), paths.end());
    QList<QByteArray> stored;
    for (const QString& path : paths)
        stored.append(saving.assetFolderAccessBookmarks().value(path));
    stored += saving.pendingAssetFolderBookmarks();
    m_defaults.set(assetFolderBookmarksKey, UserDefaultsValue::dataList(withoutRepeats(stored)));

    // The preview loads again only when a folder became reachable; an empty resolution changes nothing.
    if (resolved.urlsByPath.isEmpty())
        return;
    m_callbacks.reloadImages();
    m_components.derivedState.scheduleDerivedStateRefresh(false, true);
}

// Makes a new bookmark for each granted folder and stores them in path order, followed by the
// entries still pending, so folders not resolved yet survive the rewrite.
void WorkspaceSaveAssets::persistAssetFolderBookmarks()
{
    WorkspaceSaving& saving = m_components.saving;
    QStringList paths = saving.assetFolderAccessURLs().keys();
    std::sort(paths.begin(), paths.end());
    const FileAccessServices& access = m_context.fileAccess();
    QList<QByteArray> stored;
    for (const QString& path : paths) {
        const QUrl folder = saving.assetFolderAccessURLs().value(path);
        // The bookmark is made while access to the folder is open. Access is closed only if it was
        // opened here, which keeps the two calls in balance.
        const bool started = access.startAccessing(folder);
        const std::optional<QByteArray> bookmark = access.makeBookmark(folder);
        if (started)
            access.stopAccessing(folder);
        // When no new bookmark can be made, the one held before is stored again and the notice is
        // set. A folder that never had one is left out of the stored list, though its grant stays
        // in memory.
        if (bookmark)
            saving.assetFolderAccessBookmarks().insert(path, *bookmark);
        else
            m_components.history.setHistoryPersistenceNotice(
                localizedString(QStringLiteral("file.access.bookmarkRetained")));
        if (saving.assetFolderAccessBookmarks().contains(path))
            stored.append(saving.assetFolderAccessBookmarks().value(path));
    }
    stored += saving.pendingAssetFolderBookmarks();
    m_defaults.set(assetFolderBookmarksKey, UserDefaultsValue::dataList(withoutRepeats(stored)));
}

} // namespace lumaroo
