// The save pipeline: from a chosen destination to the tab that has adopted the written file, every write
// recorded in the pending-save journal before it starts.

#include "workspace/files/WorkspaceDocumentSaves.h"

#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/files/JournaledFileSave.h"
#include "persistence/files/UnrecordedSaveAttempt.h"
#include "persistence/files/UntouchedDestination.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "persistence/journal/FailedSaveSettlement.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/UnsavableDocuments.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaveAssets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

namespace lumaroo {

namespace {

std::optional<QString> documentText(const WorkspaceTabs& tabs, const QUuid& documentID)
{
    for (const DocumentSession& session : tabs.sessions()) {
        if (session.id == documentID)
            return session.text();
    }
    return std::nullopt;
}

// The folder holding the item; a folder's URL may end in "/".
QUrl folderOf(const QUrl& url)
{
    return QUrl::fromLocalFile(QFileInfo(QDir::cleanPath(standardizedFileURL(url).toLocalFile())).path());
}

// The security-scoped URLs a save holds while it prepares, started in order and stopped in reverse.
class SaveAccessScopes final {
public:
    explicit SaveAccessScopes(const FileAccessServices& access) : m_access(access) {}
    ~SaveAccessScopes()
    {
        for (auto url = m_started.crbegin(); url != m_started.crend(); ++url)
            m_access.stopAccessing(*url);
    }
    SaveAccessScopes(const SaveAccessScopes&) = delete;
    SaveAccessScopes& operator=(const SaveAccessScopes&) = delete;

    // Adds the URL to the list handed to the file layer; true when its access started.
    bool add(const QUrl& url)
    {
        handedURLs.append(url);
        if (!m_access.startAccessing(url))
            return false;
        m_started.append(url);
        return true;
    }

    // A folder, or in its place the grant recorded for it when its own access cannot be started.
    void addFolder(const QUrl& folder, const QHash<QString, QUrl>& grants)
    {
        if (add(folder))
            return;
        if (const auto grant = grants.constFind(folder.path()); grant != grants.cend())
            add(*grant);
    }

