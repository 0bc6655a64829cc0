#pragma once

#include "document/session/MarkdownSaveRequest.h"

#include <exception>

namespace lumaroo {

class MarkdownPendingSaveJournal;

// What the journal keeps of a save that failed.
enum class FailedSaveSettlement {
    // Nothing was written: the attempt's record went, as it would otherwise pile up with every retry.
    attemptRemoved,
    // Nothing was written, but the record could not be removed.
    removalFailed,
    // Something may have been written: the record stays, with the store's failure beside it where it gave one.
    failureRecorded,
    // The record stays, but the failure could not be added to it.
    recordingFailed,
};

// Settles the journal record of `request` after its save failed with `error`; `destinationUntouched` says
// whether the save provably wrote nothing (failedSaveLeftDestinationUntouched, or less where the caller knows
// more). Never throws: a journal that cannot be written is the answer's removalFailed or recordingFailed.
FailedSaveSettlement settleFailedSave(const MarkdownPendingSaveJournal& journal, const MarkdownSaveRequest& request,
                                      const std::exception_ptr& error, bool destinationUntouched);

} // namespace lumaroo
