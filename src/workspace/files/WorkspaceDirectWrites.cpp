// Writing a document that is no open tab's live text (a new project file, a file changed by a
// project-wide replace) with the protection of a save: journalled first, checked and verified by the
// file store, and kept for recovery when it fails.

#include "workspace/files/WorkspaceFileOperations.h"

#include "document/session/MarkdownEditingSessionError.h"
#include "persistence/files/UntouchedDestination.h"
#include "persistence/journal/FailedSaveSettlement.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"

namespace lumaroo {

void WorkspaceFileOperations::writeDocumentFile(MarkdownWorkspaceEditingState& state, const QUrl& url)
{
    using SessionError = MarkdownEditingSessionError;
    if (isFileRecoveryBusy() || isFileMoveInProgress())
        throw SessionError(SessionError::Case::saveInProgress);

    MarkdownWorkspaceEditingState copy = state;
    MarkdownSaveRequest request;
    try {
        request = copy.session.makeSaveRequest(url, MarkdownSavePurpose::save, std::nullopt);
        makePendingSaveJournal().recordAttempt(request);
    } catch (...) {
        m_callbacks.fileRecoveryJournalDidChange();
        throw;
    }
    state = std::move(copy);

    const auto retained = [this] {
        m_context.status().setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
        m_context.setStatusMessage(*m_context.status().fileRecoveryNotice());
    };
    bool written = false;
    try {
        const MarkdownFileSaveReceipt receipt = MarkdownFileStore().storeSave(request);
        written = true;
        if (!state.session.applySaveReceipt(request, receipt))
            throw SessionError(SessionError::Case::invalidSaveReceipt);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A receipt the session refused came after the write: only a refusal before it left the file as it was.
        const bool untouched = !written && failedSaveLeftDestinationUntouched(request, error);
        if (!untouched)
            m_context.status().setFileRecoveryNotice(localizedString(QStringLiteral("file.recovery.retained")));
        const FailedSaveSettlement settled = settleFailedSave(makePendingSaveJournal(), request, error, untouched);
        if (settled == FailedSaveSettlement::removalFailed || settled == FailedSaveSettlement::recordingFailed)
            retained();
        state.session.abandonPendingSave(request);
        m_callbacks.fileRecoveryJournalDidChange();
        std::rethrow_exception(error);
    }

    try {
        makePendingSaveJournal().removeAttempt(request.id);
    } catch (...) {
        retained();
    }
    m_callbacks.fileRecoveryJournalDidChange();
}

} // namespace lumaroo
