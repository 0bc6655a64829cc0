// The visual editor's structure commands and paste in the real main window, keystroke (or click) to repaint, at
// 12 k, 100 k and 1 M UTF-16 units, against typing one letter in the same run: Return and Tab in a list item, a
// click on a task box and the paste of about 1 KB of Markdown; and the source editor's Tab in the same list item.
//
// The manuscript of the keystroke benchmark gets a small block in its middle: a paragraph with two images, a
// paragraph the paste lands at the end of, and a list of two items and a task. Every sample leaves the text as it
// found it (Return and the paste are undone, Tab is taken back with Shift+Tab, the task box is clicked twice), so
// the text keeps its size. The images lie outside every change: the thumbnail reads the visual editor starts during
// the samples are counted ("image_requests"), and should stay at none.
//
// Per sample: the key or the click to the view, the commit the source editor owes the workspace (flushed inside the
// sample; the visual editor commits inside the key), and the repaint of the editor's viewport.
//
// Without a platform chosen it draws offscreen.

#include "app/window/VisualRouteBenchSupport.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/images/MacVisualImagePresentation.h"
#include "support/BenchmarkMain.h"
#include "support/TextViewBenchSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

using namespace lumaroo;
using namespace lumaroo::bench;

const QString letterPlace = QStringLiteral("Pasted Markdown lands at the end of this line.");
const QString listItem = QStringLiteral("second bench item");
const QString taskItem = QStringLiteral("a bench task");

const QString structureBlock = QStringLiteral("The bench images: ![first bench image](bench-first.png) and "
                                              "![second bench image](bench-second.png).\n\n") +
                               letterPlace + QStringLiteral("\n\n- first bench item\n- ") + listItem +
                               QStringLiteral("\n- [ ] ") + taskItem + QStringLiteral("\n\n");

// The manuscript with the block before the first chapter heading of its second half, where no fence or list is open.
QString structureManuscript(qsizetype units)
{
    QString text = manuscript(units);
    const qsizetype heading = text.indexOf(QStringLiteral("\n## Chapter"), text.size() / 2);
    text.insert(heading < 0 ? text.size() : heading + 1, structureBlock);
    return text;
}

// About 1 KB of Markdown as a writer pastes it: three paragraphs with emphasis, code and a link, after the line.
QString pastedMarkdown()
{
    const QString sentence = QStringLiteral("The *pasted* sentence keeps its **strong** words, a `call()` and a "
                                            "[link](https://example.org/pasted) as written. ");
    const QString paragraph = sentence.repeated(3).trimmed();
    return QStringLiteral("\n\n") + paragraph + QStringLiteral("\n\n") + paragraph + QStringLiteral("\n\n") + paragraph;
}

