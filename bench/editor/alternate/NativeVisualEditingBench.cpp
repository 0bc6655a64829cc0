// The direct visual editor, in one run: keystroke to repaint with documents of 10 k, 100 k and 1 M UTF-16 units, in a
// paragraph, a list item and a heading, with the controller's phase timings on and reported per key; against it the
// main visual editor's keystroke path (its surface with a participant that prepares and installs each edit at once)
// and the plain funnel view with an owner that takes every change, over the same source. Then Return, Tab and
// Shift+Tab in a list of a few hundred items in the middle of the document, against the plain view's Return and Tab
// (the main visual editor's list keys go through a workspace's participant, which this run has not), and the undo of
// one group of three typed letters, which replays three patches.
//
// Every case checks afterwards that the direct editor still agrees with its view and refused nothing: a diverged
// editor refuses every key and would look fast.

#include "editor/common/MarkdownPlatformTextView.h"
#include "editor/visual/CommittingParticipant.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "markdown/projection/ProjectionBenchmarkDocuments.h"
#include "support/BenchmarkMain.h"
#include "support/DirectVisualBenchSupport.h"
#include "support/TextViewBenchSupport.h"

#include <QApplication>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace {

using namespace lumaroo;
using bench::AcceptingOwner;
using bench::CommittingParticipant;
using bench::DirectVisualPhases;
using bench::Latencies;
using bench::timedKey;
using bench::typeOrDelete;
using bench::untimedKey;
using ProjectionBenchmarkDocuments::TypingPlace;

enum class Editor { direct, mainVisual, plainView };

const char* editorName(Editor editor)
{
    switch (editor) {
    case Editor::direct:
        return "direct";
    case Editor::mainVisual:
        return "main_visual";
    case Editor::plainView:
        return "plain_view";
    }
    return "";
}

// --- Documents ---

constexpr int listItems = 300;
const QString listItemLine = QStringLiteral("- list item %1 with a few words\n");

// The projection benchmarks' mixed document around a list of `listItems` items, `units` long in all (the list alone
// where the mixed text would have no room).
QString documentWithList(qsizetype units)
{
    QString list;
    for (int item = 0; item < listItems; ++item)
        list += listItemLine.arg(item);
    const QString mixed = ProjectionBenchmarkDocuments::mixedDocument(std::max<qsizetype>(0, units - list.size()));
    // The list starts after a blank line so that it is a list of its own, not a continuation of what precedes it.
    const qsizetype blank = mixed.indexOf(QStringLiteral("\n\n"), mixed.size() / 2);
    if (blank < 0)
        return mixed + QStringLiteral("\n\n") + list;
    return mixed.left(blank + 2) + list + u'\n' + mixed.mid(blank + 2);
}

// The source offset at the end of the middle item's text.
qsizetype middleItemEnd(const QString& source)
{
    const QString line = listItemLine.arg(listItems / 2);
    return source.indexOf(line) + line.size() - 1;
}

qsizetype typingOffset(const QString& source, TypingPlace place)
{
    const QList<qsizetype> offsets = ProjectionBenchmarkDocuments::typingOffsets(source, place, 1);
    return offsets.isEmpty() ? source.size() / 2 : offsets.first();
}

// --- Subjects ---

// One editor over one source, shown at 1000 x 800 and laid out to its end (the background layout would otherwise be
// timed with the first keys). Building one at 1 M units takes seconds, so the cases that share an editor and a
// document run one after another on the same subject, which every case leaves with the text it found.
class Subject {
public:
    Subject(Editor editor, const QString& source) : m_editor(editor)
    {
        QTextEdit* shown = nullptr;
        switch (editor) {
        case Editor::direct:
            m_direct = bench::shownDirectVisualProbe(source);
            shown = m_direct->textView();
            break;
        case Editor::mainVisual: {
            const MarkdownVisualProjection projection(source);
            auto* view = new MacVisualWorkspaceTextView;
            view->resize(1000, 800);
            m_surface = std::make_unique<MacVisualNativeSurface>(view, QUuid::createUuid(), projection,
                                                                 DocumentTextRange{}, 16);
            m_participant = std::make_shared<CommittingParticipant>(*m_surface, projection);
            m_surface->participant = m_participant;
            view->show();
            shown = view;
            break;
        }
        case Editor::plainView:
            m_plain = std::make_unique<MarkdownPlatformTextView>();
            m_plain->setDelegate(&m_owner);
            m_plain->resize(1000, 800);
            m_plain->show();
            QApplication::processEvents();
            m_plain->setRawText(source);
            shown = m_plain.get();
            break;
        }
        QApplication::processEvents();
        bench::layOutAll(*shown);
    }

    Editor editor() const { return m_editor; }

    MarkdownPlatformTextView& view() const
    {
        if (m_direct)
            return *m_direct->textView();
        if (m_surface)
            return *m_surface->textView();
        return *m_plain;
    }

    NativeVisualEditingController* controller() const { return m_direct ? m_direct->controller().get() : nullptr; }
    CommittingParticipant* participant() const { return m_participant.get(); }

