#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/session/MarkdownFileMoveReceipt.h"
#include "document/session/MarkdownFileMoveRequest.h"
#include "document/session/MarkdownFileSnapshot.h"
#include "persistence/files/MarkdownFileStore.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

class WorkspaceContext;
class WorkspaceHistory;
class WorkspaceSaving;
struct DocumentSession;

// The file operations that run beside editing and hold other work back while they run: file recovery, a
// document move and the reauthorisation of a file's access; with the stores and test hooks they go through and
// the generations that tell a late open from the file manager whether it is still wanted. Assigning a flag
// announces it through the callback, as every workspace field does. Owns the operations of moves (a document
// file, open in tabs or not, with its asset folders, journalled), of direct writes of documents that are no
// tab's text, and of the reauthorisation of a tab's file left in doubt.
class WorkspaceFileOperations final {
public:
    using FileSnapshotReader = std::function<MarkdownFileSnapshot(const QUrl&)>;
    using SessionChange = std::function<void(DocumentSession&)>;

    // The components the file operations call.
    struct Components {
        WorkspaceSaving& saving;
        WorkspaceHistory& history;
    };
    // What the file operations ask of the concerns above them, which stay with the workspace.
    struct Callbacks {
        // Folds what the tab's editors show into it; false when it cannot (reported when asked to).
        std::function<bool(QUuid, bool report)> confirmEditorContent;
        // False, reported, while a sheet or prompt holds document operations back.
        std::function<bool()> canBeginDocumentOperation;
        // The selected project's folder, if a project is open.
        std::function<std::optional<QUrl>()> selectedProjectURL;
        // The pending-save journal changed: the file recovery manager lists it again.
        std::function<void()> fileRecoveryJournalDidChange;
        // The one writer of the tab list, and its one tab-update primitive.
        std::function<void(QList<DocumentSession>)> setSessions;
        std::function<bool(QUuid, const SessionChange&)> updateSession;
        // Stores the open tabs at once.
        std::function<void()> persistSessionState;
        std::function<std::optional<QByteArray>(const DocumentSession&)> makeSessionBookmarkData;
        // A reauthorised file: its images load again and the preview, outline and counts are computed again.
        std::function<void()> reloadImages;
        std::function<void()> refreshDerivedState;
        std::function<QString(const std::exception_ptr&)> saveFailureMessage;
        // The local files the text's images and links lead to, which decide the asset folders a move carries.
        std::function<QSet<QString>(const QString& text, const QUrl& documentURL)> referencedAssetFilePaths;
    };

    // A document move in preparation: the journalled request, the tabs showing the file (in tab order)
    // and the names of the asset folders that follow it.
    struct FileMovePreparation {
        MarkdownFileMoveRequest request;
        QList<QUuid> ownerIDs;
        QSet<QString> assetDirectoryNames;
    };
    // A move that ended well.
    struct MovedDocumentContent {
        MarkdownFileMoveReceipt receipt;
    };

    // File access reauthorisation: the user picks the tab's own file again after its state was left in doubt.
    struct FileReauthorizationRequest {
        QUuid id;
        QUuid documentID;
        MarkdownWorkspaceEditingState::EditorRevision editorRevision;
        MarkdownFileSnapshot baseline;
        DocumentTextRange selection;
    };
    // Where a file is: its folder and itself on the device, and its name (folded where the folder ignores case).
    struct FileReauthorizationIdentity {
        quint64 parentDevice = 0;
        quint64 parentInode = 0;
        quint64 device = 0;
        quint64 inode = 0;
        QString leaf;
        bool operator==(const FileReauthorizationIdentity&) const = default;
    };
    enum class FileReauthorizationError {
        unavailable,
        changed,
        differentFile,
        unsupportedAlias,
        externalChange,
        bookmarkUnavailable
    };

    WorkspaceFileOperations(const WorkspaceContext& context, Components components, Callbacks callbacks,
                            std::function<void()> announceChange);
    WorkspaceFileOperations(const WorkspaceFileOperations&) = delete;
    WorkspaceFileOperations& operator=(const WorkspaceFileOperations&) = delete;

    bool isFileRecoveryBusy() const { return m_isFileRecoveryBusy; }
    void setIsFileRecoveryBusy(bool busy);
    bool isFileMoveInProgress() const { return m_isFileMoveInProgress; }
    void setIsFileMoveInProgress(bool inProgress);
    bool isReauthorizingFile() const { return m_isReauthorizingFile; }
    void setIsReauthorizingFile(bool reauthorizing);

    // The reauthorisation whose panel is open; an answer for another one is dropped.
    const std::optional<QUuid>& fileReauthorizationRequestID() const { return m_fileReauthorizationRequestID; }
    void setFileReauthorizationRequestID(std::optional<QUuid> id) { m_fileReauthorizationRequestID = id; }
    // Reads the file the user picked again; the file store's read unless a test replaces it.
    const FileSnapshotReader& readFileForReauthorization() const { return m_readFileForReauthorization; }
    void setReadFileForReauthorization(FileSnapshotReader read) { m_readFileForReauthorization = std::move(read); }
    // Whether names in the folder ignore letter case; the file system's answer unless a test replaces it.
    void setFolderIgnoresLetterCase(std::function<bool(const QUrl& folder)> query)
    {
        m_folderIgnoresLetterCase = std::move(query);
    }

