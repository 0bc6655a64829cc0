#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/UserDefaultsFile.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A workspace set up as the application sets it up: its drafts encoded on the writer's queue, over
// user defaults kept in a folder that write their files on a queue of their own. The store's timers
// are apart from the workspace's, so that moving them on fires nothing of the workspace. Records on
// which threads the drafts, the store's files and the history were written.
struct QueuedDrafts {
    test::TemporaryDirectory root;
    ManualClock clock;
    ManualTaskRunner runner{clock};
    ManualClock defaultsClock;
    ManualTaskRunner defaultsRunner{defaultsClock};
    QMutex threadsLock;
    QList<bool> fileWritesOnMainThread;
    QList<bool> historyWritesOnMainThread;
    // Called on the writing thread before each file of the store is replaced.
    std::function<void()> beforeFileWrite;
    UserDefaults defaults{root.filePath(QStringLiteral("config")), defaultsRunner,
                          [this](const QString& path, const QByteArray& bytes) {
                              {
                                  QMutexLocker lock(&threadsLock);
                                  fileWritesOnMainThread.append(onMainThread());
                              }
                              if (beforeFileWrite)
                                  beforeFileWrite();
                              return userDefaultsFile::writeAtomically(path, bytes);
                          },
                          UserDefaults::Writing::onQueue};
    ScriptedDialogs dialogs;
    AppLocalization localization{defaults, {{QStringLiteral("en-US")}, QLocale(QLocale::English)}};
    WritingPreferences preferences{defaults, false, QStringList{QStringLiteral("en-US")}};
    std::unique_ptr<MarkdownWorkspace> w;

    QueuedDrafts()
    {
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/LumarooMarkdown"))
            .removeRecursively();
        MarkdownWorkspace::Services services{defaults, runner, dialogs, localization, clock};
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        services.draftWriting = AutosavedDraftWriter::Thread::queue;
        w = std::make_unique<MarkdownWorkspace>(services, preferences);
        w->history().setDocumentHistoryDirectoryOverride(QUrl::fromLocalFile(root.filePath(QStringLiteral("History"))));
        w->history().setHistoryStoreWriteHook([this](HistoryWriteStage) {
            QMutexLocker lock(&threadsLock);
            historyWritesOnMainThread.append(onMainThread());
        });
        settle();
        w->tabs().setSessions({});
        w->tabs().setActiveSessionID(std::nullopt);
    }

    ~QueuedDrafts()
    {
        w->drafts().autosavedDraftWriter().writeHook = nullptr;
        settle();
    }

    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            w->drafts().autosavedDraftWriter().waitForWrites();
            w->history().historyPersistenceQueue().waitForIdle();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }

    QUuid openUntitled(const QString& text)
    {
        const DocumentSession tab(text, std::nullopt, true);
        QList<DocumentSession> tabs = w->tabs().sessions();
        tabs.append(tab);
        w->tabs().setSessions(tabs);
        w->tabs().setActiveSessionID(tab.id);
        return tab.id;
    }

    void type(const QUuid& id, const QString& text) { ASSERT_TRUE(w->editing().updateSessionCursor(text, {text.size(), 0}, id)); }

    // Lets the drafts reach the store, then the store's delayed write reach its files.
    void writeThrough()
    {
        w->drafts().autosavedDraftWriter().waitForWrites();
        QCoreApplication::sendPostedEvents(); // the change made on the queue schedules the store's write
        defaultsRunner.advance(UserDefaults::writeDelaySeconds);
        defaults.waitForQueuedWrites();
    }

    // The draft list as the store's files hold it now.
    std::optional<QByteArray> draftsOnDisk() const
    {
        ManualClock otherClock;
        ManualTaskRunner otherRunner(otherClock);
        const UserDefaults reread(root.filePath(QStringLiteral("config")), otherRunner);
        return reread.data(WorkspaceDrafts::autosavedSessionDraftsKey);
    }

    QStringList draftTextsOnDisk() const
    {
        QStringList texts;
        if (const std::optional<QByteArray> stored = draftsOnDisk()) {
            for (const AutosavedSessionDraft& draft : decodeAutosavedSessionDrafts(*stored).drafts)
                texts.append(draft.text);
        }
        return texts;
    }
};

// What the writer hands to its hook, one list of texts per write, and on which threads.
struct WriteLog {
    QMutex lock;
    QList<QStringList> texts;
    QList<bool> onMain;

    void record(const QList<AutosavedSessionDraft>& drafts)
    {
        QStringList list;
        for (const AutosavedSessionDraft& draft : drafts)
            list.append(draft.text);
        QMutexLocker guard(&lock);
        texts.append(list);
        onMain.append(onMainThread());
    }
};

