// The web visual editor's prototype on its real page, in one run, with the controller's operation timings on:
//  - BenchmarkPing: the bare round trip of one "benchmarkPing" message. The page's test probe posts it, called
//    through the controller's own bridge call, so one sample is the call into the page (wall), the posted message to
//    its reply as the page measured it (page) and what the call itself adds (residual).
//  - WebKeyToReply: one real key ("x" and Backspace in turn, so that the text keeps its size) sent to the view's
//    focus proxy, until the controller has committed the edit to its session and the page, having adopted the reply,
//    is idle again; with the controller's phases of the edit, and the key's way in five parts: to the page's keydown,
//    the browser's own change of the text (to the input event), the editor's and the page's handling until the edit
//    is posted, the channel and the controller until the commit, and the reply's way back until the page is idle.
//    An edit comes from the page, so it makes no call into it: its bridge timings stay empty (bridge_calls=0).
//  - WebOnePatchUndo: the undo of one typed "x" (a group of one patch), performHistoryStep to its end, with each of
//    its calls into the page (wall, page, residual) and the controller's phases.
//  - DirectKeystrokeToRepaint: against them, the direct visual controller's keystroke to repaint, timed as its own
//    benchmark times it, at the same place of the same documents.
// The documents are the projection benchmarks' mixed Markdown of 100 k and 1 M UTF-16 units; the keys go to the
// middle of a paragraph in their second half.
//
// Every case checks afterwards that the controller took everything: no error, nothing unconfirmed, one revision per
// key, and the session holding the typed text (and, once the case has put its text back, the page showing exactly
// the projection's display). A refused edit would look fast.

#include "editor/alternate/WebVisualEditingController.h"
#include "editor/alternate/WebVisualProbe.h"
#include "editor/alternate/WebVisualProbePage.h"
#include "editor/alternate/WebVisualProbeURLScheme.h"
#include "editor/alternate/WebVisualProbeWebView.h"
#include "markdown/projection/ProjectionBenchmarkDocuments.h"
#include "support/BenchmarkMain.h"
#include "support/DirectVisualBenchSupport.h"
#include "support/TextViewBenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QWebEngineScript>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace {

using namespace lumaroo;
using bench::Latencies;
using ProjectionBenchmarkDocuments::TypingPlace;

// Long enough for a page to load a 1 M document on a busy machine; a case that waits this long has failed.
constexpr int patienceMilliseconds = 60000;

const QString& sourceOf(qsizetype units)
{
    return ProjectionBenchmarkDocuments::mixedDocumentCached(units);
}

// The source offset the keys go to; nothing when the document has no paragraph to type in.
std::optional<qsizetype> typingOffset(qsizetype units)
{
    const QList<qsizetype> offsets =
        ProjectionBenchmarkDocuments::typingOffsets(sourceOf(units), TypingPlace::paragraph, 1);
    if (offsets.isEmpty())
        return std::nullopt;
    return offsets.first();
}

// Runs the event loop until `done` holds; false when the time ran out. The loop wakes for every event, so the moment
// `done` first holds is seen within one event's handling, not at the next tick of a poll.
bool runUntil(const std::function<bool()>& done, int timeoutMilliseconds = patienceMilliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (elapsed.elapsed() > timeoutMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The wall clock in milliseconds, as a page reads it (its time origin plus its monotonic time).
double epochMilliseconds()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count()) /
           1000;
}

// What a task left once the event loop has run it to its end: its value, or the text of its failure. Held by the
// task as well as by the caller, so that a task still running when the caller gave up writes nowhere dangling.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value; // nothing for a task of no value
    std::string failure;
};

template <typename T> QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->failure = WebVisualEditingController::describe(std::current_exception()).toStdString();
    }
    outcome->done = true;
}

// Runs a task to its end in the event loop; `failure` gets the text of its failure, or of a page that never
// answered (QCoro::waitFor would wait for it forever).
template <typename T> std::shared_ptr<Outcome<T>> finish(QCoro::Task<T> task, std::string& failure)
{
    auto outcome = std::make_shared<Outcome<T>>();
    runInto(std::move(task), outcome);
    if (!runUntil([outcome] { return outcome->done; }))
        failure = "the page did not answer";
    else
        failure = outcome->failure;
    return outcome;
}

// --- The web subject ---

