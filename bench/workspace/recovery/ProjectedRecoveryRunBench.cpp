// What making unconfirmed input durable costs the main thread, and what it costs typing.
//
// Run: one persistence run over a 10 MB confirmed source with input held by a live visual editor, left by a closed
// one, retained from an earlier observation, or all three; each sample is the main thread's own CPU time from the
// request to the run's answer (the store work runs on the pool and is not the main thread's), with the wall time
// beside it. Against it, in the same process: a plain write of the bytes of one such record and one fsync.
//
// Keystroke: a letter typed into the visual editor of a real tab (its host, participant and the workspace's owner
// endpoint, the source editor registered beside it) to the repaint of its viewport, at 12 k, 100 k and 1 M source
// units, with no run and while runs write a record of the document one after another; and the same in the source
// editor, whose commit is flushed inside the sample. Each letter is taken back with Backspace outside the sample.
//
// Without a platform chosen it draws offscreen.

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/editing/EditorContentParticipantFakes.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "persistence/history/MarkdownProjectedInputRecoveryStore.h"
#include "support/BenchWorkspace.h"
#include "support/BenchmarkMain.h"
#include "support/PlainWriteBaseline.h"
#include "support/TextViewBenchSupport.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/MacProjectedInputRecoveryAccess.h"
#include "workspace/tabs/MacProjectedRecoveryObservation.h"
#include "workspace/tabs/MarkdownVisualRecoveryEvidence.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <unistd.h>

