#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "workspace/core/ContentActionOrigin.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

class UserDefaults;
class WorkspaceContext;
class WorkspaceDerivedState;
class WorkspaceFind;
class WorkspaceHistory;
class WorkspaceSaving;
struct DocumentSession;
struct ResolvedBookmarks;

// The asset folders a save carries and the folders granted to saves. A document saved into another folder takes
// the asset folders it has had along; a never-saved draft's images come into its new asset folder on its first
// save, as one undoable edit. A folder granted to saves is kept as a bookmark for the next launch, whose stored
// bookmarks are resolved off the main thread and applied only while no newer resolution has begun. The grants
// themselves are held by `WorkspaceSaving`, which the image views read.
class WorkspaceSaveAssets final {
public:
    using SessionChange = std::function<void(DocumentSession&)>;

    // User-defaults key of the granted folders' bookmarks.
    static inline const QString assetFolderBookmarksKey =
        QStringLiteral("LumarooMarkdown2.AssetFolderSecurityScopedBookmarks");

    // The components the save's asset folders call.
    struct Components {
        WorkspaceSaving& saving;
        WorkspaceHistory& history;
        WorkspaceFind& find;
        WorkspaceDerivedState& derivedState;
    };
    // What they ask of the concerns above them, which stay with the workspace. The image steps belong to the
    // assets, which lie above saving.
    struct Callbacks {
        // The selected project's folder, if a project is open.
        std::function<std::optional<QUrl>()> selectedProjectURL;
        std::function<ContentActionOrigin()> captureContentActionOrigin;
        std::function<bool(const ContentActionOrigin&)> verifyContentActionOrigin;
        // The one tab-update primitive.
        std::function<bool(QUuid, const SessionChange&)> updateSession;
        // Stores the autosaved drafts at once.
        std::function<void()> persistAutosavedSessionDrafts;
        // A folder became reachable: the image views load again.
        std::function<void()> reloadImages;
        // The local files the text's images and links lead to, which name the asset folders a save carries.
        std::function<QSet<QString>(const QString& text, const QUrl& documentURL)> referencedAssetFilePaths;
        // Where images of drafts without a project are kept; empty when there is no data folder.
        std::function<QUrl()> draftAssetDirectory;
        // Copies the draft's images beside the saved file and answers the patches that point at the copies;
        // throws what failed.
        std::function<QList<DocumentTextPatch>(const QString& text, const QUrl& draftFolder, const QUrl& destination)>
            migrateDraftImages;
        // The patches that lead the draft's project images, read against the link bases, from the saved file.
        std::function<QList<DocumentTextPatch>(const QString& text, const QList<QUrl>& linkBases,
                                               const QUrl& imageFolder, const QUrl& destination)>
            rebasedProjectImageReferences;
        // Where an offset of the text lands once the patches are applied.
        std::function<qint64(qint64 offset, const QList<DocumentTextPatch>& patches)> mapUTF16Offset;
    };

    // `defaults` stores the granted folders' bookmarks.
    WorkspaceSaveAssets(const WorkspaceContext& context, UserDefaults& defaults, Components components,
                        Callbacks callbacks);
    WorkspaceSaveAssets(const WorkspaceSaveAssets&) = delete;
    WorkspaceSaveAssets& operator=(const WorkspaceSaveAssets&) = delete;

    // ---- The asset folders of a save.
    // The active tab's asset folder beside its file (or recovery source), taken before a Save As panel: the
    // folder when it exists, or when the text refers into it although it is missing.
    std::optional<QUrl> existingAssetFolder() const;
    // Copies the asset folders the document has had (by name, beside its source) into the destination's folder,
    // none when one of them is in the way there; then records the destination's own asset folder name.
    void copyAssetFoldersForSave(QUuid documentID, const std::optional<QUrl>& sourceURL, const QUrl& destination,
                                 const std::optional<QUrl>& sourceAssetFolder);
    // On a draft's first save: its draft images copied beside the destination and its project images' paths
    // rebased, all in one undoable edit of the tab's text.
    void migrateDraftAssetsForSave(QUuid documentID, const QUrl& destination);

    // ---- The folders granted to saves.
    // Whether the user may grant access to the folder; no folder the user could pick would change file
    // permissions, so never.
    bool requestAssetFolderPermission(const QUrl& folder);
    // Grants the folder, stores it for the next launch and loads the images again.
    void registerAssetFolderAccess(const QUrl& folder);
    // The launch's resolution of the stored folders, in the background; the one before is overtaken.
    void startAssetFolderBookmarkLoad();
    // The refresh-images command's retry of the stored folders still unresolved; `completion` runs after it,
    // or at once when none is pending.
    void resolvePendingAssetFolderBookmarks(std::function<void()> completion = {});

private:
    void applyDraftImageRewrite(const QList<DocumentTextPatch>& replacements, QUuid documentID,
                                const MarkdownWorkspaceEditingState::EditorRevision& expected, const QUrl& destination,
                                const QList<QUrl>& accessURLs);
    void persistAssetFolderBookmarks();
    void restoreAssetFolderBookmarks(const ResolvedBookmarks& resolved);
    // Resolves the stored bookmarks on a pool thread, then hands them to `apply` on the main thread while this
    // object lives.
    void resolveInBackground(QList<QByteArray> stored, std::function<void(const ResolvedBookmarks&)> apply);

    const WorkspaceContext& m_context;
    UserDefaults& m_defaults;
    Components m_components;
    Callbacks m_callbacks;
    // The background resolutions' answers come back while this object lives; once it is gone they are dropped.
    QObject m_answers;
};

} // namespace lumaroo
