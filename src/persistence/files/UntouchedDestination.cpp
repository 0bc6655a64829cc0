#include "persistence/files/UntouchedDestination.h"

#include "document/buffer/SavedFileBytes.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileStoreError.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace lumaroo {

namespace {

// The store throws these only before it renames anything into place.
bool isRefusalBeforeWriting(MarkdownFileStoreError::Case errorCase)
{
    using Case = MarkdownFileStoreError::Case;
    switch (errorCase) {
    case Case::notAFileURL:
    case Case::invalidUTF8:
    case Case::baselineBelongsToAnotherFile:
    case Case::destinationAlreadyExists:
    case Case::baselineUnavailable:
    case Case::accessDenied:
    case Case::externalChange:
    case Case::coordinationDidNotRun:
        return true;
    case Case::writtenContentChanged:
    case Case::moveCompletedButUnverified:
    case Case::moveOutcomeUncertain:
    case Case::moveDestinationMatchesSource:
        break;
    }
    return false;
}

// Nothing at the destination, not even a dangling link; false when that cannot be told.
bool destinationIsAbsent(const QUrl& destination)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(destination.toLocalFile()).constData(), &status) != 0 && errno == ENOENT;
}

// The destination holds the bytes the request expected to replace, which are never the bytes it writes
// (the store skips a write of identical bytes), so the write did not land.
bool destinationHoldsItsBaseline(const MarkdownSaveRequest& request)
{
    const std::optional<MarkdownFileSnapshot>& expected = request.expectation.replacedSnapshot();
    if (!expected)
        return destinationIsAbsent(request.destination);
    QByteArray current;
    try {
        current = MarkdownFileStore().readFileSnapshot(request.destination).data;
    } catch (...) {
        return false;
    }
    if (current == savedFileBytes(request.snapshot))
        return false;
    if (current == expected->data)
        return true;
    // A save to the document's own file is checked against the file as the session last knew it.
    return request.sourceBaseline &&
           standardizedFileURL(request.sourceBaseline->url) == standardizedFileURL(request.destination) &&
           current == request.sourceBaseline->data;
}

} // namespace

bool failedSaveLeftDestinationUntouched(const MarkdownSaveRequest& request, const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const MarkdownFileStoreError& storeError) {
        if (isRefusalBeforeWriting(storeError.errorCase()))
            return true;
        if (storeError.errorCase() == MarkdownFileStoreError::Case::writtenContentChanged)
            return false;
    } catch (const MarkdownEditingSessionError& sessionError) {
        using Case = MarkdownEditingSessionError::Case;
        if (sessionError.errorCase() == Case::needsDiskReconciliation ||
            sessionError.errorCase() == Case::copyWouldReplaceSource)
            return true;
    } catch (...) {
    }
    return destinationHoldsItsBaseline(request);
}

} // namespace lumaroo
