// Keystroke to repaint in the whole main window (tab strip, header, source editor, live preview, status line,
// with the typing handed to the workspace at once) against the source editor view alone in the same run, at
// 100 k and 1 M UTF-16 units. Each sample is one key press, its commit and the repaint of what shows it.

#include "app/launch/LumarooApplication.h"
#include "app/support/AnsweredEditingMode.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowFrame.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "preview/pane/PreviewPane.h"
#include "support/ApplicationParts.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace lumaroo;

void typeCommitAndRepaint(benchmark::State& state, MarkdownTextView& editor, QWidget& shown)
{
    bench::Latencies latencies;
    QElapsedTimer timer;
    int count = 0;
    for (auto _ : state) {
        const bool typing = count++ % 2 == 0;
        QKeyEvent press(QEvent::KeyPress, typing ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                        typing ? QStringLiteral("x") : QString());
        timer.start();
        QApplication::sendEvent(&editor.textView(), &press);
        editor.coordinator()->flushPendingTextCommit();
        shown.repaint();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    latencies.report(state);
}

void BM_FullWindow(benchmark::State& state)
{
    QTemporaryDir folder;
    bench::answerEditingModeChoice(folder.path());
    LumarooApplication app(LumarooApplication::Options{folder.path(), nullptr, {}});
    DocumentSession session(bench::sampleText(state.range(0)));
    bench::ApplicationParts workspace(app);
    workspace.tabs().setSessions({session});
    workspace.tabs().setActiveSessionID(session.id);
    app.coordinator().showMainWindow();
    // The window a new installation opens, whatever the size of the (offscreen) screen: wide enough for
    // the editor and the live preview side by side.
    app.coordinator().window()->resize(MainWindowFrame::defaultWidth, MainWindowFrame::defaultHeight);
    QApplication::processEvents();
    ContentView* content = app.coordinator().contentView();
    if (content->isCompactLayout() || content->previewPane()->isHidden()) {
        state.SkipWithError("the window shows no preview beside the editor");
        return;
    }
    MarkdownTextView* editor = content->editorPane()->sourceEditor();
    editor->textView().setFocus();
    typeCommitAndRepaint(state, *editor, *app.coordinator().window());
}

// The same editor with an owner that takes every commit and shows nothing else.
void BM_SourceEditorAlone(benchmark::State& state)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    UserDefaults defaults;
    MarkdownEditorContentBoundary boundary;
    QString text = bench::sampleText(state.range(0));
    DocumentTextRange selection;
    MarkdownTextView::Fields fields;
    fields.text = text;
    fields.documentID = QUuid::createUuid();
    fields.contentBoundary = &boundary;
    fields.onContentFlush = [&](const QUuid& id, bool) {
        return boundary
            .confirmedSnapshot(id, text, selection,
                               [&](const MarkdownEditorContentSnapshot& taken) {
                                   text = taken.text;
                                   selection = taken.selection;
                                   return true;
                               })
            .has_value();
    };
    fields.readCommittedContent = [&] { return std::optional(CommittedContent{text, selection, {}, {}, {}}); };
    MarkdownTextView::Services services;
    services.clock = &clock;
    services.runner = &runner;
    services.defaults = &defaults;
    MarkdownTextView editor(fields, services);
    editor.resize(640, 760);
    editor.show();
    QApplication::processEvents();
    editor.textView().setFocus();
    typeCommitAndRepaint(state, editor, editor);
    editor.dismantle();
}

BENCHMARK(BM_FullWindow)->Arg(100'000)->Arg(1'000'000)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceEditorAlone)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(200)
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