// The probe over one document, shown at 1000 x 800 with the view focused, its controller collecting timings. Loading
// 1 M units takes seconds, so the cases of one size share it; each leaves it with the text it found.
class WebSubject {
public:
    explicit WebSubject(qsizetype units)
        : m_units(units), m_probe(MarkdownEditingSession::untitled(QUuid::createUuid(), sourceOf(units)),
                                  QString::fromLatin1(WebVisualProbeURLScheme::defaultResourceFolder), true)
    {
        QElapsedTimer loading;
        loading.start();
        m_probe.resize(1000, 800);
        m_probe.show();
        m_probe.activateWindow();
        WebVisualEditingController& visual = controller();
        if (!runUntil([&visual] { return visual.isReady() || visual.lastError(); })) {
            m_problem = "the page did not load";
            return;
        }
        if (!visual.isReady()) {
            m_problem = "the page did not load: " + visual.lastError()->toStdString();
            return;
        }
        m_loadMilliseconds = double(loading.nsecsElapsed()) / 1e6;
        WebVisualProbeWebView& view = *m_probe.webView();
        view.setFocus();
        if (!runUntil([&view] { return view.focusProxy() && view.focusProxy()->hasFocus(); }, 10000)) {
            m_problem = "the view did not take the focus";
            return;
        }
        const std::optional<qsizetype> offset = typingOffset(units);
        if (!offset) {
            m_problem = "the document has no paragraph to type in";
            return;
        }
        m_caret = visual.projection().convertLocation(*offset, false);
        // Where a key's time goes inside the page: when its keydown reached the page, when the browser had changed
        // the page's text (its input event, before the editor reads the change) and when the page posted the edit,
        // on the wall clock the benchmark reads too (the page's monotonic clock has an origin of its own).
        // The page's channel object is shared by its scripts, so the edit's post is seen where it leaves.
        if (evaluate(QStringLiteral(
                "(() => { const marks = globalThis.benchmarkMarks = {keydown: null, input: null, posted: null};\n"
                "const now = () => performance.timeOrigin + performance.now();\n"
                "document.addEventListener('keydown', () => { marks.keydown = now(); }, true);\n"
                "document.addEventListener('input', () => { marks.input = now(); }, true);\n"
                "globalThis.lumarooHostReady.then(host => { const post = host.post;\n"
                "host.post = function(number, body) { if (body && body.kind === 'edit') marks.posted = now();\n"
                "return post.apply(this, arguments); }; });\n"
                "return true; })()")) != QVariant(true))
            m_problem = "the page did not take the benchmark's marks";
    }

    qsizetype units() const { return m_units; }
    WebVisualEditingController& controller() const { return *m_probe.controller(); }
    const std::optional<std::string>& problem() const { return m_problem; }
    double loadMilliseconds() const { return m_loadMilliseconds; }
    // The display offset the keys go to.
    qsizetype caret() const { return m_caret; }

