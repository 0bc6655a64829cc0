// Keystroke to repaint in the visual editor at 12 k, 100 k and 1 M source units, with long and short lines, in a
// paragraph, a list item, a quote, a heading and a fenced block: each keystroke is proposed to the projection
// (`prepareEdit`), committed as the next projection and installed, then painted. Against it, in the same run, the
// plain text view showing the same source with an owner that takes every change. The same keystrokes through the
// whole typing route: proposed to the real participant, committed into a real workspace's tab, acknowledged by the
// registry (which also brings the tab's source editor to the new text) and installed, against the source editor
// alone typing into the same workspace. Also the visual editor's load and first paint against the text view's, and
// the memory each holds.

#include "CommittingParticipant.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualEditorMount.h"
#include "markdown/projection/ProjectionBenchmarkDocuments.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

using namespace lumaroo;
using bench::CommittingParticipant;
using ProjectionBenchmarkDocuments::TypingPlace;

// The same document with its prose cut into lines of about 24 units: as many lines as a poem or a chat log has.
QString withShortLines(const QString& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 16);
    qsizetype lineLength = 0;
    bool plainLine = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (lineLength == 0)
            plainLine = unit.isLetter();
        result.append(unit);
        lineLength = unit == u'\n' ? 0 : lineLength + 1;
        if (plainLine && lineLength >= 24 && unit == u' ') {
            result.append(u'\n');
            lineLength = 0;
        }
    }
    return result;
}

const QString& benchDocument(qsizetype units, bool shortLines)
{
    static std::map<std::pair<qsizetype, bool>, QString> documents;
    auto found = documents.find({units, shortLines});
    if (found == documents.end()) {
        const QString& mixed = ProjectionBenchmarkDocuments::mixedDocumentCached(units);
        found = documents.emplace(std::pair{units, shortLines}, shortLines ? withShortLines(mixed) : mixed).first;
    }
    return found->second;
}

void layOutAll(QTextEdit& view)
{
    view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
}

struct VisualEditor {
    MacVisualWorkspaceTextView* view = new MacVisualWorkspaceTextView;
    std::unique_ptr<MacVisualNativeSurface> surface;
    std::shared_ptr<CommittingParticipant> participant;
};

std::unique_ptr<VisualEditor> openVisualEditor(const MarkdownVisualProjection& projection)
{
    auto editor = std::make_unique<VisualEditor>();
    editor->view->resize(1000, 800);
    editor->surface = std::make_unique<MacVisualNativeSurface>(editor->view, QUuid::createUuid(), projection,
                                                               DocumentTextRange{}, 16);
    editor->participant = std::make_shared<CommittingParticipant>(*editor->surface, projection);
    editor->surface->participant = editor->participant;
    return editor;
}

qsizetype typingSourceOffset(const QString& source, TypingPlace place)
{
    const QList<qsizetype> offsets = ProjectionBenchmarkDocuments::typingOffsets(source, place, 1);
    return offsets.isEmpty() ? source.size() / 2 : offsets.first();
}

void BM_VisualKeystrokeToRepaint(benchmark::State& state)
{
    const QString& source = benchDocument(state.range(0), state.range(2) != 0);
    const auto place = TypingPlace(state.range(1));
    std::unique_ptr<VisualEditor> editor = openVisualEditor(MarkdownVisualProjection(source));
    MacVisualWorkspaceTextView& view = *editor->view;
    view.show();
    QApplication::processEvents();
    layOutAll(view);
    const qsizetype display =
        editor->surface->installedProjection().convertLocation(typingSourceOffset(source, place), false);
    view.setSelectedRange(TextRange{display, 0});
    view.ensureCursorVisible();
    QApplication::processEvents();
    bench::typeAndRepaint(state, view);
    editor->participant->preparing.report(state, "prepare_");
    editor->participant->installing.report(state, "install_");
    if (editor->participant->committed < int(state.iterations()) / 2)
        state.SkipWithError("keystrokes were refused");
    state.SetLabel(ProjectionBenchmarkDocuments::typingPlaceName(place));
}

void BM_TextViewKeystrokeToRepaint(benchmark::State& state)
{
    const QString& source = benchDocument(state.range(0), state.range(2) != 0);
    MarkdownPlatformTextView view;
    bench::AcceptingOwner owner;
    view.setDelegate(&owner);
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
    view.setRawText(source);
    layOutAll(view);
    view.setSelectedRange(TextRange{typingSourceOffset(source, TypingPlace(state.range(1))), 0});
    view.ensureCursorVisible();
    QApplication::processEvents();
    bench::typeAndRepaint(state, view);
    state.SetLabel(ProjectionBenchmarkDocuments::typingPlaceName(TypingPlace(state.range(1))));
}