    QList<QUrl> handedURLs;

private:
    const FileAccessServices& m_access;
    QList<QUrl> m_started;
};

// Drops the request. A failed save to the document's own file leaves the file's state in doubt, and
// saves there wait for a review; but when the file still holds exactly the bytes the tab last read
// or wrote (the write was refused before it replaced anything), there is nothing to review, and
// autosave may simply try again.
void abandonFailedSave(MarkdownEditingSession& session, const MarkdownSaveRequest& request)
{
    const bool wasInDoubt = session.needsDiskReconciliation;
    session.abandonPendingSave(request);
    if (wasInDoubt || !session.needsDiskReconciliation || !session.fileSnapshot)
        return;
    try {
        if (MarkdownFileStore().readFileSnapshot(session.fileSnapshot->url).data == session.fileSnapshot->data)
            session.needsDiskReconciliation = false;
    } catch (...) {
        // Unreadable now: the doubt stays.
    }
}

void keepSaveAttempt(WorkspaceSaving& saving, const MarkdownSaveRequest& request)
{
    saving.keptSaveAttempts()[request.documentID].append({request.id, standardizedFileURL(request.destination)});
}

// The document's kept attempts on the written file, taken out of the kept list for removal from the journal.
QList<WorkspaceSaving::KeptSaveAttempt> takeSupersededSaveAttempts(WorkspaceSaving& saving, const QUuid& documentID,
                                                                   const QUrl& written)
{
    QList<WorkspaceSaving::KeptSaveAttempt> taken;
    const auto found = saving.keptSaveAttempts().find(documentID);
    if (found == saving.keptSaveAttempts().end())
        return taken;
    QList<WorkspaceSaving::KeptSaveAttempt>& attempts = *found;
    const QUrl file = standardizedFileURL(written);
    for (qsizetype index = 0; index < attempts.size();) {
        const WorkspaceSaving::KeptSaveAttempt attempt = attempts[index];
        if (attempt.destination != file && !MarkdownFileStore::urlsReferToSameFile(attempt.destination, file)) {
            ++index;
            continue;
        }
        taken.append(attempt);
        attempts.removeAt(index);
    }
    if (attempts.isEmpty())
        saving.keptSaveAttempts().erase(found);
    return taken;
}

// A later save of the document to the same file, which succeeded or whose own record now stays, makes
// the document's earlier attempts on that file, whose outcome was left in doubt, history: the tab could
// start it only once it had read the file again after them (a save to a file in doubt waits for the
// user's review, which keeps the version it gives up), and the tab holds their text or what the user made
// of it since. Attempts on other files stay. Throws the journal's error, with the attempts not yet removed
// still kept.
void removeSupersededSaveAttempts(WorkspaceSaving& saving, const MarkdownPendingSaveJournal& journal,
                                  const QUuid& documentID, const QUrl& written)
{
    QList<WorkspaceSaving::KeptSaveAttempt> attempts = takeSupersededSaveAttempts(saving, documentID, written);
    while (!attempts.isEmpty()) {
        try {
            journal.removeAttempt(attempts.first().requestID);
        } catch (...) {
            saving.keptSaveAttempts()[documentID].append(attempts);
            throw;
        }
        attempts.removeFirst();
    }
}

} // namespace

void WorkspaceDocumentSaves::saveDocument(const QUrl& destination, const std::optional<QUrl>& sourceAssetFolder,
                                          bool saveAs)
{
    if (m_components.fileOperations.isFileRecoveryBusy() || m_components.fileOperations.isFileMoveInProgress()) {
        m_context.setStatusMessage(localizedString(QStringLiteral("file.recovery.error.busy")));
        return;
    }
    if (m_context.tabs().activeSessionID() &&
        !m_callbacks.confirmEditorContent(*m_context.tabs().activeSessionID(), true))
        return;
    const std::optional<qsizetype> activeIndex =
        m_context.tabs().activeSessionID()
            ? indexOfSession(m_context.tabs().sessions(), *m_context.tabs().activeSessionID())
            : std::nullopt;
    if (!activeIndex)
        return;
    const DocumentSession tab = m_context.tabs().sessions()[*activeIndex];
    const ContentActionOrigin origin = m_callbacks.captureContentActionOrigin();

    SaveAccessScopes scopes(m_context.fileAccess());
    for (const QUrl& url : tab.fileAccessURLs())
        scopes.add(url);
    scopes.add(destination);
    if (const std::optional<QUrl> project = m_callbacks.selectedProjectURL())
        scopes.add(*project);
    if (sourceAssetFolder)
        scopes.add(*sourceAssetFolder);
    scopes.addFolder(folderOf(destination), m_components.saving.assetFolderAccessURLs());
    if (sourceAssetFolder)
        scopes.addFolder(folderOf(*sourceAssetFolder), m_components.saving.assetFolderAccessURLs());

    const auto fail = [this, &tab, &destination](const std::exception_ptr& error) {
        const QString message = saveFailureMessage(error);
        m_context.setStatusMessage(
            m_context.localization().localizedFormat(QStringLiteral("status.saveFailed"), {message}));
        unsavable::noteSaveFailure(m_components.saving, tab.id, destination, error);
        m_callbacks.offerSaveAsAfterFailedSave(tab.id, message);
    };
    MarkdownSaveRequest request;
    try {
        const std::optional<MarkdownFileSnapshot> baseline = existingDestinationSnapshot(destination, saveAs);
        if (tab.editingState.session.pendingSave)
            throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
        const std::optional<QUrl> sourceURL = tab.fileURL ? tab.fileURL : tab.recoverySourceURL;
        m_callbacks.copyAssetFoldersForSave(tab.id, sourceURL, destination, sourceAssetFolder);
        if (!m_callbacks.verifyContentActionOrigin(origin))
            return;
        m_callbacks.migrateDraftAssetsForSave(tab.id, destination);
        request = storePendingSave(tab.id, destination, baseline, {});
    } catch (...) {
        fail(std::current_exception());
        return;
    }

    const std::optional<QString> savedText = documentText(m_context.tabs(), tab.id);
    if (!savedText)
        return;
    m_context.setStatusMessage(localizedString(QStringLiteral("file.save.pending")));
    const QList<QUrl> handedURLs = scopes.handedURLs;
    startJournaledWrite(request, handedURLs,
                        [this, request, destination, handedURLs,
                         text = *savedText](MarkdownFileOutcome<MarkdownFileSaveReceipt> outcome) {
                            finishDocumentSave(request, outcome, destination, handedURLs, text);
                        });
}

std::optional<MarkdownFileSnapshot> WorkspaceDocumentSaves::existingDestinationSnapshot(const QUrl& destination,
                                                                                        bool saveAs)
{
    if (!saveAs)
        return std::nullopt;
    const QUrl standard = standardizedFileURL(destination);
    const DocumentSession active = m_context.tabs().activeSession();
    if (m_context.tabs().activeSessionID() && active.fileURL && standardizedFileURL(*active.fileURL) == standard)
        return std::nullopt;
    // A dangling link counts as something there: the write, expecting a new file, then refuses it.
    const QFileInfo info(standard.toLocalFile());
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    const bool granted = m_context.fileAccess().startAccessing(destination);
    const auto stop = qScopeGuard([&] {
        if (granted)
            m_context.fileAccess().stopAccessing(destination);
    });
    return MarkdownFileStore().readFileSnapshot(destination);
}

MarkdownSaveRequest
WorkspaceDocumentSaves::journalAndStartSave(QUuid documentID, const QUrl& destination,
                                            const std::optional<MarkdownFileSnapshot>& destinationBaseline)
{
    // Only a journaled request becomes the tab's pending save.
    const MarkdownSaveRequest request =
        storePendingSave(documentID, destination, destinationBaseline,
                         [](const MarkdownSaveRequest& attempt) { makePendingSaveJournal().recordAttempt(attempt); });
    m_callbacks.fileRecoveryJournalDidChange();
    return request;
}

void WorkspaceDocumentSaves::finishDocumentSave(const MarkdownSaveRequest& request,
                                                const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome,
                                                const QUrl& destination, const QList<QUrl>& securityScopedURLs,
                                                const QString& savedText)
{
    MarkdownFileSaveReceipt receipt;
    try {
        receipt = applySaveReceiptToSession(request, outcome, destination, securityScopedURLs);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        m_components.saving.autosavedDraftPersistTask().cancel();
        m_callbacks.persistAutosavedSessionDrafts();
        const QString message = saveFailureMessage(error);
        m_context.setStatusMessage(
            m_context.localization().localizedFormat(QStringLiteral("status.saveFailed"), {message}));
        unsavable::noteSaveFailure(m_components.saving, request.documentID, destination, error);
        m_components.saving.closeAfterSaveIDs().remove(request.documentID);
        if (m_components.saving.terminationSaveDocumentIDs().contains(request.documentID))
            completeTerminationSave(request.documentID, false);
        else
            m_callbacks.offerSaveAsAfterFailedSave(request.documentID, message);
        return;
    }

    const QUrl written = receipt.result.snapshot.url;
    if (m_components.saving.documentSnapshotStore())
        m_components.saving.documentSnapshotStore()->saveSnapshot(savedText, written,
                                                                  DocumentSnapshotStore::Reason::manualSave);
    clearAutoSaveFailure(request.documentID);
    addRecentFile(written);
    m_callbacks.persistSessionState();
    m_callbacks.refreshDerivedState();
    reloadProjectTreeIfAffected(written);
    m_context.setStatusMessage(m_context.localization().localizedFormat(
        QStringLiteral("status.savedFileAt"),
        {QFileInfo(written.toLocalFile()).fileName(), m_context.localization().formatTime(m_context.clock().now())}));
    unsavable::noteSaveSuccess(m_components.saving, request.documentID);
    // A Save As chosen for a quit or for closing the tab was what they waited for.
    completeTerminationSave(request.documentID, true);
    if (m_components.saving.closeAfterSaveIDs().remove(request.documentID))
        m_callbacks.closeTab(request.documentID);
}

MarkdownFileSaveReceipt WorkspaceDocumentSaves::applySaveReceiptToSession(
    const MarkdownSaveRequest& request, const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome,
    const std::optional<QUrl>& accessURL, const QList<QUrl>& securityScopedURLs)
{
    const auto journalChanged = qScopeGuard([this] { m_callbacks.fileRecoveryJournalDidChange(); });
    const auto invalidReceipt = MarkdownEditingSessionError(MarkdownEditingSessionError::Case::invalidSaveReceipt);
    const auto writeBack = [this](const DocumentSession& tab) {
        const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), tab.id);
        if (!index)
            return;
        QList<DocumentSession> sessions = m_context.tabs().sessions();
        sessions[*index] = tab;
        m_callbacks.setSessions(std::move(sessions));
    };
    const auto retained = [this] {
        m_context.status().setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
        m_context.setStatusMessage(*m_context.status().fileRecoveryNotice());
    };

    const std::optional<qsizetype> index = indexOfSession(m_context.tabs().sessions(), request.documentID);
    if (!index || !m_context.tabs().sessions()[*index].editingState.session.pendingSave ||
        m_context.tabs().sessions()[*index].editingState.session.pendingSave->id != request.id)
        throw invalidReceipt;
    DocumentSession tab = m_context.tabs().sessions()[*index];

    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        // The journal refused the attempt's record, so the write never started: the tab and its file are as
        // they were before the save, and there is no record to settle.
        if (const std::optional<std::exception_ptr> reason = unrecordedSaveReason(*error)) {
            tab.editingState.session.pendingSave.reset();
            writeBack(tab);
            std::rethrow_exception(*reason);
        }
        // Where nothing was written the tab still holds every byte of the attempt. Kept, the records of such
        // refusals, retried by autosave, would fill the journal until no save of any document could start.
        const bool untouched = failedSaveLeftDestinationUntouched(request, *error);
        if (!untouched)
            m_context.status().setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
        const FailedSaveSettlement settled = settleFailedSave(makePendingSaveJournal(), request, *error, untouched);
        if (settled == FailedSaveSettlement::removalFailed || settled == FailedSaveSettlement::recordingFailed)
            retained();
        if (settled == FailedSaveSettlement::removalFailed)
            keepSaveAttempt(m_components.saving, request);
        if (!untouched) {
            try {
                removeSupersededSaveAttempts(m_components.saving, makePendingSaveJournal(), request.documentID,
                                             request.destination);
            } catch (...) {
                retained();
            }
            keepSaveAttempt(m_components.saving, request);
        }
        abandonFailedSave(tab.editingState.session, request);
        writeBack(tab);
        std::rethrow_exception(*error);
    }

    const MarkdownFileSaveReceipt& receipt = std::get<MarkdownFileSaveReceipt>(outcome);
    // A receipt the session refuses must not leave the request pending: every later save and
    // document operation would be refused for the rest of the run. The attempt record stays.
    bool accepted = false;
    std::exception_ptr refusal;
    try {
        accepted = tab.editingState.session.applySaveReceipt(request, receipt);
    } catch (...) {
        refusal = std::current_exception();
    }
    if (!accepted) {
        keepSaveAttempt(m_components.saving, request);
        abandonFailedSave(tab.editingState.session, request);
        writeBack(tab);
        m_context.status().setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
        if (refusal)
            std::rethrow_exception(refusal);
        throw invalidReceipt;
    }
    writeBack(tab);

    const QUrl written = receipt.result.snapshot.url;
    const std::optional<QUrl> previousURL = tab.fileURL;
    tab.fileURL = written;
    writeBack(tab);
    if (!previousURL || standardizedFileURL(*previousURL) != standardizedFileURL(written)) {
        tab.relocateFile(written, accessURL,
                         securityScopedURLs.isEmpty() ? std::nullopt : std::optional(securityScopedURLs));
        writeBack(tab);
    }

    if (const std::optional<QByteArray> bookmark = m_callbacks.makeSessionBookmarkData(tab)) {
        resolveSessionBookmark(*bookmark, tab, m_context.fileAccess());
        writeBack(tab);
    } else {
        m_components.history.setHistoryPersistenceNotice(
            localizedString(QStringLiteral("file.access.bookmarkRetained")));
    }

    removeSaveAttemptsInBackground(request, written,
                                   takeSupersededSaveAttempts(m_components.saving, request.documentID, written));
    return receipt;
}

