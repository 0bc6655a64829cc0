/*
 * Downloads web images under a limit on parallel downloads and a byte budget shared by them, and
 * hands each load's bytes or error to its completion. The engine keeps the accounting under one
 * lock: a load waits in a queue, becomes a numbered network task, and after a good transfer stays
 * filed as decoding until its completion has returned. The network side owns the Qt replies on a
 * thread of its own and asks the engine about each redirect, response and chunk. Shutting down
 * cancels the loads still filed before that thread stops.
 */
#include "editor/visual/images/MacVisualRemoteImageLoader.h"

#include "platform/tasks/SerialQueue.h"
#include "workspace/assets/MacVisualImageAccess.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace lumaroo {

namespace {

using Loader = MacVisualRemoteImageLoader;

// ".invalid" never resolves: asking the network about it only wastes a slot. A trailing dot names the same host.
bool isAcceptableHost(const QUrl& url)
{
    // Lowered and stripped of one trailing dot first, so that "Images.INVALID." is compared as
    // "images.invalid" and refused like the plain spelling.
    QString host = url.host().toLower();
    if (host.endsWith(u'.')) {
        host.chop(1);
    }
    return !host.isEmpty() && host != u"invalid" && !host.endsWith(u".invalid");
}

// Types that are plainly a page or a script; anything else, and no type at all, may still decode as an image.
bool isNonImageMimeType(const QString& mimeType)
{
    static constexpr std::u16string_view refused[] = {u"text/html", u"application/xhtml+xml", u"text/javascript",
                                                      u"application/javascript"};
    // The whole type is compared, so parameters must be gone by now: handleHeaders cuts
    // "text/html; charset=utf-8" down to "text/html" before it reports the response.
    const QString lowered = mimeType.toLower();
    return std::any_of(std::begin(refused), std::end(refused),
                       [&](std::u16string_view type) { return QStringView(lowered) == QStringView(type); });
}

// Other 3xx codes are left out on purpose of the flow: a 304, for one, goes on to
// didReceiveResponse, which refuses it as a status outside 200 to 299.
bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Keeps no cookie and offers none: image downloads must not be tied to, or leak, a session on any site.
class ForgetfulCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// What a download's response announced.
struct Response {
    bool isHttp = false;
    // Stays 0 for a reply without an HTTP status, which the engine refuses before it looks at the
    // number.
    int status = 0;
    qint64 expectedLength = -1; // -1 when not announced
    QString mimeType;
};

// One load, from its queueing to its delivery. Every field but the completion is guarded by the engine's lock; the
// completion is touched only by the one path that owns the delivery.
struct TaskEntry {
    QUuid id = QUuid::createUuid();
    QUrl url;
    // Never null once queued: load makes a ticket when the caller gives none, so the cancellation
    // checks need no test for null.
    std::shared_ptr<MacVisualImageLoadTicket> ticket;
    // Null sends the delivery to the network thread instead.
    SerialQueue* decodeQueue = nullptr;
    Loader::Completion completion;
    std::optional<quint64> dataTask; // the network task that runs it, while it is filed under that task
    QByteArray buffer;
    // This load's share of the engine's in-flight bytes. It changes together with that counter and
    // outlives the buffer, which is handed to the completion while the bytes still count.
    qint64 accountedBytes = 0;
    int redirectCount = 0;
    // Set before the reply is aborted, so that didComplete reports this reason and not the
    // cancellation error the abort leaves on the reply.
    std::optional<Loader::LoadError> failureReason;
    // Makes giving the slot back repeatable: releaseSlot lowers the counter only while this is
    // set.
    bool holdsSlot = false;
    bool completed = false; // the completion has been called or is owed no more
};

using EntryPointer = std::shared_ptr<TaskEntry>;

} // namespace

// Held by shared pointer because cancel handlers keep weak references to it and a job on a decode
// queue must keep it alive until the slot and bytes are given back.
class Loader::Engine final : public std::enable_shared_from_this<Engine> {
public:
    explicit Engine(Limits limits);
    ~Engine();

    void load(const QUrl& url, std::shared_ptr<MacVisualImageLoadTicket> ticket, SerialQueue* decodeQueue,
              Completion completion);
    MacVisualImageResult loadSynchronously(const QUrl& url, const MacVisualImageSampling& sampling,
                                           const Decoder& decode);
    Counters counters() const;
    void shutDown();

    // The network side's reports, on the network thread.
    bool isTaskActive(quint64 task) const;
    std::optional<QUrl> willRedirect(quint64 task, const QUrl& proposed);
    bool didReceiveResponse(quint64 task, const Response& response);
    bool didReceiveData(quint64 task, const QByteArray& chunk);
    void didComplete(quint64 task, std::optional<LoadError> transferError);

    // Constant after construction, so the network thread reads it without the lock.
    const Limits limits;