    // A value of the page's script world (where its test probe lives); nothing when it did not answer.
    std::optional<QVariant> evaluate(const QString& script) const
    {
        auto answer = std::make_shared<std::optional<QVariant>>();
        m_probe.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                      [answer](const QVariant& value) { *answer = value; });
        if (!runUntil([answer] { return answer->has_value(); }))
            return std::nullopt;
        return *answer;
    }

    bool pageIdle() const
    {
        const std::optional<QVariant> idle = evaluate(QStringLiteral("globalThis.lumarooVisualProbe.idle()"));
        return idle && idle->typeId() == QMetaType::Bool && idle->toBool();
    }

    // The caret at the keys' place, in the page: the page's probe also gives its editor the focus.
    bool placeCaret() const
    {
        return evaluate(QStringLiteral("globalThis.lumarooVisualProbe.setSelection(%1, 0); true").arg(m_caret)) ==
               QVariant(true);
    }

    // One key to the view's focus proxy, as a keyboard would send it; the page hears it a moment later.
    void sendKey(bool typing) const
    {
        QWidget* target = m_probe.webView()->focusProxy();
        const Qt::Key key = typing ? Qt::Key_X : Qt::Key_Backspace;
        const QString text = typing ? QStringLiteral("x") : QString();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }

    struct KeyTiming {
        double commitSeconds = 0; // the key to the controller's commit
        double replySeconds = 0;  // the key to the page idle again with the reply adopted
        // Where the page saw the key (its keydown), had the browser's change of its text (input) and posted the
        // edit, from the key; nothing when it did not say.
        std::optional<double> keydownSeconds;
        std::optional<double> inputSeconds;
        std::optional<double> postedSeconds;
    };

    // One key to its reply: the clock runs from the press until the controller has committed one more revision and
    // the page says it is idle. Nothing when the controller refused or nothing came.
    std::optional<KeyTiming> timedKey(bool typing, std::string& failure) const
    {
        WebVisualEditingController& visual = controller();
        const quint64 before = visual.session().revision();
        std::optional<qint64> committed;
        QElapsedTimer timer;
        const QMetaObject::Connection watching = QObject::connect(&visual, &WebVisualEditingController::changed, [&] {
            if (!committed && visual.session().revision() > before)
                committed = timer.nsecsElapsed();
        });
        timer.start();
        const double sentAt = epochMilliseconds();
        sendKey(typing);
        const bool answered =
            runUntil([&] { return committed || visual.lastError() || visual.hasUnconfirmedInput(); }, 10000);
        QObject::disconnect(watching);
        if (!answered || !committed) {
            failure = visual.lastError() ? "the controller refused the key: " + visual.lastError()->toStdString()
                      : visual.hasUnconfirmedInput() ? "the page holds unconfirmed input"
                                                     : "the key brought no edit";
            return std::nullopt;
        }
        // Each question is one round trip into the page, which the sample then includes: the page adopts the
        // reply within the task that receives it, so the first question normally finds it idle.
        for (int asked = 0; !pageIdle(); ++asked) {
            if (asked > 1000) {
                failure = "the page did not become idle";
                return std::nullopt;
            }
        }
        const qint64 idle = timer.nsecsElapsed();
        if (visual.session().revision() != before + 1) {
            failure = "one key committed other than one revision";
            return std::nullopt;
        }
        KeyTiming timing{double(*committed) / 1e9, double(idle) / 1e9, std::nullopt, std::nullopt, std::nullopt};
        const QVariantList marks =
            evaluate(QStringLiteral("(() => { const marks = globalThis.benchmarkMarks; const seen = [marks.keydown, "
                                    "marks.input, marks.posted]; marks.keydown = marks.input = marks.posted = null; "
                                    "return seen; })()"))
                .value_or(QVariant())
                .toList();
        const auto since = [sentAt](const QVariant& mark) -> std::optional<double> {
            if (mark.typeId() != QMetaType::Double)
                return std::nullopt;
            return (mark.toDouble() - sentAt) / 1000;
        };
        if (marks.size() == 3) {
            timing.keydownSeconds = since(marks[0]);
            timing.inputSeconds = since(marks[1]);
            timing.postedSeconds = since(marks[2]);
        }
        return timing;
    }

    // Why the controller or the page no longer agree with what the case typed, if they do not: the session must hold
    // `expected`, and the page's model and DOM the projection's display.
    std::optional<std::string> disagreement(const QString& expected) const
    {
        const WebVisualEditingController& visual = controller();
        if (visual.lastError())
            return "the controller holds an error: " + visual.lastError()->toStdString();
        if (visual.hasUnconfirmedInput() || visual.hasPendingInput() || visual.isComposing())
            return std::string("the controller is not settled");
        if (!visual.session().buffer.documentBufferTextEquals(QStringView(expected)))
            return std::string("the session does not hold the typed text");
        const std::optional<QVariant> model = evaluate(QStringLiteral("globalThis.lumarooVisualProbe.modelText()"));
        const std::optional<QVariant> dom = evaluate(QStringLiteral("globalThis.lumarooVisualProbe.domText()"));
        const QString& display = visual.projection().displayText;
        if (!model || model->toString() != display || !dom || dom->toString() != display)
            return std::string("the page does not show the projection's display");
        return std::nullopt;
    }

private:
    qsizetype m_units;
    WebVisualProbe m_probe;
    std::optional<std::string> m_problem;
    double m_loadMilliseconds = 0;
    qsizetype m_caret = 0;
};

std::unique_ptr<WebSubject> currentWebSubject;
std::unique_ptr<NativeVisualEditingProbe> currentDirectProbe;
qsizetype currentDirectUnits = 0;

// The one web subject alive, made again only when a case asks for another size; the direct editor goes first.
WebSubject& webSubjectFor(qsizetype units)
{
    currentDirectProbe.reset();
    if (!currentWebSubject || currentWebSubject->units() != units) {
        currentWebSubject.reset();
        currentWebSubject = std::make_unique<WebSubject>(units);
    }
    return *currentWebSubject;
}

