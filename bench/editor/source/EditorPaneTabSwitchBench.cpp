// A tab switch in the editor pane over a real workspace: back to a tab of 100 KB and of 12 MB whose editor the
// pane keeps, the pane's part alone (the active tab changes, the kept editor shows and is reconciled, one repaint)
// and the whole switch as the tab strip asks for it (the workspace's commit, selection reissue and bookkeeping
// included). The ratio of the 12 MB run to the 100 KB run is the figure to watch: a switch that lays out the
// whole text grows with it, one that shows only what is in view does not. A second benchmark reports what a
// kept editor costs in memory per tab, fully laid out, against the size of its text.

#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "support/PlainWriteBaseline.h"
#include "support/TextViewBenchSupport.h"
#include "ui/pane/EditorPane.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <memory>

#include <malloc.h>

namespace lumaroo {
namespace {

// The process's proportional set size in bytes, or 0 where the kernel does not tell it. What earlier work freed
// is handed back to the system first, so that it does not count against what comes next.
qint64 processPss()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// A workspace over an in-memory store, with the editor pane in a window of its own.
struct PaneWorkspace : bench::BenchWorkspace {
    std::unique_ptr<QWidget> window;
    EditorPane* pane = nullptr;

    PaneWorkspace() : bench::BenchWorkspace(bench::BenchWorkspace::History::scratchFolder)
    {
        MarkdownTextView::Services editor;
        editor.clock = &clock;
        editor.runner = &runner;
        editor.defaults = &defaults;
        window = std::make_unique<QWidget>();
        window->resize(1000, 800);
        pane = new EditorPane({tabs(), sheets(), status(), publishing(), writingPreferences(), editorContentBoundary(),
                               editorContent(), editing(), fileOperations(), formattedEdits(), find(), documentSaves(),
                               exporting(), assets(), projectedRecovery(), assistant(), editorRoutes(), formatting(),
                               commands(), announcements(), defaults, localization, clock, runner, buildSettings(),
                               fileAccessServices()},
                              editor, window.get());
        pane->setGeometry(0, 0, 1000, 800);
        window->show();
        settle();
    }

    ~PaneWorkspace()
    {
        window.reset();
        history().historyPersistenceQueue().waitForIdle();
        QCoreApplication::sendPostedEvents();
    }

    QUuid open(const QString& text)
    {
        QList<DocumentSession> sessions = tabs().sessions();
        const DocumentSession session(text, std::nullopt, true);
        sessions.append(session);
        tabs().setSessions(sessions);
        tabs().setActiveSessionID(session.id);
        settle();
        return session.id;
    }

    // Lets Qt's background layout of the shown editor reach the end of its text, outside the measured time.
    void finishLayout()
    {
        MarkdownNSTextView& view = pane->sourceEditor()->textView();
        while (!view.isLaidOutCompletely())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
            runner.advance(0);
        }
    }

    void repaint()
    {
        QCoreApplication::sendPostedEvents();
        pane->sourceEditor()->textView().viewport()->repaint();
    }
};

// state.range(0): the size of the tab switched to, in UTF-16 units; state.range(1): 1 for the whole switch as
// the tab strip asks for it, 0 for the pane's part alone.
void BM_SwitchBackToKeptTab(benchmark::State& state)
{
    PaneWorkspace w;
    const QUuid target = w.open(bench::sampleText(state.range(0)));
    w.finishLayout();
    const QUuid notes = w.open(QStringLiteral("# Notes\n\nA short tab to switch away to.\n"));
    const bool wholeSwitch = state.range(1) != 0;
    MarkdownTextView* kept = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        w.documentOperations().switchToSession(notes);
        w.settle();
        state.ResumeTiming();
        if (wholeSwitch)
            w.documentOperations().switchToSession(target);
        else
            w.tabs().setActiveSessionID(target);
        w.repaint();
        state.PauseTiming();
        if (kept && w.pane->sourceEditor() != kept)
            state.SkipWithError("the switch built a new editor");
        kept = w.pane->sourceEditor();
        state.ResumeTiming();
    }
}

// What one more open tab's kept editor holds once its text is laid out: measured as the process's growth from
// before the tab first shows (its text already in the workspace, another tab shown before) to after its layout
// has finished.
void BM_KeptEditorMemory(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<PaneWorkspace>();
        // A first tab shown and left: what every editor shares (fonts, glyph caches, styles) is there already.
        w->open(QStringLiteral("# Warm-up\n\nOne short paragraph.\n"));
        const QString text = bench::sampleText(state.range(0));
        QList<DocumentSession> sessions = w->tabs().sessions();
        const DocumentSession session(text, std::nullopt, true);
        sessions.append(session);
        w->tabs().setSessions(sessions);
        w->settle();
        const qint64 before = processPss();
        state.ResumeTiming();
        w->tabs().setActiveSessionID(session.id);
        w->settle();
        w->finishLayout();
        state.PauseTiming();
        const qint64 after = processPss();
        state.counters["keptEditorMB"] = double(after - before) / (1024.0 * 1024.0);
        state.counters["perTextByte"] = double(after - before) / double(text.size() * 2);
        w.reset();
        state.ResumeTiming();
    }
}

} // namespace
} // namespace lumaroo

// The memory figures first, in a process that has not yet built and freed large editors.
BENCHMARK(lumaroo::BM_KeptEditorMemory)
    ->ArgName("units")
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(12'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(lumaroo::BM_SwitchBackToKeptTab)
    ->ArgNames({"units", "wholeSwitch"})
    ->Args({100'000, 0})
    ->Args({12'000'000, 0})
    ->Args({100'000, 1})
    ->Args({12'000'000, 1})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
