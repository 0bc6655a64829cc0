#pragma once

#include "document/session/MarkdownEditingSession.h"
#include "document/session/MarkdownFileSaveReceipt.h"
#include "document/session/MarkdownFileSnapshot.h"
#include "document/session/MarkdownSaveRequest.h"
#include "persistence/files/MarkdownFileOperationScheduler.h"
#include "persistence/files/MarkdownFileStore.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <variant>

namespace lumaroo {

// What it takes to build an editing session from a file that was read.
struct MarkdownFileOpenRequest {
    QUuid id;
    QUuid documentID;
    QUrl url;
    qint64 maximumHistoryEntries = 512;  // at least 1
    qint64 maximumRemapEntries = 4096;   // at least 1
    qint64 maximumUndoBytes = 8'388'608; // at least 0

    bool operator==(const MarkdownFileOpenRequest&) const = default;
};

// The result of a file job: its value, or the error it failed with.
template <typename Value> using MarkdownFileOutcome = std::variant<Value, std::exception_ptr>;

// How the workspace saves documents: one scheduled job per save request, keyed on the destination,
// the source file and the document, run inside scoped access to the files involved, with the
// outcome delivered exactly once on the thread of the callback context (the main thread for the
// workspace). Immutable after construction; the jobs keep what they need alive on their own.
class MarkdownFileIO final {
public:
    using StartAccess = std::function<bool(const QUrl&)>;
    using StopAccess = std::function<void(const QUrl&)>;
    using BuildSession =
        std::function<MarkdownEditingSession(const MarkdownFileSnapshot&, const MarkdownFileOpenRequest&)>;

    // The defaults: a store with its default primitives, platform scoped access, the default session
    // builder and the shared scheduler. Completions run on the context's thread; one whose context
    // has been destroyed by then is dropped. Without a context, every completion runs on the thread
    // that constructed this object, so none is ever lost.
    explicit MarkdownFileIO(QObject* callbackContext);
    MarkdownFileIO(MarkdownFileStore store, QObject* callbackContext, StartAccess startAccess, StopAccess stopAccess,
                   BuildSession buildSession,
                   MarkdownFileOperationScheduler& scheduler = MarkdownFileOperationScheduler::shared());

    // Saves on the scheduler. Returns at once; the completion receives the receipt or the store's
    // error. The additional access URLs (a folder holding the destination, say) are opened for the
    // job but do not become keys.
    void fileIOSave(const MarkdownSaveRequest& request, const QList<QUrl>& additionalAccessURLs,
                    std::function<void(MarkdownFileOutcome<MarkdownFileSaveReceipt>)> completion) const;

    // The body of a scheduled job: runs the work inside scoped access to the URLs (each distinct
    // standardised URL opened once, closed in reverse order whatever happens), then queues the
    // completion on the callback context. Call it on the scheduler's pool, inside scheduleFileJob.
    template <typename Value>
    void runFileJob(const QList<QUrl>& accessURLs, const std::function<Value()>& work,
                    std::function<void(MarkdownFileOutcome<Value>)> completion) const
    {
        MarkdownFileOutcome<Value> outcome = withScopedAccess<Value>(*m_state, accessURLs, work);
        deliver(*m_state, [completion = std::move(completion), outcome = std::move(outcome)]() mutable {
            completion(std::move(outcome));
        });
    }

    MarkdownEditingSession buildSession(const MarkdownFileSnapshot& snapshot,
                                        const MarkdownFileOpenRequest& request) const;
    // A fresh session over the file's bytes with the request's history limits; the text just read
    // counts as saved. Throws the buffer's invalidUTF8.
    static MarkdownEditingSession defaultBuildSession(const MarkdownFileSnapshot& snapshot,
                                                      const MarkdownFileOpenRequest& request);

    const MarkdownFileStore& store() const { return m_state->store; }
    MarkdownFileOperationScheduler& scheduler() const { return m_state->scheduler; }

private:
    struct State {
        MarkdownFileStore store;
        QPointer<QObject> callbackContext;
        // False when constructed without a context: then nothing can be destroyed that would make a
        // completion pointless, and each one is called.
        bool hasCallbackContext = false;
        // Lives on the context's thread, so that whether the context still exists is asked there,
        // where it could be destroyed, and never from a worker.
        std::shared_ptr<QObject> relay;
        StartAccess startAccess;
        StopAccess stopAccess;
        BuildSession buildSession;
        MarkdownFileOperationScheduler& scheduler;
    };

    // Started URLs, so that the same ones are stopped.
    static QList<QUrl> startAccess(const State& state, const QList<QUrl>& accessURLs);
    static void stopAccess(const State& state, const QList<QUrl>& started);
    static void deliver(const State& state, std::function<void()> call);

    template <typename Value>
    static MarkdownFileOutcome<Value> withScopedAccess(const State& state, const QList<QUrl>& accessURLs,
                                                       const std::function<Value()>& work)
    {
        const QList<QUrl> started = startAccess(state, accessURLs);
        MarkdownFileOutcome<Value> outcome = std::exception_ptr();
        try {
            outcome = work();
        } catch (...) {
            outcome = std::current_exception();
        }
        stopAccess(state, started);
        return outcome;
    }

    std::shared_ptr<const State> m_state;
};

} // namespace lumaroo