namespace lumaroo {
namespace {

using Store = MarkdownProjectedInputRecoveryStore;
using Route = MacExperimentalEditorRoute;

double threadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QString recoveryFolder()
{
    return Store::defaultDirectory().toLocalFile();
}

// Prose paragraphs the visual editor shows as they are, `units` UTF-16 units in all.
QString prose(qsizetype units)
{
    const QString paragraph =
        QStringLiteral("A paragraph of plain prose that a writer types into, word after word.\n\n");
    QString text;
    text.reserve(units + paragraph.size());
    while (text.size() + paragraph.size() <= units)
        text.append(paragraph);
    text.append(QString(units - text.size(), u'x'));
    return text;
}

// Evidence of live typing over `source`: its display is the source with a few letters more.
MarkdownVisualRecoveryEvidence evidenceOver(const QUuid& document, const QString& source, const QString& typed)
{
    MarkdownVisualRecoveryEvidence evidence;
    evidence.documentID = document;
    evidence.confirmedSource = source;
    evidence.candidateDisplay = source + typed;
    evidence.projectionSource = source;
    evidence.confirmedDisplay = source;
    evidence.candidateSelection = {static_cast<qint64>(evidence.candidateDisplay.size()), 0};
    evidence.ownerRevision = 1;
    evidence.nativeGeneration = 1;
    evidence.confirmedRawSnapshot = MarkdownDocumentBuffer::makeDocumentBuffer(source.toUtf8()).snapshot();
    return evidence;
}

// A live visual editor as the workspace sees it: it shows `shown` until told otherwise.
QUuid registerLiveEditor(bench::BenchWorkspace& workspace,
                         const std::shared_ptr<MacProjectedRecoveryObservation>& shown)
{
    MacProjectedInputRecoveryAccess access;
    access.observe = [shown]() -> std::optional<MacProjectedRecoveryObservation> { return *shown; };
    return workspace.editorContent().registerProjectedInputProvider(access);
}

std::shared_ptr<MacProjectedRecoveryObservation> observing(const MarkdownVisualRecoveryEvidence& evidence)
{
    auto observation = std::make_shared<MacProjectedRecoveryObservation>();
    observation->registration = {QUuid::createUuid(), evidence.documentID};
    observation->native.displayText = evidence.candidateDisplay;
    observation->snapshot = evidence.detachedInputSnapshot();
    observation->evidence = evidence;
    return observation;
}

enum class Held { live, detached, retained, all };

// Gives the workspace unconfirmed input of the kind asked for over the source, as the editors would.
void holdInput(bench::BenchWorkspace& workspace, Held held, const QString& source,
               std::vector<std::shared_ptr<MacProjectedRecoveryObservation>>& observations)
{
    const QUuid document = QUuid::createUuid();
    if (held == Held::live || held == Held::all) {
        observations.push_back(observing(evidenceOver(document, source, QStringLiteral(" live"))));
        registerLiveEditor(workspace, observations.back());
    }
    if (held == Held::detached || held == Held::all) {
        const MarkdownVisualRecoveryEvidence evidence = evidenceOver(document, source, QStringLiteral(" detached"));
        const auto visual = std::make_shared<test::FakeVisualEditor>("visual", document, source);
        visual->evidence = MarkdownProjectedInputEvidence{evidence.candidateDisplay, evidence.candidateSelection, 1,
                                                          evidence.confirmedRawSnapshot};
        MarkdownEditorContentBoundary& boundary = workspace.editorContentBoundary();
        boundary.unregisterParticipant(boundary.registerParticipant(visual, document), false);
    }
    if (held == Held::retained || held == Held::all)
        workspace.editorContent().retainProjectedInput(
            evidenceOver(document, source, QStringLiteral(" earlier")).detachedInputSnapshot());
}

const QString& tenMegabytes()
{
    static const QString source = QString::fromUtf8(bench::markdownBytes(10'000'000));
    return source;
}

// Arguments: the kind of input held (live, detached, retained, all three).
void BM_PersistenceRun(benchmark::State& state)
{
    const Held held = Held(state.range(0));
    bench::Latencies mainThread;
    bench::Latencies wall;
    qint64 recordBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(recoveryFolder()).removeRecursively();
        bench::BenchWorkspace w(bench::BenchWorkspace::History::scratchFolder);
        std::vector<std::shared_ptr<MacProjectedRecoveryObservation>> observations;
        holdInput(w, held, tenMegabytes(), observations);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const double before = threadSeconds();
        QCoro::Task<bool> run = w.projectedRecovery().persistProjectedRecoveryRecords();
        const bool written = QCoro::waitFor(std::move(run));
        const double main = threadSeconds() - before;
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;

        state.PauseTiming();
        if (!written) {
            state.SkipWithError("the run did not write its records");
            return;
        }
        state.SetIterationTime(main);
        mainThread.add(main);
        wall.add(elapsed);
        recordBytes = 0;
        for (const QFileInfo& file : QDir(recoveryFolder()).entryInfoList(QDir::Files))
            recordBytes = std::max(recordBytes, file.size());
        w.settle();
        state.ResumeTiming();
    }
    mainThread.report(state, "main_");
    wall.report(state, "wall_");
    state.counters["record_bytes"] = double(recordBytes);
    static const char* const labels[] = {"live", "detached", "retained", "all three"};
    state.SetLabel(labels[int(held)]);
}

// The bytes of one record of live input over the 10 MB source, as the run above writes it.
qint64 liveRecordBytes()
{
    static qint64 bytes = 0;
    if (bytes == 0) {
        QDir(recoveryFolder()).removeRecursively();
        bench::BenchWorkspace w(bench::BenchWorkspace::History::scratchFolder);
        std::vector<std::shared_ptr<MacProjectedRecoveryObservation>> observations;
        holdInput(w, Held::live, tenMegabytes(), observations);
        QCoro::Task<bool> run = w.projectedRecovery().persistProjectedRecoveryRecords();
        QCoro::waitFor(std::move(run));
        for (const QFileInfo& file : QDir(recoveryFolder()).entryInfoList(QDir::Files))
            bytes = std::max(bytes, file.size());
        QDir(recoveryFolder()).removeRecursively();
    }
    return bytes;
}

void BM_PlainWriteAndFsyncOfARecord(benchmark::State& state)
{
    const qint64 bytes = liveRecordBytes();
    const bench::ScratchFolder folder;
    const QByteArray data = bench::markdownBytes(bytes);
    bench::measurePlainWriteAndFsync(state, folder, data);
    state.counters["record_bytes"] = double(bytes);
}

// ---------------------------------------------------------------------------------------------------------
// Typing while a run writes

// One tab of a bench workspace in a shown window: its source editor on the tab's route, and the visual host the
// route asks for, mounted.
class TypingTab final {
public:
    TypingTab(bench::BenchWorkspace& w, const QString& text, bool visual) : m_w(w)
    {
        const DocumentSession session(text, std::nullopt, true);
        w.tabs().setSessions({session});
        w.tabs().setActiveSessionID(session.id);
        documentID = session.id;
        m_window.resize(1000, 800);
        auto* layout = new QVBoxLayout(&m_window);
        route = w.editorRoutes().makeEditorRouteController(documentID);

        MarkdownTextView::Fields fields;
        fields.text = text;
        fields.documentID = documentID;
        fields.contentBoundary = &w.editorContentBoundary();
        fields.experimentalRouteController = route;
        bench::BenchWorkspace* owner = &w;
        const QUuid id = documentID;
        fields.onCursorChange = [owner, id](int line, int column, TextRange selection) {
            owner->editing().updateCursorPosition(line, column, DocumentTextRange{selection.location, selection.length}, id);
        };
        fields.onContentFlush = [owner](const QUuid& document, bool report) {
            return owner->editorContent().confirmEditorContent(document, report);
        };
        MarkdownTextView::Services services;
        services.clock = &w.clock;
        services.runner = &w.runner;
        services.defaults = &w.defaults;
        source = new MarkdownTextView(fields, services);
        layout->addWidget(source);
        m_window.show();
        QApplication::processEvents();
        if (!visual)
            return;

        if (!route->routeTransition(Route::visual) || !route->visualMountID())
            return;
        MacWorkspaceVisualHost::Inputs inputs;
        inputs.workspace = MacWorkspaceVisualHost::Components{
            w.tabs(), w.status(), w.publishing(), w.assets(), w.formatting(), w.editorContent(),
            w.projectedRecovery(), w.editorRoutes(), w.fileOperations(), w.announcements(), w.clock, w.runner};
        inputs.documentID = documentID;
        inputs.boundary = &w.editorContentBoundary();
        inputs.route = route;
        inputs.mountID = *route->visualMountID();
        host = new MacWorkspaceVisualHost(std::move(inputs), &m_window);
        layout->addWidget(host);
        host->show();
        QElapsedTimer timer;
        timer.start();
        while (route->effectiveRoute() != Route::visual && timer.elapsed() < 60000)
            QApplication::processEvents();
        source->hide();
    }

