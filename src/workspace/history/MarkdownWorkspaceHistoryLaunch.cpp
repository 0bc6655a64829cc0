// The launch restore of persisted history: a read on the history queue that verifies every record
// asking to be restored and rebuilds its tab, the merge of those tabs into the tab list on the main
// thread, and a job back on the queue that clears the flag of records needing no restoring.

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceLaunchSteps.h"

#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "platform/localization/Localization.h"
#include "platform/time/Clock.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/SourceInputRecoveryRecord.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QCoreApplication>
#include <QSet>

namespace lumaroo {

namespace {

using RecordSnapshot = MarkdownHistoryCheckpointStore::RecordSnapshot;

void postToMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// The store over the folder, created owner-only and checked; nothing when any of that fails.
std::unique_ptr<MarkdownHistoryCheckpointStore> openHistoryStore(const std::optional<QUrl>& directory,
                                                                 HistoryWriteHook hook)
{
    if (!directory || !directory->isLocalFile())
        return nullptr;
    try {
        auto store = std::make_unique<MarkdownHistoryCheckpointStore>(standardizedFileURL(*directory), std::move(hook));
        store->validateDirectory();
        return store;
    } catch (...) {
        return nullptr;
    }
}

QUuid persistenceIdentity(const DocumentSession& session)
{
    return session.persistenceKey();
}

bool isSameFile(const DocumentSession& a, const DocumentSession& b)
{
    return a.fileURL && b.fileURL && standardizedFileURL(*a.fileURL) == standardizedFileURL(*b.fileURL);
}

std::optional<DocumentSession> findTab(const QList<DocumentSession>& sessions, const QUuid& id)
{
    for (const DocumentSession& session : sessions) {
        if (session.id == id)
            return session;
    }
    return std::nullopt;
}

// Through the record's bookmark, the file's snapshot and the URL it was reached by; nothing when the
// bookmark does not lead, fresh, to the record's own file or the file cannot be read.
std::pair<std::optional<MarkdownFileSnapshot>, std::optional<QUrl>>
readThroughBookmark(const QByteArray& bookmark, const QUrl& sourceURL, const FileAccessServices& access)
{
    const std::optional<Bookmark::Resolution> resolved = access.resolveBookmark(bookmark);
    if (!resolved || resolved->isStale || standardizedFileURL(resolved->url) != standardizedFileURL(sourceURL))
        return {};
    const bool started = access.startAccessing(resolved->url);
    std::optional<MarkdownFileSnapshot> snapshot;
    try {
        snapshot = MarkdownFileStore().readFileSnapshot(resolved->url);
    } catch (...) {
    }
    if (started)
        access.stopAccessing(resolved->url);
    if (!snapshot)
        return {};
    return {snapshot, resolved->url};
}

// The record's tab over its file when the file no longer holds what the record says was saved: a later
// save landed after the record was written (a kill before the record caught up), or another program
// wrote the file. The file's tab is what comes back, never a second tab beside it, and nothing of either
// side is lost: a record whose text is what the file holds comes back clean with its undo history; a
// clean record, whose text the file has moved on from, gives the file as it is; any other record's text
// comes back in the file's tab as one unsaved edit, so that Undo brings back what the file holds.
// `clearsRecord` tells whether the tab goes on under an identity of its own, so that the record's flag
// must be cleared. Throws when the record or the file cannot be rebuilt.
DocumentSession restoredOverChangedFile(const RecordSnapshot& record, const MarkdownFileSnapshot& file,
                                        const std::optional<QUrl>& accessURL, bool& clearsRecord)
{
    const MarkdownEditingCheckpoint& checkpoint = record.checkpoint;
    const HistoryRecordContext& context = record.context;
    if (checkpoint.current.data == file.data) {
        MarkdownEditingCheckpoint saved = checkpoint;
        saved.saved = checkpoint.current;
        saved.savedRevision = checkpoint.revision;
        saved.sourceBaselineData = file.data;
        saved.hadPendingSave = false;
        saved.needsDiskReconciliation = false;
        try {
            clearsRecord = false;
            return WorkspaceHistory::makeSessionFromHistoryRecord(saved, context, file, std::nullopt, accessURL,
                                                                  context.sourceBookmark, {}, context.displayName);
        } catch (...) {
            // Not attachable after all: the file's own tab below holds the same text.
        }
    }
    // Proves the record before its text is taken.
    const DocumentSession recorded = WorkspaceHistory::makeSessionFromHistoryRecord(
        checkpoint, context, std::nullopt, std::nullopt, std::nullopt, context.sourceBookmark, {}, context.displayName);
    DocumentSession tab = DocumentSession::initLoadedFile(file, accessURL, context.sourceBookmark, {});
    if (!checkpointMatchesSavedFile(checkpoint) && recorded.text() != tab.text()) {
        tab.editingState.replaceMaterializedText(recorded.text(), recorded.selectedTextRange,
                                                 DocumentEditOrigin::source);
        tab.selectedTextRange = tab.editingState.session.selection;
    }
    tab.selectionRequest = TextSelectionRequest::make(tab.selectedTextRange, true);
    clearsRecord = true;
    return tab;
}

// Source input kept by an earlier run whose text a document holds anyway is no input: reopened, it would come back
// at every launch as a recovered tab beside the document it equals. Its record only stops asking to be restored.
void dropSourceInputEqualToADocument(HistoryLaunchReadResult& result)
{
    QSet<QString> documentTexts;
    for (const DocumentSession& tab : std::as_const(result.launchSnapshot))
        documentTexts.insert(tab.text());
    for (const RestoredHistoryEntry& entry : result.entries) {
        if (isSourceInputRecoveryRecord(entry.record))
            continue;
        documentTexts.insert(entry.session.text());
        if (entry.fileBytes)
            documentTexts.insert(QString::fromUtf8(*entry.fileBytes));
    }
    std::erase_if(result.entries, [&](const RestoredHistoryEntry& entry) {
        if (!isSourceInputRecoveryRecord(entry.record) || !documentTexts.contains(entry.session.text()))
            return false;
        result.cleanRecords.push_back(entry.record);
        return true;
    });
}

// On the history queue: every record asking to be restored, verified and rebuilt. Never throws.
HistoryLaunchReadResult readPersistedHistoryForLaunch(const std::optional<QUrl>& directory,
                                                      QHash<QUuid, DocumentSession> launchSnapshot,
                                                      const FileAccessServices& access,
                                                      const std::function<void(const QUrl&)>& freshReadObserver)
{
    HistoryLaunchReadResult result;
    result.launchSnapshot = std::move(launchSnapshot);
    const std::unique_ptr<MarkdownHistoryCheckpointStore> store = openHistoryStore(directory, {});
    if (!store) {
        result.hadIssue = true;
        return result;
    }
    MarkdownHistoryCheckpointStore::Inventory inventory;
    try {
        inventory = store->inventory();
    } catch (...) {
        result.hadIssue = true;
        return result;
    }
    result.hadIssue = !inventory.issues.empty();
    if (freshReadObserver)
        freshReadObserver(store->directory());

    std::vector<RecordSnapshot> candidates;
    for (RecordSnapshot& record : MarkdownHistoryCheckpointStore::latestRecordsByPersistenceID(inventory)) {
        if (record.context.shouldRestoreOnLaunch)
            candidates.push_back(std::move(record));
    }
    // Two records of one file would each claim it; neither reads it, so neither takes it over.
    QHash<QString, int> candidatesPerPath;
    for (const RecordSnapshot& candidate : candidates) {
        if (candidate.checkpoint.sourceURL)
            ++candidatesPerPath[standardizedFileURL(*candidate.checkpoint.sourceURL).path()];
    }

    for (const RecordSnapshot& candidate : candidates) {
        RecordSnapshot verified;
        try {
            verified = store->withLockedDirectory([&](int folder) { return store->reloadRecord(candidate, folder); });
        } catch (...) {
            result.hadIssue = true;
            continue;
        }
        if (!(verified == candidate)) {
            result.hadIssue = true;
            continue;
        }
        const MarkdownEditingCheckpoint& checkpoint = verified.checkpoint;
        const HistoryRecordContext& context = candidate.context;

        std::optional<MarkdownFileSnapshot> snapshot;
        std::optional<QUrl> accessURL;
        if (context.sourceBookmark && checkpoint.sourceURL &&
            candidatesPerPath.value(standardizedFileURL(*checkpoint.sourceURL).path()) == 1)
            std::tie(snapshot, accessURL) = readThroughBookmark(*context.sourceBookmark, *checkpoint.sourceURL, access);

        if (snapshot) {
            try {
                RestoredHistoryEntry entry{candidate,
                                           WorkspaceHistory::makeSessionFromHistoryRecord(
                                               checkpoint, context, snapshot, std::nullopt, accessURL,
                                               context.sourceBookmark, {}, context.displayName),
                                           snapshot->data};
                result.entries.push_back(std::move(entry));
                continue;
            } catch (...) {
                // The file changed since the history was written.
            }
            try {
                bool clearsRecord = false;
                DocumentSession tab = restoredOverChangedFile(verified, *snapshot, accessURL, clearsRecord);
                result.entries.push_back(RestoredHistoryEntry{candidate, std::move(tab), snapshot->data});
                if (clearsRecord)
                    result.cleanRecords.push_back(candidate);
                continue;
            } catch (...) {
                // Neither rebuilds: the record comes back as a copy, or not at all.
            }
        }
        if (checkpointMatchesSavedFile(checkpoint)) {
            result.cleanRecords.push_back(candidate);
            continue;
        }
        try {
            result.entries.push_back(RestoredHistoryEntry{
                candidate,
                WorkspaceHistory::makeSessionFromHistoryRecord(checkpoint, context, std::nullopt, std::nullopt,
                                                               std::nullopt, context.sourceBookmark, {},
                                                               context.displayName),
                std::nullopt});
        } catch (...) {
            result.hadIssue = true;
        }
    }
    dropSourceInputEqualToADocument(result);
    return result;
}

// Whether the open tab shows the restored document's file exactly as the history read found it, with nothing
// of the writer's in it: no edit, no pending input or save. Where the caret stands or what was searched
// for does not matter: replacing it loses nothing, and keeping it would put a clean copy of the file
// beside the recovered one.
bool isUntouchedTabOfRestoredFile(const DocumentSession& open, const RestoredHistoryEntry& entry)
{
    const MarkdownEditingSession& editing = open.editingState.session;
    return isSameFile(open, entry.session) && entry.fileBytes && editing.fileSnapshot &&
           editing.fileSnapshot->data == *entry.fileBytes && editing.history.revision() == 0 &&
           !open.editingState.editingStateRequiresSave() && !open.hasPendingEditorInput && !editing.pendingSave &&
           !editing.needsDiskReconciliation && editing.buffer.snapshot().bufferEqualsData(*entry.fileBytes);
}

// Whether the start-up tab is the autosaved draft of the restored file's own document, untouched since the
// launch made it. The draft and the history are written one after the other and each may run ahead of the
// other, so a kill leaves them at different revisions or carets, and the draft tab does not match the
// record. Its text belongs in the file's tab rather than beside it as a recovery copy: carried over when
// the draft is at least as new as the record, and already in the record's history when it is older.
bool isDraftOfRestoredFile(const DocumentSession& tab, const DocumentSession& restored,
                           const MarkdownEditingCheckpoint& checkpoint,
                           const QHash<QUuid, DocumentSession>& launchSnapshot)
{
    const auto reference = launchSnapshot.constFind(tab.id);
    if (reference == launchSnapshot.cend() || !(tab == *reference) || tab.hasPendingEditorInput ||
        tab.editingState.session.pendingSave || tab.fileURL || !restored.fileURL || !tab.recoverySourceURL ||
        standardizedFileURL(*tab.recoverySourceURL) != standardizedFileURL(*restored.fileURL) ||
        !tab.startupRecoveryOrigin)
        return false;
    const auto* origin = std::get_if<DocumentSession::HistoryOrigin>(&*tab.startupRecoveryOrigin);
    return origin && origin->persistenceID == checkpoint.persistenceID;
}

bool isAtLeastAsNewAs(const DocumentSession& draft, const MarkdownEditingCheckpoint& checkpoint)
{
    const auto& origin = std::get<DocumentSession::HistoryOrigin>(*draft.startupRecoveryOrigin);
    return origin.revision >= checkpoint.revision;
}

// The restored file's tab with the draft's text as one more step of its history, and the draft's
// selection: unsaved, as the draft was.
DocumentSession withDraftText(DocumentSession restored, const DocumentSession& draft)
{
    restored.editingState.replaceMaterializedText(draft.text(), draft.selectedTextRange, DocumentEditOrigin::source);
    restored.selectedTextRange = restored.editingState.session.selection;
    restored.cursorLine = draft.cursorLine;
    restored.cursorColumn = draft.cursorColumn;
    restored.selectionRequest = draft.selectionRequest;
    return restored;
}

bool terminationUnderWay(const WorkspaceSaving& saving, const WorkspaceHistory& history)
{
    return bool(saving.terminationSaveCompletion()) || history.hasConfirmedTerminationHistory();
}

} // namespace

void MarkdownWorkspace::beginHistoryLaunchRead()
{
    QHash<QUuid, DocumentSession> launchSnapshot;
    for (const DocumentSession& session : m_tabs->sessions())
        launchSnapshot.insert(session.id, session);
    std::optional<QUrl> directory;
    try {
        directory = history().documentHistoryDirectoryURL();
    } catch (...) {
    }
    QPointer<MarkdownWorkspace> weak(this);
    history().historyPersistenceQueue().async([weak, directory, launchSnapshot = std::move(launchSnapshot),
                                               access = m_services.fileAccess,
                                               observer = history().historyFreshReadObserver()]() mutable {
        auto result = std::make_shared<HistoryLaunchReadResult>(
            readPersistedHistoryForLaunch(directory, std::move(launchSnapshot), access, observer));
        postToMainThread([weak, result] {
            if (weak)
                weak->m_launchSteps->applyRestoredHistory(std::move(*result));
        });
    });
}

void MarkdownWorkspace::LaunchSteps::applyRestoredHistory(HistoryLaunchReadResult result)
{
    bool changed = false;
    for (const RestoredHistoryEntry& entry : result.entries)
        changed = mergeRestoredHistoryEntry(entry, result.launchSnapshot, result.cleanRecords) || changed;

    m_workspace.history().restoreReplaceableSessions().clear();
    m_workspace.history().setIsRestoringPersistentHistory(false);

    if (changed) {
        m_workspace.selectProjectForActiveDocument();
        m_workspace.m_find->refreshSearchMatches(false);
        m_workspace.m_derivedState->scheduleDerivedStateRefresh(false, false);
        m_workspace.m_sessionPersistence->persistOpenSessionsTimed();
        m_workspace.drafts().scheduleAutosavedDraftPersist();
        m_workspace.status().setStatusMessage(localizedString(QStringLiteral("history.persistence.restored")),
                                              StatusMessageKind::routine);
    }

    const QSet<QUuid> deferred = std::exchange(m_workspace.history().deferredHistoryReopens(), {});
    m_workspace.history().refreshHistoryEvictionProtection();

    if (!result.cleanRecords.empty() && !terminationUnderWay(*m_workspace.m_saving, *m_workspace.m_history))
        clearRestoreOnLaunchFlags(result.cleanRecords);
    for (const QUuid& id : deferred) {
        if (const std::optional<DocumentSession> tab = findTab(m_workspace.m_tabs->sessions(), id))
            m_workspace.history().restorePersistedHistoryForDocument(*tab);
    }
    m_workspace.history().persistHistoryCheckpoints(m_workspace.m_tabs->sessions(), true);
    if (result.hadIssue)
        m_workspace.history().setHistoryPersistenceNotice(
            localizedString(QStringLiteral("history.persistence.recoveryIssue")));
}

std::optional<DocumentSession>
MarkdownWorkspace::LaunchSteps::restoreReplaceableOriginal(const DocumentSession& session,
                                                           const QHash<QUuid, DocumentSession>& launchSnapshot) const
{
    if (const auto it = launchSnapshot.constFind(session.id); it != launchSnapshot.cend())
        return *it;
    if (const auto it = m_workspace.m_history->restoreReplaceableSessions().constFind(session.id);
        it != m_workspace.m_history->restoreReplaceableSessions().cend())
        return *it;
    return std::nullopt;
}

bool MarkdownWorkspace::LaunchSteps::canRestoredSessionReplace(
    const DocumentSession& open, const RestoredHistoryEntry& entry,
    const QHash<QUuid, DocumentSession>& launchSnapshot) const
{
    const std::optional<DocumentSession> reference = restoreReplaceableOriginal(open, launchSnapshot);
    if (!reference || !(open == *reference) || open.hasPendingEditorInput || open.editingState.session.pendingSave)
        return false;
    if (!launchSnapshot.contains(open.id)) {
        // A tab opened while the read ran is replaced only when it holds exactly the bytes the read saw.
        const std::optional<MarkdownFileSnapshot>& snapshot = open.editingState.session.fileSnapshot;
        return isSameFile(open, entry.session) && entry.fileBytes && snapshot && snapshot->data == *entry.fileBytes;
    }
    if (isSameFile(open, entry.session))
        return true;
    return open.matchesHistoryRecord(entry.record.checkpoint, entry.record.context);
}

bool MarkdownWorkspace::LaunchSteps::mergeRestoredHistoryEntry(const RestoredHistoryEntry& entry,
                                                               const QHash<QUuid, DocumentSession>& launchSnapshot,
                                                               std::vector<RecordSnapshot>& cleanRecords)
{
    const MarkdownEditingCheckpoint& checkpoint = entry.record.checkpoint;
    const HistoryRecordContext& context = entry.record.context;
    if (std::any_of(
            m_workspace.m_tabs->sessions().cbegin(), m_workspace.m_tabs->sessions().cend(),
            [&](const DocumentSession& session) { return persistenceIdentity(session) == checkpoint.persistenceID; }))
        return false;
    if (terminationUnderWay(*m_workspace.m_saving, *m_workspace.m_history))
        return false;

    // Adds a restored tab that replaced none: in place of the untouched welcome sample and active when it
    // is the tab the writer was working in, else at the end.
    const auto placeRestoredTab = [this](const DocumentSession& restored) {
        const std::optional<DocumentSession>& startupTab = m_workspace.launchRestore().startupInitialActiveSession();
        std::optional<QString>& preferredPath = m_workspace.launchRestore().startupPreferredActivePath();
        const auto startupTabIndex = [this] {
            return m_workspace.launchRestore().startupTabIndex(m_workspace.m_tabs->sessions());
        };
        // The restored tab is the one the writer was working in when it is the stored active path's, or,
        // with no stored path, when all the launch had to show was the welcome sample. It takes the focus
        // only while the first tab is still active and untouched and no file was handed over meanwhile.
        const std::optional<QString> restoredPath =
            restored.fileURL ? std::optional(standardizedFileURL(*restored.fileURL).path()) : std::nullopt;
        const bool startupTabWaits = startupTab && m_workspace.m_tabs->activeSessionID() == startupTab->id &&
                                     startupTabIndex() && !m_workspace.fileOperations().hasPendingExternalOpen();
        const bool startupTabIsSample =
            startupTabWaits && m_workspace.m_tabs->isUntouchedInitialSampleDocument(*startupTab, startupTab->text());
        const bool activates = startupTabWaits && (preferredPath ? restoredPath == preferredPath : startupTabIsSample);

        bool placed = false;
        if (activates && startupTabIsSample) {
            // The untouched sample makes way, as it does for the first reopened file.
            const std::optional<qsizetype> index = startupTabIndex();
            if (index && m_workspace.m_editorRoutes->prepareExperimentalRoutesForDocument({startupTab->id}) &&
                startupTabIndex() == index) {
                QList<DocumentSession> sessions = m_workspace.m_tabs->sessions();
                sessions[*index] = restored;
                m_workspace.m_tabs->setSessions(std::move(sessions));
                m_workspace.m_tabs->setActiveSessionID(restored.id);
                placed = true;
            }
        }
        if (!placed) {
            QList<DocumentSession> sessions = m_workspace.m_tabs->sessions();
            sessions.append(restored);
            m_workspace.m_tabs->setSessions(std::move(sessions));
            if (activates &&
                (!m_workspace.m_tabs->activeSessionID() ||
                 m_workspace.m_editorContent->confirmEditorContent(*m_workspace.m_tabs->activeSessionID(), true)))
                m_workspace.m_tabs->setActiveSessionID(restored.id);
        }
        if (restoredPath && preferredPath == restoredPath)
            preferredPath.reset();
    };

    DocumentSession restored = entry.session;
    bool placed = false;

    std::optional<QUuid> draftID;
    for (const DocumentSession& session : m_workspace.m_tabs->sessions()) {
        if (isDraftOfRestoredFile(session, restored, checkpoint, launchSnapshot)) {
            draftID = session.id;
            if (isAtLeastAsNewAs(session, checkpoint) && session.text() != restored.text())
                restored = withDraftText(std::move(restored), session);
            break;
        }
    }
    // Cleared when the restored tab cannot be the file's after all and comes back as a recovery copy of
    // the record: the draft is then all that holds its text.
    bool carriesDraft = bool(draftID);
    const auto isItsDraft = [&](const DocumentSession& session) {
        return carriesDraft && session.id == *draftID &&
               isDraftOfRestoredFile(session, entry.session, checkpoint, launchSnapshot);
    };

    // Whether the tab with the id is still there, untouched since its reference state, and replaceable.
    const auto stillReplaceable = [&](const QUuid& id, const DocumentSession& reference) -> std::optional<qsizetype> {
        for (qsizetype i = 0; i < m_workspace.m_tabs->sessions().size(); ++i) {
            if (m_workspace.m_tabs->sessions()[i].id != id)
                continue;
            if (isUntouchedTabOfRestoredFile(m_workspace.m_tabs->sessions()[i], entry))
                return i;
            if (!(m_workspace.m_tabs->sessions()[i] == reference) ||
                !(canRestoredSessionReplace(m_workspace.m_tabs->sessions()[i], entry, launchSnapshot) ||
                  isItsDraft(m_workspace.m_tabs->sessions()[i])))
                return std::nullopt;
            return i;
        }
        return std::nullopt;
    };

    // A tab of the document's own file goes first: were a draft tab of the record replaced while the
    // file's reopened tab stayed, the file would be open in two tabs. The draft tab is then closed as
    // redundant below.
    auto target = std::find_if(
        m_workspace.m_tabs->sessions().cbegin(), m_workspace.m_tabs->sessions().cend(),
        [&](const DocumentSession& session) {
            return isSameFile(session, restored) && (canRestoredSessionReplace(session, entry, launchSnapshot) ||
                                                     isUntouchedTabOfRestoredFile(session, entry));
        });
    if (target == m_workspace.m_tabs->sessions().cend())
        target =
            std::find_if(m_workspace.m_tabs->sessions().cbegin(), m_workspace.m_tabs->sessions().cend(),
                         [&](const DocumentSession& session) {
                             return canRestoredSessionReplace(session, entry, launchSnapshot) || isItsDraft(session);
                         });
    if (target != m_workspace.m_tabs->sessions().cend()) {
        const QUuid id = target->id;
        const std::optional<DocumentSession> reference = isUntouchedTabOfRestoredFile(*target, entry)
                                                             ? std::optional(*target)
                                                             : restoreReplaceableOriginal(*target, launchSnapshot);
        if (reference && m_workspace.m_editorContent->confirmEditorContent(id, false) &&
            stillReplaceable(id, *reference) &&
            m_workspace.m_editorRoutes->prepareExperimentalRoutesForDocument({id}) &&
            !terminationUnderWay(*m_workspace.m_saving, *m_workspace.m_history)) {
            if (const std::optional<qsizetype> index = stillReplaceable(id, *reference)) {
                restored.adoptFileAccess(m_workspace.m_tabs->sessions()[*index]);
                QList<DocumentSession> sessions = m_workspace.m_tabs->sessions();
                sessions[*index] = restored;
                m_workspace.m_tabs->setSessions(std::move(sessions));
                if (m_workspace.m_tabs->activeSessionID() == id)
                    m_workspace.m_tabs->setActiveSessionID(restored.id);
                placed = true;
            }
        }
    }

    if (!placed) {
        if (terminationUnderWay(*m_workspace.m_saving, *m_workspace.m_history))
            return false;
        const bool fileOpen =
            restored.fileURL &&
            std::any_of(m_workspace.m_tabs->sessions().cbegin(), m_workspace.m_tabs->sessions().cend(),
                        [&](const DocumentSession& session) { return isSameFile(session, restored); });
        if (fileOpen) {
            if (checkpointMatchesSavedFile(checkpoint)) {
                cleanRecords.push_back(entry.record);
                return false;
            }
            carriesDraft = false;
            try {
                restored = WorkspaceHistory::makeSessionFromHistoryRecord(
                    checkpoint, context, std::nullopt, std::nullopt, std::nullopt, context.sourceBookmark, {},
                    context.displayName);
            } catch (...) {
                return false;
            }
            if (terminationUnderWay(*m_workspace.m_saving, *m_workspace.m_history))
                return false;
        }
        placeRestoredTab(restored);
    }

    // Start-up tabs made for this record (or its recovery request) are redundant once it is back.
    QList<QUuid> redundant;
    for (const DocumentSession& session : m_workspace.m_tabs->sessions()) {
        if (session.id == restored.id || !launchSnapshot.contains(session.id))
            continue;
        if (session == *launchSnapshot.constFind(session.id) && !session.hasPendingEditorInput &&
            !session.editingState.session.pendingSave &&
            (session.matchesHistoryRecord(checkpoint, context) || isItsDraft(session)))
            redundant.append(session.id);
    }
    const auto stillRedundant = [&](const QUuid& id) {
        const std::optional<DocumentSession> tab = findTab(m_workspace.m_tabs->sessions(), id);
        const auto reference = launchSnapshot.constFind(id);
        return tab && reference != launchSnapshot.cend() && *tab == *reference &&
               (tab->matchesHistoryRecord(checkpoint, context) || isItsDraft(*tab));
    };
    for (const QUuid& id : redundant) {
        if (!m_workspace.m_editorContent->confirmEditorContent(id, false) || !stillRedundant(id) ||
            !m_workspace.m_editorRoutes->prepareExperimentalRoutesForDocument({id}) || !stillRedundant(id))
            continue;
        if (m_workspace.m_tabs->activeSessionID() == id)
            m_workspace.m_tabs->setActiveSessionID(restored.id);
        QList<DocumentSession> sessions = m_workspace.m_tabs->sessions();
        sessions.removeIf([&id](const DocumentSession& session) { return session.id == id; });
        m_workspace.m_tabs->setSessions(std::move(sessions));
    }

    if (!m_workspace.m_tabs->activeSessionID())
        m_workspace.m_tabs->setActiveSessionID(restored.id);
    return true;
}

void MarkdownWorkspace::LaunchSteps::clearRestoreOnLaunchFlags(const std::vector<RecordSnapshot>& records)
{
    std::optional<QUrl> directory;
    try {
        directory = m_workspace.history().documentHistoryDirectoryURL();
    } catch (...) {
    }
    QPointer<MarkdownWorkspace> weak(&m_workspace);
    const std::function<HistoryEvictionPolicy::Protection()> protection =
        m_workspace.history().historyEvictionProtectionSource();
    m_workspace.history().historyPersistenceQueue().async(
        [weak, directory, records, hook = m_workspace.history().historyStoreWriteHook(), protection] {
            if (!weak)
                return;
            bool notedIssue = false;
            bool notedFailure = false;
            const std::unique_ptr<MarkdownHistoryCheckpointStore> store = openHistoryStore(directory, hook);
            if (!store) {
                notedFailure = true;
            } else {
                HistoryEvictionPolicy policy;
                policy.protection = protection;
                for (const RecordSnapshot& record : records) {
                    constexpr int attempts = 3;
                    for (int attempt = 1; attempt <= attempts; ++attempt) {
                        const HistoryRestoreFlagClearOutcome outcome = store->clearRestoreOnLaunch(record, policy);
                        if (std::holds_alternative<historyRestoreFlag::Cleared>(outcome) ||
                            std::holds_alternative<historyRestoreFlag::AlreadyClear>(outcome))
                            break;
                        if (std::holds_alternative<historyRestoreFlag::StillRequested>(outcome) ||
                            std::holds_alternative<historyRestoreFlag::NoRecord>(outcome) ||
                            std::holds_alternative<historyRestoreFlag::Damaged>(outcome)) {
                            notedIssue = true;
                            break;
                        }
                        const bool retryable = std::holds_alternative<historyRestoreFlag::Failed>(outcome) ||
                                               std::holds_alternative<historyRestoreFlag::StorageLimit>(outcome);
                        if (!retryable || attempt == attempts) {
                            notedFailure = true;
                            break;
                        }
                    }
                }
            }
            postToMainThread([weak, notedIssue, notedFailure] {
                if (weak)
                    weak->m_launchSteps->finishRestoreOnLaunchFlagClearing(notedIssue, notedFailure);
            });
        });
}

void MarkdownWorkspace::LaunchSteps::finishRestoreOnLaunchFlagClearing(bool notedIssue, bool notedFailure)
{
    if (notedIssue)
        m_workspace.history().setHistoryPersistenceNotice(
            localizedString(QStringLiteral("history.persistence.recoveryIssue")));
    else if (notedFailure && !m_workspace.history().historyPersistenceNotice())
        m_workspace.history().setHistoryPersistenceNotice(
            localizedString(QStringLiteral("history.persistence.failed")));
}

} // namespace lumaroo
