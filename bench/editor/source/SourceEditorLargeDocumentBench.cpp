// The source editor with large documents, each measured against a small one in the same run: the cost of one
// keystroke at 1 M units against 100 k (the ratio printed), and the longest main-thread step of a height change
// (new top and bottom insets), a width change, a font-size change and a scroll from top to bottom, at 1 MB and
// 10 MB against 10 kB. A watchdog timer measures the steps: the event loop runs on after each action until the
// layout has settled (or for a second), and the longest gap between its ticks is the longest step.

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownSourceTextLayout.h"
#include "editor/source/MarkdownTextView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace lumaroo;
using bench::sampleText;

struct Editor {
    explicit Editor(const QString& text) : runner(clock)
    {
        MarkdownTextView::Fields fields;
        fields.text = text;
        fields.documentID = documentID;
        fields.contentBoundary = &boundary;
        fields.onContentFlush = [](const QUuid&, bool) { return true; };
        MarkdownTextView::Services services;
        services.clock = &clock;
        services.runner = &runner;
        services.defaults = &defaults;
        window.resize(1000, 800);
        view = new MarkdownTextView(fields, services);
        window.setCentralWidget(view);
        window.show();
        QApplication::processEvents();
        this->fields = fields;
    }

    MarkdownNSTextView& textView() { return view->textView(); }

    QUuid documentID = QUuid::createUuid();
    MarkdownEditorContentBoundary boundary;
    ManualClock clock;
    ManualTaskRunner runner;
    UserDefaults defaults;
    QMainWindow window;
    MarkdownTextView* view = nullptr;
    MarkdownTextView::Fields fields;
};

// The longest step of `action` (which answers its own longest step) and of the event loop after it, until the
// layout has reached the end of the text or `settle` ms have passed: the longest time the loop was kept from the
// watchdog's 5 ms ticks.
double longestStepMs(MarkdownPlatformTextView& view, const std::function<double()>& action, int settle = 1000)
{
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer watchdog;
    watchdog.setTimerType(Qt::PreciseTimer);
    watchdog.setInterval(5);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6 - 5);
        sinceTick.start();
    });
    longest = std::max(longest, action());
    sinceTick.start();
    watchdog.start();
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < settle && !(view.isLaidOutCompletely() && running.elapsed() > 50))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
}

enum class Action { height, width, fontSize, scroll };

double elapsedMs(const std::function<void()>& step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Runs one action and answers its longest step.
double runAction(Editor& editor, Action action, int round)
{
    MarkdownNSTextView& view = editor.textView();
    switch (action) {
    case Action::height:
        return elapsedMs([&] {
            editor.window.resize(editor.window.width(), round % 2 == 0 ? 560 : 800);
            QApplication::processEvents();
        });
    case Action::width:
        return elapsedMs([&] {
            editor.window.resize(round % 2 == 0 ? 1100 : 1000, editor.window.height());
            QApplication::processEvents();
        });
    case Action::fontSize:
        return elapsedMs([&] {
            editor.fields.editorFontSize = round % 2 == 0 ? 18 : 17;
            editor.view->updateView(editor.fields);
            QApplication::processEvents();
        });
    case Action::scroll: {
        // Page after page from the top, thirty of them, then a jump to the end; each repaint is one step.
        double longest = elapsedMs([&] { view.setVerticalScrollOffset(0); });
        for (int page = 0; page < 30; ++page) {
            longest = std::max(longest, elapsedMs([&] {
                                   view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
                                   view.viewport()->repaint();
                               }));
            QApplication::processEvents();
        }
        return std::max(longest, elapsedMs([&] {
                            view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
                            view.viewport()->repaint();
                        }));
    }
    }
    return 0;
}

// The longest step of an action on a text of `units`, against the same action on 10 kB in the same run.
void BM_LongestStep(benchmark::State& state)
{
    const auto action = Action(state.range(0));
    const qsizetype units = state.range(1);
    auto small = std::make_unique<Editor>(sampleText(10'000));
    auto large = std::make_unique<Editor>(sampleText(units));
    // The large text as right after opening: its first screen laid out, the rest in Qt's background steps.
    longestStepMs(
        large->textView(), [] { return 0.0; }, 200);
    double smallLongest = 0;
    double largeLongest = 0;
    int round = 0;
    for (auto _ : state) {
        smallLongest =
            std::max(smallLongest, longestStepMs(small->textView(), [&] { return runAction(*small, action, round); }));
        largeLongest =
            std::max(largeLongest, longestStepMs(large->textView(), [&] { return runAction(*large, action, round); }));
        ++round;
        state.SetIterationTime(largeLongest / 1000);
    }
    state.counters["longest_ms"] = largeLongest;
    state.counters["baseline_10k_ms"] = smallLongest;
    state.counters["ratio"] = smallLongest > 0 ? largeLongest / smallLongest : 0;
}

// One keystroke to its repaint, with the caret in the middle of a text laid out to its end.
double keystrokeP50(qsizetype units, int keys)
{
    Editor editor(sampleText(units));
    MarkdownNSTextView& view = editor.textView();
    // Slices of the background layout, run back to back: the whole text laid out before the first key.
    while (!view.isLaidOutCompletely())
        view.sourceLayout()->layOutNextSlice();
    bench::placeCaretInTheMiddle(view);
    std::vector<double> samples;
    for (int i = 0; i < keys; ++i)
        samples.push_back(bench::timedKeystroke(view, i % 2 == 0) * 1000);
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void BM_PerKeyCostFlatInSize(benchmark::State& state)
{
    double small = 0;
    double large = 0;
    for (auto _ : state) {
        small = keystrokeP50(100'000, 60);
        large = keystrokeP50(1'000'000, 60);
        state.SetIterationTime(large / 1000);
    }
    state.counters["p50_100k_ms"] = small;
    state.counters["p50_1M_ms"] = large;
    state.counters["ratio"] = small > 0 ? large / small : 0;
}

void stepCases(benchmark::internal::Benchmark* benchmark)
{
    for (const int action : {int(Action::height), int(Action::width), int(Action::fontSize), int(Action::scroll)}) {
        benchmark->Args({action, 1'000'000});
        benchmark->Args({action, 10'000'000});
    }
    benchmark->ArgNames({"action(0height,1width,2font,3scroll)", "units"});
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
}

BENCHMARK(BM_PerKeyCostFlatInSize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_LongestStep)->Apply(stepCases);

} // namespace

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
