/*
 * Builds the file store's errors, pairing a case with the evidence it carries, and names each case
 * for logs. The named factories move a recovery record into the payload through the private
 * constructor, so the record's type always fits the case they set. The accessors in the header
 * then read the payload by type, not by case.
 */
#include "document/session/MarkdownFileStoreError.h"

namespace lumaroo {

// The empty monostate payload makes both writeRecovery() and moveRecovery() return null.
MarkdownFileStoreError::MarkdownFileStoreError(Case errorCase) : MarkdownFileStoreError(errorCase, std::monostate{}) {}

MarkdownFileStoreError::MarkdownFileStoreError(Case errorCase, Payload payload)
    : m_case(errorCase), m_payload(std::move(payload))
{
}

MarkdownFileStoreError MarkdownFileStoreError::writtenContentChanged(MarkdownFileWriteRecovery recovery)
{
    return MarkdownFileStoreError(Case::writtenContentChanged, std::move(recovery));
}

MarkdownFileStoreError MarkdownFileStoreError::moveCompletedButUnverified(MarkdownFileMoveRecovery recovery)
{
    return MarkdownFileStoreError(Case::moveCompletedButUnverified, std::move(recovery));
}

// Shares its payload type with moveCompletedButUnverified, so moveRecovery() answers for both and
// only errorCase() tells them apart.
MarkdownFileStoreError MarkdownFileStoreError::moveOutcomeUncertain(MarkdownFileMoveRecovery recovery)
{
    return MarkdownFileStoreError(Case::moveOutcomeUncertain, std::move(recovery));
}

const char* MarkdownFileStoreError::caseName(Case errorCase)
{
    switch (errorCase) {
    case Case::writtenContentChanged:
        return "writtenContentChanged";
    case Case::moveCompletedButUnverified:
        return "moveCompletedButUnverified";
    case Case::moveOutcomeUncertain:
        return "moveOutcomeUncertain";
    case Case::notAFileURL:
        return "notAFileURL";
    case Case::baselineBelongsToAnotherFile:
        return "baselineBelongsToAnotherFile";
    case Case::destinationAlreadyExists:
        return "destinationAlreadyExists";
    case Case::baselineUnavailable:
        return "baselineUnavailable";
    case Case::accessDenied:
        return "accessDenied";
    case Case::externalChange:
        return "externalChange";
    case Case::invalidUTF8:
        return "invalidUTF8";
    case Case::coordinationDidNotRun:
        return "coordinationDidNotRun";
    case Case::moveDestinationMatchesSource:
        return "moveDestinationMatchesSource";
    }
    return "unknown";
}

const char* MarkdownFileStoreError::what() const noexcept
{
    // Returns a string literal, so the pointer stays valid after the error is gone.
    return caseName(m_case);
}

} // namespace lumaroo
