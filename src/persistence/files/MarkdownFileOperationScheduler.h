#pragma once

#include <QList>
#include <QSet>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <list>
#include <mutex>
#include <optional>

namespace lumaroo {

// Runs file jobs on a concurrent pool so that no two jobs on one file or one document overlap,
// while jobs on unrelated files go on in parallel. Each job holds keys (standardised file URLs and
// document identifiers) while it runs; a job starts only when none of its keys is held by a running
// job or by an earlier job still waiting, so jobs that share a key start strictly in the order they
// were submitted. There is no cancellation: a submitted job always runs.
class MarkdownFileOperationScheduler final {
public:
    struct Key {
        enum class Kind { url, document };
        Kind kind = Kind::url;
        QUrl url; // standardised: "." and ".." removed, links not resolved
        QUuid document;

        static Key forURL(const QUrl& url);
        static Key forDocument(const QUuid& documentID);
        bool operator==(const Key&) const = default;
    };

    using Work = std::function<void()>;

    // The one scheduler every file job of the process goes through; made on first use, never released.
    static MarkdownFileOperationScheduler& shared();

    // A scheduler of its own, for tests; waits for its jobs when it goes away.
    MarkdownFileOperationScheduler();
    ~MarkdownFileOperationScheduler();
    MarkdownFileOperationScheduler(const MarkdownFileOperationScheduler&) = delete;
    MarkdownFileOperationScheduler& operator=(const MarkdownFileOperationScheduler&) = delete;

    // Queues the work under the URLs' keys and the document's; returns at once, from any thread.
    // The work must not throw; it runs exactly once on the pool.
    void scheduleFileJob(const QList<QUrl>& urls, const std::optional<QUuid>& documentID, Work work);

    // Jobs submitted and not yet started; for tests.
    qsizetype pendingJobCount() const;
    // Blocks until every submitted job has run; for tests and shutdown.
    void waitForIdle();

private:
    struct Job {
        QSet<Key> keys;
        Work work;
    };

    std::list<Job> takeReadyJobs();
    void dispatch(std::list<Job> ready);
    void runJob(Job job);

    mutable std::mutex m_lock;
    std::list<Job> m_pending;
    QSet<Key> m_active;
    QThreadPool m_worker;
};

size_t qHash(const MarkdownFileOperationScheduler::Key& key, size_t seed = 0) noexcept;

} // namespace lumaroo