// Skips the case when its subject could not be made; true when it can run.
bool usable(benchmark::State& state, const WebSubject& subject)
{
    if (!subject.problem())
        return true;
    state.SkipWithError(subject.problem()->c_str());
    for (auto _ : state) {
    }
    return false;
}

// --- The controller's timings ---

// The phases of the timed actions and the calls they made into the page, in milliseconds per action.
class WebTimings {
public:
    void clear(WebVisualEditingController& controller) const { controller.clearBridgeTimings(); }

    void collect(const WebVisualEditingController& controller)
    {
        for (const WebVisualEditingController::OperationTiming& timing : controller.lastOperationTimings())
            m_phases[timing.phase] += timing.milliseconds;
        for (const WebVisualEditingController::BridgeTiming& call : controller.lastBridgeTimings()) {
            Call& totals = m_calls[call.name];
            totals.wall += call.wallMilliseconds;
            totals.page += call.javaScriptMilliseconds.value_or(0);
            totals.residual += call.residualMilliseconds.value_or(0);
            ++totals.count;
            ++m_bridgeCalls;
        }
        if (const auto& update = controller.lastProjectionUpdate()) {
            m_reparsedUnits += double(update->reparsedUTF16Count);
            if (update->fullRebuildReason)
                ++m_fullRebuilds;
        }
        ++m_actions;
    }

    bool hasPhase(const QString& phase) const { return m_phases.count(phase) > 0; }

    void report(benchmark::State& state) const
    {
        if (m_actions == 0)
            return;
        double all = 0;
        for (const auto& [phase, milliseconds] : m_phases) {
            state.counters["ms_" + phase.toStdString()] = milliseconds / m_actions;
            // The barrier's validation lies inside the step's first phase: counted there already.
            if (phase != QStringLiteral("history_barrier_source_validation"))
                all += milliseconds;
        }
        state.counters["ms_controller"] = all / m_actions;
        state.counters["bridge_calls"] = double(m_bridgeCalls) / m_actions;
        for (const auto& [name, call] : m_calls) {
            // "invoke.applyHistory" becomes "applyHistory_wall_ms" and so on.
            std::string method = name.toStdString();
            if (const size_t dot = method.find('.'); dot != std::string::npos)
                method = method.substr(dot + 1);
            state.counters[method + "_wall_ms"] = call.wall / call.count;
            state.counters[method + "_page_ms"] = call.page / call.count;
            state.counters[method + "_residual_ms"] = call.residual / call.count;
        }
        state.counters["reparsed_units"] = m_reparsedUnits / m_actions;
        state.counters["full_rebuilds"] = m_fullRebuilds;
    }

private:
    struct Call {
        double wall = 0;
        double page = 0;
        double residual = 0;
        int count = 0;
    };
    std::map<QString, double> m_phases;
    std::map<QString, Call> m_calls;
    int m_actions = 0;
    int m_bridgeCalls = 0;
    double m_reparsedUnits = 0;
    int m_fullRebuilds = 0;
};

// --- Ping ---

// The page's probe posts "benchmarkPing" with a token and resolves to the reply; the call into the page that asks
// for it is timed by the controller, so the page's own share is the bare message round trip.
void benchmarkPing(benchmark::State& state, qsizetype units)
{
    WebSubject& subject = webSubjectFor(units);
    if (!usable(state, subject))
        return;
    WebVisualEditingController& controller = subject.controller();
    Latencies walls;
    Latencies pages;
    Latencies residuals;
    int count = 0;
    for (auto _ : state) {
        const QString token = QStringLiteral("ping-%1").arg(++count);
        controller.clearBridgeTimings();
        std::string failure;
        const auto reply =
            finish(controller.evaluateBridgeCall(QStringLiteral("globalThis.lumarooVisualProbe.ping(token)"),
                                                 {{QStringLiteral("token"), token}}, QStringLiteral("benchmarkPing")),
                   failure);
        const QVariantMap answer = reply->value ? reply->value->toMap() : QVariantMap();
        if (!failure.empty() || answer.value(QStringLiteral("accepted")) != QVariant(true) ||
            answer.value(QStringLiteral("token")) != QVariant(token) || controller.lastBridgeTimings().size() != 1 ||
            !controller.lastBridgeTimings().first().javaScriptMilliseconds) {
            state.SkipWithError(("the ping came back other than sent: " + failure).c_str());
            break;
        }
        const WebVisualEditingController::BridgeTiming& timing = controller.lastBridgeTimings().first();
        state.SetIterationTime(timing.wallMilliseconds / 1000);
        walls.add(timing.wallMilliseconds / 1000);
        pages.add(*timing.javaScriptMilliseconds / 1000);
        residuals.add(timing.residualMilliseconds.value_or(0) / 1000);
    }
    walls.report(state);
    pages.report(state, "page_");
    residuals.report(state, "residual_");
}