QString WorkspaceDocumentSaves::saveFailureMessage(const std::exception_ptr& error)
{
    using StoreCase = MarkdownFileStoreError::Case;
    using SessionCase = MarkdownEditingSessionError::Case;
    try {
        std::rethrow_exception(error);
    } catch (const JournalError& journalError) {
        // A full journal stops every save and move, also of documents that never failed: the user is told
        // why and where the records are cleared.
        const QString text = journalError.isJournalFull()
                                 ? localizedString(QStringLiteral("file.save.recoveryFolderFull"))
                                 : m_callbacks.fileRecoveryErrorMessage(error);
        m_context.status().setFileRecoveryNotice(text);
        m_callbacks.fileRecoveryJournalDidChange();
        return text;
    } catch (const std::exception& failure) {
        if (MarkdownFileStore::isAccessDeniedError(failure))
            return localizedString(QStringLiteral("file.save.accessDeniedMac"));
        if (const auto* storeError = dynamic_cast<const MarkdownFileStoreError*>(&failure)) {
            switch (storeError->errorCase()) {
            case StoreCase::writtenContentChanged:
            case StoreCase::externalChange:
                return localizedString(QStringLiteral("file.save.conflict"));
            case StoreCase::moveCompletedButUnverified:
            case StoreCase::moveOutcomeUncertain:
                return localizedString(QStringLiteral("file.move.recoveryRetained"));
            case StoreCase::destinationAlreadyExists:
                return localizedString(QStringLiteral("file.save.destinationChanged"));
            case StoreCase::baselineUnavailable:
                return localizedString(QStringLiteral("file.save.baselineUnavailable"));
            default:
                break;
            }
        }
        if (const auto* sessionError = dynamic_cast<const MarkdownEditingSessionError*>(&failure)) {
            switch (sessionError->errorCase()) {
            case SessionCase::saveInProgress:
                return localizedString(QStringLiteral("file.save.pending"));
            case SessionCase::needsDiskReconciliation:
                return localizedString(QStringLiteral("file.save.reviewRequired"));
            case SessionCase::baselineBelongsToAnotherFile:
                return localizedString(QStringLiteral("file.move.ownerMismatch"));
            default:
                break;
            }
        }
        // A failing call is told by its reason in the user's language; a refusal before the write keeps its
        // own sentence.
        if (const auto* file = dynamic_cast<const FileSystemError*>(&failure);
            file && file->reason() == FileSystemError::Reason::systemCall)
            return m_callbacks.fileSystemErrorReason(file->code());
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QString();
}

void WorkspaceDocumentSaves::reloadProjectTreeIfAffected(const QUrl& url)
{
    const std::optional<QUrl> project = m_callbacks.selectedProjectURL();
    if (!project)
        return;
    const QString folder = standardizedFileURL(*project).path();
    const QString path = standardizedFileURL(url).path();
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (path == folder || path.startsWith(prefix))
        m_callbacks.reloadProjectTree();
}

std::optional<QUrl> WorkspaceDocumentSaves::pendingFileSavesDirectory() const
{
    const QUrl directory = MarkdownPendingSaveJournal::defaultDirectory();
    if (directory.isEmpty())
        return std::nullopt;
    return directory;
}

MarkdownSaveRequest
WorkspaceDocumentSaves::storePendingSave(QUuid documentID, const QUrl& destination,
                                         const std::optional<MarkdownFileSnapshot>& destinationBaseline,
                                         const std::function<void(const MarkdownSaveRequest&)>& record)
{
    if (m_components.fileOperations.isFileRecoveryBusy() || m_components.fileOperations.isFileMoveInProgress())
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
    const QList<DocumentSession>& current = m_context.tabs().sessions();
    const std::optional<qsizetype> index = indexOfSession(current, documentID);
    if (!index)
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::missingDestination);

    DocumentSession tab = current[*index];
    const MarkdownSaveRequest request =
        tab.editingState.session.makeSaveRequest(destination, MarkdownSavePurpose::save, destinationBaseline);
    if (record)
        record(request);

    QList<DocumentSession> sessions = m_context.tabs().sessions();
    sessions[*index] = std::move(tab);
    m_callbacks.setSessions(std::move(sessions));
    return request;
}

