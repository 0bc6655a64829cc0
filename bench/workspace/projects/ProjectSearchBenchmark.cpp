// A query typed as a burst of ten keystrokes over a project of 1,000 Markdown files of 50 KB, against one
// search of the last query alone. Each keystroke starts a search and overtakes the one before, which stops
// at its next file; what counts is the processor time of the whole process (every worker included) and the
// time until the last query's hits are published. The typed word is rare, so every search reads every file.

#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/projects/WorkspaceProjects.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <time.h>

#include <benchmark/benchmark.h>

namespace lumaroo {
namespace {

constexpr int fileCount = 1'000;
constexpr qsizetype fileBytes = 50'000;
const QString typedWord = QStringLiteral("zenith-mar");

// Prose without the letter z, so that only the three files that name the marker hold the typed word.
QByteArray projectFile(int index)
{
    static const QByteArrayList words = {"the",   "writer", "keeps",  "notes", "in",    "plain", "text",  "files",
                                         "every", "line",   "stays",  "small", "and",   "clear", "for",   "later",
                                         "when",  "drafts", "become", "long",  "pages", "with",  "lists", "tables"};
    QByteArray data = "# File " + QByteArray::number(index) + "\n\n";
    for (int k = 0; data.size() < fileBytes - 100; ++k) {
        data += words[(k * 7 + index) % words.size()];
        data += (k % 12 == 11) ? "\n" : " ";
    }
    if (index >= fileCount - 3)
        data += "\nthe zenith-marker sits here\n";
    return data;
}

// The project, written once for the run.
const QUrl& projectFolder()
{
    static QTemporaryDir root;
    static const QUrl folder = [] {
        const QString path = root.filePath(QStringLiteral("Project"));
        QDir().mkpath(path);
        for (int index = 0; index < fileCount; ++index) {
            QFile file(path + QStringLiteral("/note-%1.md").arg(index, 4, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
            file.write(projectFile(index));
        }
        return QUrl::fromLocalFile(path);
    }();
    return folder;
}

double processCPUSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct ProjectWorkspace : bench::BenchWorkspace {
    ProjectWorkspace()
    {
        documentOperations().openProject(projectFolder());
        drain();
    }

    void drain()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Runs the event loop, asleep between events, until the newest search published.
    void waitForPublish()
    {
        if (!projects().runningProjectSearch())
            return;
        QEventLoop loop;
        const QMetaObject::Connection published =
            QObject::connect(&announcements(), &WorkspaceAnnouncements::projectsChanged, &loop, [&] {
                if (!projects().runningProjectSearch())
                    loop.quit();
            });
        loop.exec();
        QObject::disconnect(published);
    }
};

// Ten keystrokes, `state.range(0)` milliseconds apart, from the first to the last publish.
void BM_TypedBurstOfTenQueries(benchmark::State& state)
{
    ProjectWorkspace project;
    const int pause = int(state.range(0));
    double cpu = 0;
    double afterLastKey = 0;
    for (auto _ : state) {
        const double cpuBefore = processCPUSeconds();
        QElapsedTimer sinceLastKey;
        for (qsizetype length = 1; length <= typedWord.size(); ++length) {
            if (length > 1 && pause > 0) {
                // The pause between two keys, with the event loop running as it does while the user types.
                QEventLoop gap;
                QTimer::singleShot(pause, &gap, &QEventLoop::quit);
                gap.exec();
            }
            sinceLastKey.start();
            project.projects().setProjectSearchQuery(typedWord.left(length));
        }
        project.waitForPublish();
        afterLastKey += double(sinceLastKey.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        project.drain();
        cpu += processCPUSeconds() - cpuBefore;
        if (project.projects().projectSearchResults().size() != 3)
            state.SkipWithError("the typed word was not found in its three files");
        project.projects().setProjectSearchQuery(QString());
        state.ResumeTiming();
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["after_last_key_ms"] = benchmark::Counter(afterLastKey, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TypedBurstOfTenQueries)->Arg(0)->Arg(100)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Baseline: the last query searched alone.
void BM_LastQueryAlone(benchmark::State& state)
{
    ProjectWorkspace project;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCPUSeconds();
        project.projects().setProjectSearchQuery(typedWord);
        project.waitForPublish();
        state.PauseTiming();
        project.drain();
        cpu += processCPUSeconds() - cpuBefore;
        if (project.projects().projectSearchResults().size() != 3)
            state.SkipWithError("the typed word was not found in its three files");
        project.projects().setProjectSearchQuery(QString());
        state.ResumeTiming();
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LastQueryAlone)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    // The workspace keeps its records under the data folder; the run's own stays apart from the user's.
    static QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    return lumaroo::bench::runBenchmarksIn<QCoreApplication>(argc, argv);
}