    class NetworkSide;

private:
    // What a change under the lock leaves to do once it is released.
    struct Followups {
        // Task numbers and addresses to hand to the network side. Posting takes the lock again, so
        // it has to wait until the lock is free.
        std::vector<std::pair<quint64, QUrl>> resumes;
        // Loads found cancelled while waiting. They are already marked completed, so whoever holds
        // this list owes them their one delivery.
        std::vector<EntryPointer> cancelledEntries;
    };

    EntryPointer foundEntry(quint64 task) const;
    void startWaitingEntries(Followups& followups);
    void runFollowups(Followups followups);
    void cancelRemoteEntry(const EntryPointer& entry);
    void deliverRemoteSuccess(const EntryPointer& entry);
    void finishRemoteDecoding(const EntryPointer& entry);
    void releaseAccountedBytes(TaskEntry& entry);
    void releaseSlot(TaskEntry& entry);
    // `mayRunHere`: the caller is the network side finishing the load, so the completion may run at once.
    void deliver(const EntryPointer& entry, Outcome outcome, bool mayRunHere);
    // Posts the job to the side on the network thread; false once the loader has stopped.
    bool onNetworkThread(const std::function<void(NetworkSide&)>& job);
    bool isNetworkThread() const { return QThread::currentThread() == &m_thread; }

    // Not recursive: deliver, onNetworkThread and a ticket's cancel may all end up taking it, so
    // none of them may be called while it is held.
    mutable std::mutex m_lock;
    // A load is in one of these three containers at a time: waiting, then active under its task
    // number, then decoding under its own id. Leaving active without a failure or cancellation
    // means entering decoding in the same locked step.
    std::map<quint64, EntryPointer> m_activeTasks;
    std::map<QUuid, EntryPointer> m_decodingEntries;
    std::deque<EntryPointer> m_waitingQueue;
    Counters m_counters;
    // Numbers are not reused, so a late report about a finished task finds no entry instead of
    // another load's.
    quint64 m_nextTask = 1;
    bool m_isShutDown = false;
    // The thread starts with the first job posted to it; shutDown needs to know whether there is a
    // thread to stop or just a side to delete.
    bool m_threadStarted = false;
    QThread m_thread;
    NetworkSide* m_side = nullptr; // lives on m_thread; none once the thread is told to stop
};

// The loader's network manager and its replies, on the loader's thread. It turns each reply's signals into the
// engine's reports and carries out the engine's decisions: follow a redirect, cancel a reply.
class Loader::Engine::NetworkSide final : public QObject {
public:
    explicit NetworkSide(Engine& engine) : m_engine(engine) {}
    ~NetworkSide() override;

    void resume(quint64 task, const QUrl& url);
    void cancel(quint64 task);

private:
    struct Task {
        // Kept after sending because a redirect copies it, which carries the attributes and the
        // request time-out over to the next hop.
        QNetworkRequest request;
        QPointer<QNetworkReply> reply;
        // One timer for the whole load, redirects included: resume starts it and send does not
        // touch it.
        QPointer<QTimer> resourceTimer;
        // Belongs to the current reply and is cleared by send, so each hop of a redirect chain has
        // its own headers examined once.
        bool headersHandled = false;
        // Tells our own time-out apart from other aborts when the reply finishes.
        bool timedOut = false;
    };
    // Reading means the body may follow. After the other two the caller must stop using its task
    // pointer or look it up again: the reply has been replaced, or its abort may already have
    // finished and forgotten the task.
    enum class HeaderOutcome { reading, replaced, refused };

    QNetworkAccessManager& manager();
    QNetworkRequest makeRequest(const QUrl& url) const;
    void send(quint64 task);
    HeaderOutcome handleHeaders(quint64 task, QNetworkReply* reply);
    void handleData(quint64 task, QNetworkReply* reply);
    void handleFinished(quint64 task, QNetworkReply* reply);
    void follow(quint64 task, const QUrl& url);
    Task* current(quint64 task, QNetworkReply* reply);
    void forget(quint64 task);
    static void dropReply(QNetworkReply* reply, QObject* receiver);

    Engine& m_engine;
    QNetworkAccessManager* m_manager = nullptr;
    std::map<quint64, Task> m_tasks;
};

// MARK: - Engine

Loader::Engine::Engine(Limits limits) : limits(limits)
{
    m_thread.setObjectName(QStringLiteral("LumarooMarkdown.visual-remote-image-delegate"));
    // Created without a parent, as an object with one cannot be moved to another thread. Moving it
    // before the thread starts makes its queued jobs and its replies' signals run there.
    m_side = new NetworkSide(*this);
    m_side->moveToThread(&m_thread);
}

Loader::Engine::~Engine()
{
    // The loader's destructor has normally shut the engine down by now, in which case this returns
    // at once.
    shutDown();
}

