// Keystroke to repaint in the real main window, built as main() builds it over private folders, with one Markdown
// manuscript open from a file: the visual editor against the source editor on the same tab, the same document and
// the same caret (the middle of a plain word in a paragraph from the document's middle on), at 12 k, 100 k and 1 M
// UTF-16 units. And the stall of the tab's switch to the visual editor and back, from the click of the mode button
// to the editor shown and painted.
//
// Keystroke, per sample: a letter sent to the focused editor, the editor's commit to the workspace (the source
// editor defers its own; it is flushed inside the sample, the visual editor commits inside the key) and the repaint
// of the editor's viewport. The letter is taken back with Backspace, so the text keeps its size; that keystroke is
// reported on its own ("delete_"), and so is the event-loop turn that follows a letter ("turn_"), where whatever
// the keystroke put off to the next turn runs.
//
// Switch, per sample: from the click of the visual mode button to the visual editor shown and painted (its mount
// and first paint included), and from the click of the source mode button to the source editor shown and painted
// with the visual editor gone. Each reports its whole time and its longest single turn of the event loop ("turn_"),
// what a user feels as the window freezing.
//
// Each row also prints its p95 against the same editor's at 100 k ("p95_vs_100k", for the per-key cost's growth with
// the document) and a visual row against the source editor's at the same size ("p95_vs_source"); a switch row prints
// its longest turn against the 10 k document's ("visual_turn_vs_10k"). The baselines are measured in the same run.
//
// Without a platform chosen it draws offscreen.

#include "app/window/VisualRouteBenchSupport.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <optional>

