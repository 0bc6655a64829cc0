// The save pipeline of MarkdownWorkspace: from a chosen destination to the tab that has adopted
// the written file, every write recorded in the pending-save journal before it starts.

#include "workspace/core/MarkdownWorkspace.h"

#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/files/UnrecordedSaveAttempt.h"
#include "persistence/files/UntouchedDestination.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "persistence/journal/FailedSaveSettlement.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/files/FileSystemError.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/JournaledSaves.h"
#include "workspace/files/UnsavableDocuments.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaveAssets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

namespace lumaroo {

namespace {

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

void MarkdownWorkspace::saveDocument(const QUrl& destination, const std::optional<QUrl>& sourceAssetFolder, bool saveAs)
{
    if (fileOperations().isFileRecoveryBusy() || fileOperations().isFileMoveInProgress()) {
        setStatusMessage(localizedString(QStringLiteral("file.recovery.error.busy")));
        return;
    }
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true))
        return;
    const std::optional<qsizetype> activeIndex =
        m_tabs->activeSessionID() ? indexOfSession(m_tabs->sessions(), *m_tabs->activeSessionID()) : std::nullopt;
    if (!activeIndex)
        return;
    const DocumentSession tab = m_tabs->sessions()[*activeIndex];
    const ContentActionOrigin origin = captureContentActionOrigin();

    SaveAccessScopes scopes(m_services.fileAccess);
    for (const QUrl& url : fileAccessURLs(tab.id))
        scopes.add(url);
    scopes.add(destination);
    if (m_projects->selectedProject())
        scopes.add(m_projects->selectedProject()->url);
    if (sourceAssetFolder)
        scopes.add(*sourceAssetFolder);
    scopes.addFolder(folderOf(destination), saving().assetFolderAccessURLs());
    if (sourceAssetFolder)
        scopes.addFolder(folderOf(*sourceAssetFolder), saving().assetFolderAccessURLs());

    const auto fail = [this, &tab, &destination](const std::exception_ptr& error) {
        const QString message = saveFailureMessage(error);
        setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.saveFailed"), {message}));
        unsavable::noteSaveFailure(saving(), tab.id, destination, error);
        unsavable::offerSaveAsAfterFailedSave(*this, tab.id, message);
    };
    MarkdownSaveRequest request;
    try {
        const std::optional<MarkdownFileSnapshot> baseline = existingDestinationSnapshot(destination, saveAs);
        if (tab.editingState.session.pendingSave)
            throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
        const std::optional<QUrl> sourceURL = tab.fileURL ? tab.fileURL : tab.recoverySourceURL;
        m_saveAssets->copyAssetFoldersForSave(tab.id, sourceURL, destination, sourceAssetFolder);
        if (!verifyContentActionOrigin(origin))
            return;
        m_saveAssets->migrateDraftAssetsForSave(tab.id, destination);
        request = storePendingSave(*this, tab.id, destination, baseline, {});
    } catch (...) {
        fail(std::current_exception());
        return;
    }

    const std::optional<QString> savedText = documentText(tab.id);
    if (!savedText)
        return;
    setStatusMessage(localizedString(QStringLiteral("file.save.pending")));
    const QList<QUrl> handedURLs = scopes.handedURLs;
    QPointer<MarkdownWorkspace> workspace(this);
    startJournaledWrite(*this, request, handedURLs,
                        [workspace, request, destination, handedURLs,
                         text = *savedText](MarkdownFileOutcome<MarkdownFileSaveReceipt> outcome) {
                            if (workspace)
                                workspace->finishDocumentSave(request, outcome, destination, handedURLs, text);
                        });
}

std::optional<MarkdownFileSnapshot> MarkdownWorkspace::existingDestinationSnapshot(const QUrl& destination, bool saveAs)
{
    if (!saveAs)
        return std::nullopt;
    const QUrl standard = standardizedFileURL(destination);
    const DocumentSession active = activeSession();
    if (m_tabs->activeSessionID() && active.fileURL && standardizedFileURL(*active.fileURL) == standard)
        return std::nullopt;
    // A dangling link counts as something there: the write, expecting a new file, then refuses it.
    const QFileInfo info(standard.toLocalFile());
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    const bool granted = m_services.fileAccess.startAccessing(destination);
    const auto stop = qScopeGuard([&] {
        if (granted)
            m_services.fileAccess.stopAccessing(destination);
    });
    return MarkdownFileStore().readFileSnapshot(destination);
}

MarkdownSaveRequest
MarkdownWorkspace::journalAndStartSave(QUuid documentID, const QUrl& destination,
                                       const std::optional<MarkdownFileSnapshot>& destinationBaseline)
{
    // Only a journaled request becomes the tab's pending save.
    const MarkdownSaveRequest request =
        storePendingSave(*this, documentID, destination, destinationBaseline,
                         [](const MarkdownSaveRequest& attempt) { makePendingSaveJournal().recordAttempt(attempt); });
    m_fileRecovery->fileRecoveryJournalDidChange();
    return request;
}