void Loader::Engine::load(const QUrl& url, std::shared_ptr<MacVisualImageLoadTicket> ticket, SerialQueue* decodeQueue,
                          Completion completion)
{
    auto entry = std::make_shared<TaskEntry>();
    entry->url = url;
    entry->ticket = ticket ? std::move(ticket) : std::make_shared<MacVisualImageLoadTicket>();
    entry->decodeQueue = decodeQueue;
    entry->completion = std::move(completion);
    // The refusals here come before the cancel handler is set and before the load is filed, so no
    // other path can own the delivery and the flag is set without the lock.
    if (!isAcceptableHost(url)) {
        entry->completed = true;
        deliver(entry, InvalidHost{}, false);
        return;
    }
    if (entry->ticket->isCancelled()) {
        entry->completed = true;
        deliver(entry, Cancelled{}, false);
        return;
    }
    // Weak both ways: a ticket may outlive its download and the loader.
    entry->ticket->setCancelHandler([weakEngine = weak_from_this(), weakEntry = std::weak_ptr<TaskEntry>(entry)] {
        const auto engine = weakEngine.lock();
        const auto cancelled = weakEntry.lock();
        if (engine && cancelled) {
            engine->cancelRemoteEntry(cancelled);
        }
    });

    // Filled under the lock and carried out after it, since both delivering and resuming lock
    // again.
    Followups followups;
    bool deliverCancelled = false;
    {
        std::lock_guard guard(m_lock);
        // Asked a second time under the lock: a cancellation or a shutdown may have come since the
        // first check. A load queued after shutDown has gathered its tickets would get no answer.
        if (m_isShutDown || entry->ticket->isCancelled()) {
            // The cancel handler may have delivered already; the completion is owed once.
            deliverCancelled = !entry->completed;
            entry->completed = true;
        } else {
            m_waitingQueue.push_back(entry);
            startWaitingEntries(followups);
        }
    }
    if (deliverCancelled) {
        deliver(entry, Cancelled{}, false);
    }
    runFollowups(std::move(followups));
}

MacVisualImageResult Loader::Engine::loadSynchronously(const QUrl& url, const MacVisualImageSampling& sampling,
                                                       const Decoder& decode)
{
    const QCoreApplication* application = QCoreApplication::instance();
    const bool onMainThread = application && QThread::currentThread() == application->thread();
    // The caller blocks until the completion has run. On the network thread it would wait for work
    // that only this thread can do, and on the main thread it would freeze the interface.
    if (!isAcceptableHost(url) || onMainThread || isNetworkThread()) {
        return MacVisualImagePlaceholder::remote;
    }
    // Shared with the completion, not kept on the stack, because the completion may still run
    // after the wait has timed out and this call has returned.
    struct Box {
        std::mutex lock;
        std::condition_variable finished;
        bool done = false;
        MacVisualImageResult result = MacVisualImagePlaceholder::remote;
    };
    const auto box = std::make_shared<Box>();
    const auto ticket = std::make_shared<MacVisualImageLoadTicket>();
    // Two seconds beyond the load's own time limit, so that the network side's time-out usually
    // reports first: a limit of 30 seconds gives a wait of 32. The wait also counts time spent
    // queued for a slot.
    const auto deadline = std::chrono::steady_clock::now() + limits.resourceTimeout + std::chrono::seconds(2);
    // With no decode queue the completion runs on the network thread after a transfer, so the
    // decoding happens there, before the box is locked. An error or an absent decoder leaves the
    // `remote` placeholder.
    load(url, ticket, nullptr, [box, sampling, decode](Outcome outcome) {
        MacVisualImageResult result = MacVisualImagePlaceholder::remote;
        if (const QByteArray* bytes = std::get_if<QByteArray>(&outcome); bytes && decode) {
            result = decode(*bytes, sampling);
        }
        std::lock_guard guard(box->lock);
        box->result = std::move(result);
        box->done = true;
        box->finished.notify_all();
    });
    std::unique_lock guard(box->lock);
    if (!box->finished.wait_until(guard, deadline, [&] { return box->done; })) {
        // Unlocked before cancelling, because the cancellation can run the completion on this very
        // thread once the loader has stopped, and the completion locks the box.
        guard.unlock();
        ticket->cancel();
        return MacVisualImagePlaceholder::remote;
    }
    return box->result;
}

Loader::Counters Loader::Engine::counters() const
{
    std::lock_guard guard(m_lock);
    return m_counters;
}

