/*
 * Orders file jobs by the keys they hold. A submitted job joins the pending list; takeReadyJobs
 * moves every job that nothing blocks into the active set, and dispatch hands those to the pool.
 * When a job ends, runJob frees its keys and repeats the same step, so each finished job starts
 * its successors. The pending list and the active keys are shared and change only under the lock.
 */
#include "persistence/files/MarkdownFileOperationScheduler.h"

#include "document/session/MarkdownFileURL.h"

#include <QHashFunctions>
#include <QLoggingCategory>

#include <exception>

namespace lumaroo {

namespace {

Q_LOGGING_CATEGORY(fileOperations, "LumarooMarkdown.document-file-io")

bool intersects(const QSet<MarkdownFileOperationScheduler::Key>& keys,
                const QSet<MarkdownFileOperationScheduler::Key>& blocked)
{
    for (const auto& key : keys) {
        if (blocked.contains(key))
            return true;
    }
    return false;
}

} // namespace

MarkdownFileOperationScheduler::Key MarkdownFileOperationScheduler::Key::forURL(const QUrl& url)
{
    return {Kind::url, standardizedFileURL(url), QUuid()};
}

MarkdownFileOperationScheduler::Key MarkdownFileOperationScheduler::Key::forDocument(const QUuid& documentID)
{
    return {Kind::document, QUrl(), documentID};
}

size_t qHash(const MarkdownFileOperationScheduler::Key& key, size_t seed) noexcept
{
    // Hashing only the field the kind uses agrees with equality, because forURL and forDocument
    // leave the other field at its default. The tags 1 and 2 keep the two kinds apart.
    if (key.kind == MarkdownFileOperationScheduler::Key::Kind::url)
        return qHashMulti(seed, 1, key.url);
    return qHashMulti(seed, 2, key.document);
}

MarkdownFileOperationScheduler& MarkdownFileOperationScheduler::shared()
{
    // Never destroyed: jobs may still be running on the pool while the process exits.
    static auto* const instance = new MarkdownFileOperationScheduler;
    return *instance;
}

MarkdownFileOperationScheduler::MarkdownFileOperationScheduler()
{
    m_worker.setObjectName(QStringLiteral("LumarooMarkdown.document-file-io"));
    // File jobs mostly wait on the disk, so at least four threads run even on a machine with two
    // cores.
    m_worker.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
}

MarkdownFileOperationScheduler::~MarkdownFileOperationScheduler()
{
    // Jobs on the pool hold a plain pointer to this object, so its members must outlast the last
    // of them.
    waitForIdle();
}

void MarkdownFileOperationScheduler::scheduleFileJob(const QList<QUrl>& urls, const std::optional<QUuid>& documentID,
                                                     Work work)
{
    Job job;
    for (const QUrl& url : urls)
        job.keys.insert(Key::forURL(url));
    if (documentID)
        job.keys.insert(Key::forDocument(*documentID));
    job.work = std::move(work);

    std::list<Job> ready;
    {
        const std::lock_guard lock(m_lock);
        m_pending.push_back(std::move(job));
        ready = takeReadyJobs();
    }
    // Dispatching outside the lock cannot reorder jobs that share a key: the second is not ready
    // until the first has run.
    dispatch(std::move(ready));
}

// A waiting job's keys block later jobs too, so nothing overtakes an earlier job it shares a key with.
std::list<MarkdownFileOperationScheduler::Job> MarkdownFileOperationScheduler::takeReadyJobs()
{
    // Example: A is active and the list holds {A, B}, {B}, {C}. The first job waits for A, its B
    // then holds back the second, and the third starts.
    QSet<Key> blocked = m_active;
    std::list<Job> ready;
    for (auto job = m_pending.begin(); job != m_pending.end();) {
        const bool isReady = !intersects(job->keys, blocked);
        blocked.unite(job->keys);
        if (!isReady) {
            ++job;
            continue;
        }
        m_active.unite(job->keys);
        // The next position is taken before the splice, after which the iterator walks the ready
        // list instead.
        const auto next = std::next(job);
        ready.splice(ready.end(), m_pending, job);
        job = next;
    }
    return ready;
}

void MarkdownFileOperationScheduler::dispatch(std::list<Job> ready)
{
    for (Job& job : ready)
        m_worker.start([this, job = std::move(job)]() mutable { runJob(std::move(job)); });
}

void MarkdownFileOperationScheduler::runJob(Job job)
{
    // An escaping exception must not skip the release below, or every later job sharing a key
    // would wait forever.
    try {
        job.work();
    } catch (const std::exception& error) {
        qCWarning(fileOperations) << "A file job failed outside its own error handling:" << error.what();
    } catch (...) {
        qCWarning(fileOperations) << "A file job failed outside its own error handling.";
    }

    std::list<Job> ready;
    {
        const std::lock_guard lock(m_lock);
        for (const Key& key : job.keys)
            m_active.remove(key);
        ready = takeReadyJobs();
    }
    dispatch(std::move(ready));
}

qsizetype MarkdownFileOperationScheduler::pendingJobCount() const
{
    const std::lock_guard lock(m_lock);
    // Counts the jobs held back by keys. One already handed to the pool is not included, even
    // while it waits for a thread.
    return qsizetype(m_pending.size());
}

void MarkdownFileOperationScheduler::waitForIdle()
{
    // A finishing job dispatches the jobs it unblocked before it returns, so the pool is idle only
    // when nothing is pending either.
    m_worker.waitForDone();
}

} // namespace lumaroo
