// The direct source editor against the plain funnel view with an owner that takes every change, in one run:
// keystroke to repaint with texts of 1 M and 10 M UTF-16 units, the resident memory that 1,000 typed keys add at
// 1 M, and the controller's flush against reading the view's whole text. After its timed loop each case checks that
// the direct editor still agrees with its view, since a diverged editor refuses every key and would look fast.

#include "document/session/MarkdownEditingSession.h"
#include "editor/alternate/NativeEditingProbe.h"
#include "editor/alternate/NativeEditingProbeController.h"
#include "editor/alternate/NativeEditingProbeTextView.h"
#include "editor/common/MarkdownPlatformTextView.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QUuid>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace lumaroo;
using bench::AcceptingOwner;
using bench::Latencies;
using bench::sampleText;

enum Editor : int64_t { probe = 0, plainView = 1 };

// The plain view takes the direct editor's look from a probe that has no controller, so that both lay out and paint
// the same lines.
void giveProbeLook(MarkdownPlatformTextView& view)
{
    const NativeEditingProbe model(nullptr);
    const NativeEditingProbeTextView& look = *model.textView();
    view.setTypography(look.typography());
    view.setLineWrapMode(look.lineWrapMode());
    view.setVerticalScrollBarPolicy(look.verticalScrollBarPolicy());
    view.setHorizontalScrollBarPolicy(look.horizontalScrollBarPolicy());
}

// Either editor, shown at 1000 x 800 over a sample text of `units`, laid out to its end (the background layout
// would otherwise be timed with the first keys) and with the caret at the end of the middle line. The plain view sits
// in a host widget as the direct editor's view does, so that both repaint as a child of a window and the difference
// between them is the controller's.
class Subject {
public:
    Subject(Editor editor, qsizetype units)
    {
        QWidget* shown = nullptr;
        if (editor == probe) {
            auto controller = std::make_shared<NativeEditingProbeController>(
                MarkdownEditingSession::untitled(QUuid::createUuid(), sampleText(units)));
            m_probe = std::make_unique<NativeEditingProbe>(std::move(controller));
            shown = m_probe.get();
        } else {
            m_host = std::make_unique<QWidget>();
            auto* layout = new QVBoxLayout(m_host.get());
            layout->setContentsMargins(0, 0, 0, 0);
            m_plain = new MarkdownPlatformTextView(m_host.get());
            m_plain->setDelegate(&m_owner);
            giveProbeLook(*m_plain);
            m_plain->setRawText(sampleText(units));
            layout->addWidget(m_plain);
            shown = m_host.get();
        }
        shown->resize(1000, 800);
        shown->show();
        QApplication::processEvents();
        view().document()->documentLayout()->blockBoundingRect(view().document()->lastBlock());
        bench::placeCaretInTheMiddle(view());
    }

    MarkdownPlatformTextView& view() { return m_probe ? *m_probe->textView() : *m_plain; }
    NativeEditingProbeController* controller() const { return m_probe ? m_probe->controller().get() : nullptr; }
    const char* name() const { return m_probe ? "probe" : "plain view"; }

    // Why the direct editor no longer agrees with its view, if it does not: a flush compares the whole texts.
    std::optional<std::string> disagreement() const
    {
        if (!m_probe)
            return std::nullopt;
        try {
            controller()->flushNativeState();
        } catch (const NativeEditingProbeError&) {
            return "the direct editor diverged from its view";
        }
        if (controller()->lastError())
            return "the direct editor refused a key";
        return std::nullopt;
    }

private:
    AcceptingOwner m_owner;
    std::unique_ptr<NativeEditingProbe> m_probe;
    std::unique_ptr<QWidget> m_host;
    MarkdownPlatformTextView* m_plain = nullptr; // owned by m_host
};

void reportDisagreement(benchmark::State& state, const Subject& subject)
{
    if (const std::optional<std::string> problem = subject.disagreement())
        state.SkipWithError(problem->c_str());
}

// --- Keystroke to repaint ---

// "x" and Backspace in turn, so that the text keeps its size; each sample is one key to its repaint.
void BM_KeystrokeToRepaint(benchmark::State& state)
{
    Subject subject(Editor(state.range(0)), state.range(1));
    bench::typeAndRepaint(state, subject.view());
    state.SetLabel(subject.name());
    reportDisagreement(state, subject);
}

