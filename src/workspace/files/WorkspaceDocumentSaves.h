#pragma once
#include "document/session/MarkdownFileSnapshot.h"
#include "document/session/MarkdownSaveRequest.h"
#include "persistence/files/MarkdownFileIO.h"
#include "workspace/core/ContentActionOrigin.h"
#include "workspace/files/WorkspaceSaving.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace lumaroo {

class UserDefaults;
class WorkspaceContext;
class WorkspaceFileOperations;
class WorkspaceHistory;
struct DocumentSession;

// Writing documents to their files: the save commands and what their panels propose, the save pipeline that
// records every write in the pending-save journal before it starts and lets the tab adopt the written file, and
// autosave with its retries and the record of a failing background save, and the recent files the saves and
// opens add to. The state kept between saves is `WorkspaceSaving`'s; the file layer the writes run on is held here.
class WorkspaceDocumentSaves final {
public:
    // The user-defaults key of the recent files.
    static inline const QString recentBookmarksKey = QStringLiteral("LumarooMarkdown2.RecentSecurityScopedBookmarks");

    // Delays of the autosave, in seconds.
    static constexpr double autoSaveDelay = 1.2;
    // The longest steady typing may put off the background save, and the drafts and history: a crash
    // during a long stretch of typing loses only its last seconds.
    static constexpr double autoSaveMaximumWait = 5.0;

    // The components saves call.
    struct Components {
        WorkspaceSaving& saving;
        const WorkspaceFileOperations& fileOperations;
        WorkspaceHistory& history;
    };
    // What saves ask of the concerns above them and of the workspace.
    struct Callbacks {
        // True when a tab is open; else says so in the status line.
        std::function<bool()> requireOpenDocument;
        // Folds what the tab's editors show into it; false when it cannot (reported when asked to).
        std::function<bool(QUuid, bool report)> confirmEditorContent;
        std::function<ContentActionOrigin()> captureContentActionOrigin;
        // True while the active tab, its text and its editor are still those the action began with.
        std::function<bool(const ContentActionOrigin&)> verifyContentActionOrigin;
        std::function<std::optional<QUrl>()> selectedProjectURL;
        // The open project's tree loaded again in the background.
        std::function<void()> reloadProjectTree;
        // The asset folder beside the active tab's file, taken before a Save As panel.
        std::function<std::optional<QUrl>()> existingAssetFolder;
        std::function<void(QUuid, const std::optional<QUrl>& sourceURL, const QUrl& destination,
                           const std::optional<QUrl>& sourceAssetFolder)>
            copyAssetFoldersForSave;
        std::function<void(QUuid, const QUrl& destination)> migrateDraftAssetsForSave;
        // After a Save or Save As failed where the file or folder is gone or read-only: the offer of Save As.
        std::function<void(QUuid, const QString& failure)> offerSaveAsAfterFailedSave;
        // The one writer of the tab list.
        std::function<void(QList<DocumentSession>)> setSessions;
        std::function<std::optional<QByteArray>(const DocumentSession&)> makeSessionBookmarkData;
        // Hands a bookmark made for one tab to the other tabs of the same file.
        std::function<void(const QByteArray&, const DocumentSession&)> shareSessionBookmark;
        // The open tabs stored at once.
        std::function<void()> persistSessionState;
        std::function<void()> persistOpenSessionsTimed;
        // The preview, outline and counts computed again.
        std::function<void()> refreshDerivedState;
        std::function<void()> scheduleAutosavedDraftPersist;
        std::function<void()> persistAutosavedSessionDrafts;
        std::function<void(QUuid)> closeTab;
        // A waiting quit looks again at whether its saves are done.
        std::function<void()> persistTerminationHistory;
        std::function<void()> fileRecoveryJournalDidChange;
        // The user's sentence for a refusal of the pending-save journal, naming its folder.
        std::function<QString(const std::exception_ptr&)> fileRecoveryErrorMessage;
        // Why a system call on a file failed (an errno), in the interface language.
        std::function<QString(int)> fileSystemErrorReason;
    };

    // `defaults` stores the recent files.
    WorkspaceDocumentSaves(const WorkspaceContext& context, UserDefaults& defaults, Components components,
                           Callbacks callbacks);
    WorkspaceDocumentSaves(const WorkspaceDocumentSaves&) = delete;
    WorkspaceDocumentSaves& operator=(const WorkspaceDocumentSaves&) = delete;

    // The file layer every document write runs on; a test puts its own in. Replaced in place, so that those
    // holding it (the external-change checks) go on with the new one.
    const MarkdownFileIO& documentFileIO() const { return m_documentFileIO; }
    void setDocumentFileIO(MarkdownFileIO fileIO) { m_documentFileIO = std::move(fileIO); }