    // The store document moves go through; tests replace it to stop or race a move.
    MarkdownFileStore& documentMoveStore() { return m_documentMoveStore; }
    void setDocumentMoveStore(MarkdownFileStore store) { m_documentMoveStore = std::move(store); }
    // Called right after a move's attempt record is written; tests stop a process there.
    const std::function<void()>& fileMoveAttemptRecordedProbe() const { return m_fileMoveAttemptRecordedProbe; }
    void setFileMoveAttemptRecordedProbe(std::function<void()> probe)
    {
        m_fileMoveAttemptRecordedProbe = std::move(probe);
    }

    // The file manager's opens: the generation of the latest, so that only the newest read is applied, and
    // whether one came this run, after which the launch no longer makes a tab of its own active.
    quint64 externalOpenGeneration() const { return m_externalOpenGeneration; }
    quint64 advanceExternalOpenGeneration() { return ++m_externalOpenGeneration; }
    bool hasPendingExternalOpen() const { return m_hasPendingExternalOpen; }
    void setHasPendingExternalOpen(bool pending) { m_hasPendingExternalOpen = pending; }

    // ---- Moves.
    // Moves a document file, open in tabs or not, with its asset folders; every tab showing it follows.
    // Journalled before anything happens on disk; what fails afterwards stays in the journal. Throws.
    MovedDocumentContent moveDocumentFile(const QUrl& sourceURL, const QUrl& destinationURL);
    FileMovePreparation prepareFileMove(const QUrl& sourceURL, const QUrl& destinationURL);
    // Runs inside the file store's coordinated move, just before the rename, with the URLs it really uses.
    void finishFileMoveOnDisk(const FileMovePreparation& preparation, const QUrl& actualSource,
                              const QUrl& actualDestination);
    void applyFileMoveReceipt(const MarkdownFileMoveRequest& request, const MarkdownFileMoveReceipt& receipt,
                              const QList<QUuid>& ownerIDs, const std::optional<QUrl>& destination,
                              const QList<QUrl>& accessURLs);
    // Re-points the tabs that show the source after a move; true when nothing is left to re-point.
    bool retargetSessionsAfterMove(const QUrl& sourceURL, const QUrl& destinationURL,
                                   const std::optional<MovedDocumentContent>& content);
    void retargetSessionAfterMove(DocumentSession& session, const MovedDocumentContent& content,
                                  const QUrl& destinationURL);
    // The asset folders that follow a move, beside the source and beside the destination, in pairs.
    QList<QUrl> assetDirectoriesForMove(const QUrl& sourceURL, const QUrl& destinationURL,
                                        std::optional<QUuid> documentID, const QString& text) const;
    void copyAssetDirectoriesForMove(const QUrl& actualSource, const QUrl& actualDestination,
                                     const QList<QUuid>& ownerIDs, const QSet<QString>& names);

    // Writes a document that is no open tab's live text, journalled like a save. Throws.
    void writeDocumentFile(MarkdownWorkspaceEditingState& state, const QUrl& url);

    // ---- Reauthorisation of the active tab's file.
    // Menu validation: a tab whose file is in doubt is active and nothing holds the operation back.
    bool canReauthorizeFileAccess() const;
    void reauthorizeFileAccessCommand();
    FileReauthorizationRequest makeFileReauthorizationRequest();
    void finishFileReauthorizationPanel(const std::optional<QUrl>& chosen, const FileReauthorizationRequest& request);
    void completeFileReauthorization(const FileReauthorizationRequest& request, const QUrl& chosen);
    qsizetype validateFileReauthorizationRequest(const FileReauthorizationRequest& request);
    void endFileReauthorization(const FileReauthorizationRequest& request);
    QString fileReauthorizationFailureMessage(const std::exception_ptr& error);
    FileReauthorizationIdentity makeFileReauthorizationIdentity(const QUrl& url) const;

private:
    const WorkspaceContext& m_context;
    Components m_components;
    Callbacks m_callbacks;
    std::function<void()> m_announceChange;

    bool m_isFileRecoveryBusy = false;
    bool m_isFileMoveInProgress = false;
    bool m_isReauthorizingFile = false;

    std::optional<QUuid> m_fileReauthorizationRequestID;
    FileSnapshotReader m_readFileForReauthorization;
    std::function<bool(const QUrl& folder)> m_folderIgnoresLetterCase;
    MarkdownFileStore m_documentMoveStore;
    std::function<void()> m_fileMoveAttemptRecordedProbe;
    quint64 m_externalOpenGeneration = 0;
    bool m_hasPendingExternalOpen = false;
    // The reauthorisation panel is modal: what answers it checks that this object still lives.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace lumaroo
