// A tab's switch from the source editor to the visual editor and back at 12 k, 100 k and 1 M source units, over a
// real workspace with the tab's source editor attached to its route controller. The switch to the visual route is
// the controller's whole part: the flush, the owner reads, the end of the undo group, the projection of the text
// and the entry selection; the mount of the visual editor that follows is the host's and is reported apart. In
// the same run, against the two costs a switch cannot avoid: a projection build of the same text alone, and the
// source editor's load of the same text. The ratios are the figures to watch: a switch that stays near one
// projection build adds nothing of its own.

#include "editor/source/MarkdownTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "editor/visual/VisualEditorMount.h"
#include "markdown/projection/ProjectionBenchmarkDocuments.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace lumaroo;
using Route = MacExperimentalEditorRoute;

double median(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

struct Samples {
    std::vector<double> ms;
    bench::Latencies latencies;

    template <typename Work> void time(Work&& work)
    {
        QElapsedTimer timer;
        timer.start();
        work();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        ms.push_back(seconds * 1000.0);
        latencies.add(seconds);
    }
};

void BM_RouteTransition(benchmark::State& state)
{
    const QString& text = ProjectionBenchmarkDocuments::mixedDocumentCached(state.range(0));
    bench::BenchWorkspace w(bench::BenchWorkspace::History::scratchFolder);
    const DocumentSession tab(text, std::nullopt, true);
    const DocumentSession other(text, std::nullopt, true);
    w.tabs().setSessions({tab, other});
    w.tabs().setActiveSessionID(tab.id);

    QWidget window;
    window.resize(1000, 800);
    auto* layout = new QHBoxLayout(&window);
    const std::shared_ptr<MacEditorRouteController> controller =
        w.editorRoutes().makeEditorRouteController(tab.id);
    MarkdownTextView* editor =
        makeRegisteredSourceEditor(VisualEditorComponents::of(w), w.clock, w.runner, w.defaults, tab.id, text,
                                   controller);
    layout->addWidget(editor);
    window.show();
    QApplication::processEvents();

    Samples toVisual;
    Samples mount;
    Samples toSource;
    Samples projection;
    Samples sourceLoad;
    bool failed = false;
    for (auto _ : state) {
        bool switched = false;
        toVisual.time([&] { switched = controller->routeTransition(Route::visual); });
        std::unique_ptr<MacWorkspaceVisualHost> host;
        mount.time([&] {
            MacWorkspaceVisualHost::Inputs inputs;
            inputs.workspace = MacWorkspaceVisualHost::Components{
                w.tabs(), w.status(), w.publishing(), w.assets(), w.formatting(), w.editorContent(),
                w.projectedRecovery(), w.editorRoutes(), w.fileOperations(), w.announcements(), w.clock, w.runner};
            inputs.documentID = tab.id;
            inputs.boundary = &w.editorContentBoundary();
            inputs.route = controller;
            inputs.mountID = controller->visualMountID().value_or(QUuid());
            host = std::make_unique<MacWorkspaceVisualHost>(std::move(inputs), &window);
            layout->addWidget(host.get());
            host->show();
            // The host's mount completes on the event loop's next turn.
            QApplication::processEvents();
            switched = switched && controller->effectiveRoute() == Route::visual;
        });
        toSource.time([&] { switched = switched && controller->routeTransition(Route::source); });
        host->teardown();
        host.reset();
        failed = failed || !switched || controller->effectiveRoute() != Route::source;

        projection.time([&] { benchmark::DoNotOptimize(MarkdownVisualProjection(text)); });

        MarkdownTextView* loaded = nullptr;
        sourceLoad.time([&] {
            loaded = makeRegisteredSourceEditor(VisualEditorComponents::of(w), w.clock, w.runner, w.defaults,
                                                other.id, text);
            loaded->resize(1000, 800);
            loaded->show();
        });
        loaded->dismantle();
        delete loaded;

        state.SetIterationTime((toVisual.ms.back() + toSource.ms.back()) / 1000.0);
    }
    editor->dismantle();
    delete editor;
    if (failed)
        state.SkipWithError("a switch was refused");

    toVisual.latencies.report(state, "to_visual_");
    mount.latencies.report(state, "mount_");
    toSource.latencies.report(state, "to_source_");
    projection.latencies.report(state, "projection_");
    sourceLoad.latencies.report(state, "source_load_");
    const double projectionMs = median(projection.ms);
    const double loadMs = median(sourceLoad.ms);
    state.counters["to_visual_per_projection"] = median(toVisual.ms) / std::max(projectionMs, 1e-6);
    state.counters["to_visual_per_source_load"] = median(toVisual.ms) / std::max(loadMs, 1e-6);
    state.counters["to_source_per_source_load"] = median(toSource.ms) / std::max(loadMs, 1e-6);
}

BENCHMARK(BM_RouteTransition)
    ->Arg(12'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->ArgName("units")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