    ~TypingTab()
    {
        if (host) {
            host->teardown();
            delete host;
        }
        source->dismantle();
        delete source;
    }

    TypingTab(const TypingTab&) = delete;
    TypingTab& operator=(const TypingTab&) = delete;

    // The view the writer types into: the visual editor's once it is mounted, else the source editor's.
    QTextEdit* view() const
    {
        if (host && route->effectiveRoute() == Route::visual)
            return host->textView();
        return &source->textView();
    }
    QString documentText() const { return m_w.editorContent().documentText(documentID).value_or(QString()); }

    QUuid documentID;
    std::shared_ptr<MacEditorRouteController> route;
    MarkdownTextView* source = nullptr;
    MacWorkspaceVisualHost* host = nullptr;

private:
    bench::BenchWorkspace& m_w;
    QWidget m_window;
};

// Keeps a persistence run writing a record of the document: when one has answered, its record and bookkeeping go
// and the next one starts, so that every keystroke meets a run with store work under way.
class BackToBackRuns final {
public:
    BackToBackRuns(bench::BenchWorkspace& workspace, const QString& source) : m_workspace(workspace)
    {
        m_shown = observing(evidenceOver(QUuid::createUuid(), source, QStringLiteral(" typed")));
        registerLiveEditor(workspace, m_shown);
    }