void MarkdownWorkspace::finishDocumentSave(const MarkdownSaveRequest& request,
                                           const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome,
                                           const QUrl& destination, const QList<QUrl>& securityScopedURLs,
                                           const QString& savedText)
{
    MarkdownFileSaveReceipt receipt;
    try {
        receipt = applySaveReceiptToSession(request, outcome, destination, securityScopedURLs);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        saving().autosavedDraftPersistTask().cancel();
        drafts().persistAutosavedSessionDrafts();
        const QString message = saveFailureMessage(error);
        setStatusMessage(m_services.localization.localizedFormat(QStringLiteral("status.saveFailed"), {message}));
        unsavable::noteSaveFailure(saving(), request.documentID, destination, error);
        saving().closeAfterSaveIDs().remove(request.documentID);
        if (saving().terminationSaveDocumentIDs().contains(request.documentID))
            completeTerminationSave(request.documentID, false);
        else
            unsavable::offerSaveAsAfterFailedSave(*this, request.documentID, message);
        return;
    }

    const QUrl written = receipt.result.snapshot.url;
    if (saving().documentSnapshotStore())
        saving().documentSnapshotStore()->saveSnapshot(savedText, written, DocumentSnapshotStore::Reason::manualSave);
    clearAutoSaveFailure(request.documentID);
    addRecentFile(written);
    persistSessionState(true);
    m_derivedState->scheduleDerivedStateRefresh(false, false);
    reloadProjectTreeIfAffected(written);
    setStatusMessage(m_services.localization.localizedFormat(
        QStringLiteral("status.savedFileAt"),
        {QFileInfo(written.toLocalFile()).fileName(), m_services.localization.formatTime(m_services.clock.now())}));
    unsavable::noteSaveSuccess(saving(), request.documentID);
    // A Save As chosen for a quit or for closing the tab was what they waited for.
    completeTerminationSave(request.documentID, true);
    if (saving().closeAfterSaveIDs().remove(request.documentID))
        closeTab(request.documentID);
}

MarkdownFileSaveReceipt MarkdownWorkspace::applySaveReceiptToSession(
    const MarkdownSaveRequest& request, const MarkdownFileOutcome<MarkdownFileSaveReceipt>& outcome,
    const std::optional<QUrl>& accessURL, const QList<QUrl>& securityScopedURLs)
{
    const auto journalChanged = qScopeGuard([this] { m_fileRecovery->fileRecoveryJournalDidChange(); });
    const auto invalidReceipt = MarkdownEditingSessionError(MarkdownEditingSessionError::Case::invalidSaveReceipt);
    const auto writeBack = [this](const DocumentSession& tab) {
        const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), tab.id);
        if (!index)
            return;
        QList<DocumentSession> sessions = m_tabs->sessions();
        sessions[*index] = tab;
        setSessions(std::move(sessions));
    };
    const auto retained = [this] {
        m_status->setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
        setStatusMessage(*m_status->fileRecoveryNotice());
    };

    const std::optional<qsizetype> index = indexOfSession(m_tabs->sessions(), request.documentID);
    if (!index || !m_tabs->sessions()[*index].editingState.session.pendingSave ||
        m_tabs->sessions()[*index].editingState.session.pendingSave->id != request.id)
        throw invalidReceipt;
    DocumentSession tab = m_tabs->sessions()[*index];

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
            m_status->setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
        const FailedSaveSettlement settled = settleFailedSave(makePendingSaveJournal(), request, *error, untouched);
        if (settled == FailedSaveSettlement::removalFailed || settled == FailedSaveSettlement::recordingFailed)
            retained();
        if (settled == FailedSaveSettlement::removalFailed)
            keepSaveAttempt(saving(), request);
        if (!untouched) {
            try {
                removeSupersededSaveAttempts(saving(), makePendingSaveJournal(), request.documentID,
                                             request.destination);
            } catch (...) {
                retained();
            }
            keepSaveAttempt(saving(), request);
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
        keepSaveAttempt(saving(), request);
        abandonFailedSave(tab.editingState.session, request);
        writeBack(tab);
        m_status->setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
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

    if (const std::optional<QByteArray> bookmark = makeSessionBookmarkData(tab)) {
        resolveSessionBookmark(*bookmark, tab, m_services.fileAccess);
        writeBack(tab);
    } else {
        history().setHistoryPersistenceNotice(localizedString(QStringLiteral("file.access.bookmarkRetained")));
    }

    removeSaveAttemptsInBackground(*this, request, written,
                                   takeSupersededSaveAttempts(saving(), request.documentID, written));
    return receipt;
}

QString MarkdownWorkspace::saveFailureMessage(const std::exception_ptr& error)
{
    using StoreCase = MarkdownFileStoreError::Case;
    using SessionCase = MarkdownEditingSessionError::Case;
    try {
        std::rethrow_exception(error);
    } catch (const JournalError& journalError) {
        // A full journal stops every save and move, also of documents that never failed: the user is told
        // why and where the records are cleared.
        const QString text =
            journalError.isJournalFull()
                ? localizedString(QStringLiteral("file.save.recoveryFolderFull"))
                : fileRecoveryErrorMessage(error, pendingFileSavesDirectory(), m_services.localization);
        m_status->setFileRecoveryNotice(text);
        m_fileRecovery->fileRecoveryJournalDidChange();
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
            return fileSystemErrorReason(file->code(), m_services.localization);
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QString();
}

void MarkdownWorkspace::reloadProjectTreeIfAffected(const QUrl& url)
{
    if (!m_projects->selectedProject())
        return;
    const QString folder = standardizedFileURL(m_projects->selectedProject()->url).path();
    const QString path = standardizedFileURL(url).path();
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    if (path == folder || path.startsWith(prefix))
        m_projects->loadSelectedProjectTreeInBackground();
}

std::optional<QUrl> MarkdownWorkspace::pendingFileSavesDirectory() const
{
    const QUrl directory = MarkdownPendingSaveJournal::defaultDirectory();
    if (directory.isEmpty())
        return std::nullopt;
    return directory;
}

} // namespace lumaroo
