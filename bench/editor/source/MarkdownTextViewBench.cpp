// The source editor as the editor pane keeps it (coordinator, content participant and boundary, debounced
// commit, typography) against the plain platform text view in the same run: keystroke to repaint in the middle
// and near the top of large texts, the commit of typed text against copying the text, a preview navigation
// right after loading, and one resize step.

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "editor/source/EditorFont.h"
#include "editor/source/EditorTypography.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTextBlock>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace lumaroo;
using bench::Latencies;
using bench::sampleText;

// The workspace's side of one document: its text and a flush through the content boundary.
struct Workspace {
    QUuid documentID = QUuid::createUuid();
    MarkdownEditorContentBoundary boundary;
    QString text;
    DocumentTextRange selection;
    std::optional<PreviewSourceNavigationRequest> navigation;

    bool flush(const QUuid& id)
    {
        try {
            const auto snapshot =
                boundary.confirmedSnapshot(id, text, selection, [this](const MarkdownEditorContentSnapshot& taken) {
                    text = taken.text;
                    selection = taken.selection;
                    return true;
                });
            return snapshot && snapshot->text == text;
        } catch (const std::exception&) {
            return false;
        }
    }

    MarkdownTextView::Fields fields()
    {
        MarkdownTextView::Fields fields;
        fields.text = text;
        fields.documentID = documentID;
        fields.contentBoundary = &boundary;
        fields.onContentFlush = [this](const QUuid& id, bool) { return flush(id); };
        fields.previewNavigationRequest = navigation;
        fields.readCommittedContent = [this] {
            return std::optional(CommittedContent{text, selection, std::nullopt,
                                                  navigation ? std::optional(navigation->id) : std::nullopt,
                                                  std::nullopt});
        };
        return fields;
    }
};

struct Editor {
    explicit Editor(const QString& text) : runner(clock)
    {
        workspace.text = text;
        MarkdownTextView::Services services;
        services.clock = &clock;
        services.runner = &runner;
        services.defaults = &defaults;
        window.resize(1000, 800);
        view = new MarkdownTextView(workspace.fields(), services);
        window.setCentralWidget(view);
        window.show();
        QApplication::processEvents();
    }

    MarkdownNSTextView& textView() { return view->textView(); }

    ManualClock clock;
    ManualTaskRunner runner;
    UserDefaults defaults;
    Workspace workspace;
    QMainWindow window;
    MarkdownTextView* view = nullptr;
};

// The plain view with the look the editor takes by default, so that both lay out the same glyphs.
MarkdownPlatformTextView::Typography sourceEditorLook()
{
    MarkdownPlatformTextView::Typography look;
    look.font = makeFont(EditorFontChoice::cjkSans, 17);
    look.lineHeight = editorLineHeightPixels(17, 1.72);
    look.paragraphSpacing = 8;
    look.insets = QMarginsF(120, 96, 120, 96);
    return look;
}

// Puts the caret at the end of the line in the middle of the text (or near its top) and shows it.
void placeCaret(MarkdownPlatformTextView& view, bool nearTop)
{
    view.document()->documentLayout()->blockBoundingRect(view.document()->lastBlock());
    QTextCursor cursor(view.document());
    cursor.setPosition(int(nearTop ? std::min<qsizetype>(2000, view.textLength()) : view.textLength() / 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    view.setSelectedRange(TextRange{cursor.position(), 0});
    view.ensureCursorVisible();
    QApplication::processEvents();
}

void BM_EditorKeystrokeToRepaint(benchmark::State& state)
{
    Editor editor(sampleText(state.range(0)));
    placeCaret(editor.textView(), state.range(1) != 0);
    bench::typeAndRepaint(state, editor.textView());
    if (editor.view->coordinator()->contentParticipant->hasUnconfirmedMutation())
        state.SkipWithError("an edit was not verified");
}

void BM_PlainKeystrokeToRepaint(benchmark::State& state)
{
    MarkdownPlatformTextView view;
    bench::AcceptingOwner owner;
    view.setDelegate(&owner);
    view.setTypography(sourceEditorLook());
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
    view.setRawText(sampleText(state.range(0)));
    placeCaret(view, state.range(1) != 0);
    bench::typeAndRepaint(state, view);
}

// One typed character, then the commit: the owner's confirmed snapshot through the boundary and its apply step.
void BM_CommitTypedText(benchmark::State& state)
{
    Editor editor(sampleText(state.range(0)));
    placeCaret(editor.textView(), false);
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool typing = count++ % 2 == 0;
        QKeyEvent press(QEvent::KeyPress, typing ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                        typing ? QStringLiteral("x") : QString());
        QApplication::sendEvent(&editor.textView(), &press);
        state.ResumeTiming();
        editor.runner.advance(3);
    }
    if (editor.workspace.text != editor.textView().rawText())
        state.SkipWithError("the commit did not reach the workspace");
}

void BM_CopyText(benchmark::State& state)
{
    const QString text = sampleText(state.range(0));
    for (auto _ : state) {
        QString copy = text;
        copy.detach();
        benchmark::DoNotOptimize(copy.data());
    }
}

// A click in the preview right after the document was opened: the whole text is laid out for the target.
void BM_PreviewNavigationAfterLoading(benchmark::State& state)
{
    const QString text = sampleText(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<Editor>(text);
        const qsizetype target = text.size() * 3 / 4;
        editor->workspace.navigation = PreviewSourceNavigationRequest{QUuid::createUuid(), DocumentTextRange{target, 0},
                                                                      DocumentTextRange{target, 0}, 1000, 0.2};
        state.ResumeTiming();
        editor->view->updateView(editor->workspace.fields());
        editor->runner.advance(0);
        editor->textView().viewport()->repaint();
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

// One step of a window resize: new insets for the new width, relayout of what shows, repaint.
void BM_ResizeStep(benchmark::State& state)
{
    const QString text = sampleText(state.range(0));
    std::unique_ptr<Editor> editor;
    std::unique_ptr<MarkdownPlatformTextView> plain;
    bench::AcceptingOwner owner;
    QWidget* resized = nullptr;
    QWidget* painted = nullptr;
    if (state.range(1) != 0) {
        editor = std::make_unique<Editor>(text);
        placeCaret(editor->textView(), false);
        resized = &editor->window;
        painted = editor->textView().viewport();
    } else {
        plain = std::make_unique<MarkdownPlatformTextView>();
        plain->setDelegate(&owner);
        plain->setTypography(sourceEditorLook());
        plain->resize(1000, 800);
        plain->show();
        plain->setRawText(text);
        placeCaret(*plain, false);
        resized = plain.get();
        painted = plain->viewport();
    }
    Latencies latencies;
    QElapsedTimer timer;
    int count = 0;
    for (auto _ : state) {
        const int width = count++ % 2 == 0 ? 1040 : 1000;
        timer.start();
        resized->resize(width, resized->height());
        painted->repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    latencies.report(state);
}

void typingCases(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Args({12'000, 0})->Args({100'000, 0})->Args({1'000'000, 0})->Args({1'000'000, 1});
    benchmark->ArgNames({"units", "nearTop"})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(60);
}

void commitCases(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(12'000)->Arg(45'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_EditorKeystrokeToRepaint)->Apply(typingCases);
BENCHMARK(BM_PlainKeystrokeToRepaint)->Apply(typingCases);
BENCHMARK(BM_CommitTypedText)->Apply(commitCases)->Iterations(20);
BENCHMARK(BM_CopyText)->Apply(commitCases);
BENCHMARK(BM_PreviewNavigationAfterLoading)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResizeStep)
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 0})
    ->ArgNames({"units", "editor"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