// Keystrokes committed through the participant, the owner endpoint and the registry into a workspace whose tab is
// also open in the source editor.
void BM_VisualTypingCommitted(benchmark::State& state)
{
    const QString& source = benchDocument(state.range(0), state.range(2) != 0);
    const auto place = TypingPlace(state.range(1));
    bench::BenchWorkspace w(bench::BenchWorkspace::History::scratchFolder);
    VisualEditorMount mount({VisualEditorComponents::of(w), w.clock, w.runner, w.defaults}, source);
    MacVisualWorkspaceTextView& view = mount.view();
    layOutAll(view);
    const qsizetype display =
        mount.participant().projection().convertLocation(typingSourceOffset(source, place), false);
    view.setSelectedRange(TextRange{display, 0});
    view.ensureCursorVisible();
    QApplication::processEvents();
    const quint64 revision = mount.revision();
    bench::typeAndRepaint(state, view);
    if (mount.revision() - revision < quint64(state.iterations()) / 2 || !mount.errors.isEmpty())
        state.SkipWithError("keystrokes were refused");
    state.SetLabel(ProjectionBenchmarkDocuments::typingPlaceName(place));
}

// The source editor alone in the same workspace: its keystroke to repaint, with its commit to the tab run at once.
void BM_SourceEditorTyping(benchmark::State& state)
{
    const QString& source = benchDocument(state.range(0), state.range(2) != 0);
    bench::BenchWorkspace w(bench::BenchWorkspace::History::scratchFolder);
    const DocumentSession session(source, std::nullopt, true);
    w.tabs().setSessions({session});
    w.tabs().setActiveSessionID(session.id);
    std::unique_ptr<MarkdownTextView> owned(
        makeRegisteredSourceEditor(VisualEditorComponents::of(w), w.clock, w.runner, w.defaults, session.id,
                                   source));
    MarkdownTextView& editor = *owned;
    editor.resize(1000, 800);
    editor.show();
    QApplication::processEvents();
    MarkdownNSTextView& view = editor.textView();
    layOutAll(view);
    view.setSelectedRange(TextRange{typingSourceOffset(source, TypingPlace(state.range(1))), 0});
    view.ensureCursorVisible();
    QApplication::processEvents();
    // The source editor commits typing to the tab after a pause; here at once, inside each sample.
    bench::typeAndRepaint(state, view, [&w] { w.runner.advance(1); });
    editor.dismantle();
    state.SetLabel(ProjectionBenchmarkDocuments::typingPlaceName(TypingPlace(state.range(1))));
}

// Opening a document to its first paint, from its projection (which the participant holds already, and whose own
// cost the projection benchmarks measure); the heap the open editor holds, its view's document included.
void BM_VisualLoadAndFirstPaint(benchmark::State& state)
{
    const MarkdownVisualProjection projection(benchDocument(state.range(0), false));
    bench::Latencies latencies;
    qint64 held = 0;
    for (auto _ : state) {
        const qint64 before = ProjectionBenchmarkDocuments::heapBytesInUse();
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<VisualEditor> editor = openVisualEditor(projection);
        editor->view->show();
        editor->view->viewport()->repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        held = std::max(held, ProjectionBenchmarkDocuments::heapBytesInUse() - before);
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    latencies.report(state);
    state.counters["heap_mb"] = double(held) / (1024.0 * 1024.0);
}

void BM_TextViewLoadAndFirstPaint(benchmark::State& state)
{
    const QString& source = benchDocument(state.range(0), false);
    bench::Latencies latencies;
    qint64 held = 0;
    for (auto _ : state) {
        const qint64 before = ProjectionBenchmarkDocuments::heapBytesInUse();
        QElapsedTimer timer;
        timer.start();
        auto view = std::make_unique<MarkdownPlatformTextView>();
        view->resize(1000, 800);
        view->setRawText(source);
        view->show();
        view->viewport()->repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        held = std::max(held, ProjectionBenchmarkDocuments::heapBytesInUse() - before);
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    latencies.report(state);
    state.counters["heap_mb"] = double(held) / (1024.0 * 1024.0);
}

void typingCases(benchmark::internal::Benchmark* benchmark)
{
    for (const qint64 units : {12'000, 100'000, 1'000'000})
        for (const TypingPlace place : {TypingPlace::paragraph, TypingPlace::listItem, TypingPlace::quoteLine,
                                        TypingPlace::heading, TypingPlace::fencedBlock})
            for (const int shortLines : {0, 1})
                benchmark->Args({units, qint64(place), shortLines});
    benchmark->ArgNames({"units", "place", "short"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
}

void loadCases(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(12'000)->Arg(100'000)->Arg(1'000'000);
    benchmark->ArgName("units")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
}

BENCHMARK(BM_VisualKeystrokeToRepaint)->Apply(typingCases);
BENCHMARK(BM_TextViewKeystrokeToRepaint)->Apply(typingCases);
BENCHMARK(BM_VisualTypingCommitted)->Apply(typingCases);
BENCHMARK(BM_SourceEditorTyping)->Apply(typingCases);
BENCHMARK(BM_VisualLoadAndFirstPaint)->Apply(loadCases);
BENCHMARK(BM_TextViewLoadAndFirstPaint)->Apply(loadCases);

} // namespace

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
