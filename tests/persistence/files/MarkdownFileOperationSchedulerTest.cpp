/*
 * Puts the scheduler under real threads and checks three promises: jobs that share a key run one
 * at a time in submission order, jobs with disjoint keys may overlap, and a waiting job holds back
 * later jobs that want any of its keys. The tests submit lambdas that write down what they see in
 * shared state guarded by a mutex or an atomic, call waitForIdle(), and then compare that record
 * with what was submitted. Jobs capture locals of the test by reference, so waitForIdle() has to
 * come before those locals go out of scope and before unguarded reads of them.
 */
#include "persistence/files/MarkdownFileOperationScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using namespace lumaroo;

namespace {

using Key = MarkdownFileOperationScheduler::Key;

// A gate jobs wait at until the test opens it. The wait is bounded only so that a broken
// scheduler fails the test instead of hanging it.
class Gate final {
public:
    // The flag changes under the mutex, so a waiter cannot test it and then miss the notification.
    // Nothing closes the gate again, so later waits return at once.
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Returns true at once if the gate is already open, because the predicate is tested before
    // sleeping and after each wake-up. False means that 60 seconds passed.
    bool waitOpen()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Events in the order they happened, from any thread.
class EventLog final {
public:
    void add(const std::string& event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    // Hands out a copy made under the lock, so the caller can search it while other threads go on
    // adding.
    std::vector<std::string> events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }
    // An event that was not logged gives -1, which sorts before any real position. Comparisons of
    // positions therefore need a separate check that the events are there.
    qsizetype position(const std::string& event) const
    {
        const auto events = this->events();
        const auto found = std::find(events.begin(), events.end(), event);
        return found == events.end() ? -1 : qsizetype(found - events.begin());
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

QUrl fileURL(const char* path)
{
    return QUrl::fromLocalFile(QString::fromLatin1(path));
}

TEST(MarkdownFileOperationScheduler, KeysAreStandardisedURLsAndDocuments)
{
    // Dot segments are removed before comparing: "/a/./b/../c.md" becomes "/a/c.md".
    EXPECT_EQ(Key::forURL(fileURL("/a/./b/../c.md")), Key::forURL(fileURL("/a/c.md")));
    EXPECT_NE(Key::forURL(fileURL("/a/c.md")), Key::forURL(fileURL("/a/link/c.md")));
    const QUuid document = QUuid::createUuid();
    EXPECT_EQ(Key::forDocument(document), Key::forDocument(document));
    EXPECT_NE(Key::forDocument(document), Key::forDocument(QUuid::createUuid()));
}

TEST(MarkdownFileOperationScheduler, JobsSharingAKeyRunOneAtATimeInSubmissionOrder)
{
    MarkdownFileOperationScheduler scheduler;
    // The third URL is spelled with a ".." on purpose. Jobs are recorded by index, as "url2", so
    // the spelling does not matter to the bookkeeping.
    const QList<QUrl> urls{fileURL("/d/a.md"), fileURL("/d/b.md"), fileURL("/d/../d/c.md"), fileURL("/d/d.md")};
    const QList<QUuid> documents{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};

    std::mutex mutex;
    std::map<QString, std::vector<int>> submitted; // per key, the jobs in submission order
    std::map<QString, std::vector<int>> ran;       // per key, the jobs in the order they ran
    std::map<QString, int> running;
    std::atomic<int> overlaps = 0;

    // The fixed seed submits the same mix of keys on each run; only the thread timing varies.
    std::mt19937 random(7);
    constexpr int jobCount = 2000;
    for (int job = 0; job < jobCount; ++job) {
        QList<QUrl> jobURLs;
        QStringList names;
        for (int index = 0; index < urls.size(); ++index) {
            // Each URL is taken one time in four and a document every second time. About 16% of
            // the jobs, (3/4)^4 / 2, end up with no key at all and leave no trace in the maps.
            if (random() % 4 == 0) {
                jobURLs.append(urls[index]);
                names.append(QStringLiteral("url%1").arg(index));
            }
        }
        std::optional<QUuid> document;
        if (random() % 2 == 0) {
            const int index = int(random() % documents.size());
            document = documents[index];
            names.append(QStringLiteral("doc%1").arg(index));
        }
        // Only the submitting thread touches this map, so it needs no lock.
        for (const QString& name : names)
            submitted[name].push_back(job);

        // The job number and names are copied because they change or die with each loop round,
        // while the job may run much later.
        scheduler.scheduleFileJob(jobURLs, document, [&, job, names] {
            {
                // The lock is released between the two halves of the job. Held throughout, it
                // would serialise the jobs itself and no overlap could ever be counted.
                const std::lock_guard lock(mutex);
                for (const QString& name : names) {
                    if (++running[name] > 1)
                        ++overlaps;
                    ran[name].push_back(job);
                }
            }
            // Invites another thread in while the counters are raised, which makes an overlap more
            // likely to show.
            std::this_thread::yield();
            const std::lock_guard lock(mutex);
            for (const QString& name : names)
                --running[name];
        });
    }
    scheduler.waitForIdle();

    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(scheduler.pendingJobCount(), 0);
    EXPECT_EQ(ran, submitted);
}

TEST(MarkdownFileOperationScheduler, JobsWithDisjointKeysRunAtTheSameTime)
{
    MarkdownFileOperationScheduler scheduler;
    const QUuid documentA = QUuid::createUuid();
    const QUuid documentB = QUuid::createUuid();
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::atomic<int> sawTheOther = 0;
    // Each job waits until both have started: only possible when they run in parallel.
    const auto job = [&] {
        // Waiting releases this lock, which is how the second job can enter and raise the count to
        // 2. If the jobs ran one after the other, the first would time out and sawTheOther would
        // stay below 2.
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        if (changed.wait_for(lock, std::chrono::seconds(60), [&] { return started == 2; }))
            ++sawTheOther;
    };
    scheduler.scheduleFileJob({fileURL("/a.md")}, documentA, job);
    scheduler.scheduleFileJob({fileURL("/b.md")}, documentB, job);
    scheduler.waitForIdle();
    EXPECT_EQ(sawTheOther, 2);
}

TEST(MarkdownFileOperationScheduler, AWaitingJobBlocksLaterJobsThatShareAnyOfItsKeys)
{
    MarkdownFileOperationScheduler scheduler;
    const QUrl a = fileURL("/a.md");
    const QUrl b = fileURL("/b.md");
    Gate gate;
    Gate unkeyedRan;
    EventLog log;
    const auto logged = [&](const std::string& name) {
        return [&, name] {
            log.add(name + " start");
            std::this_thread::yield();
            log.add(name + " end");
        };
    };

    // Occupies key b until the gate opens, so the jobs scheduled next find it taken.
    scheduler.scheduleFileJob({b}, std::nullopt, [&] {
        log.add("holder start");
        gate.waitOpen();
        log.add("holder end");
    });
    scheduler.scheduleFileJob({a, b}, std::nullopt, logged("J1"));
    scheduler.scheduleFileJob({b}, std::nullopt, logged("J2"));
    // Of the four jobs so far the holder does not count as pending, which leaves J1, J2 and J3.
    scheduler.scheduleFileJob({a}, std::nullopt, logged("J3"));
    // J3's key is free, but the waiting J1 holds it back.
    EXPECT_EQ(scheduler.pendingJobCount(), 3);

    // A job without keys never waits.
    scheduler.scheduleFileJob({}, std::nullopt, [&] { unkeyedRan.open(); });
    EXPECT_TRUE(unkeyedRan.waitOpen());
    EXPECT_EQ(scheduler.pendingJobCount(), 3);

    gate.open();
    scheduler.waitForIdle();
    // The order between J2 and J3 is left open, since they share no key once J1 is done.
    const qsizetype holderEnd = log.position("holder end");
    const qsizetype j1Start = log.position("J1 start");
    const qsizetype j1End = log.position("J1 end");
    EXPECT_LT(holderEnd, j1Start);
    EXPECT_LT(j1End, log.position("J2 start"));
    EXPECT_LT(j1End, log.position("J3 start"));
    // Four logged jobs with a start and an end each make eight. This also rules out a missing
    // event, whose position of -1 could pass a comparison above.
    EXPECT_EQ(log.events().size(), 8u);
}

} // namespace
