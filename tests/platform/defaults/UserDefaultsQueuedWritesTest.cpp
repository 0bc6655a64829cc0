#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsFile.h"
#include "platform/tasks/ManualTaskRunner.h"

#include "support/TemporaryDirectory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace lumaroo {
namespace {

bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A manual runner that notes whether each task was scheduled from the main thread, where its
// timers live.
class RecordingRunner final : public DelayedTaskRunner {
public:
    ManualClock clock;
    ManualTaskRunner runner{clock};
    QList<bool> scheduledOnMainThread;

    TaskID schedule(double delaySeconds, std::function<void()> work) override
    {
        scheduledOnMainThread.append(onMainThread());
        return runner.schedule(delaySeconds, std::move(work));
    }
    void cancel(TaskID task) override { runner.cancel(task); }
};

// One file write as the store's writer saw it.
struct FileWrite {
    QString name;
    std::optional<userDefaultsFile::Contents> contents;
    bool onMainThread = false;
};

// The atomic replacement, recording what each write put in which file and on which thread; a test
// may hold the first write back.
struct RecordingWriter {
    QMutex lock;
    QList<FileWrite> writes;
    QSemaphore firstStarted;
    QSemaphore firstMayGoOn{1'000};

    UserDefaults::FileWriter writer()
    {
        return [this](const QString& path, const QByteArray& bytes) {
            bool first = false;
            {
                QMutexLocker guard(&lock);
                first = writes.isEmpty();
                writes.append({QFileInfo(path).fileName(), userDefaultsFile::decode(bytes), onMainThread()});
            }
            if (first) {
                firstStarted.release();
                firstMayGoOn.acquire();
            }
            return userDefaultsFile::writeAtomically(path, bytes);
        };
    }
};

UserDefaultsValue storedValue(const QString& folder, const QString& key)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    const UserDefaults reread(folder, runner);
    return reread.object(key).value_or(UserDefaultsValue(QStringLiteral("<absent>")));
}

} // namespace

TEST(UserDefaultsQueuedWrites, DelayedWritesRunOnTheQueueAndEachTakesTheValuesAsTheyAreWhenItStarts)
{
    test::TemporaryDirectory folder;
    RecordingRunner timers;
    RecordingWriter files;
    UserDefaults defaults(folder.path(), timers, files.writer(), UserDefaults::Writing::onQueue);
    const QByteArray draft(64 * 1024, 'd');

    defaults.set("draft", draft);
    defaults.set("a", 1);
    files.firstMayGoOn.acquire(1'000); // the first write waits inside the writer until released below
    timers.runner.advance(UserDefaults::writeDelaySeconds);
    EXPECT_EQ(timers.runner.pendingCount(), 0);
    files.firstStarted.acquire();

    // Changed while the queued write is under way: the next write, started after it, carries them.
    defaults.set("a", 2);
    defaults.set("draft", QByteArray(64 * 1024, 'e'));
    files.firstMayGoOn.release(1'000);
    EXPECT_TRUE(defaults.synchronize());
    defaults.waitForQueuedWrites();

    ASSERT_GE(files.writes.size(), 2);
    EXPECT_FALSE(files.writes.first().onMainThread);
    EXPECT_EQ(files.writes.first().name, "UserDefaultsLargeValues.json");
    EXPECT_EQ(storedValue(folder.path(), "a"), UserDefaultsValue(2));
    EXPECT_EQ(storedValue(folder.path(), "draft"), UserDefaultsValue(QByteArray(64 * 1024, 'e')));
    // No file was ever written with older values than the one written before it.
    qint64 lastA = 0;
    for (const FileWrite& write : files.writes) {
        ASSERT_TRUE(write.contents);
        const auto a = write.contents->values.constFind("a");
        if (a == write.contents->values.cend())
            continue;
        EXPECT_GE(a->integer().value_or(-1), lastA);
        lastA = a->integer().value_or(-1);
    }
}

TEST(UserDefaultsQueuedWrites, AChangeMadeOnAnotherThreadIsScheduledOnTheStoresThread)
{
    for (const UserDefaults::Writing writing : {UserDefaults::Writing::onRunner, UserDefaults::Writing::onQueue}) {
        test::TemporaryDirectory folder;
        RecordingRunner timers;
        UserDefaults defaults(folder.path(), timers, {}, writing);

        std::thread([&] { defaults.set("from a queue", QStringLiteral("value")); }).join();
        EXPECT_TRUE(timers.scheduledOnMainThread.isEmpty());
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(timers.scheduledOnMainThread, QList<bool>{true});

        timers.runner.advance(UserDefaults::writeDelaySeconds);
        defaults.waitForQueuedWrites();
        EXPECT_EQ(storedValue(folder.path(), "from a queue"), UserDefaultsValue(QStringLiteral("value")));
    }
}

TEST(UserDefaultsQueuedWrites, DestroyingTheStoreWaitsForTheQueuedWriteAndWritesTheRest)
{
    test::TemporaryDirectory folder;
    RecordingRunner timers;
    RecordingWriter files;
    {
        UserDefaults defaults(folder.path(), timers, files.writer(), UserDefaults::Writing::onQueue);
        defaults.set("a", 1);
        files.firstMayGoOn.acquire(1'000);
        timers.runner.advance(UserDefaults::writeDelaySeconds);
        files.firstStarted.acquire();
        defaults.set("b", 2);
        files.firstMayGoOn.release(1'000);
    }
    EXPECT_EQ(storedValue(folder.path(), "a"), UserDefaultsValue(1));
    EXPECT_EQ(storedValue(folder.path(), "b"), UserDefaultsValue(2));
}

// A change that must outlive a kill a moment later is on disk without the store's pause, written on the
// queue where the application writes, and leaves no delayed write behind to write it again.
TEST(UserDefaultsWriteSoon, PutsTheChangesOnDiskWithoutThePause)
{
    for (const UserDefaults::Writing writing : {UserDefaults::Writing::onRunner, UserDefaults::Writing::onQueue}) {
        test::TemporaryDirectory folder;
        ManualClock clock;
        ManualTaskRunner runner(clock);
        UserDefaults defaults(folder.path(), runner, {}, writing);

        defaults.set("recent", QByteArray("a bookmark"));
        defaults.set("draft", QByteArray(64 * 1024, 'd'));
        ASSERT_EQ(runner.pendingCount(), 1);
        defaults.writeSoon();
        EXPECT_EQ(runner.pendingCount(), 0);
        defaults.waitForQueuedWrites();

        // Read by another store while this one still lives, as a relaunch after a kill would.
        EXPECT_EQ(storedValue(folder.path(), "recent"), UserDefaultsValue(QByteArray("a bookmark")));
        EXPECT_EQ(storedValue(folder.path(), "draft"), UserDefaultsValue(QByteArray(64 * 1024, 'd')));
    }
}

TEST(UserDefaultsWriteSoon, AskedFromAnotherThreadWritesOnceTheStoresThreadTakesIt)
{
    test::TemporaryDirectory folder;
    ManualClock clock;
    ManualTaskRunner runner(clock);
    UserDefaults defaults(folder.path(), runner, {}, UserDefaults::Writing::onQueue);
    defaults.set("recent", QByteArray("a bookmark"));

    std::thread([&] { defaults.writeSoon(); }).join();
    QCoreApplication::sendPostedEvents();
    defaults.waitForQueuedWrites();

    EXPECT_EQ(runner.pendingCount(), 0);
    EXPECT_EQ(storedValue(folder.path(), "recent"), UserDefaultsValue(QByteArray("a bookmark")));
}

} // namespace lumaroo
