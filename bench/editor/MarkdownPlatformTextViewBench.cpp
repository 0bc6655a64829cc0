// Loading and typing in the platform text view, against a plain QTextDocument insertion and a plain QTextEdit
// with the same look.

#include "editor/common/MarkdownPlatformTextView.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using lumaroo::MarkdownPlatformTextView;
using lumaroo::TextChange;
using lumaroo::TextRange;

using lumaroo::bench::AcceptingOwner;
using lumaroo::bench::Latencies;
using lumaroo::bench::sampleText;
using lumaroo::bench::typeAndRepaint;

// The view and the plain edit both read their look here, so a gap between their timings does not
// come from different fonts, margins or line heights.
MarkdownPlatformTextView::Typography lookFor()
{
    return lumaroo::bench::editorLook();
}

// Events are processed before returning, so the work of the first show and resize falls outside
// the timed loops. Callers run this before they load text, which means that the text is laid out
// at the final width and not laid out again by a later resize.
void showAndSettle(QWidget& widget)
{
    widget.resize(1000, 800);
    widget.show();
    QApplication::processEvents();
}

// --- Loading ---

void BM_LoadPlainDocument(benchmark::State& state)
{
    const QString text = sampleText(state.range(0));
    for (auto _ : state) {
        QTextDocument document;
        // Without this the insertion would also record an undo step, and that cost would be
        // counted as loading.
        document.setUndoRedoEnabled(false);
        QTextCursor cursor(&document);
        cursor.insertText(text);
        benchmark::DoNotOptimize(document.blockCount());
    }
}

void BM_LoadIntoView(benchmark::State& state)
{
    const QString text = sampleText(state.range(0));
    MarkdownPlatformTextView view;
    view.setTypography(lookFor());
    showAndSettle(view);
    for (auto _ : state) {
        // The view outlives the iterations: the first one loads into an empty view, the later ones
        // into a view that already holds this text.
        view.setRawText(text);
        // The first screen is painted; the rest of the layout continues in the background.
        view.viewport()->repaint();
        benchmark::DoNotOptimize(view.textLength());
    }
}

// --- Keystroke to repaint ---

QTextBlockFormat fixedBlockFormat(const MarkdownPlatformTextView::Typography& look)
{
    QTextBlockFormat format;
    // A fixed height keeps lines equally tall even where a fallback font has taller glyphs.
    format.setLineHeight(look.lineHeight, QTextBlockFormat::FixedHeight);
    format.setBottomMargin(look.paragraphSpacing);
    return format;
}

// A plain QTextEdit given the same look by hand, with Qt's own key handling.
void preparePlainEdit(QTextEdit& edit, const QString& text)
{
    const auto look = lookFor();
    edit.setAcceptRichText(false);
    edit.setFont(look.font);
    // QTextEdit does not take ownership in setDocument, so the parent given here is what frees the
    // document.
    auto* document = new QTextDocument(&edit);
    document->setUndoRedoEnabled(false);
    document->setDefaultFont(look.font);
    // frameFormat returns a copy, so the margins take effect only once it is set back on the root
    // frame.
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setLeftMargin(look.insets.left());
    frame.setRightMargin(look.insets.right());
    frame.setTopMargin(look.insets.top());
    frame.setBottomMargin(look.insets.bottom());
    document->rootFrame()->setFrameFormat(frame);
    QTextCursor cursor(document);
    // Set while the document is still one empty block: insertText gives the blocks it starts at
    // line breaks the current block format, so the whole text gets it without a second pass.
    cursor.setBlockFormat(fixedBlockFormat(look));
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    // Attached only when filled, so the widget does not follow the insertion.
    edit.setDocument(document);
}

void placeCaret(QTextEdit& edit, double fraction)
{
    QTextCursor cursor(edit.document());
    const QTextBlock last = edit.document()->lastBlock();
    // Lay the whole text out first, so that every keystroke meets the steady state.
    edit.document()->documentLayout()->blockBoundingRect(last);
    // characterCount includes the final paragraph separator, so the last valid position is one
    // less: with 12,000 characters it returns 12,001, and a fraction of 0.5 gives position 6,000.
    cursor.setPosition(int(fraction * (edit.document()->characterCount() - 1)));
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    // Handles the scroll and repaint caused by moving the caret now, so that the first timed key
    // does not pay for them.
    QApplication::processEvents();
}

void BM_KeystrokeToRepaint(benchmark::State& state)
{
    MarkdownPlatformTextView view;
    AcceptingOwner owner;
    view.setDelegate(&owner);
    view.setTypography(lookFor());
    showAndSettle(view);
    view.setRawText(sampleText(state.range(0)));
    // The second argument is a percentage: 50 becomes the fraction 0.5.
    placeCaret(view, double(state.range(1)) / 100.0);
    typeAndRepaint(state, view);
}

void BM_KeystrokeToRepaintPlainQTextEdit(benchmark::State& state)
{
    QTextEdit edit;
    showAndSettle(edit);
    preparePlainEdit(edit, sampleText(state.range(0)));
    placeCaret(edit, double(state.range(1)) / 100.0);
    typeAndRepaint(state, edit);
}

void loadSizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(12'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
}

// Sizes with the caret's place in the text, in percent: the middle, and near the top for the largest.
void typingCases(benchmark::internal::Benchmark* benchmark)
{
    // At 2 percent of 1,000,000 about 980,000 units follow the caret, against 500,000 at the
    // middle, which shows whether a key's cost depends on the text below it.
    benchmark->Args({12'000, 50})->Args({100'000, 50})->Args({1'000'000, 50})->Args({1'000'000, 2});
    benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
}

BENCHMARK(BM_LoadPlainDocument)->Apply(loadSizes);
BENCHMARK(BM_LoadIntoView)->Apply(loadSizes);
BENCHMARK(BM_KeystrokeToRepaint)->Apply(typingCases);
BENCHMARK(BM_KeystrokeToRepaintPlainQTextEdit)->Apply(typingCases);

} // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so the
    // preference has to be set before that.
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
