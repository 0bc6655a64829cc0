// Moving document files, open in tabs or not: one journalled routine that lets the file
// store rename the file against the bytes the tabs last read, carries the asset folders along and
// re-points every tab that showed the file.

#include "workspace/files/WorkspaceFileOperations.h"

#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/SessionBookmarks.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/MarkdownFileExtensions.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

namespace {

using SessionError = MarkdownEditingSessionError;

// Turns /docs/a.md into /docs: removing the file name leaves the slash at the end, which the
// second flag strips.
QUrl folderOf(const QUrl& url)
{
    return standardizedFileURL(url).adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
}

// Only the tab's URL is standardized here, so the caller must pass `standardFile` already
// standardized. A tab without a file never matches.
bool showsFile(const DocumentSession& session, const QUrl& standardFile)
{
    return session.fileURL && standardizedFileURL(*session.fileURL) == standardFile;
}

} // namespace

// Runs in three stages: prepareFileMove checks the tabs and journals the move, the store performs
// it and calls back into finishFileMoveOnDisk, and applyFileMoveReceipt re-points the tabs. A
// failure in any stage is rethrown to the caller after the flag and the file access have been
// released. The returned receipt is the content that retargetSessionsAfterMove takes.
WorkspaceFileOperations::MovedDocumentContent WorkspaceFileOperations::moveDocumentFile(const QUrl& sourceURL,
                                                                                        const QUrl& destinationURL)
{
    // Nothing has been opened or flagged yet, so this refusal needs no cleanup.
    if (isFileRecoveryBusy() || isFileMoveInProgress() || m_components.saving.terminationSaveCompletion() ||
        !m_callbacks.canBeginDocumentOperation())
        throw SessionError(SessionError::Case::saveInProgress);

    const QUrl standardSource = standardizedFileURL(sourceURL);
    QList<QUrl> ownerAccessURLs;
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (showsFile(session, standardSource))
            ownerAccessURLs += session.fileAccessURLs();
    }
    QList<QUrl> assetGrants;
    for (const QUrl& folder : {folderOf(sourceURL), folderOf(destinationURL)}) {
        if (const std::optional<QUrl> grant = m_components.saving.assetFolderAccessURL(folder))
            assetGrants.append(*grant);
    }
    const std::optional<QUrl> projectURL = m_callbacks.selectedProjectURL();
    // The access has to last through the rename, the asset copies and the new bookmarks, so each
    // way out below calls stopAccess itself, as its last step before leaving.
    const std::function<void()> stopAccess = startSessionSecurityScopedAccess(
        sourceURL, projectURL, std::nullopt, ownerAccessURLs + assetGrants, m_context.fileAccess());

    // While this is set, a second move and writeDocumentFile both refuse to start. Each exit must
    // clear it, or they would stay blocked.
    setIsFileMoveInProgress(true);
    FileMovePreparation preparation;
    try {
        // A failure here comes before the store is asked to move anything, so no tab needs
        // marking; the journal callback still runs because an attempt may have been recorded.
        preparation = prepareFileMove(sourceURL, destinationURL);
    } catch (...) {
        setIsFileMoveInProgress(false);
        m_callbacks.fileRecoveryJournalDidChange();
        stopAccess();
        throw;
    }

    const MarkdownFileMoveRequest& request = preparation.request;
    bool moved = false;
    try {
        const MarkdownFileMoveReceipt receipt = documentMoveStore().storeMove(
            request.sourceBaseline, request.destination, request.id,
            [this, &preparation, &moved](const QUrl& actualSource, const QUrl& actualDestination) {
                finishFileMoveOnDisk(preparation, actualSource, actualDestination);
                // From here on the file may have moved: a failure leaves the tabs in doubt.
                moved = true;
            });
        QList<QUrl> relocationURLs = ownerAccessURLs + assetGrants;
        if (const std::optional<QUrl> project = m_callbacks.selectedProjectURL())
            relocationURLs.append(*project);
        // When the receipt does not fit the request or the tabs, this throws into the catch below
        // and is handled like a failure of the store.
        applyFileMoveReceipt(request, receipt, preparation.ownerIDs, destinationURL, relocationURLs);
        setIsFileMoveInProgress(false);
        m_callbacks.fileRecoveryJournalDidChange();
        stopAccess();
        return {receipt};
    } catch (...) {
        // Held so that the caller gets the original error, whatever happens during the cleanup.
        const std::exception_ptr error = std::current_exception();
        m_context.status().setFileRecoveryNotice(localizedString(QStringLiteral("file.move.recoveryRetained")));
        try {
            // Rethrown only to sort it by type: a store error is added to the journal's record of
            // the move, and other errors pass through the empty handler.
            std::rethrow_exception(error);
        } catch (const MarkdownFileStoreError& storeError) {
            try {
                makePendingSaveJournal().recordMoveFailure(request, storeError);
            } catch (...) {
                m_context.status().setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
            }
        } catch (...) {
        }
        if (moved) {
            for (const QUuid& ownerID : preparation.ownerIDs) {
                // A fresh copy for each owner, because setSessions takes the list over and the
                // next round must start from the marks already made.
                QList<DocumentSession> sessions = m_context.tabs().sessions();
                for (DocumentSession& session : sessions) {
                    MarkdownEditingSession& editing = session.editingState.session;
                    // Only a tab still based on the bytes the move started from is marked; one
                    // with another snapshot, a closed history or a save under way is left alone.
                    if (session.id != ownerID || editing.fileSnapshot != request.sourceBaseline ||
                        editing.history.isClosed() || editing.pendingSave)
                        continue;
                    editing.needsDiskReconciliation = true;
                    m_callbacks.setSessions(std::move(sessions));
                    break;
                }
            }
        }
        m_callbacks.persistSessionState();
        setIsFileMoveInProgress(false);
        m_callbacks.fileRecoveryJournalDidChange();
        stopAccess();
        std::rethrow_exception(error);
    }
}