// --- Memory ---

// The process's resident set in KiB (the second field of /proc/self/statm, in pages); 0 where there is none.
// Freed heap goes back to the system first where the C library allows it, so that what the setup left behind
// and what the keys freed again do not count.
qint64 residentKiB()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    if (!(statm >> size >> resident))
        return 0;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// 1,000 typed "x", each one kept, so that the direct editor's history grows with every key. The keys' latencies are
// reported too, the first and the last hundred apart: the typed line grows alike in both editors, so a key's cost that
// grew with the history shows as a gap between the two hundreds wider than the plain view's.
void BM_MemoryOverThousandKeys(benchmark::State& state)
{
    constexpr int keys = 1000;
    Subject subject(Editor(state.range(0)), state.range(1));
    // A first key pair pays for what any first edit allocates (glyph caches, the history's first group).
    bench::timedKeystroke(subject.view(), true);
    bench::timedKeystroke(subject.view(), false);
    Latencies latencies;
    Latencies first;
    Latencies last;
    qint64 growth = 0;
    for (auto _ : state) {
        const qint64 before = residentKiB();
        for (int key = 0; key < keys; ++key) {
            const double seconds = bench::timedKeystroke(subject.view(), true);
            latencies.add(seconds);
            if (key < 100)
                first.add(seconds);
            else if (key >= keys - 100)
                last.add(seconds);
        }
        growth = residentKiB() - before;
    }
    if (growth == 0 && residentKiB() == 0) {
        state.SkipWithError("no resident set size to read");
        return;
    }
    state.counters["rss_growth_KiB"] = double(growth);
    if (const NativeEditingProbeController* controller = subject.controller())
        state.counters["undo_groups"] = double(controller->session().history.undoGroups().count());
    latencies.report(state);
    first.report(state, "first100_");
    last.report(state, "last100_");
    state.SetLabel(subject.name());
    reportDisagreement(state, subject);
}

// --- Flush ---

enum WholeText : int64_t { readDocumentText = 0, flush = 1 };

// A flush compares the session's text with the view's whole text, read afresh; reading that text alone is the floor.
void BM_WholeText(benchmark::State& state)
{
    Subject subject(probe, state.range(1));
    const bool flushing = state.range(0) == flush;
    // The first whole read pays for fresh pages that the later ones reuse; with few iterations it would be the mean.
    benchmark::DoNotOptimize(subject.view().documentRawText());
    for (auto _ : state) {
        if (!flushing) {
            benchmark::DoNotOptimize(subject.view().documentRawText());
            continue;
        }
        try {
            subject.controller()->flushNativeState();
        } catch (const NativeEditingProbeError&) {
            state.SkipWithError("the direct editor's flush found its view disagreeing");
            break;
        }
    }
    state.SetLabel(flushing ? "flushNativeState" : "documentRawText");
    reportDisagreement(state, subject);
}

void keystrokeCases(benchmark::internal::Benchmark* benchmark)
{
    for (const int64_t units : {1'000'000, 10'000'000})
        benchmark->Args({probe, units})->Args({plainView, units});
    benchmark->ArgNames({"editor", "units"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
}

void memoryCases(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Args({probe, 1'000'000})->Args({plainView, 1'000'000});
    benchmark->ArgNames({"editor", "units"})->Unit(benchmark::kMillisecond)->Iterations(1);
}

void wholeTextCases(benchmark::internal::Benchmark* benchmark)
{
    for (const int64_t units : {1'000'000, 10'000'000})
        benchmark->Args({readDocumentText, units})->Args({flush, units});
    benchmark->ArgNames({"flush", "units"})->Unit(benchmark::kMillisecond)->Iterations(10);
}

BENCHMARK(BM_KeystrokeToRepaint)->Apply(keystrokeCases);
BENCHMARK(BM_MemoryOverThousandKeys)->Apply(memoryCases);
BENCHMARK(BM_WholeText)->Apply(wholeTextCases);

} // namespace

int main(int argc, char** argv)
{
    bench::preferOffscreenPlatform();
    return bench::runBenchmarksIn<QApplication>(argc, argv);
}
