/*
 * Carries a save through its journal records. A request is made and stored on the tab first, then
 * the write job records and writes it, and once the receipt has been applied the records are
 * removed in a queued job. The steps share the request: its id names the journal record, and its
 * document ID leads back to the tab and to the kept attempts.
 */
#include "workspace/files/JournaledSaves.h"

#include "document/session/MarkdownEditingSessionError.h"
#include "persistence/files/JournaledFileSave.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/localization/Localization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/recovery/WorkspaceFileRecovery.h"

#include <QPointer>

namespace lumaroo {

MarkdownSaveRequest storePendingSave(MarkdownWorkspace& workspace, QUuid documentID, const QUrl& destination,
                                     const std::optional<MarkdownFileSnapshot>& destinationBaseline,
                                     const std::function<void(const MarkdownSaveRequest&)>& record)
{
    if (workspace.fileOperations().isFileRecoveryBusy() || workspace.fileOperations().isFileMoveInProgress())
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
    const std::optional<qsizetype> index = indexOfSession(workspace.sessions(), documentID);
    if (!index)
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::missingDestination);

    // The request is made on a copy of the tab, so a throw from makeSaveRequest or from the record
    // callback leaves the workspace's own tab without a pending save.
    DocumentSession tab = workspace.sessions()[*index];
    const MarkdownSaveRequest request =
        tab.editingState.session.makeSaveRequest(destination, MarkdownSavePurpose::save, destinationBaseline);
    if (record)
        record(request);

    // The list is read afresh after the callback, but the index is the one found before it, so the
    // callback must not add, remove or reorder tabs.
    QList<DocumentSession> sessions = workspace.sessions();
    sessions[*index] = std::move(tab);
    workspace.setSessions(std::move(sessions));
    return request;
}

void startJournaledWrite(MarkdownWorkspace& workspace, const MarkdownSaveRequest& request,
                         const QList<QUrl>& accessURLs,
                         std::function<void(MarkdownFileOutcome<MarkdownFileSaveReceipt>)> completion)
{
    // The recording step is passed in rather than run here, which leaves the moment of recording
    // to the job. Its journal is made inside the call, so nothing of the workspace is captured.
    fileIOJournaledSave(
        workspace.documentFileIO, request, accessURLs,
        [](const MarkdownSaveRequest& attempt) { makePendingSaveJournal().recordAttempt(attempt); },
        std::move(completion));
}

namespace {

// What a removal job could not take out of the journal.
struct SaveAttemptRemoval {
    bool ownAttemptRemoved = false;
    QList<WorkspaceSaving::KeptSaveAttempt> supersededLeft;
};

} // namespace

void removeSaveAttemptsInBackground(MarkdownWorkspace& workspace, const MarkdownSaveRequest& request,
                                    const QUrl& written, const QList<WorkspaceSaving::KeptSaveAttempt>& superseded)
{
    const MarkdownFileIO& fileIO = workspace.documentFileIO;
    const QUuid requestID = request.id;
    const QUuid documentID = request.documentID;
    // The workspace can be gone by the time the job finishes, so the finish step holds it weakly,
    // while the removal step captures only values and never touches it.
    QPointer<MarkdownWorkspace> weak(&workspace);
    const auto remove = [requestID, superseded] {
        SaveAttemptRemoval removal;
        const MarkdownPendingSaveJournal journal = makePendingSaveJournal();
        // The save's own record has a try block to itself, so a failure here does not keep the
        // superseded records from being removed.
        try {
            journal.removeAttempt(requestID);
            removal.ownAttemptRemoved = true;
        } catch (...) {
            // The record stays for the recovery manager; the user is told below.
        }
        // Each attempt is tried separately: with A, B and C superseded and only B failing, A and C
        // are gone and supersededLeft holds just B.
        for (const WorkspaceSaving::KeptSaveAttempt& attempt : superseded) {
            try {
                journal.removeAttempt(attempt.requestID);
            } catch (...) {
                removal.supersededLeft.append(attempt);
            }
        }
        return removal;
    };
    const auto finish = [weak, documentID, superseded](MarkdownFileOutcome<SaveAttemptRemoval> outcome) {
        if (!weak)
            return;
        const auto* removal = std::get_if<SaveAttemptRemoval>(&outcome);
        // An outcome without a removal result says nothing about which records went, so every
        // superseded attempt then counts as left.
        const QList<WorkspaceSaving::KeptSaveAttempt> left = removal ? removal->supersededLeft : superseded;
        if (!left.isEmpty())
            weak->saving().keptSaveAttempts()[documentID].append(left);
        // The save's own record can remain while nothing superseded does. That too raises the
        // notice, although only superseded attempts go back to the kept list.
        if (!removal || !removal->ownAttemptRemoved || !left.isEmpty()) {
            weak->status().setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
            weak->setStatusMessage(*weak->status().fileRecoveryNotice());
        }
        // Runs after success as well as failure, since even a partial removal may have changed the
        // journal.
        weak->fileRecovery().fileRecoveryJournalDidChange();
    };
    // The job is queued under both the requested destination and the file actually written, as the
    // two are passed separately and may differ. The file layer object is captured by value, so the
    // queued job does not reach back into the workspace for it.
    fileIO.scheduler().scheduleFileJob({request.destination, written}, documentID, [fileIO, remove, finish] {
        fileIO.runFileJob<SaveAttemptRemoval>({}, remove, finish);
    });
}

} // namespace lumaroo
