/*
 * Carries the outcome of the history folder lookup from the calling thread to queue work: a failed
 * lookup is kept as an exception and rethrown when the store is opened, so the queue job's catch
 * handles it like an error of the store.
 */
#include "workspace/history/HistoryQueueWork.h"

#include <QCoreApplication>

namespace lumaroo {

std::unique_ptr<MarkdownHistoryCheckpointStore> openHistoryStore(const WorkspaceHistory::HistoryStoreLocation& location)
{
    if (location.error)
        std::rethrow_exception(location.error);
    auto store = std::make_unique<MarkdownHistoryCheckpointStore>(*location.directory);
    store->validateDirectory();
    return store;
}

void postHistoryResultToMainThread(std::function<void()> work)
{
    // Queued even when the caller is already on the main thread, so the work runs later from the
    // event loop and not inside this call.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

WorkspaceHistory::HistoryStoreLocation WorkspaceHistory::historyStoreLocation() const
{
    HistoryStoreLocation location;
    try {
        location.directory = documentHistoryDirectoryURL();
    } catch (...) {
        location.error = std::current_exception();
    }
    return location;
}

} // namespace lumaroo
