// Keystroke to repaint in the source editor's text view with 10,000 find hits and the typewriter line painted
// and every edit verified by its content participant, against the plain platform text view in the same run;
// and one page-down repaint with and without the hits.

#include "editor/source/MacSourceEditorContentParticipant.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/time/Clock.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace lumaroo;
using bench::AcceptingOwner;
using bench::Latencies;
using bench::sampleText;
using bench::typeAndRepaint;

constexpr int kHitCount = 10'000;

// Hits spread evenly over the text, four units each, as a find over a frequent word gives them.
QList<TextRange> spreadHits(qsizetype length)
{
    QList<TextRange> hits;
    // The floor of 5 leaves at least one unit between hits of four. A length of 12,000 would ask
    // for a step of 1, gets 5 and yields 2,400 hits; 1,000,000 gives a step of 100 and the full
    // 10,000. The division rounds down, so 100,009 units have room for one hit more than
    // kHitCount, which the size check in the loop cuts off.
    const qsizetype step = std::max<qsizetype>(length / kHitCount, 5);
    for (qsizetype at = 0; at + 4 <= length && hits.size() < kHitCount; at += step)
        hits.append(TextRange{at, 4});
    return hits;
}

// The source editor's side of every keystroke: announce, verify, settle, and move the typewriter line.
class SourceOwner final : public MarkdownPlatformTextView::Delegate {
public:
    explicit SourceOwner(MarkdownNSTextView& view) : m_view(view) {}

    // Runs once the text is loaded and before the first key: both edit hooks dereference the
    // participant, which is null until then. The callbacks capture this, so the owner must stay
    // where it is while the participant can call them.
    void attach()
    {
        MacSourceEditorContentParticipant::Owner owner;
        owner.acknowledgedText = [this] { return m_acknowledged; };
        owner.hasPendingChanges = [] { return true; };
        owner.isApplyingExternalText = [] { return false; };
        // Nothing moves this text forward while keys are typed, which is why the owner reports
        // pending changes throughout.
        m_acknowledged = m_view.rawText();
        participant = makeSourceParticipant(QUuid::createUuid(), &m_view, owner);
    }

    bool shouldChangeText(MarkdownPlatformTextView&, const TextChange& change) override
    {
        // Staged before the view applies the edit; didChangeText marks the mutation afterwards, so
        // the participant has both halves of each change.
        participant->sourceParticipantStageNativeChange(change.range, change.replacement);
        return true;
    }
    void didChangeText(MarkdownPlatformTextView&, const TextChange&) override
    {
        participant->sourceParticipantMarkMutation();
        // The hits keep the ranges computed for the loaded text, so a keystroke pays for handing
        // them over and painting them, not for a new search. The middle one serves as the current
        // hit, and value() gives a default range if the list is empty.
        m_view.updateHighlights(m_hits, m_hits.value(m_hits.size() / 2),
                                MarkdownHighlightOverlayView::activeLineRangeForCaret(m_view));
    }

    QList<TextRange> m_hits;
    std::shared_ptr<MacSourceEditorContentParticipant> participant;

private:
    MarkdownNSTextView& m_view;
    QString m_acknowledged;
};

void prepare(MarkdownPlatformTextView& view, qsizetype units)
{
    view.setTypography(bench::editorLook());
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
    view.setRawText(sampleText(units));
    // Lay the whole text out first, so that every keystroke meets the steady state.
    view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
    bench::placeCaretInTheMiddle(view);
}

void BM_SourceKeystrokeToRepaint(benchmark::State& state)
{
    ManualClock clock;
    MarkdownNSTextView view(clock);
    SourceOwner owner(view);
    view.setDelegate(&owner);
    prepare(view, state.range(0));
    owner.attach();
    owner.m_hits = spreadHits(view.textLength());
    view.updateHighlights(owner.m_hits, owner.m_hits.value(owner.m_hits.size() / 2),
                          MarkdownHighlightOverlayView::activeLineRangeForCaret(view));
    typeAndRepaint(state, view);
    // Checked once after the last key, so that timings of edits whose verification is still open
    // end in an error instead of passing as a result.
    if (owner.participant->hasUnconfirmedMutation())
        state.SkipWithError("an edit was not verified");
}

// The baseline: the same preparation and typing loop, without participant, hits or typewriter
// line, so the difference between the two benchmarks is what the source editor adds.
void BM_PlainKeystrokeToRepaint(benchmark::State& state)
{
    MarkdownPlatformTextView view;
    AcceptingOwner owner;
    view.setDelegate(&owner);
    prepare(view, state.range(0));
    typeAndRepaint(state, view);
}

void BM_PageDownRepaint(benchmark::State& state)
{
    ManualClock clock;
    MarkdownNSTextView view(clock);
    AcceptingOwner owner;
    view.setDelegate(&owner);
    prepare(view, state.range(0));
    if (state.range(1) != 0) {
        const QList<TextRange> hits = spreadHits(view.textLength());
        // No active line is passed, so the two cases differ by the hits alone.
        view.updateHighlights(hits, hits.value(hits.size() / 2), std::nullopt);
    }
    QScrollBar* bar = view.verticalScrollBar();
    Latencies latencies;
    QElapsedTimer timer;
    int count = 0;
    for (auto _ : state) {
        // Down on even counts, up on odd ones: 40 iterations make 20 moves each way between
        // neighbouring positions instead of running towards the end of the text.
        const bool down = count++ % 2 == 0;
        timer.start();
        bar->triggerAction(down ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
        // repaint() paints before it returns, where update() would leave the painting to the event
        // loop, outside the timed span.
        view.viewport()->repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    latencies.report(state);
}

void typingCases(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(12'000)->Arg(100'000)->Arg(1'000'000);
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
}

void pageCases(benchmark::internal::Benchmark* benchmark)
{
    // The second argument switches the hits off (0) or on (1) over the same text size.
    benchmark->Args({1'000'000, 0})->Args({1'000'000, 1});
    benchmark->ArgNames({"units", "hits"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
}

BENCHMARK(BM_SourceKeystrokeToRepaint)->Apply(typingCases);
BENCHMARK(BM_PlainKeystrokeToRepaint)->Apply(typingCases);
BENCHMARK(BM_PageDownRepaint)->Apply(pageCases);

} // namespace

int main(int argc, char** argv)
{
    // Has to come first, as Qt chooses its platform plugin when the application object is
    // constructed.
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