void Loader::Engine::shutDown()
{
    // Collected first and cancelled after the lock is released, as each ticket's cancel handler
    // takes the same lock. Holding the tickets themselves also keeps them alive if their entries
    // go meanwhile.
    std::vector<std::shared_ptr<MacVisualImageLoadTicket>> tickets;
    {
        std::lock_guard guard(m_lock);
        if (m_isShutDown) {
            return;
        }
        // From here on foundEntry finds nothing, so reports from running transfers are ignored,
        // and no waiting load is started when a cancellation frees a slot.
        m_isShutDown = true;
        for (const EntryPointer& entry : m_waitingQueue) {
            tickets.push_back(entry->ticket);
        }
        for (const auto& [task, entry] : m_activeTasks) {
            tickets.push_back(entry->ticket);
        }
        for (const auto& [id, entry] : m_decodingEntries) {
            tickets.push_back(entry->ticket);
        }
    }
    // The cancellations post their completions to the network thread, which runs them before it stops.
    for (const auto& ticket : tickets) {
        ticket->cancel();
    }
    NetworkSide* side = nullptr;
    bool started = false;
    {
        std::lock_guard guard(m_lock);
        // Taken away in the same locked step that posts the final job, so no job can be queued
        // behind it. Later deliveries find no side and run on their caller's thread or on their
        // decode queue.
        side = std::exchange(m_side, nullptr);
        started = m_threadStarted;
        if (side && started) {
            QMetaObject::invokeMethod(
                side,
                [side] {
                    // Deleted as the thread finishes, on that thread, after the jobs posted before this one.
                    side->deleteLater();
                    QThread::currentThread()->quit();
                },
                Qt::QueuedConnection);
        }
    }
    // The thread never ran, so no event loop would carry out a deferred deletion.
    if (side && !started) {
        delete side;
    }
    // A thread cannot wait for itself; when called from a completion there, the quit takes effect
    // after the current job returns.
    if (started && !isNetworkThread()) {
        m_thread.wait();
    }
}

bool Loader::Engine::isTaskActive(quint64 task) const
{
    std::lock_guard guard(m_lock);
    return foundEntry(task) != nullptr;
}

std::optional<QUrl> Loader::Engine::willRedirect(quint64 task, const QUrl& proposed)
{
    std::lock_guard guard(m_lock);
    const EntryPointer entry = foundEntry(task);
    if (!entry || entry->completed) {
        return std::nullopt;
    }
    // Counted before the test, so the limit is the number of hops followed: with a maximum of 3
    // the third redirect passes and the fourth is refused.
    ++entry->redirectCount;
    if (entry->redirectCount <= limits.maximumRedirects) {
        // Each hop passes the same address checks as a first request, so a redirect cannot lead to
        // a kind of address that a document could not name directly.
        const std::optional<QUrl> validated =
            MacVisualImageAccess::remoteImageURL(proposed.toString(QUrl::FullyEncoded));
        if (validated && isAcceptableHost(*validated)) {
            return validated;
        }
    }
    // Only recorded here. The caller aborts the reply, and didComplete then delivers this reason
    // and frees the slot.
    entry->failureReason = RedirectBlocked{};
    releaseAccountedBytes(*entry);
    return std::nullopt;
}

bool Loader::Engine::didReceiveResponse(quint64 task, const Response& response)
{
    std::lock_guard guard(m_lock);
    const EntryPointer entry = foundEntry(task);
    if (!entry || entry->completed) {
        return false;
    }
    std::optional<LoadError> failure;
    if (!response.isHttp) {
        failure = HttpStatus{0};
    } else if (response.status < 200 || response.status > 299) {
        failure = HttpStatus{response.status};
    } else if (response.expectedLength > limits.perResponseLimit || response.expectedLength > limits.sharedBudget) {
        failure = ByteLimitExceeded{};
    } else if (response.expectedLength > limits.sharedBudget - m_counters.inFlightBytes) {
        failure = SharedBudgetExceeded{};
    } else if (isNonImageMimeType(response.mimeType)) {
        failure = NonImageMimeType{};
    }
    if (!failure) {
        return true;
    }
    entry->failureReason = failure;
    releaseAccountedBytes(*entry);
    return false;
}

bool Loader::Engine::didReceiveData(quint64 task, const QByteArray& chunk)
{
    if (chunk.isEmpty()) {
        return true;
    }
    std::lock_guard guard(m_lock);
    const EntryPointer entry = foundEntry(task);
    // A false answer makes the network side abort. Once a reason is set, further data is turned
    // away and the first reason stands.
    if (!entry || entry->completed || entry->failureReason) {
        return false;
    }
    const qint64 size = chunk.size();
    // Tested before the chunk is added, so neither limit is passed even for a moment: with a limit
    // of 10 and 8 bytes held, a chunk of 3 is refused whole. The load's own excess is tested
    // first, because waiting for other downloads would not cure it.
    if (entry->accountedBytes + size > std::min(limits.perResponseLimit, limits.sharedBudget)) {
        entry->failureReason = ByteLimitExceeded{};
    } else if (m_counters.inFlightBytes + size > limits.sharedBudget) {
        entry->failureReason = SharedBudgetExceeded{};
    }
    if (entry->failureReason) {
        // Given back at once, not when the aborted reply finishes, so other downloads can use the
        // room sooner.
        releaseAccountedBytes(*entry);
        return false;
    }
    entry->accountedBytes += size;
    m_counters.inFlightBytes += size;
    m_counters.peakInFlightBytes = std::max(m_counters.peakInFlightBytes, m_counters.inFlightBytes);
    entry->buffer.append(chunk);
    return true;
}