// Builds the request from the open tabs or, when none shows the file, from the disk. The checks on
// the tabs all come before the journal entry, so a move they refuse leaves no record, and the
// entry is written before the store is asked to rename.
WorkspaceFileOperations::FileMovePreparation WorkspaceFileOperations::prepareFileMove(const QUrl& sourceURL,
                                                                                      const QUrl& destinationURL)
{
    const QUrl standardSource = standardizedFileURL(sourceURL);
    // The same file under another path (a link, another letter case) may not be open while it moves:
    // that tab would keep pointing at a name that no longer exists.
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        // Tabs with the very same path are the owners handled below; they are re-pointed after the
        // move and need no refusal.
        if (!session.fileURL || standardizedFileURL(*session.fileURL) == standardSource)
            continue;
        // Comparing the files may need the other tab's own access, which is opened for this one
        // check and closed before any throw.
        const std::function<void()> stop =
            startSessionSecurityScopedAccess(session.fileAccessURL, std::nullopt, std::nullopt,
                                             session.additionalFileAccessURLs, m_context.fileAccess());
        bool same = false;
        try {
            same = MarkdownFileStore::urlsReferToSameFile(*session.fileURL, sourceURL);
        } catch (...) {
            stop();
            throw;
        }
        stop();
        if (same)
            throw SessionError(SessionError::Case::baselineBelongsToAnotherFile);
    }

    QList<const DocumentSession*> owners;
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (showsFile(session, standardSource))
            owners.append(&session);
    }
    for (const DocumentSession* owner : owners) {
        // Such a tab's snapshot may not match what is on disk, so it cannot serve as the baseline
        // of a move.
        if (owner->editingState.session.pendingSave || owner->editingState.session.needsDiskReconciliation)
            throw SessionError(SessionError::Case::needsDiskReconciliation);
    }

    FileMovePreparation preparation;
    MarkdownFileMoveRequest& request = preparation.request;
    if (!owners.isEmpty()) {
        const MarkdownEditingSession& first = owners.first()->editingState.session;
        if (!first.fileSnapshot)
            throw SessionError(SessionError::Case::baselineBelongsToAnotherFile);
        const MarkdownDocumentBuffer::Snapshot firstText = first.buffer.snapshot();
        for (const DocumentSession* owner : owners) {
            const MarkdownEditingSession& editing = owner->editingState.session;
            // The request carries one baseline and one text for all owners, so they must agree.
            // Two tabs on one file, one of them with an extra unsaved edit, make the move fail
            // here.
            if (editing.fileSnapshot != first.fileSnapshot || !(editing.buffer.snapshot() == firstText))
                throw SessionError(SessionError::Case::baselineBelongsToAnotherFile);
            preparation.ownerIDs.append(owner->id);
        }
        request.documentID = owners.first()->id;
        request.revision = first.revision();
        // This is the tabs' live text, unsaved edits included, while sourceBaseline holds the
        // file's bytes. applyFileMoveReceipt compares the two at its end to decide whether the
        // journal record may go.
        request.snapshot = firstText;
        request.sourceBaseline = *first.fileSnapshot;
    } else {
        // Text and baseline come from the same read, so they describe one state of the file. With
        // no tab to name, the document gets a new id and revision 0, and ownerIDs stays empty.
        const MarkdownFileSnapshot read = documentMoveStore().readFileSnapshot(sourceURL);
        request.documentID = QUuid::createUuid();
        request.revision = 0;
        request.snapshot = MarkdownDocumentBuffer::makeDocumentBuffer(read.data).snapshot();
        request.sourceBaseline = read;
    }
    request.id = QUuid::createUuid();
    request.destination = standardizedFileURL(destinationURL);

    const QString text = QString::fromUtf8(request.snapshot.snapshotRawData());
    const std::optional<QUuid> firstOwner =
        preparation.ownerIDs.isEmpty() ? std::nullopt : std::optional(preparation.ownerIDs.first());
    const QList<QUrl> assetDirectories = assetDirectoriesForMove(sourceURL, destinationURL, firstOwner, text);
    makePendingSaveJournal().recordMoveAttempt(request, assetDirectories);
    m_callbacks.fileRecoveryJournalDidChange();
    // Only the names are kept, since finishFileMoveOnDisk gets the locations to copy between from
    // the store.
    for (const QUrl& folder : assetDirectories)
        preparation.assetDirectoryNames.insert(lastPathComponent(folder));
    if (const std::function<void()>& probe = fileMoveAttemptRecordedProbe())
        probe();
    return preparation;
}

