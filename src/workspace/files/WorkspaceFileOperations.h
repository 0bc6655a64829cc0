#pragma once

#include "document/session/MarkdownFileSnapshot.h"
#include "persistence/files/MarkdownFileStore.h"

#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace lumaroo {

// The file operations that run beside editing and hold other work back while they run: file recovery, a
// document move and the reauthorisation of a file's access; with the stores and test hooks they go through and
// the generations that tell a late open from the file manager whether it is still wanted. Assigning a flag
// announces it through the callback, as every workspace field does.
class WorkspaceFileOperations final {
public:
    using FileSnapshotReader = std::function<MarkdownFileSnapshot(const QUrl&)>;

    explicit WorkspaceFileOperations(std::function<void()> announceChange);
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

private:
    std::function<void()> m_announceChange;

    bool m_isFileRecoveryBusy = false;
    bool m_isFileMoveInProgress = false;
    bool m_isReauthorizingFile = false;

    std::optional<QUuid> m_fileReauthorizationRequestID;
    FileSnapshotReader m_readFileForReauthorization;
    MarkdownFileStore m_documentMoveStore;
    std::function<void()> m_fileMoveAttemptRecordedProbe;
    quint64 m_externalOpenGeneration = 0;
    bool m_hasPendingExternalOpen = false;
};

} // namespace lumaroo