void Loader::Engine::didComplete(quint64 task, std::optional<LoadError> transferError)
{
    Followups followups;
    std::optional<LoadError> failure;
    bool succeeded = false;
    EntryPointer entry;
    {
        std::lock_guard guard(m_lock);
        entry = foundEntry(task);
        if (!entry) {
            return;
        }
        m_activeTasks.erase(task);
        // Cleared together with the filing, so a cancellation from now on has no network task to
        // stop.
        entry->dataTask.reset();
        const bool wasCompleted = entry->completed;
        // The order decides what the caller hears: a cancellation first, then the engine's own
        // reason, then the transfer's error. A 404 is thus reported as its HTTP status and not as
        // the error Qt gives the same reply.
        if (!wasCompleted) {
            if (entry->ticket->isCancelled()) {
                failure = Cancelled{};
            } else if (entry->failureReason) {
                failure = entry->failureReason;
            } else if (transferError) {
                failure = transferError;
            } else if (entry->buffer.isEmpty()) {
                failure = EmptyResponse{};
            } else if (entry->accountedBytes > limits.perResponseLimit) {
                failure = ByteLimitExceeded{};
            }
        }
        // A load already completed has been answered by another path; it only gives back what it
        // holds, and neither branch below delivers anything for it.
        if (wasCompleted || failure) {
            entry->completed = true;
            releaseAccountedBytes(*entry);
            releaseSlot(*entry);
            startWaitingEntries(followups);
        } else {
            // Slot and bytes stay held until the caller has finished with the bytes.
            m_decodingEntries[entry->id] = entry;
            succeeded = true;
        }
    }
    if (failure) {
        deliver(entry, *failure, true);
    } else if (succeeded) {
        // Delivering comes before finishing, so the budget covers the bytes while the completion
        // decodes them. The captured pointer keeps the engine alive while the job waits in the
        // decode queue.
        auto handOver = [engine = shared_from_this(), entry] {
            engine->deliverRemoteSuccess(entry);
            engine->finishRemoteDecoding(entry);
        };
        if (entry->decodeQueue) {
            entry->decodeQueue->async(std::move(handOver));
        } else {
            handOver();
        }
    }
    runFollowups(std::move(followups));
}

EntryPointer Loader::Engine::foundEntry(quint64 task) const
{
    if (m_isShutDown) {
        return nullptr;
    }
    const auto found = m_activeTasks.find(task);
    // The entry must also agree that it runs under this number; one that has let go of its task
    // counts as not found.
    if (found == m_activeTasks.end() || found->second->dataTask != task) {
        return nullptr;
    }
    return found->second;
}

// Called with the lock held, whenever a load is queued or a slot or bytes come free. It starts
// loads in their order of arrival and leaves the outside work in `followups`.
void Loader::Engine::startWaitingEntries(Followups& followups)
{
    if (m_isShutDown) {
        return;
    }
    // Bytes only stop new starts when the budget is used up: with 99 of 100 in flight another load
    // may still begin, and its chunks are then checked one by one.
    while (m_counters.occupiedSlots < limits.downloadSlots && m_counters.inFlightBytes < limits.sharedBudget &&
           !m_waitingQueue.empty()) {
        const EntryPointer entry = m_waitingQueue.front();
        m_waitingQueue.pop_front();
        if (entry->ticket->isCancelled()) {
            if (!entry->completed) {
                entry->completed = true;
                followups.cancelledEntries.push_back(entry);
            }
            continue;
        }
        // Answered already, so it is dropped from the queue without taking a slot.
        if (entry->completed) {
            continue;
        }
        const quint64 task = m_nextTask++;
        entry->dataTask = task;
        entry->holdsSlot = true;
        ++m_counters.occupiedSlots;
        m_counters.peakOccupiedSlots = std::max(m_counters.peakOccupiedSlots, m_counters.occupiedSlots);
        m_activeTasks[task] = entry;
        followups.resumes.emplace_back(task, entry->url);
    }
}

void Loader::Engine::runFollowups(Followups followups)
{
    for (const EntryPointer& entry : followups.cancelledEntries) {
        deliver(entry, Cancelled{}, false);
    }
    for (const auto& [task, url] : followups.resumes) {
        // The task may be cancelled before this job runs; resume asks the engine again for that
        // reason.
        onNetworkThread([task = task, url = url](NetworkSide& side) { side.resume(task, url); });
    }
}

// Runs from the ticket's cancel handler, on whatever thread cancels, and may find the load
// waiting, active, decoding or long finished. Whichever path sets `completed` first under the lock
// owns the delivery, so a cancellation after the result does not call the completion again.
void Loader::Engine::cancelRemoteEntry(const EntryPointer& entry)
{
    Followups followups;
    std::optional<quint64> taskToCancel;
    bool wasCompleted = false;
    {
        std::lock_guard guard(m_lock);
        const bool decoding = m_decodingEntries.count(entry->id) > 0;
        wasCompleted = entry->completed;
        if (!wasCompleted) {
            entry->completed = true;
            entry->failureReason = Cancelled{};
        }
        std::erase(m_waitingQueue, entry);
        if (entry->dataTask) {
            const auto filed = m_activeTasks.find(*entry->dataTask);
            if (filed != m_activeTasks.end() && filed->second == entry) {
                m_activeTasks.erase(filed);
                taskToCancel = entry->dataTask;
            }
        }
        entry->dataTask.reset();
        // While decoding, the bytes may be in use by the completion, so slot and bytes are left
        // for finishRemoteDecoding. Otherwise no later step will come to release them, because the
        // task is no longer filed.
        if (!decoding) {
            releaseAccountedBytes(*entry);
            releaseSlot(*entry);
            startWaitingEntries(followups);
        }
    }
    if (taskToCancel) {
        onNetworkThread([task = *taskToCancel](NetworkSide& side) { side.cancel(task); });
    }
    if (!wasCompleted) {
        deliver(entry, Cancelled{}, false);
    }
    runFollowups(std::move(followups));
}