void WorkspaceDocumentSaves::startJournaledWrite(
    const MarkdownSaveRequest& request, const QList<QUrl>& accessURLs,
    std::function<void(MarkdownFileOutcome<MarkdownFileSaveReceipt>)> completion)
{
    QPointer<QObject> alive(&m_answers);
    fileIOJournaledSave(
        m_documentFileIO, request, accessURLs,
        [](const MarkdownSaveRequest& attempt) { makePendingSaveJournal().recordAttempt(attempt); },
        [alive, completion = std::move(completion)](MarkdownFileOutcome<MarkdownFileSaveReceipt> outcome) {
            if (alive)
                completion(std::move(outcome));
        });
}

namespace {

// What a removal job could not take out of the journal.
struct SaveAttemptRemoval {
    bool ownAttemptRemoved = false;
    QList<WorkspaceSaving::KeptSaveAttempt> supersededLeft;
};

} // namespace

void WorkspaceDocumentSaves::removeSaveAttemptsInBackground(const MarkdownSaveRequest& request, const QUrl& written,
                                                            const QList<WorkspaceSaving::KeptSaveAttempt>& superseded)
{
    const MarkdownFileIO& fileIO = m_documentFileIO;
    const QUuid requestID = request.id;
    const QUuid documentID = request.documentID;
    QPointer<QObject> alive(&m_answers);
    const auto remove = [requestID, superseded] {
        SaveAttemptRemoval removal;
        const MarkdownPendingSaveJournal journal = makePendingSaveJournal();
        try {
            journal.removeAttempt(requestID);
            removal.ownAttemptRemoved = true;
        } catch (...) {
            // The record stays for the recovery manager; the user is told below.
        }
        for (const WorkspaceSaving::KeptSaveAttempt& attempt : superseded) {
            try {
                journal.removeAttempt(attempt.requestID);
            } catch (...) {
                removal.supersededLeft.append(attempt);
            }
        }
        return removal;
    };
    const auto finish = [this, alive, documentID, superseded](MarkdownFileOutcome<SaveAttemptRemoval> outcome) {
        if (!alive)
            return;
        const auto* removal = std::get_if<SaveAttemptRemoval>(&outcome);
        const QList<WorkspaceSaving::KeptSaveAttempt> left = removal ? removal->supersededLeft : superseded;
        if (!left.isEmpty())
            m_components.saving.keptSaveAttempts()[documentID].append(left);
        if (!removal || !removal->ownAttemptRemoved || !left.isEmpty()) {
            m_context.status().setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
            m_context.setStatusMessage(*m_context.status().fileRecoveryNotice());
        }
        m_callbacks.fileRecoveryJournalDidChange();
    };
    fileIO.scheduler().scheduleFileJob({request.destination, written}, documentID, [fileIO, remove, finish] {
        fileIO.runFileJob<SaveAttemptRemoval>({}, remove, finish);
    });
}

} // namespace lumaroo
