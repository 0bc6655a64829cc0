/*
 * Decides what the journal keeps after a failed save, and answers with a result value where the
 * journal itself fails. If nothing was written the attempt is removed; otherwise the error is
 * rethrown to learn its type, and a store error is added to the record.
 */
#include "persistence/journal/FailedSaveSettlement.h"

#include "document/session/MarkdownFileStoreError.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"

namespace lumaroo {

FailedSaveSettlement settleFailedSave(const MarkdownPendingSaveJournal& journal, const MarkdownSaveRequest& request,
                                      const std::exception_ptr& error, bool destinationUntouched)
{
    if (destinationUntouched) {
        try {
            journal.removeAttempt(request.id);
            return FailedSaveSettlement::attemptRemoved;
        } catch (...) {
            return FailedSaveSettlement::removalFailed;
        }
    }
    try {
        // Here `error` must hold an exception, as rethrowing a null pointer is undefined.
        std::rethrow_exception(error);
    } catch (const MarkdownFileStoreError& storeError) {
        try {
            journal.recordFailure(request, storeError);
        } catch (...) {
            return FailedSaveSettlement::recordingFailed;
        }
    } catch (...) {
        // Only the store's own errors carry evidence to add; the attempt's record alone keeps the rest.
    }
    return FailedSaveSettlement::failureRecorded;
}

} // namespace lumaroo