void Loader::Engine::deliverRemoteSuccess(const EntryPointer& entry)
{
    QByteArray bytes;
    {
        std::lock_guard guard(m_lock);
        if (entry->completed || entry->ticket->isCancelled() || entry->buffer.isEmpty()) {
            // A cancellation overtook the success; its own path delivers `Cancelled`.
            entry->buffer.clear();
            return;
        }
        // Claimed under the lock before the completion is touched, so a cancellation arriving from
        // here on delivers nothing.
        entry->completed = true;
        // Only the bytes move out; their accounted size stays in the shared budget until
        // finishRemoteDecoding.
        bytes = std::exchange(entry->buffer, QByteArray());
    }
    // Called directly, not through deliver, because this already runs on the decode queue or,
    // without one, on the network thread. The lock is not held, so the completion may start
    // another load.
    const Completion completion = std::exchange(entry->completion, nullptr);
    if (completion) {
        completion(std::move(bytes));
    }
}

// Runs even when deliverRemoteSuccess found the load cancelled, as the cancellation left the slot
// and bytes of a decoding load for this step.
void Loader::Engine::finishRemoteDecoding(const EntryPointer& entry)
{
    Followups followups;
    {
        std::lock_guard guard(m_lock);
        m_decodingEntries.erase(entry->id);
        releaseAccountedBytes(*entry);
        releaseSlot(*entry);
        startWaitingEntries(followups);
    }
    runFollowups(std::move(followups));
}

// Needs the lock. Setting the share to zero makes a second call harmless, which matters because a
// refused chunk releases at once and didComplete releases again.
void Loader::Engine::releaseAccountedBytes(TaskEntry& entry)
{
    if (entry.accountedBytes > 0) {
        m_counters.inFlightBytes = std::max<qint64>(m_counters.inFlightBytes - entry.accountedBytes, 0);
        entry.accountedBytes = 0;
    }
    entry.buffer.clear();
}

void Loader::Engine::releaseSlot(TaskEntry& entry)
{
    if (entry.holdsSlot) {
        entry.holdsSlot = false;
        m_counters.occupiedSlots = std::max<qint64>(m_counters.occupiedSlots - 1, 0);
    }
}

void Loader::Engine::deliver(const EntryPointer& entry, Outcome outcome, bool mayRunHere)
{
    // Taken out so that it can be called once at most, and so that whatever it captured is let go
    // with the job.
    const Completion completion = std::exchange(entry->completion, nullptr);
    if (!completion) {
        return;
    }
    const std::function<void()> job = [completion, outcome = std::move(outcome)] { completion(outcome); };
    // A decode queue wins over everything else. Without one, a caller other than the finishing
    // network side gets its answer posted, so load and cancel do not call back into their caller
    // while the loader runs.
    if (entry->decodeQueue) {
        entry->decodeQueue->async(job);
    } else if (mayRunHere && isNetworkThread()) {
        job();
    } else if (!onNetworkThread([job](NetworkSide&) { job(); })) {
        // The loader has stopped: nothing else would ever call it.
        job();
    }
}

bool Loader::Engine::onNetworkThread(const std::function<void(NetworkSide&)>& job)
{
    // Posted under the lock, so that no job is posted to a side that shutting down has already let go.
    std::lock_guard guard(m_lock);
    if (!m_side) {
        return false;
    }
    if (!m_threadStarted) {
        m_thread.start();
        m_threadStarted = true;
    }
    // Queued even when called on the network thread itself, so jobs run in the order they were
    // posted and none runs while the lock is held here.
    QMetaObject::invokeMethod(
        m_side, [side = m_side, job] { job(*side); }, Qt::QueuedConnection);
    return true;
}

// MARK: - Network side

Loader::Engine::NetworkSide::~NetworkSide()
{
    for (auto& [task, state] : m_tasks) {
        // The replies go before the manager, which as a child is deleted after this body. The
        // timers have no parent and need deleting by hand.
        dropReply(state.reply, this);
        delete state.resourceTimer;
    }
}