// --- Key to reply ---

void webKeyToReply(benchmark::State& state, qsizetype units)
{
    WebSubject& subject = webSubjectFor(units);
    if (!usable(state, subject))
        return;
    WebVisualEditingController& controller = subject.controller();
    state.counters["load_ms"] = subject.loadMilliseconds();
    if (!subject.placeCaret()) {
        state.SkipWithError("the page did not take the caret");
        return;
    }
    const QString& source = sourceOf(units);
    WebTimings timings;
    Latencies replies;
    Latencies commits;
    // The key's way, in five parts: to the page's keydown, the browser's change of the text, the editor's and the
    // page's handling until it posts the edit, the channel and the controller until the commit, and the reply's way
    // back until the page is idle.
    Latencies toKeydown;
    Latencies browserEditing;
    Latencies pageHandling;
    Latencies toCommit;
    Latencies toIdle;
    int unmarked = 0;
    std::string failure;
    int count = 0;
    for (auto _ : state) {
        const bool typing = count++ % 2 == 0;
        timings.clear(controller);
        const std::optional<WebSubject::KeyTiming> key = subject.timedKey(typing, failure);
        if (!key) {
            state.SkipWithError(failure.c_str());
            break;
        }
        timings.collect(controller);
        state.SetIterationTime(key->replySeconds);
        replies.add(key->replySeconds);
        commits.add(key->commitSeconds);
        toIdle.add(key->replySeconds - key->commitSeconds);
        if (key->keydownSeconds && key->inputSeconds && key->postedSeconds) {
            toKeydown.add(*key->keydownSeconds);
            browserEditing.add(*key->inputSeconds - *key->keydownSeconds);
            pageHandling.add(*key->postedSeconds - *key->inputSeconds);
            toCommit.add(key->commitSeconds - *key->postedSeconds);
        } else {
            ++unmarked;
        }
        if (count == 1) {
            // The first "x" must be in the session where it was typed: the rest only count revisions.
            const qsizetype at = controller.projection().sourceRange({subject.caret(), 1}).location;
            QString typed = source;
            typed.insert(at, u'x');
            if (const std::optional<std::string> problem = subject.disagreement(typed)) {
                state.SkipWithError(problem->c_str());
                break;
            }
        }
    }
    if (count % 2 == 1 && !subject.timedKey(false, failure))
        state.SkipWithError(failure.c_str());
    replies.report(state);
    commits.report(state, "commit_");
    toKeydown.report(state, "key_to_keydown_");
    browserEditing.report(state, "keydown_to_input_");
    pageHandling.report(state, "input_to_post_");
    toCommit.report(state, "post_to_commit_");
    toIdle.report(state, "commit_to_idle_");
    state.counters["unmarked_keys"] = unmarked;
    timings.report(state);
    state.SetLabel("UTF-16 units");
    if (const std::optional<std::string> problem = subject.disagreement(source))
        state.SkipWithError(problem->c_str());
}

// --- Undo ---

// An "x" typed untimed at the caret, then undone: the undo takes back one group of one patch, which the page gets
// as one compact update. Each sample is performHistoryStep(true) to its end.
void webOnePatchUndo(benchmark::State& state, qsizetype units)
{
    WebSubject& subject = webSubjectFor(units);
    if (!usable(state, subject))
        return;
    WebVisualEditingController& controller = subject.controller();
    const QString& source = sourceOf(units);
    WebTimings timings;
    Latencies latencies;
    std::string failure;
    for (auto _ : state) {
        if (!subject.placeCaret() || !subject.timedKey(true, failure)) {
            state.SkipWithError(("the letter to undo was not typed: " + failure).c_str());
            break;
        }
        timings.clear(controller);
        QElapsedTimer timer;
        timer.start();
        finish(controller.performHistoryStep(true), failure);
        const bool undone = failure.empty();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        timings.collect(controller);
        if (!undone) {
            state.SkipWithError(("the undo failed: " + failure).c_str());
            break;
        }
        state.SetIterationTime(seconds);
        latencies.add(seconds);
        if (controller.session().history.redoTransactionCount() != 1 ||
            controller.session().buffer.utf16Count() != source.size()) {
            state.SkipWithError("the undo took back other than the one letter");
            break;
        }
    }
    latencies.report(state);
    timings.report(state);
    state.SetLabel("UTF-16 units");
    if (timings.hasPhase(QStringLiteral("history_full_reload")))
        state.SkipWithError("the undo reloaded the page instead of updating one block");
    else if (const std::optional<std::string> problem = subject.disagreement(source))
        state.SkipWithError(problem->c_str());
    else if (!subject.pageIdle())
        state.SkipWithError("the page is not idle after the undo");
}

