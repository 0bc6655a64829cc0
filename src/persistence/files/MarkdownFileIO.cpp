/*
 * Turns a save request into a scheduled job and brings its outcome back to the caller's thread. On
 * a pool thread the job opens scoped access, runs the store's save, closes the access again and
 * posts the completion to a relay object. The shared state is const and reference-counted, so
 * copies of this object are cheap and a queued job may outlive the original.
 */
#include "persistence/files/MarkdownFileIO.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/files/SecurityScopedAccess.h"

#include <QSet>

namespace lumaroo {

namespace {

// The last job may let go of the relay on a worker thread; it is deleted on its own thread. Without
// a context it stays on the constructing thread, where completions then run.
std::shared_ptr<QObject> makeRelay(QObject* callbackContext)
{
    auto* relay = new QObject;
    // The relay was created on this thread and has no parent, which is what moveToThread needs; it
    // has to happen before a worker can post to it.
    if (callbackContext)
        relay->moveToThread(callbackContext->thread());
    return std::shared_ptr<QObject>(relay, [](QObject* object) { object->deleteLater(); });
}

} // namespace

MarkdownFileIO::MarkdownFileIO(QObject* callbackContext)
    : MarkdownFileIO(MarkdownFileStore(), callbackContext, &SecurityScopedAccess::startAccessing,
                     &SecurityScopedAccess::stopAccessing, &defaultBuildSession)
{
}

MarkdownFileIO::MarkdownFileIO(MarkdownFileStore store, QObject* callbackContext, StartAccess startAccess,
                               StopAccess stopAccess, BuildSession buildSession,
                               MarkdownFileOperationScheduler& scheduler)
    : m_state(std::make_shared<const State>(State{std::move(store), callbackContext, callbackContext != nullptr,
                                                  makeRelay(callbackContext), std::move(startAccess),
                                                  std::move(stopAccess), std::move(buildSession), scheduler}))
{
}

void MarkdownFileIO::fileIOSave(const MarkdownSaveRequest& request, const QList<QUrl>& additionalAccessURLs,
                                std::function<void(MarkdownFileOutcome<MarkdownFileSaveReceipt>)> completion) const
{
    QList<QUrl> keyURLs{request.destination};
    // When the destination is the source itself, both entries standardise to one key, so the job
    // does not block itself.
    if (request.sourceBaseline)
        keyURLs.append(request.sourceBaseline->url);
    const QList<QUrl> accessURLs = additionalAccessURLs + keyURLs;

    // The job holds a copy of this object's state, so it outlives the object if need be.
    const MarkdownFileIO self = *this;
    m_state->scheduler.scheduleFileJob(
        keyURLs, request.documentID, [self, request, accessURLs, completion = std::move(completion)]() mutable {
            self.runFileJob<MarkdownFileSaveReceipt>(
                accessURLs, [&] { return self.m_state->store.storeSave(request); }, std::move(completion));
        });
}

QList<QUrl> MarkdownFileIO::startAccess(const State& state, const QList<QUrl>& accessURLs)
{
    QList<QUrl> started;
    QSet<QUrl> startedStandardized;
    // Keeps the given order and skips repeats by standardised form: after /a/b.md has been opened,
    // /a/./b.md is passed over.
    for (const QUrl& url : accessURLs) {
        if (!isFileURL(url))
            continue;
        const QUrl standardized = standardizedFileURL(url);
        if (startedStandardized.contains(standardized))
            continue;
        // Refused access is no error here: the file work then fails, if at all, with its own error.
        if (!state.startAccess(url))
            continue;
        // Only a successful start marks the file. After a refusal, a later spelling of the same
        // file is still tried.
        startedStandardized.insert(standardized);
        started.append(url);
    }
    return started;
}

void MarkdownFileIO::stopAccess(const State& state, const QList<QUrl>& started)
{
    // Stops the URLs exactly as they were started, not their standardised forms, so each stop
    // matches its start. Reverse order closes a file before the folder opened ahead of it.
    for (auto url = started.crbegin(); url != started.crend(); ++url)
        state.stopAccess(*url);
}

void MarkdownFileIO::deliver(const State& state, std::function<void()> call)
{
    // A queued call returns at once and needs an event loop on the relay's thread. The completion
    // therefore never runs inside the worker's job, and the job's keys may be released before or
    // after it runs.
    QMetaObject::invokeMethod(
        state.relay.get(),
        [context = state.callbackContext, needsContext = state.hasCallbackContext, call = std::move(call)] {
            // Checked when the call arrives, not when it is posted, so a context destroyed in
            // between drops the completion.
            if (context || !needsContext)
                call();
        },
        Qt::QueuedConnection);
}

MarkdownEditingSession MarkdownFileIO::buildSession(const MarkdownFileSnapshot& snapshot,
                                                    const MarkdownFileOpenRequest& request) const
{
    return m_state->buildSession(snapshot, request);
}

MarkdownEditingSession MarkdownFileIO::defaultBuildSession(const MarkdownFileSnapshot& snapshot,
                                                           const MarkdownFileOpenRequest& request)
{
    const DocumentTransactionHistory::Limits limits{request.maximumHistoryEntries, request.maximumRemapEntries,
                                                    request.maximumUndoBytes};
    return MarkdownEditingSession::fromFile(snapshot, request.documentID, limits);
}

} // namespace lumaroo