void Loader::Engine::NetworkSide::resume(quint64 task, const QUrl& url)
{
    // A load cancelled between its start and this moment needs no request at all.
    if (!m_engine.isTaskActive(task)) {
        return;
    }
    Task& state = m_tasks[task];
    state.request = makeRequest(url);
    state.resourceTimer = new QTimer;
    state.resourceTimer->setSingleShot(true);
    connect(state.resourceTimer, &QTimer::timeout, this, [this, task] {
        const auto found = m_tasks.find(task);
        // A timer can fire after its task was forgotten or while no reply exists; then there is
        // nothing to abort.
        if (found == m_tasks.end() || !found->second.reply) {
            return;
        }
        // Set before aborting, because the abort reports the finish at once and handleFinished
        // reads this flag.
        found->second.timedOut = true;
        found->second.reply->abort();
    });
    state.resourceTimer->start(m_engine.limits.resourceTimeout);
    send(task);
}

// Can arrive before the task's resume, as both are posted after the lock is released. Then there
// is nothing to forget here, and resume finds the task inactive and sends nothing.
void Loader::Engine::NetworkSide::cancel(quint64 task)
{
    forget(task);
}

QNetworkAccessManager& Loader::Engine::NetworkSide::manager()
{
    // Made on first use, and so on the network thread: the side itself is constructed on another
    // thread, and a child object has to be created on its parent's thread.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        m_manager->setCookieJar(new ForgetfulCookieJar);
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_manager->setCache(nullptr);
        // Replies are deleted by dropReply alone, which disconnects them first.
        m_manager->setAutoDeleteReplies(false);
    }
    return *m_manager;
}

QNetworkRequest Loader::Engine::NetworkSide::makeRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Ends a transfer that stays silent for this long. A server that trickles data keeps resetting
    // it, which is why resume also starts a timer for the load as a whole.
    request.setTransferTimeout(static_cast<int>(m_engine.limits.requestTimeout.count()));
    return request;
}

void Loader::Engine::NetworkSide::send(quint64 task)
{
    Task& state = m_tasks.at(task);
    QNetworkReply* reply = manager().get(state.request);
    state.reply = reply;
    state.headersHandled = false;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, task, reply] {
        // The signal can come more than once for one reply, and from a reply that a redirect has
        // replaced; the headers are examined once, for the current reply only.
        if (Task* current = this->current(task, reply); current && !current->headersHandled) {
            handleHeaders(task, reply);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, task, reply] { handleData(task, reply); });
    connect(reply, &QNetworkReply::finished, this, [this, task, reply] { handleFinished(task, reply); });
}

Loader::Engine::NetworkSide::HeaderOutcome Loader::Engine::NetworkSide::handleHeaders(quint64 task,
                                                                                      QNetworkReply* reply)
{
    Task& state = m_tasks.at(task);
    // Marked before the engine is asked, so that signals raised by an abort below do not examine
    // the same headers again.
    state.headersHandled = true;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool isHttp = statusAttribute.isValid();
    const int status = statusAttribute.toInt();
    // A redirect status without a target falls through to didReceiveResponse, which refuses it
    // with its status, 302 for example.
    if (isHttp && isRedirectStatus(status) && reply->hasRawHeader("Location")) {
        // The target may be relative to the reply's own address: "../c.png" received for
        // "/a/b.png" becomes "/c.png".
        const QUrl proposed = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        const std::optional<QUrl> next = m_engine.willRedirect(task, proposed);
        if (!next) {
            reply->abort(); // its finish reports the refusal
            return HeaderOutcome::refused;
        }
        follow(task, *next);
        return HeaderOutcome::replaced;
    }
    Response response;
    response.isHttp = isHttp;
    response.status = status;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    response.expectedLength = length.isValid() ? length.toLongLong() : -1;
    // Only the part before the first semicolon is kept: "image/png; charset=binary" is reported as
    // "image/png".
    response.mimeType = reply->header(QNetworkRequest::ContentTypeHeader).toString().section(u';', 0, 0).trimmed();
    if (!m_engine.didReceiveResponse(task, response)) {
        reply->abort();
        return HeaderOutcome::refused;
    }
    return HeaderOutcome::reading;
}

void Loader::Engine::NetworkSide::handleData(quint64 task, QNetworkReply* reply)
{
    Task* state = current(task, reply);
    if (!state) {
        return;
    }
    // Data may arrive before the headers were examined. Unless they are accepted, the reply has
    // been aborted or replaced and must not be read, nor `state` used.
    if (!state->headersHandled && handleHeaders(task, reply) != HeaderOutcome::reading) {
        return;
    }
    const QByteArray chunk = reply->readAll();
    if (!m_engine.didReceiveData(task, chunk)) {
        reply->abort();
    }
}

