// A language change and a theme change (interface and publishing) in the whole main window over a 1 M-unit
// and a 12 MB document: the main-thread time of the change itself (the call and what it posts for the next
// turn), and the longest single main-thread step in the 3 s after it, while the page and the findings
// follow. The baseline in the same run is the scheduled derived-state refresh on its own.

#include "app/launch/LumarooApplication.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowFrame.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "support/ApplicationParts.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using namespace lumaroo;

// The longest gap between the turns of a 1 ms timer over `seconds`: the longest step the main thread took.
double longestStepMs(double seconds)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (clock.nsecsElapsed() < qint64(seconds * 1e9))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return double(longest) / 1e6;
}

void measureChanges(benchmark::State& state, const std::function<void(LumarooApplication&, int)>& change)
{
    QTemporaryDir folder;
    // No alert may wait for a person while the event loop runs: dialogs answer from a script, and the
    // offer to become the default application is taken as made.
    ScriptedDialogs dialogs;
    LumarooApplication::Options options{folder.path(), nullptr, {}};
    options.dialogs = &dialogs;
    LumarooApplication app(options);
    app.defaults().set(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
    bench::ApplicationParts workspace(app);
    DocumentSession session(bench::sampleText(state.range(0)));
    workspace.tabs().setSessions({session});
    workspace.tabs().setActiveSessionID(session.id);
    app.coordinator().showMainWindow();
    app.coordinator().window()->resize(MainWindowFrame::defaultWidth, MainWindowFrame::defaultHeight);
    longestStepMs(3.0); // the window and its first page settle
    QElapsedTimer timer;
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        timer.start();
        change(app, round++);
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        longest = std::max(longest, longestStepMs(3.0));
    }
    state.counters["longest_step_after_ms"] = longest;
}

void BM_LanguageChange(benchmark::State& state)
{
    measureChanges(state, [](LumarooApplication& app, int round) {
        bench::ApplicationParts(app).commands().selectAppLanguage(round % 2 == 0 ? AppLanguage::japanese : AppLanguage::english);
    });
}

void BM_InterfaceThemeChange(benchmark::State& state)
{
    measureChanges(state, [](LumarooApplication& app, int round) {
        const InterfaceTheme theme = round % 2 == 0 ? InterfaceTheme::arcticFrost : InterfaceTheme::sapphireNight;
        app.defaults().set(QStringLiteral("interfaceTheme"), UserDefaultsValue(interfaceThemeRawValue(theme)));
    });
}

// The publishing theme shows on the WeChat page only.
void BM_PublishingThemeChange(benchmark::State& state)
{
    measureChanges(state, [](LumarooApplication& app, int round) {
        bench::ApplicationParts workspace(app);
        if (round == 0) {
            workspace.writingPreferences().setPublishingEnabled(true);
            workspace.publishing().setSelectedPlatform(PreviewPlatform::wechat);
        }
        workspace.publishing().setSelectedTheme(round % 2 == 0 ? PublishingTheme::midnight : PublishingTheme::inkBlue);
    });
}

void BM_ScheduledRefreshAlone(benchmark::State& state)
{
    measureChanges(state, [](LumarooApplication& app, int) {
        bench::ApplicationParts(app).derivedState().scheduleDerivedStateRefresh(false, false);
    });
}

BENCHMARK(BM_LanguageChange)
    ->Arg(1'000'000)
    ->Arg(12'000'000)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterfaceThemeChange)
    ->Arg(1'000'000)
    ->Arg(12'000'000)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PublishingThemeChange)
    ->Arg(1'000'000)
    ->Arg(12'000'000)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScheduledRefreshAlone)
    ->Arg(1'000'000)
    ->Arg(12'000'000)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The whole application writes its stores under HOME and the XDG folders: never the real ones.
    QTemporaryDir home;
    if (!lumaroo::bench::usePrivateHomeFolders(home))
        return 1;
    LumarooApplication::prepareBeforeApplication();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv,
                                                         [] { LumarooApplication::configureApplication(); });
}