    // ---- The save commands and what their panels propose.
    void saveCommand();
    void saveAsCommand();
    void saveToICloudCommand();
    std::optional<QUrl> defaultSaveDirectory() const;
    // Where a panel without a folder of its own starts: the folder above, or the home folder, never
    // the program's working folder.
    QUrl panelStartingFolder() const;
    QString suggestedFileName() const;
    std::optional<QUrl> iCloudDocumentsFolder() const;

    // ---- The journaled save pipeline.
    void saveDocument(const QUrl& destination, const std::optional<QUrl>& sourceAssetFolder, bool saveAs);
    // Journals the tab's save request and makes it the tab's pending save; the caller starts the write.
    MarkdownSaveRequest journalAndStartSave(QUuid documentID, const QUrl& destination,
                                            const std::optional<MarkdownFileSnapshot>& destinationBaseline);
    MarkdownFileSaveReceipt applySaveReceiptToSession(const MarkdownSaveRequest& request,
                                                      const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome,
                                                      const std::optional<QUrl>& accessURL,
                                                      const QList<QUrl>& securityScopedURLs);
    QString saveFailureMessage(const std::exception_ptr& error);
    void reloadProjectTreeIfAffected(const QUrl& url);
    std::optional<QUrl> pendingFileSavesDirectory() const;

    // ---- Autosave and the record of a failing background save.
    void scheduleAutoSave();
    void saveDocumentInBackground(QUuid documentID, bool announce, bool retryIfDeferred);
    bool autoSaveFailureNeedsReview() const;
    QString autoSaveFailureHelpText() const;
    void resolveAutoSaveFailure();
    // Drops the autosave failure (of that document, when one is named) and cancels its retry.
    void clearAutoSaveFailure(std::optional<QUuid> documentID);
    // Tells a waiting quit how the background save of a document ended.
    void completeTerminationSave(QUuid documentID, bool succeeded);

    // ---- The recent files (newest first, at most 8), stored as their bookmarks after every change.
    void addRecentFile(const QUrl& url);
    void persistRecentFiles();

private:
    std::optional<MarkdownFileSnapshot> existingDestinationSnapshot(const QUrl& destination, bool saveAs);
    void finishDocumentSave(const MarkdownSaveRequest& request,
                            const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome, const QUrl& destination,
                            const QList<QUrl>& securityScopedURLs, const QString& savedText);
    // A background save that calls back once its write has started.
    void startBackgroundSave(QUuid documentID, bool announce, bool retryIfDeferred,
                             const std::function<void()>& onWriteStarted);
    void completeBackgroundSave(const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome,
                                const MarkdownSaveRequest& request, const QUrl& destination,
                                const QList<QUrl>& accessURLs, QUuid documentID, const QString& savedText,
                                bool announce);
    void recordAutoSaveFailure(QUuid documentID, const std::exception_ptr& error, bool announce);
    void scheduleAutoSaveRetry(QUuid documentID);

    // The tab's save request, stored as its pending save. With `record`, only once `record` has put it on the
    // pending-save journal (a throw leaves the tab as it was); without, the save's own job records it before
    // writing (startJournaledWrite). Throws saveInProgress while file recovery or a move holds the files, and
    // the session's refusals.
    MarkdownSaveRequest storePendingSave(QUuid documentID, const QUrl& destination,
                                         const std::optional<MarkdownFileSnapshot>& destinationBaseline,
                                         const std::function<void(const MarkdownSaveRequest&)>& record);
    // Hands the pending save to the file layer, whose job records the attempt in the pending-save journal and
    // then writes: neither the record of a large document nor its check holds up the main thread. A journal
    // that refuses the record leaves the file untouched; the completion then receives UnrecordedSaveAttempt.
    // The completion runs only while this object lives.
    void startJournaledWrite(const MarkdownSaveRequest& request, const QList<QUrl>& accessURLs,
                             std::function<void(MarkdownFileOutcome<MarkdownFileSaveReceipt>)> completion);
    // After a completed save's receipt was applied: its attempt's records, and those of earlier attempts on the
    // written file that it made history (`superseded`), are removed on the file layer's queue, after every
    // earlier job on that file and document, so that a large record is read back and checked off the main
    // thread. The attempts that could not be removed are kept again, and the user is told that records remain.
    void removeSaveAttemptsInBackground(const MarkdownSaveRequest& request, const QUrl& written,
                                        const QList<WorkspaceSaving::KeptSaveAttempt>& superseded);

    const WorkspaceContext& m_context;
    UserDefaults& m_defaults;
    Components m_components;
    Callbacks m_callbacks;
    // The writes' answers come back while this object lives; once it is gone they are dropped.
    QObject m_answers;
    MarkdownFileIO m_documentFileIO{&m_answers};
};

} // namespace lumaroo