void Loader::Engine::NetworkSide::handleFinished(quint64 task, QNetworkReply* reply)
{
    Task* state = current(task, reply);
    if (!state) {
        return;
    }
    // A refused authentication, for one, finishes without announcing its headers first.
    if (!state->headersHandled && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        handleHeaders(task, reply);
        // Looked up again because a redirect gives the task a new reply and an abort may have
        // forgotten it; in either case this reply has nothing left to report.
        state = current(task, reply);
        if (!state) {
            return;
        }
    }
    // An aborted reply is closed and has nothing left to read.
    if (const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray(); !rest.isEmpty()) {
        // The answer is not needed: a refused remainder leaves its reason in the entry, and
        // didComplete reports it.
        m_engine.didReceiveData(task, rest);
    }
    std::optional<Loader::LoadError> transferError;
    if (reply->error() != QNetworkReply::NoError) {
        if (state->timedOut) {
            transferError = Loader::Network{QNetworkReply::TimeoutError, QStringLiteral("The download took too long.")};
        } else if (reply->error() == QNetworkReply::OperationCanceledError) {
            // Every cancellation of ours comes with a reason or after the load was let go, so this one is the
            // manager's own: nothing arrived within the request time-out.
            transferError = Loader::Network{QNetworkReply::TimeoutError, reply->errorString()};
        } else {
            transferError = Loader::Network{reply->error(), reply->errorString()};
        }
    }
    // Forgotten before reporting, so that the old reply and timer are gone when didComplete runs a
    // completion or starts the next load. `state` is invalid after this line.
    forget(task);
    m_engine.didComplete(task, std::move(transferError));
}

void Loader::Engine::NetworkSide::follow(quint64 task, const QUrl& url)
{
    Task& state = m_tasks.at(task);
    // The old reply is silenced before the new one is sent, so its abort does not end the load.
    dropReply(state.reply, this);
    QNetworkRequest next = state.request;
    next.setUrl(url);
    // The next hop may be another site, so no cookie or credentials go along with the copied
    // request.
    next.setHeader(QNetworkRequest::CookieHeader, QVariant());
    next.setRawHeader("Cookie", QByteArray());
    next.setRawHeader("Authorization", QByteArray());
    state.request = next;
    send(task);
}

Loader::Engine::NetworkSide::Task* Loader::Engine::NetworkSide::current(quint64 task, QNetworkReply* reply)
{
    const auto found = m_tasks.find(task);
    // Comparing the reply as well as the number keeps a late signal of a replaced reply from
    // acting on its successor.
    if (found == m_tasks.end() || found->second.reply != reply) {
        return nullptr;
    }
    return &found->second;
}

void Loader::Engine::NetworkSide::forget(quint64 task)
{
    const auto found = m_tasks.find(task);
    if (found == m_tasks.end()) {
        return;
    }
    dropReply(found->second.reply, this);
    if (found->second.resourceTimer) {
        // Possibly the timer whose signal is being handled right now.
        found->second.resourceTimer->stop();
        found->second.resourceTimer->deleteLater();
    }
    m_tasks.erase(found);
}

void Loader::Engine::NetworkSide::dropReply(QNetworkReply* reply, QObject* receiver)
{
    if (!reply) {
        return;
    }
    // Disconnected first: an abort reports a finish at once, and this reply has nothing more to say.
    reply->disconnect(receiver);
    reply->abort();
    reply->deleteLater();
}

// MARK: - Loader

MacVisualRemoteImageLoader& MacVisualRemoteImageLoader::shared()
{
    // Never destroyed: its thread must stop while the application still runs, through shutDown().
    static MacVisualRemoteImageLoader* const loader = new MacVisualRemoteImageLoader();
    return *loader;
}

MacVisualRemoteImageLoader::MacVisualRemoteImageLoader() : MacVisualRemoteImageLoader(Limits()) {}

MacVisualRemoteImageLoader::MacVisualRemoteImageLoader(Limits limits) : m_engine(std::make_shared<Engine>(limits)) {}

MacVisualRemoteImageLoader::~MacVisualRemoteImageLoader()
{
    // Must happen while the loader still owns the engine: the cancel handlers hold weak
    // references, and without a living engine they would do nothing and leave the completions
    // uncalled.
    m_engine->shutDown();
}

void MacVisualRemoteImageLoader::loadRemoteImage(const QUrl& url, std::shared_ptr<MacVisualImageLoadTicket> ticket,
                                                 SerialQueue* decodeQueue, Completion completion)
{
    m_engine->load(url, std::move(ticket), decodeQueue, std::move(completion));
}

MacVisualImageResult MacVisualRemoteImageLoader::loadRemoteImageSynchronously(const QUrl& url,
                                                                              const MacVisualImageSampling& sampling,
                                                                              const Decoder& decode)
{
    return m_engine->loadSynchronously(url, sampling, decode);
}

MacVisualRemoteImageLoader::Counters MacVisualRemoteImageLoader::counters() const
{
    return m_engine->counters();
}

void MacVisualRemoteImageLoader::shutDown()
{
    m_engine->shutDown();
}

bool MacVisualRemoteImageLoader::isWorthAskingAgain(const LoadError& error)
{
    // This refusal depends on how much other downloads held at that moment, so the same address
    // may succeed later; the other errors are not treated as passing.
    return std::holds_alternative<SharedBudgetExceeded>(error);
}

} // namespace lumaroo
