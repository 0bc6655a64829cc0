// Keystroke to repaint in the source editor's text view with 10,000 find hits and the typewriter line painted
// and every edit verified by its content participant, against the plain platform text view in the same run;
// and one page-down repaint with and without the hits.

#include "editor/source/MacSourceEditorContentParticipant.h"
#include "editor/source/MarkdownNSTextView.h"
#include "platform/time/Clock.h"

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

constexpr int kHitCount = 10'000;

QString sampleText(qsizetype units)
{
    QString text;
    text.reserve(units + 100);
    int line = 0;
    while (text.size() < units) {
        if (line % 40 == 0)
            text += QStringLiteral("## Section %1\n\n").arg(line / 40);
        else if (line % 7 == 0)
            text += QStringLiteral("- item %1 with *emphasis* and `code`\n").arg(line);
        else
            text += QStringLiteral("Line %1 of the sample text, long enough to be a line.\n").arg(line, 6);
        ++line;
    }
    text.truncate(units);
    return text;
}

MarkdownPlatformTextView::Typography look()
{
    MarkdownPlatformTextView::Typography typography;
    typography.font = QFont(QStringLiteral("DejaVu Sans"), 13);
    typography.lineHeight = 29;
    typography.paragraphSpacing = 8;
    typography.insets = QMarginsF(24, 56, 24, 96);
    return typography;
}

// Hits spread evenly over the text, four units each, as a find over a frequent word gives them.
QList<TextRange> spreadHits(qsizetype length)
{
    QList<TextRange> hits;
    const qsizetype step = std::max<qsizetype>(length / kHitCount, 5);
    for (qsizetype at = 0; at + 4 <= length && hits.size() < kHitCount; at += step)
        hits.append(TextRange{at, 4});
    return hits;
}

class AcceptingOwner final : public MarkdownPlatformTextView::Delegate {
public:
    bool shouldChangeText(MarkdownPlatformTextView&, const TextChange&) override { return true; }
    void didChangeText(MarkdownPlatformTextView&, const TextChange&) override {}
};

// The source editor's side of every keystroke: announce, verify, settle, and move the typewriter line.
class SourceOwner final : public MarkdownPlatformTextView::Delegate {
public:
    explicit SourceOwner(MarkdownNSTextView& view) : m_view(view) {}

    void attach()
    {
        MacSourceEditorContentParticipant::Owner owner;
        owner.acknowledgedText = [this] { return m_acknowledged; };
        owner.hasPendingChanges = [] { return true; };
        owner.isApplyingExternalText = [] { return false; };
        m_acknowledged = m_view.rawText();
        participant = makeSourceParticipant(QUuid::createUuid(), &m_view, owner);
    }

    bool shouldChangeText(MarkdownPlatformTextView&, const TextChange& change) override
    {
        participant->sourceParticipantStageNativeChange(change.range, change.replacement);
        return true;
    }
    void didChangeText(MarkdownPlatformTextView&, const TextChange&) override
    {
        participant->sourceParticipantMarkMutation();
        m_view.updateHighlights(m_hits, m_hits.value(m_hits.size() / 2),
                                MarkdownHighlightOverlayView::activeLineRangeForCaret(m_view));
    }

    QList<TextRange> m_hits;
    std::shared_ptr<MacSourceEditorContentParticipant> participant;

private:
    MarkdownNSTextView& m_view;
    QString m_acknowledged;
};

class Latencies {
public:
    void add(double seconds) { m_samples.push_back(seconds * 1000.0); }
    void report(benchmark::State& state)
    {
        if (m_samples.empty())
            return;
        std::sort(m_samples.begin(), m_samples.end());
        const auto at = [&](double fraction) {
            return m_samples[std::min(m_samples.size() - 1, size_t(fraction * double(m_samples.size())))];
        };
        state.counters["p50_ms"] = at(0.50);
        state.counters["p95_ms"] = at(0.95);
    }

private:
    std::vector<double> m_samples;
};

void prepare(MarkdownPlatformTextView& view, qsizetype units)
{
    view.setTypography(look());
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
    view.setRawText(sampleText(units));
    // Lay the whole text out first, so that every keystroke meets the steady state.
    view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
    QTextCursor cursor(view.document());
    cursor.setPosition(int(view.textLength() / 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    view.setSelectedRange(TextRange{cursor.position(), 0});
    view.ensureCursorVisible();
    QApplication::processEvents();
}

void typeAndRepaint(benchmark::State& state, MarkdownPlatformTextView& view)
{
    Latencies latencies;
    QElapsedTimer timer;
    int count = 0;
    for (auto _ : state) {
        const bool typing = count++ % 2 == 0;
        QKeyEvent press(QEvent::KeyPress, typing ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                        typing ? QStringLiteral("x") : QString());
        timer.start();
        QApplication::sendEvent(&view, &press);
        view.viewport()->repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    latencies.report(state);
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
    if (owner.participant->hasUnconfirmedMutation())
        state.SkipWithError("an edit was not verified");
}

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
        view.updateHighlights(hits, hits.value(hits.size() / 2), std::nullopt);
    }
    QScrollBar* bar = view.verticalScrollBar();
    Latencies latencies;
    QElapsedTimer timer;
    int count = 0;
    for (auto _ : state) {
        const bool down = count++ % 2 == 0;
        timer.start();
        bar->triggerAction(down ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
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
    benchmark->Args({1'000'000, 0})->Args({1'000'000, 1});
    benchmark->ArgNames({"units", "hits"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
}

BENCHMARK(BM_SourceKeystrokeToRepaint)->Apply(typingCases);
BENCHMARK(BM_PlainKeystrokeToRepaint)->Apply(typingCases);
BENCHMARK(BM_PageDownRepaint)->Apply(pageCases);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