TEST(AutosavedDraftWriter, DraftsHistoryAndTheStoresFilesAreWrittenOffTheMainThreadWithTheSameBytes)
{
    QueuedDrafts f;
    WriteLog log;
    f.w->drafts().autosavedDraftWriter().writeHook = [&](const QList<AutosavedSessionDraft>& drafts) {
        log.record(drafts);
    };
    f.clock.advance(12.5);
    const QUuid first = f.openUntitled(QStringLiteral("draft é"));
    f.type(first, QStringLiteral("draft é\nmore"));
    f.w->editing().updateCursorPosition(2, 3, {10, 0}, first);
    f.openUntitled(QStringLiteral("second"));

    // The bytes the main thread would have stored, from the same tabs at the same moment.
    QList<AutosavedSessionDraft> expectedDrafts;
    for (const DocumentSession& session : f.w->tabs().sessions())
        expectedDrafts.append(*f.w->drafts().makeAutosavedSessionDraft(session));
    const QByteArray expected = encodeAutosavedSessionDrafts(expectedDrafts);

    f.w->drafts().persistAutosavedSessionDrafts();
    f.writeThrough();
    f.settle();

    EXPECT_EQ(f.defaults.data(WorkspaceDrafts::autosavedSessionDraftsKey), expected);
    EXPECT_EQ(f.draftsOnDisk(), expected);
    EXPECT_EQ(log.texts, (QList<QStringList>{{"draft é\nmore", "second"}}));
    EXPECT_EQ(log.onMain, QList<bool>{false});
    ASSERT_FALSE(f.fileWritesOnMainThread.isEmpty());
    EXPECT_FALSE(f.fileWritesOnMainThread.contains(true));
    ASSERT_FALSE(f.historyWritesOnMainThread.isEmpty());
    EXPECT_FALSE(f.historyWritesOnMainThread.contains(true));
}

TEST(AutosavedDraftWriter, QuickSuccessiveWritesLandInOrderAndTheLaterWinsOnDisk)
{
    WriteLog log;
    QSemaphore started;
    QSemaphore proceed;
    QueuedDrafts f;
    f.w->drafts().autosavedDraftWriter().writeHook = [&](const QList<AutosavedSessionDraft>& drafts) {
        log.record(drafts);
        started.release();
        proceed.acquire();
    };
    const QUuid id = f.openUntitled(QStringLiteral("one"));
    f.w->drafts().persistAutosavedSessionDrafts();
    started.acquire(); // the first write is under way and holds the queue
    f.type(id, QStringLiteral("two"));
    f.w->drafts().persistAutosavedSessionDrafts();
    f.type(id, QStringLiteral("three"));
    f.w->drafts().persistAutosavedSessionDrafts();
    proceed.release(2);
    f.writeThrough();

    // The list still waiting when a newer one came was replaced by it, never written after it.
    EXPECT_EQ(log.texts, (QList<QStringList>{{"one"}, {"three"}}));
    EXPECT_EQ(f.w->drafts().loadAutosavedSessionDrafts().first().text, "three");
    EXPECT_EQ(f.draftTextsOnDisk(), QStringList{"three"});
}

TEST(AutosavedDraftWriter, EveryWayOfQuittingWaitsForTheDraftsBeforeTheStoreWritesItsFiles)
{
    struct Case {
        const char* name;
        std::function<void(MarkdownWorkspace&)> quit;
    };
    const Case cases[] = {
        {"quit requested", [](MarkdownWorkspace& w) { w.handleApplicationShouldTerminate([](bool) {}); }},
        {"will terminate", [](MarkdownWorkspace& w) { w.handleApplicationWillTerminate(); }},
        {"forced", [](MarkdownWorkspace& w) { w.persistForForcedTermination(10'000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The draft write holds back until the store writes a file, or for a while when none comes:
        // a quit that writes the store's files without waiting for the drafts leaves the words out.
        QSemaphore fileWritten;
        QueuedDrafts f;
        f.beforeFileWrite = [&] { fileWritten.release(); };
        f.w->drafts().autosavedDraftWriter().writeHook = [&](const QList<AutosavedSessionDraft>&) {
            fileWritten.tryAcquire(1, 200);
        };
        const QUuid id = f.openUntitled(QStringLiteral("first words"));
        f.type(id, QStringLiteral("first words, last words"));

        c.quit(*f.w);

        EXPECT_EQ(f.draftTextsOnDisk(), QStringList{"first words, last words"});
    }
}

} // namespace
} // namespace lumaroo