namespace {

using namespace lumaroo;
using namespace lumaroo::bench;

// The p95 of each keystroke row (units, visual) and the longest switch turn of each size, for the ratios.
std::map<std::pair<qsizetype, bool>, double>& keystrokeP95s()
{
    static std::map<std::pair<qsizetype, bool>, double> measured;
    return measured;
}

std::map<qsizetype, double>& switchTurns()
{
    static std::map<qsizetype, double> measured;
    return measured;
}

bool isPlainWord(const QString& text, qsizetype from, qsizetype to)
{
    if (to - from < 4)
        return false;
    for (qsizetype i = from; i < to; ++i) {
        if (!(text.at(i) >= u'a' && text.at(i) <= u'z'))
            return false;
    }
    return true;
}

// Inside a plain word (lower-case letters between spaces, so no emphasis, code or link around it) near the middle of
// a paragraph line, from the document's middle on; a paragraph's lines are the ones that begin with a capital.
std::optional<qsizetype> typingOffset(const QString& text)
{
    qsizetype lineStart = text.indexOf(u'\n', text.size() / 2) + 1;
    while (lineStart > 0 && lineStart < text.size()) {
        const qsizetype lineEnd = std::max<qsizetype>(text.indexOf(u'\n', lineStart), lineStart);
        const QChar first = text.at(lineStart);
        if (first >= u'A' && first <= u'Z') {
            for (qsizetype at = lineStart + (lineEnd - lineStart) / 2; at < lineEnd; ++at) {
                if (text.at(at) != u' ')
                    continue;
                qsizetype end = text.indexOf(u' ', at + 1);
                if (end < 0 || end > lineEnd)
                    end = lineEnd;
                if (isPlainWord(text, at + 1, end))
                    return at + 1 + (end - at - 1) / 2;
            }
        }
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

// Arguments: the manuscript's size in units, and 1 for the visual editor, 0 for the source editor.
void BM_Keystroke(benchmark::State& state)
{
    const qsizetype units = state.range(0);
    const bool visual = state.range(1) != 0;
    const QString& text = manuscript(units);
    const std::optional<qsizetype> offset = typingOffset(text);
    if (!offset) {
        state.SkipWithError("the manuscript has no paragraph to type into");
        return;
    }
    BenchWindow window(text);
    if (window.error) {
        state.SkipWithError(window.error);
        return;
    }
    // The caret goes where the typing happens in the source editor; the visual editor opens on the same selection.
    MarkdownTextView* source = window.sourceEditor();
    source->textView().setFocus();
    source->textView().setSelectedRange(TextRange{*offset, 0});
    settle(300);

    QTextEdit* view = &source->textView();
    std::function<void()> commit = [coordinator = source->coordinator()] { coordinator->flushPendingTextCommit(); };
    if (visual) {
        double longestTurn = 0;
        if (!window.switchTo(Route::visual, longestTurn)) {
            state.SkipWithError("the visual editor never showed");
            return;
        }
        view = window.visualView();
        commit = nullptr;
    }
    view->setFocus();
    settle(300);
    if (!caretInView(*view))
        view->ensureCursorVisible();
    settle(100);
    const bool inView = caretInView(*view);

    // The first letter must land where the source editor's would.
    bench::timedKeystroke(*view, true, commit);
    settle(50);
    const QString typed = window.text();
    if (typed.size() != text.size() + 1 || typed.at(*offset) != u'x') {
        state.SkipWithError("the letter did not land at the chosen place in the source");
        return;
    }
    bench::timedKeystroke(*view, false, commit);
    settle(200);
    if (window.text() != text) {
        state.SkipWithError("Backspace did not take the letter back");
        return;
    }

    bench::Latencies letters;
    bench::Latencies deletions;
    bench::Latencies turns;
    QElapsedTimer turn;
    for (auto _ : state) {
        const double seconds = bench::timedKeystroke(*view, true, commit);
        state.SetIterationTime(seconds);
        letters.add(seconds);
        turn.start();
        QCoreApplication::processEvents();
        turns.add(double(turn.nsecsElapsed()) / 1e9);
        deletions.add(bench::timedKeystroke(*view, false, commit));
        QCoreApplication::processEvents();
    }
    letters.report(state);
    const double p95 = state.counters["p95_ms"];
    keystrokeP95s()[{units, visual}] = p95;
    if (const auto base = keystrokeP95s().find({100'000, visual}); base != keystrokeP95s().end() && base->second > 0)
        state.counters["p95_vs_100k"] = p95 / base->second;
    if (const auto source = keystrokeP95s().find({units, false});
        visual && source != keystrokeP95s().end() && source->second > 0)
        state.counters["p95_vs_source"] = p95 / source->second;
    deletions.report(state, "delete_");
    turns.report(state, "turn_");
    state.counters["caret_in_view"] = inView ? 1 : 0;
    state.counters["units"] = double(text.size());
    state.SetLabel(QStringLiteral("%1 %2")
                       .arg(sizeLabel(units), visual ? QStringLiteral("visual") : QStringLiteral("source"))
                       .toStdString());
    settle(200);
}

// Switches the tab to the visual editor and back, once per iteration.
void BM_SwitchToVisualAndBack(benchmark::State& state)
{
    const qsizetype units = state.range(0);
    const QString& text = manuscript(units);
    const std::optional<qsizetype> offset = typingOffset(text);
    BenchWindow window(text);
    if (window.error) {
        state.SkipWithError(window.error);
        return;
    }
    MarkdownTextView* source = window.sourceEditor();
    source->textView().setFocus();
    source->textView().setSelectedRange(TextRange{offset.value_or(0), 0});
    settle(300);

    bench::Latencies toVisual;
    bench::Latencies toSource;
    double longestToVisual = 0;
    double longestToSource = 0;
    double maxToVisual = 0;
    double maxToSource = 0;
    for (auto _ : state) {
        double turnToVisual = 0;
        const std::optional<double> visual = window.switchTo(Route::visual, turnToVisual);
        if (!visual) {
            state.SkipWithError("the visual editor never showed");
            return;
        }
        settle(200);
        double turnToSource = 0;
        const std::optional<double> back = window.switchTo(Route::source, turnToSource);
        if (!back) {
            state.SkipWithError("the source editor never came back");
            return;
        }
        state.SetIterationTime((*visual + *back) / 1000);
        toVisual.add(*visual / 1000);
        toSource.add(*back / 1000);
        longestToVisual = std::max(longestToVisual, turnToVisual);
        longestToSource = std::max(longestToSource, turnToSource);
        maxToVisual = std::max(maxToVisual, *visual);
        maxToSource = std::max(maxToSource, *back);
        settle(200);
    }
    toVisual.report(state, "visual_");
    toSource.report(state, "source_");
    state.counters["visual_max_ms"] = maxToVisual;
    state.counters["visual_turn_max_ms"] = longestToVisual;
    switchTurns()[units] = longestToVisual;
    if (const auto base = switchTurns().find(10'000); base != switchTurns().end() && base->second > 0)
        state.counters["visual_turn_vs_10k"] = longestToVisual / base->second;
    state.counters["source_max_ms"] = maxToSource;
    state.counters["source_turn_max_ms"] = longestToSource;
    state.counters["units"] = double(text.size());
}

BENCHMARK(BM_Keystroke)
    ->ArgNames({"units", "visual"})
    ->ArgsProduct({{12'000, 100'000, 1'000'000}, {0, 1}})
    ->UseManualTime()
    ->Iterations(150)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchToVisualAndBack)
    ->ArgName("units")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The whole application writes its stores under HOME and the XDG folders: never the real ones.
    QTemporaryDir home;
    if (!lumaroo::bench::usePrivateHomeFolders(home))
        return 1;
    bench::preferOffscreenPlatform();
    // The preview's web engine refuses to start as root inside its sandbox.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    LumarooApplication::prepareBeforeApplication();
    return bench::runBenchmarksIn<QApplication>(argc, argv, [] { LumarooApplication::configureApplication(); });
}