// Runs inside the store's move, through the callback. The location is journalled before the
// folders are copied, so the record already tells where the file is if copying throws.
void WorkspaceFileOperations::finishFileMoveOnDisk(const FileMovePreparation& preparation, const QUrl& actualSource,
                                                   const QUrl& actualDestination)
{
    makePendingSaveJournal().recordMoveLocation(preparation.request, actualSource, actualDestination);
    copyAssetDirectoriesForMove(actualSource, actualDestination, preparation.ownerIDs, preparation.assetDirectoryNames);
}

// Checks the receipt and the tabs first, then changes a copy of the session list and hands it over
// in one call. A mismatch found midway, at the second of two tabs for example, therefore leaves
// the real list as it was.
void WorkspaceFileOperations::applyFileMoveReceipt(const MarkdownFileMoveRequest& request,
                                                   const MarkdownFileMoveReceipt& receipt, const QList<QUuid>& ownerIDs,
                                                   const std::optional<QUrl>& destination,
                                                   const QList<QUrl>& accessURLs)
{
    if (receipt.requestID != request.id)
        throw SessionError(SessionError::Case::invalidSaveReceipt);
    const SessionError mismatch(SessionError::Case::baselineBelongsToAnotherFile);
    // A move must not alter content, so the resulting bytes have to equal the baseline's.
    if (receipt.sourceBaseline != request.sourceBaseline || receipt.requestedDestination != request.destination ||
        receipt.resultingSnapshot.data != request.sourceBaseline.data)
        throw mismatch;

    const QUrl baselineURL = standardizedFileURL(request.sourceBaseline.url);
    QSet<QUuid> showing;
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (showsFile(session, baselineURL))
            showing.insert(session.id);
    }
    // Compared as sets, so tab order does not matter. If the move began with tabs A and B and a
    // third now shows the file, the receipt is refused; with no owners, both sets must be empty.
    if (showing != QSet<QUuid>(ownerIDs.cbegin(), ownerIDs.cend()))
        throw mismatch;

    QList<DocumentSession> sessions = m_context.tabs().sessions();
    bool bookmarkRetained = false;
    for (const QUuid& ownerID : ownerIDs) {
        const auto found = std::find_if(sessions.begin(), sessions.end(),
                                        [&](const DocumentSession& session) { return session.id == ownerID; });
        // The text must still be the one journalled with the request; a tab closed or edited since
        // then is a mismatch.
        if (found == sessions.end() || !(found->editingState.session.buffer.snapshot() == request.snapshot))
            throw mismatch;
        found->editingState.session.applyMoveReceipt(receipt);
        found->relocateFile(receipt.resultingSnapshot.url, destination,
                            accessURLs.isEmpty() ? std::nullopt : std::optional(accessURLs));
        // The bookmark is made from the session after relocateFile, so that it is made for the new
        // location. Failing to get one does not undo the move; it only leads to a single notice
        // for all tabs.
        if (const std::optional<QByteArray> bookmark = m_callbacks.makeSessionBookmarkData(*found))
            resolveSessionBookmark(*bookmark, *found, m_context.fileAccess());
        else
            bookmarkRetained = true;
    }
    if (bookmarkRetained)
        m_components.history.setHistoryPersistenceNotice(
            localizedString(QStringLiteral("file.access.bookmarkRetained")));
    // The tabs are handed over and persisted before the journal record is removed, so an
    // interruption in between still leaves the record.
    m_callbacks.setSessions(std::move(sessions));
    m_callbacks.persistSessionState();

    if (request.snapshot.bufferEqualsData(receipt.resultingSnapshot.data)) {
        try {
            // The move is complete by now, so a record that cannot be removed only raises a notice
            // instead of an error.
            makePendingSaveJournal().removeMove(request, receipt);
        } catch (...) {
            m_context.status().setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
        }
        return;
    }
    // The tab holds unsaved text, which a move does not write: the records keep it for recovery.
    m_context.status().setFileRecoveryNotice(localizedString(QStringLiteral("file.move.dirtySnapshotRetained")));
}