    // The caret at a source offset, shown: the visual editors map it to their display.
    void placeCaret(qsizetype sourceOffset)
    {
        qsizetype at = sourceOffset;
        if (m_direct)
            at = controller()->projection().convertLocation(sourceOffset, false);
        else if (m_surface)
            at = m_surface->installedProjection().convertLocation(sourceOffset, false);
        bench::showCaret(view(), at);
    }

    // Why the direct editor no longer agrees with its view, if it does not.
    std::optional<std::string> disagreement() const
    {
        if (!m_direct)
            return std::nullopt;
        return bench::directVisualDisagreement(*controller());
    }

private:
    Editor m_editor;
    AcceptingOwner m_owner;
    std::unique_ptr<NativeVisualEditingProbe> m_direct;
    std::unique_ptr<MacVisualNativeSurface> m_surface; // owns its view
    std::shared_ptr<CommittingParticipant> m_participant;
    std::unique_ptr<MarkdownPlatformTextView> m_plain;
};

enum class DocumentKind { mixed, withList };

const QString& sourceOf(DocumentKind kind, qsizetype units)
{
    static std::map<qsizetype, QString> withList;
    if (kind == DocumentKind::mixed)
        return ProjectionBenchmarkDocuments::mixedDocumentCached(units);
    auto found = withList.find(units);
    if (found == withList.end())
        found = withList.emplace(units, documentWithList(units)).first;
    return found->second;
}

std::unique_ptr<Subject> currentSubject;

// The one subject alive, made again only when a case asks for another editor or document.
Subject& subjectFor(Editor editor, DocumentKind kind, qsizetype units)
{
    static std::tuple<Editor, DocumentKind, qsizetype> key;
    if (currentSubject && key == std::tuple{editor, kind, units})
        return *currentSubject;
    currentSubject.reset();
    currentSubject = std::make_unique<Subject>(editor, sourceOf(kind, units));
    key = {editor, kind, units};
    return *currentSubject;
}

void finish(benchmark::State& state, const Subject& subject)
{
    if (const std::optional<std::string> problem = subject.disagreement())
        state.SkipWithError(problem->c_str());
}

// --- Keystroke to repaint ---