QByteArray pngBytes(const QColor& colour)
{
    QImage image(96, 64, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One key to the view, the commit the editor owes, the repaint of the viewport; answers the seconds it took.
double timedKey(QWidget& view, QWidget& viewport, int key, Qt::KeyboardModifiers modifiers, const QString& text,
                const std::function<void()>& commit = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QElapsedTimer timer;
    timer.start();
    QApplication::sendEvent(&view, &press);
    if (commit)
        commit();
    viewport.repaint();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QApplication::sendEvent(&view, &release);
    return seconds;
}

// One click of the left button on a point of the viewport, to its repaint.
double timedClick(QWidget& viewport, QPoint point)
{
    const QPointF local(point);
    const QPointF global(viewport.mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QElapsedTimer timer;
    timer.start();
    QApplication::sendEvent(&viewport, &press);
    viewport.repaint();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QApplication::sendEvent(&viewport, &release);
    return seconds;
}

void undo(QWidget& view)
{
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::processEvents();
}

// The caret at the end of the first occurrence of `text` in an editor's text.
bool placeCaretAfter(MarkdownPlatformTextView& view, const QString& text)
{
    const qsizetype found = view.rawText().indexOf(text);
    if (found < 0)
        return false;
    view.setSelectedRange(TextRange{found + text.size(), 0});
    return true;
}

// Where the task box of the bench task shows in the viewport, open or ticked: the middle of its character, which
// stands with a space before the task's text; none when it is not in view.
std::optional<QPoint> taskBoxPoint(MacVisualWorkspaceTextView& view)
{
    const qsizetype box = view.rawText().indexOf(taskItem) - 2;
    if (box < 0)
        return std::nullopt;
    QTextCursor cursor(view.document());
    cursor.setPosition(int(box));
    const QRect left = view.cursorRect(cursor);
    cursor.setPosition(int(box + 1));
    const QRect right = view.cursorRect(cursor);
    const QPoint point((left.center().x() + right.center().x()) / 2, left.center().y());
    if (!view.viewport()->rect().contains(point))
        return std::nullopt;
    return point;
}

// Argument: the manuscript's size in units. One iteration runs every operation once, each put back at once.
void BM_VisualStructureCommands(benchmark::State& state)
{
    const qsizetype units = state.range(0);
    const QString text = structureManuscript(units);
    BenchWindow window(text, {{QStringLiteral("bench-first.png"), pngBytes(Qt::darkCyan)},
                              {QStringLiteral("bench-second.png"), pngBytes(Qt::darkMagenta)}});
    if (window.error) {
        state.SkipWithError(window.error);
        return;
    }
    // The visual editor opens on the source editor's selection: the list's second item.
    MarkdownTextView* source = window.sourceEditor();
    source->textView().setFocus();
    placeCaretAfter(source->textView(), listItem);
    settle(300);
    double longestTurn = 0;
    if (!window.switchTo(Route::visual, longestTurn)) {
        state.SkipWithError("the visual editor never showed");
        return;
    }
    MacVisualWorkspaceTextView* view = window.visualView();
    QWidget* viewport = view->viewport();
    view->setFocus();
    placeCaretAfter(*view, listItem);
    view->ensureCursorVisible();
    settle(1000);
    if (!view->surface) {
        state.SkipWithError("the visual editor has no surface");
        return;
    }
    MacVisualImagePresentation& images = view->surface->imagePresentation();
    QApplication::clipboard()->setText(pastedMarkdown());

    // One round by hand first: every operation must change the text and every way back must restore it.
    const auto changedAndBack = [&](const std::function<double()>& change, const std::function<void()>& back) {
        change();
        QCoreApplication::processEvents();
        const bool changed = window.text() != text;
        back();
        settle(50);
        return changed && window.text() == text;
    };
    const auto key = [&](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& typed = {}) {
        return timedKey(*view, *viewport, code, modifiers, typed);
    };
    const auto clickTask = [&] {
        const std::optional<QPoint> point = taskBoxPoint(*view);
        return point ? timedClick(*viewport, *point) : -1.0;
    };
    const auto typeLetter = [&] {
        placeCaretAfter(*view, letterPlace);
        return key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    };
    const auto pressReturn = [&] {
        placeCaretAfter(*view, listItem);
        return key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    };
    const auto pressTab = [&] {
        placeCaretAfter(*view, listItem);
        return key(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    };
    const auto paste = [&] {
        placeCaretAfter(*view, letterPlace);
        return key(Qt::Key_V, Qt::ControlModifier);
    };
    const std::pair<const char*, bool> checks[] = {
        {"the letter", changedAndBack(typeLetter, [&] { key(Qt::Key_Backspace); })},
        {"Return", changedAndBack(pressReturn, [&] { undo(*view); })},
        {"Tab", changedAndBack(pressTab, [&] { key(Qt::Key_Backtab, Qt::ShiftModifier); })},
        {"the task click", changedAndBack(clickTask, clickTask)},
        {"the paste", changedAndBack(paste, [&] { undo(*view); })},
    };
    for (const auto& [name, restored] : checks) {
        if (!restored) {
            state.SkipWithError((std::string(name) + " did not change the text and put it back").c_str());
            return;
        }
    }

    Latencies letters, returns, tabs, tasks, pastes;
    const qsizetype readsBefore = images.scheduledReadCount();
    for (auto _ : state) {
        letters.add(typeLetter());
        QCoreApplication::processEvents();
        key(Qt::Key_Backspace);
        QCoreApplication::processEvents();

        returns.add(pressReturn());
        QCoreApplication::processEvents();
        undo(*view);

        tabs.add(pressTab());
        QCoreApplication::processEvents();
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCoreApplication::processEvents();

        for (int click = 0; click < 2; ++click) {
            tasks.add(clickTask());
            QCoreApplication::processEvents();
        }

        pastes.add(paste());
        QCoreApplication::processEvents();
        undo(*view);
    }
    const qsizetype readsDuring = images.scheduledReadCount() - readsBefore;
    const bool restored = window.text() == text;

    letters.report(state, "letter_");
    returns.report(state, "return_");
    tabs.report(state, "tab_");
    tasks.report(state, "task_");
    pastes.report(state, "paste_");
    state.counters["image_requests"] = double(readsDuring);
    // The reads that showed the images at first: the count above means something only when this is not none.
    state.counters["image_reads_before"] = double(readsBefore);
    state.counters["text_restored"] = restored ? 1 : 0;
    state.counters["units"] = double(text.size());
    state.SetLabel(sizeLabel(units).toStdString() + " visual");
    settle(200);
}

// The source editor's Tab in the same list item, taken back with Shift+Tab.
void BM_SourceListTab(benchmark::State& state)
{
    const qsizetype units = state.range(0);
    const QString text = structureManuscript(units);
    BenchWindow window(text);
    if (window.error) {
        state.SkipWithError(window.error);
        return;
    }
    MarkdownTextView* source = window.sourceEditor();
    MarkdownNSTextView& view = source->textView();
    view.setFocus();
    placeCaretAfter(view, listItem);
    view.ensureCursorVisible();
    settle(300);
    const std::function<void()> commit = [coordinator = source->coordinator()] {
        coordinator->flushPendingTextCommit();
    };

    timedKey(view, *view.viewport(), Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), commit);
    settle(50);
    const bool changed = window.text() != text;
    timedKey(view, *view.viewport(), Qt::Key_Backtab, Qt::ShiftModifier, QString(), commit);
    settle(50);
    if (!changed || window.text() != text) {
        state.SkipWithError("Tab did not change the list item and Shift+Tab did not put it back");
        return;
    }

    Latencies tabs;
    for (auto _ : state) {
        placeCaretAfter(view, listItem);
        tabs.add(timedKey(view, *view.viewport(), Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), commit));
        QCoreApplication::processEvents();
        timedKey(view, *view.viewport(), Qt::Key_Backtab, Qt::ShiftModifier, QString(), commit);
        QCoreApplication::processEvents();
    }
    tabs.report(state, "tab_");
    state.counters["text_restored"] = window.text() == text ? 1 : 0;
    state.counters["units"] = double(text.size());
    state.SetLabel(sizeLabel(units).toStdString() + " source");
    settle(200);
}

BENCHMARK(BM_VisualStructureCommands)
    ->ArgName("units")
    ->Arg(12'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SourceListTab)
    ->ArgName("units")
    ->Arg(12'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(40)
    ->UseRealTime()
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
