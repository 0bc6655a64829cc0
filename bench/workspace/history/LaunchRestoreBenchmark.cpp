// The launch restore of 30 documents of 1 MB, each with unsaved text in its history record: the wall
// time of the read on the history queue (inventory, verified re-read of every record, each file read
// through its bookmark, every tab rebuilt) and the main-thread time of merging the restored tabs,
// against the inventory of the same store alone. Everything lives in a private data folder.

#include "persistence/files/MarkdownFileIO.h"
#include "persistence/history/MarkdownHistoryCheckpointStore.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace lumaroo {
namespace {

constexpr int documentCount = 30;
constexpr qint64 documentBytes = 1'000'000;

QTemporaryDir& dataFolder()
{
    static QTemporaryDir folder;
    return folder;
}

// The shared bench workspace, settled after its launch.
struct LaunchWorkspace : bench::BenchWorkspace {
    LaunchWorkspace() { settle(); }

    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            history().historyPersistenceQueue().waitForIdle();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }
};

// The store of the last run: 30 files of 1 MB, each typed into and its history written with the
// request to come back at launch. Made once.
void prepareStore()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    const QByteArray section = QByteArrayLiteral("## Section\n\nA paragraph with **bold**, *italic* and `code`. "
                                                 "中文段落用于测试多字节字符。\n\n- one\n- two\n\n");
    LaunchWorkspace writer;
    QList<DocumentSession> tabs;
    for (int i = 0; i < documentCount; ++i) {
        QByteArray data("# Title\n\n");
        while (data.size() + section.size() <= documentBytes)
            data += section;
        data += QByteArray(documentBytes - data.size(), '\n');
        const QString path = dataFolder().filePath(QStringLiteral("doc-%1.md").arg(i));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(data);
        file.close();
        const QUrl url = QUrl::fromLocalFile(path);
        DocumentSession tab = DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(url), std::nullopt,
                                                              Bookmark::make(url), {});
        writer.tabs().setSessions({tab});
        const QString typed = tab.text() + QStringLiteral("typed");
        writer.editing().updateSessionCursor(typed, {typed.size(), 0}, tab.id);
        tabs.append(writer.tabs().sessions().first());
    }
    writer.tabs().setSessions(tabs);
    writer.history().persistHistoryCheckpoints(tabs, true);
    writer.settle();
}

void BM_LaunchRestoreOf30Records(benchmark::State& state)
{
    prepareStore();
    LaunchWorkspace launch;
    double applySeconds = 0;
    for (auto _ : state) {
        MarkdownWorkspace& w = *launch.workspace;
        w.tabs().setSessions({});
        w.tabs().setActiveSessionID(std::nullopt);
        w.history().setIsRestoringPersistentHistory(true);
        QElapsedTimer read;
        read.start();
        w.beginHistoryLaunchRead();
        w.history().historyPersistenceQueue().waitForIdle();
        state.SetIterationTime(double(read.nsecsElapsed()) / 1e9);
        QElapsedTimer apply;
        apply.start();
        QCoreApplication::sendPostedEvents();
        applySeconds += double(apply.nsecsElapsed()) / 1e9;
        if (w.tabs().sessions().size() != documentCount)
            state.SkipWithError("not every document came back");
        // The ordinary history write the apply starts is no part of the launch's cost.
        launch.settle();
    }
    state.counters["apply_ms"] = benchmark::Counter(applySeconds * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LaunchRestoreOf30Records)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InventoryOfTheSameStore(benchmark::State& state)
{
    prepareStore();
    for (auto _ : state) {
        // A fresh store, as the launch read opens one: no parsed record is kept from a listing before.
        MarkdownHistoryCheckpointStore store(historyRecord::defaultDocumentHistoryDirectory());
        const MarkdownHistoryCheckpointStore::Inventory inventory = store.inventory();
        if (inventory.records.size() != documentCount)
            state.SkipWithError("the store does not hold the 30 records");
        benchmark::DoNotOptimize(inventory.records.data());
    }
}
BENCHMARK(BM_InventoryOfTheSameStore)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    // The history folder lies under the data folder; a private one keeps the real one untouched.
    ::setenv("XDG_DATA_HOME", qPrintable(lumaroo::dataFolder().filePath(QStringLiteral("data"))), 1);
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