    // Starts the next run once the last one has answered; answers how many have answered.
    int keepWriting()
    {
        if (m_workspace.projectedRecovery().projectedPersistenceTask() ||
            m_workspace.projectedRecovery().isPersistingProjectedRecovery())
            return m_finished;
        if (m_started > 0)
            ++m_finished;
        // A fresh identity each time, so that the store writes the record again rather than finding it.
        m_workspace.projectedRecovery().projectedPendingWrites().clear();
        QDir(recoveryFolder()).removeRecursively();
        ++m_started;
        m_workspace.projectedRecovery().persistProjectedRecoveryRecords();
        return m_finished;
    }

private:
    bench::BenchWorkspace& m_workspace;
    std::shared_ptr<MacProjectedRecoveryObservation> m_shown;
    int m_started = 0;
    int m_finished = 0;
};

// Where a letter lands inside a plain word near the middle of what the view shows.
std::optional<qsizetype> typingPlace(const QString& shown)
{
    const qsizetype at = shown.indexOf(QStringLiteral(" word after"), shown.size() / 2);
    return at < 0 ? std::nullopt : std::optional<qsizetype>(at + 3);
}

// Arguments: the document's size in units; 1 for the visual editor, 0 for the source editor; 1 while runs write.
void BM_KeystrokeWhileARunWrites(benchmark::State& state)
{
    const qsizetype units = state.range(0);
    const bool visual = state.range(1) != 0;
    const bool writing = state.range(2) != 0;
    const QString text = prose(units);
    QDir(recoveryFolder()).removeRecursively();
    bench::BenchWorkspace w(bench::BenchWorkspace::History::scratchFolder);
    TypingTab tab(w, text, visual);
    QTextEdit* view = tab.view();
    if (visual && view == &tab.source->textView()) {
        state.SkipWithError("the visual editor never mounted");
        return;
    }
    const std::optional<qsizetype> place = typingPlace(view->toPlainText());
    if (!place) {
        state.SkipWithError("no plain word to type into");
        return;
    }
    view->setFocus();
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(int(*place));
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
    QApplication::processEvents();
    std::function<void()> commit;
    if (!visual)
        commit = [coordinator = tab.source->coordinator()] { coordinator->flushPendingTextCommit(); };

    // The first letter has to reach the document, or the samples measure nothing.
    bench::timedKeystroke(*view, true, commit);
    QApplication::processEvents();
    if (tab.documentText().size() != text.size() + 1) {
        state.SkipWithError("the letter did not reach the document");
        return;
    }
    bench::timedKeystroke(*view, false, commit);
    QApplication::processEvents();

    std::optional<BackToBackRuns> runs;
    if (writing)
        runs.emplace(w, text);
    bench::Latencies letters;
    int answered = 0;
    for (auto _ : state) {
        if (runs)
            answered = runs->keepWriting();
        const double seconds = bench::timedKeystroke(*view, true, commit);
        state.SetIterationTime(seconds);
        letters.add(seconds);
        QApplication::processEvents();
        bench::timedKeystroke(*view, false, commit);
        QApplication::processEvents();
    }
    letters.report(state);
    // Let the last run end before the workspace goes.
    QElapsedTimer timer;
    timer.start();
    while ((w.projectedRecovery().projectedPersistenceTask() ||
            w.projectedRecovery().isPersistingProjectedRecovery()) &&
           timer.elapsed() < 120000) {
        w.settle();
        QApplication::processEvents();
    }
    state.counters["runs_answered"] = answered;
    state.counters["units"] = double(text.size());
    state.SetLabel(QStringLiteral("%1 %2")
                       .arg(visual ? QStringLiteral("visual") : QStringLiteral("source"),
                            writing ? QStringLiteral("while runs write") : QStringLiteral("no run"))
                       .toStdString());
}

BENCHMARK(BM_PersistenceRun)
    ->ArgName("held")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteAndFsyncOfARecord)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeWhileARunWrites)
    ->ArgNames({"units", "visual", "writing"})
    ->ArgsProduct({{12'000, 100'000, 1'000'000}, {1, 0}, {0, 1}})
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumaroo

int main(int argc, char** argv)
{
    // The stores live under the XDG folders: never the real ones.
    QTemporaryDir home;
    if (!lumaroo::bench::usePrivateHomeFolders(home))
        return 1;
    lumaroo::bench::preferOffscreenPlatform();
    return lumaroo::bench::runBenchmarksIn<QApplication>(argc, argv);
}