// "x" and Backspace in turn, so that the text keeps its size; each sample is one key to its repaint.
void keystrokeToRepaint(benchmark::State& state, Editor editor, qsizetype units, TypingPlace place)
{
    Subject& subject = subjectFor(editor, DocumentKind::mixed, units);
    subject.placeCaret(typingOffset(sourceOf(DocumentKind::mixed, units), place));
    NativeVisualEditingController* controller = subject.controller();
    if (controller)
        controller->setRecordsOperationTimings(true);
    const quint64 revisionBefore = controller ? controller->revision() : 0;
    CommittingParticipant* participant = subject.participant();
    const int committedBefore = participant ? participant->committed : 0;
    if (participant) {
        // The main visual editor's own shares, of this case's keys only.
        participant->preparing = Latencies();
        participant->installing = Latencies();
    }
    DirectVisualPhases phases(controller);
    Latencies latencies;
    Latencies repaint;
    int count = 0;
    for (auto _ : state) {
        phases.begin();
        const double seconds = typeOrDelete(subject.view(), count++ % 2 == 0, repaint);
        phases.end();
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    if (count % 2 == 1)
        untimedKey(subject.view(), Qt::Key_Backspace);
    latencies.report(state);
    repaint.report(state, "repaint_");
    phases.report(state);
    if (controller) {
        controller->setRecordsOperationTimings(false);
        if (controller->revision() - revisionBefore < quint64(count))
            state.SkipWithError("the direct editor committed fewer keys than it was sent");
    }
    if (participant) {
        participant->preparing.report(state, "prepare_");
        participant->installing.report(state, "install_");
        if (participant->committed - committedBefore < count)
            state.SkipWithError("the main visual editor committed fewer keys than it was sent");
    }
    finish(state, subject);
}

// --- List keys ---

enum class ListKey { returnKey, tab };

// Return at the end of the middle item (the direct editor's list command makes the next item; the plain view inserts
// a line break), taken back untimed: by an undo in the direct editor, by Backspace in the plain view. Tab in the
// direct editor nests the item under the one before and Shift+Tab takes it out again, both timed and reported apart;
// in the plain view Tab inserts a tab character, deleted untimed.
void listKey(benchmark::State& state, Editor editor, qsizetype units, ListKey key)
{
    Subject& subject = subjectFor(editor, DocumentKind::withList, units);
    const qsizetype caret = middleItemEnd(sourceOf(DocumentKind::withList, units));
    NativeVisualEditingController* controller = subject.controller();
    if (controller)
        controller->setRecordsOperationTimings(true);
    DirectVisualPhases phases(controller);
    Latencies latencies;
    Latencies outdents;
    int count = 0;
    for (auto _ : state) {
        subject.placeCaret(caret);
        const bool outdent = key == ListKey::tab && controller && count++ % 2 == 1;
        phases.begin();
        const double seconds = key == ListKey::returnKey
                                   ? timedKey(subject.view(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"))
                               : outdent ? timedKey(subject.view(), Qt::Key_Backtab, Qt::ShiftModifier)
                                         : timedKey(subject.view(), Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        phases.end();
        state.SetIterationTime(seconds);
        (outdent ? outdents : latencies).add(seconds);
        if (controller && controller->lastError()) {
            state.SkipWithError("the direct editor refused the list key");
            break;
        }
        if (key == ListKey::returnKey && controller)
            untimedKey(subject.view(), Qt::Key_Z, Qt::ControlModifier);
        else if (!controller)
            untimedKey(subject.view(), Qt::Key_Backspace);
    }
    if (key == ListKey::tab && controller && count % 2 == 1) {
        subject.placeCaret(caret);
        untimedKey(subject.view(), Qt::Key_Backtab, Qt::ShiftModifier);
    }
    latencies.report(state);
    outdents.report(state, "shift_tab_");
    phases.report(state);
    if (controller) {
        controller->setRecordsOperationTimings(false);
        if (subject.view().documentRawText() != controller->projection().displayText ||
            QString(controller->projection().source) != sourceOf(DocumentKind::withList, units))
            state.SkipWithError("the list keys did not leave the document as they found it");
    }
    finish(state, subject);
}

// --- Undo ---

// "abc" typed untimed at the paragraph's caret with the clock standing still, so that one undo group holds three
// transactions; each sample is Ctrl+Z to its repaint, which replays the three patches.
void undoThreePatches(benchmark::State& state, qsizetype units)
{
    Subject& subject = subjectFor(Editor::direct, DocumentKind::mixed, units);
    const qsizetype caret = typingOffset(sourceOf(DocumentKind::mixed, units), TypingPlace::paragraph);
    NativeVisualEditingController& controller = *subject.controller();
    controller.setRecordsOperationTimings(true);
    DirectVisualPhases phases(&controller);
    Latencies latencies;
    int otherPatchCounts = 0;
    for (auto _ : state) {
        subject.placeCaret(caret);
        for (const char* letter : {"a", "b", "c"})
            untimedKey(subject.view(), Qt::Key(Qt::Key_A + (*letter - 'a')), Qt::NoModifier,
                       QString::fromLatin1(letter));
        phases.begin();
        const double seconds = timedKey(subject.view(), Qt::Key_Z, Qt::ControlModifier);
        phases.end();
        state.SetIterationTime(seconds);
        latencies.add(seconds);
        if (controller.lastProjectionUpdates().size() != 3)
            ++otherPatchCounts;
    }
    latencies.report(state);
    phases.report(state);
    controller.setRecordsOperationTimings(false);
    if (otherPatchCounts > 0)
        state.SkipWithError("an undo replayed other than three patches");
    else if (QString(controller.projection().source) != sourceOf(DocumentKind::mixed, units))
        state.SkipWithError("the undo did not restore the document");
    finish(state, subject);
}

// A place's name as one word, so that the benchmark's name stays one column and one filter.
std::string placeName(TypingPlace place)
{
    std::string name = ProjectionBenchmarkDocuments::typingPlaceName(place);
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// --- The cases, in the order that lets neighbours share a subject ---

constexpr int keystrokes = 40;

void registerCases()
{
    const auto add = [](const std::string& name, int iterations, auto run) {
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(iterations);
    };
    const TypingPlace places[] = {TypingPlace::paragraph, TypingPlace::listItem, TypingPlace::heading};
    for (const qsizetype units : {10'000, 100'000, 1'000'000}) {
        const std::string size = "/units:" + std::to_string(units);
        for (const Editor editor : {Editor::direct, Editor::mainVisual, Editor::plainView}) {
            for (const TypingPlace place : places)
                add(std::string("KeystrokeToRepaint/") + editorName(editor) + size + "/" + placeName(place), keystrokes,
                    [=](benchmark::State& state) { keystrokeToRepaint(state, editor, units, place); });
            if (editor == Editor::direct)
                add("UndoThreePatchGroup/direct" + size, 20,
                    [=](benchmark::State& state) { undoThreePatches(state, units); });
        }
        for (const Editor editor : {Editor::direct, Editor::plainView}) {
            // The direct editor's Return at 1 M rebuilds the whole display, with its undo about two seconds a
            // sample: a few keep the run short.
            const int returns = editor == Editor::direct && units >= 1'000'000 ? 6 : 20;
            add(std::string("ListReturn/") + editorName(editor) + size, returns,
                [=](benchmark::State& state) { listKey(state, editor, units, ListKey::returnKey); });
            add(std::string("ListTab/") + editorName(editor) + size, 40,
                [=](benchmark::State& state) { listKey(state, editor, units, ListKey::tab); });
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::preferOffscreenPlatform();
    registerCases();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The last subject's widgets go before the application that they need.
    currentSubject.reset();
    benchmark::Shutdown();
    return 0;
}