// --- The direct controller's keystroke ---

NativeVisualEditingProbe& directProbeFor(qsizetype units)
{
    currentWebSubject.reset();
    if (!currentDirectProbe || currentDirectUnits != units) {
        currentDirectProbe.reset();
        currentDirectProbe = bench::shownDirectVisualProbe(sourceOf(units));
        currentDirectUnits = units;
        QApplication::processEvents();
        bench::layOutAll(*currentDirectProbe->textView());
    }
    return *currentDirectProbe;
}

// "x" and Backspace in turn at the web cases' place; each sample is one key to its repaint.
void directKeystroke(benchmark::State& state, qsizetype units)
{
    NativeVisualEditingProbe& probe = directProbeFor(units);
    NativeVisualEditingController& controller = *probe.controller();
    const std::optional<qsizetype> offset = typingOffset(units);
    if (!offset) {
        state.SkipWithError("the document has no paragraph to type in");
        return;
    }
    bench::showCaret(*probe.textView(), controller.projection().convertLocation(*offset, false));
    controller.setRecordsOperationTimings(true);
    const quint64 revisionBefore = controller.revision();
    bench::DirectVisualPhases phases(&controller);
    Latencies latencies;
    Latencies repaint;
    int count = 0;
    for (auto _ : state) {
        phases.begin();
        const double seconds = bench::typeOrDelete(*probe.textView(), count++ % 2 == 0, repaint);
        phases.end();
        state.SetIterationTime(seconds);
        latencies.add(seconds);
    }
    if (count % 2 == 1)
        bench::untimedKey(*probe.textView(), Qt::Key_Backspace);
    controller.setRecordsOperationTimings(false);
    latencies.report(state);
    repaint.report(state, "repaint_");
    phases.report(state);
    state.SetLabel("UTF-16 units");
    if (controller.revision() - revisionBefore < quint64(count))
        state.SkipWithError("the direct editor committed fewer keys than it was sent");
    else if (const std::optional<std::string> problem = bench::directVisualDisagreement(controller))
        state.SkipWithError(problem->c_str());
    else if (QString(controller.projection().source) != sourceOf(units))
        state.SkipWithError("the direct editor did not put its text back");
}

// --- The cases, in the order that lets neighbours share a subject ---

void registerCases()
{
    const auto add = [](const std::string& name, int iterations, auto run) {
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(iterations);
    };
    add("BenchmarkPing", 100, [](benchmark::State& state) { benchmarkPing(state, 100'000); });
    for (const qsizetype units : {100'000, 1'000'000}) {
        const std::string size = "/units:" + std::to_string(units);
        // At 1 M the page takes seconds to load, a web key a few hundred milliseconds and an undo seconds, nearly all
        // of it in the page: a few samples keep the run near a minute.
        const bool large = units >= 1'000'000;
        add("WebKeyToReply" + size, large ? 10 : 30, [=](benchmark::State& state) { webKeyToReply(state, units); });
        add("WebOnePatchUndo" + size, large ? 2 : 6, [=](benchmark::State& state) { webOnePatchUndo(state, units); });
        add("DirectKeystrokeToRepaint" + size, large ? 20 : 40,
            [=](benchmark::State& state) { directKeystroke(state, units); });
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::preferOffscreenPlatform();
    // The engine's sandbox cannot start as root; the page loads nothing but its own resources anyway.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const QTemporaryDir home;
    if (!bench::usePrivateHomeFolders(home))
        return 1;
    // The engine learns of the page's scheme only before the application object exists.
    WebVisualProbeURLScheme::registerScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerCases();
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The subjects' widgets and pages go before the application that they need.
    currentWebSubject.reset();
    currentDirectProbe.reset();
    benchmark::Shutdown();
    return 0;
}