// Re-points tabs that still show the source path. True also when there are none; false when such
// tabs exist but no receipt was given, or when an update fails, in which case tabs already updated
// keep their new location.
bool WorkspaceFileOperations::retargetSessionsAfterMove(const QUrl& sourceURL, const QUrl& destinationURL,
                                                        const std::optional<MovedDocumentContent>& content)
{
    const QUrl standardSource = standardizedFileURL(sourceURL);
    QList<QUuid> ids;
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (showsFile(session, standardSource))
            ids.append(session.id);
    }
    if (ids.isEmpty())
        return true;
    if (!content)
        return false;
    for (const QUuid& id : ids) {
        const bool updated = m_callbacks.updateSession(id, [this, &content, &destinationURL](DocumentSession& session) {
            retargetSessionAfterMove(session, *content, destinationURL);
        });
        if (!updated)
            return false;
    }
    return true;
}

// Does for one session, in place, what applyFileMoveReceipt does for each owner, but without
// comparing receipt and text and without passing access URLs. The order matters here too: relocate
// first, then make the bookmark.
void WorkspaceFileOperations::retargetSessionAfterMove(DocumentSession& session, const MovedDocumentContent& content,
                                                       const QUrl& destinationURL)
{
    session.editingState.session.applyMoveReceipt(content.receipt);
    session.relocateFile(content.receipt.resultingSnapshot.url, destinationURL, std::nullopt);
    if (const std::optional<QByteArray> bookmark = m_callbacks.makeSessionBookmarkData(session))
        resolveSessionBookmark(*bookmark, session, m_context.fileAccess());
    else
        m_components.history.setHistoryPersistenceNotice(
            localizedString(QStringLiteral("file.access.bookmarkRetained")));
}

} // namespace lumaroo
