// Types into a document as a person does and reports what the person would feel: a key every 100 ms, a
// two-second pause after every 50 keys, 600 keys in all, into the real main window built as main() builds
// it (over private folders) and, as the baseline in the same run, into the source editor alone in a plain
// window. Each runs over a 100 KB and a 10 MB Markdown manuscript made at run time.
//
// Per run it reports:
// - keystroke to repaint, p50/p95/max: from the moment a key is posted (by a thread of its own, so that a
//   busy main thread delays the key as it would delay a real one) to the end of the next paint of the
//   editor's viewport after the key was handled;
// - the event loop's lateness, p99/max: how late a 5 ms repeating timer fires, over the whole run, pauses
//   included;
// - the largest main-thread steps (one outermost event dispatch each), with the event that started the
//   step, the "[LumarooPerf]" trace lines written inside it, and its cause: a watchdog thread samples the
//   main thread's stack every 25 ms while a dispatch runs longer than that, and the deepest frame found
//   in at least half of a step's samples names what the step spent its time on.
//
// Usage: bench_app_window_typing [--keys=N] [--interval-ms=N] [--pause-every=N] [--pause-ms=N]
//                                [--filter=REGEX | --benchmark_filter=REGEX]
// The cases are "window/100KB", "window/10MB", "editor/100KB" and "editor/10MB". LUMAROO_TYPING_BENCH_KEYS
// shortens a smoke run as --keys does. Run it under Xvfb to measure what a screen shows, for example
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/app/window/bench_app_window_typing
// Without a platform chosen it draws offscreen.

#include "app/launch/LumarooApplication.h"
#include "app/support/AnsweredEditingMode.h"
#include "app/support/SampleMarkdown.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowFrame.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/MarkdownTextViewCoordinator.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/tasks/TimerTaskRunner.h"
#include "platform/time/Clock.h"
#include "preview/pane/PreviewPane.h"
#include "support/ApplicationParts.h"
#include "support/BenchmarkMain.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace lumaroo;

// Steady rather than wall-clock time, because keys, steps, ticks, stack samples and trace lines
// are all stamped here and later subtracted from or matched with each other, some of them across
// threads. A clock adjustment in the middle of a run would spoil those differences.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

double percentile(std::vector<double> values, double fraction)
{
    // Without this an empty run would compute size() - 1 on an unsigned zero and read out of
    // range. No values reports as 0.
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

// Keeps the first three space-separated fields, the 1, 5 and 15 minute averages. A system without
// /proc gets "?" in the report instead of a failure.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// ---------------------------------------------------------------------------------------------------------
// The stack of the main thread, taken by a signal the watchdog sends it.

constexpr int maximumFrames = 96;
// Globals because a signal handler receives no context of its own. The main thread writes the
// addresses inside the handler, and the watchdog reads them only once g_frameCount shows an
// answer.
void* g_frames[maximumFrames];
// -1 means a sample was asked for and has not arrived. The release store in the handler pairs with
// the watchdog's acquire load, so a count of 0 or more also makes the frames visible.
std::atomic<int> g_frameCount{-1};

// Runs on the main thread, interrupting whatever it is doing, because the watchdog directs the
// signal at that thread. The count is stored after the frames are filled in, since it is what
// announces them.
void takeStackSample(int)
{
    g_frameCount.store(backtrace(g_frames, maximumFrames), std::memory_order_release);
}

// Turns a return address into a short function name. An address that matches no symbol the dynamic
// loader knows gives an empty string, which isInteresting() then drops. A name that does not
// demangle, such as a C function, is used as it stands.
QString frameName(void* address)
{
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_sname)
        return {};
    int status = 0;
    // The demangler allocates its result with malloc, so it is released with free below, after the
    // copy into the QString. Freeing the null of a failed call does nothing.
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : info.dli_sname);
    std::free(demangled);
    // The argument list says little and makes the report unreadable.
    int depth = 0;
    // Cuts at the first parenthesis outside angle brackets: "A<void (int)>::run(QString)" becomes
    // "A<void (int)>::run". A parenthesis at position 0 belongs to the name itself, and one right
    // after "operator" is the call operator, so "operator()(int)" keeps its own pair and loses
    // only "(int)".
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>'))
            --depth;
        else if (c == QLatin1Char('(') && depth == 0 && i > 0 && !name.left(i).endsWith(QLatin1String("operator"))) {
            name.truncate(i);
            break;
        }
    }
    return name;
}

// One picture of the main thread's stack. stepStart holds the same value as Step::start, the key
// by which typeInto() joins samples to steps. The frames stay raw addresses, so looking up names
// costs nothing while the run is being measured.
struct StackSample {
    qint64 stepStart = 0;
    std::vector<void*> frames;
};

// Watches the main thread's outermost dispatch; while one runs longer than the interval, samples the
// main thread's stack at that interval.
class MainThreadWatchdog final {
public:
    // In nanoseconds, so 25 ms. It serves both as the age a dispatch must reach before its first
    // sample and as the least distance between two samples of the same dispatch.
    static constexpr qint64 interval = 25'000'000;

    // Must be constructed on the main thread, since pthread_self() here decides which thread gets
    // sampled.
    MainThreadWatchdog() : m_mainThread(pthread_self())
    {
        // The handler has to be in place before the sampling thread exists, because the default
        // action of SIGPROF ends the process.
        struct sigaction action {};
        action.sa_handler = takeStackSample;
        // Lets system calls interrupted by a sample resume where the system supports it, so that
        // sampling does not turn into EINTR errors in the code being measured.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPROF, &action, nullptr);
        // The first backtrace loads the unwinder; never let that happen inside the signal handler.
        void* warmUp[4];
        backtrace(warmUp, 4);
        // Started in the body and not in the initializer list: m_mutex and m_samples are declared
        // after m_thread and would not be constructed yet.
        m_thread = std::thread([this] { run(); });
    }
    // run() looks at the flag on each turn of its loop, so the join waits for one turn at most: a
    // 5 ms sleep and, if a sample is outstanding, its 200 ms limit.
    ~MainThreadWatchdog()
    {
        m_stop = true;
        m_thread.join();
    }

    // The start time of the outermost dispatch now running, or 0 between dispatches.
    // BenchApplication::notify() writes it and the watchdog thread reads it. The value doubles as
    // the identity of the step.
    std::atomic<qint64> dispatchStart{0};

    // Hands over the samples and leaves the list empty, so each run gets its own. Samples taken
    // while a document was being opened come along too, but their stepStart matches no recorded
    // step and they drop out.
    std::vector<StackSample> takeSamples()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_samples, {});
    }

private:
    void run()
    {
        qint64 sampledStep = 0;
        qint64 lastSample = 0;
        while (!m_stop) {
            // Polling every 5 ms means the first sample of a long dispatch comes a little after 25
            // ms, usually before 30.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const qint64 start = dispatchStart.load();
            const qint64 now = nowNs();
            if (start == 0 || now - start < interval)
                continue;
            // A dispatch already sampled waits a full interval for its next sample, so one of 80
            // ms gets about two or three. A dispatch with another start time is not held back by
            // the previous one's last sample.
            if (start == sampledStep && now - lastSample < interval)
                continue;
            // Reset before the signal goes out; otherwise the count left by the previous sample
            // would pass for the answer to this one.
            g_frameCount.store(-1);
            pthread_kill(m_mainThread, SIGPROF);
            // The wait is bounded, so a signal that is not answered cannot hold the watchdog for
            // good and keep the destructor's join from returning.
            const qint64 deadline = nowNs() + 200'000'000;
            while (g_frameCount.load(std::memory_order_acquire) < 0 && nowNs() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const int count = g_frameCount.load(std::memory_order_acquire);
            // Covers both no answer (-1) and an empty stack (0). sampledStep stays as it was, so
            // the next poll may try the same dispatch again.
            if (count <= 0)
                continue;
            sampledStep = start;
            lastSample = now;
            std::lock_guard lock(m_mutex);
            // Copies the addresses out of the global buffer, which the next signal overwrites. The
            // lock is against takeSamples(), called from the main thread.
            m_samples.push_back({start, std::vector<void*>(g_frames, g_frames + count)});
        }
    }

    pthread_t m_mainThread;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<StackSample> m_samples;
};

// ---------------------------------------------------------------------------------------------------------
// What one run records.

struct Step {
    // The time the outermost dispatch began, equal to the value published in dispatchStart while
    // it ran.
    qint64 start = 0;
    qint64 duration = 0;
    // Only the pointer is kept. For a class compiled with Q_OBJECT the name lives in static
    // meta-object data, so it can still be read after the receiver is gone.
    const char* receiverClass = "";
    int eventType = 0;
};

// A tick of the 5 ms timer that came late: when, by how much, and how much processor time the main thread
// used since the tick before (little means it was waiting or not scheduled, not working).
struct Stall {
    // The time of the last tick before the gap, not of the late tick itself. The late tick came at
    // this time plus lateMs plus the regular 5 ms.
    qint64 at = 0;
    double lateMs = 0;
    double cpuMs = 0;
};

// Measures the calling thread only. The lateness timer calls it from its timeout on the main
// thread, so the difference between two ticks is the main thread's own processor time.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct TraceLine {
    qint64 at = 0;
    QString text;
};

// The data of a single run. It lives in typeInto()'s frame and is reached through g_recording by
// the application's notify(), the Keyboard and the message handler.
class Recording {
public:
    // A lookup instead of a pointer: notify() asks again at each paint event, so if the window
    // replaces its editor the new viewport is the one that counts.
    std::function<QWidget*()> editorViewport;
    std::vector<double> keyLatencies;
    std::vector<double> lateness;
    std::vector<Stall> stalls;
    std::vector<Step> steps;
    // Posting times of keys that were handled but whose repaint has not come yet. typeInto() does
    // not end its wait for the keys until this is empty or the limit is reached.
    std::vector<qint64> pendingKeys;
    std::vector<TraceLine> traceLines;
    // A message handler runs on whichever thread logs, so trace lines can arrive from outside the
    // main thread.
    std::mutex traceMutex;
    // Stays 0 until the run really starts, and notify() keeps no steps while it is 0.
    qint64 begin = 0;

    void keyHandled(qint64 postedAt) { pendingKeys.push_back(postedAt); }
    // One paint answers for every key waiting at that moment. Keys posted at 0 and 100 ms and
    // shown by a paint that ends at 130 ms count as 130 and 30 ms.
    void viewportPainted(qint64 at)
    {
        for (qint64 posted : pendingKeys)
            keyLatencies.push_back(ms(at - posted));
        pendingKeys.clear();
    }
};

// Set only while typeInto() runs, and null otherwise; the hooks test it before they record
// anything.
Recording* g_recording = nullptr;
MainThreadWatchdog* g_watchdog = nullptr;
QtMessageHandler g_previousHandler = nullptr;

// Takes the application's trace lines out of the log and stamps them with their arrival time, so
// that typeInto() can place them inside steps. Other messages are dropped unless
// LUMAROO_BENCH_VERBOSE is set, when they go on to the handler installed before.
void captureTrace(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("[LumarooPerf]"))) {
        if (Recording* recording = g_recording) {
            std::lock_guard lock(recording->traceMutex);
            recording->traceLines.push_back({nowNs(), message.trimmed()});
        }
        return;
    }
    if (qEnvironmentVariableIsSet("LUMAROO_BENCH_VERBOSE") && g_previousHandler)
        g_previousHandler(type, context, message);
}

// Every event the main thread handles passes here: the outermost dispatch is one main-thread step.
class BenchApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Handlers that send events or run a nested loop come back into notify() with a depth
        // above 0. Their time belongs to the step already running, so they open none of their own.
        const bool outermost = m_depth++ == 0;
        // Type, class name and the paint test are taken before the dispatch, because handling the
        // event may delete the receiver, as DeferredDelete does.
        const int type = event->type();
        const char* receiverClass = receiver ? receiver->metaObject()->className() : "";
        const bool editorPaint = type == QEvent::Paint && g_recording && g_recording->editorViewport &&
                                 receiver == g_recording->editorViewport();
        qint64 start = 0;
        if (outermost) {
            start = nowNs();
            if (g_watchdog)
                g_watchdog->dispatchStart.store(start);
        }
        const bool handled = QApplication::notify(receiver, event);
        // Stamped after the dispatch returns, so a key's latency includes the painting itself and
        // not just the wait for it.
        if (editorPaint && g_recording)
            g_recording->viewportPainted(nowNs());
        if (outermost) {
            // Cleared before the bookkeeping below, so the watchdog stops sampling as soon as the
            // dispatch is over.
            if (g_watchdog)
                g_watchdog->dispatchStart.store(0);
            const qint64 duration = nowNs() - start;
            // Dispatches under 4 ms are left out, which keeps the list short over a run of many
            // thousand events. The step's start is the same value the watchdog saw, so its samples
            // can be found again.
            if (g_recording && g_recording->begin && duration >= 4'000'000)
                g_recording->steps.push_back({start, duration, receiverClass, type});
        }
        --m_depth;
        return handled;
    }

private:
    int m_depth = 0;
};

// ---------------------------------------------------------------------------------------------------------
// The typist: a thread of its own posts each key at its planned moment, the main thread types it.

struct Plan {
    int keys = 600;
    int intervalMs = 100;
    int pauseEvery = 50;
    int pauseMs = 2000;

    // When a key is due, in nanoseconds after the first. With the defaults key 49 is due at 4.9 s
    // and key 50 at 5 + 2 = 7 s. Widening to qint64 comes first because 600 x 100 x 1'000'000 does
    // not fit an int. pauseEvery must not be 0; parse() holds it to at least 1.
    qint64 offset(int key) const
    {
        return qint64(key) * intervalMs * 1'000'000 + qint64(key / pauseEvery) * pauseMs * 1'000'000;
    }
};

// What a person types: sentences, a typo taken back now and then, a new paragraph after a few sentences.
// '\b' is Backspace and '\n' Return.
QString keyScript(int keys)
{
    static const QStringList sentences = {
        QStringLiteral("The evening light reached the harbour before the letters did. "),
        QStringLiteral("She kept the lantern by the window and read them slowly. "),
        QStringLiteral("Nothing in the archive said where the station had been. "),
        QStringLiteral("By morning the garden was quiet again, and the stone was warm. "),
    };
    QString script;
    int sentence = 0;
    // Adds whole sentences until there are enough, then the cut at the end trims to the exact
    // number of keys. The script depends on nothing but that number, so the window and the editor
    // get the same keys.
    while (script.size() < keys) {
        QString next = sentences[sentence % sentences.size()];
        // A slip of the finger in the middle of every other sentence, noticed and taken back.
        if (sentence % 2 == 1)
            next.insert(next.size() / 2, QStringLiteral("xq\b\b"));
        script += next;
        // Two Returns after every third sentence make one blank line, which is what separates
        // paragraphs in Markdown.
        if (++sentence % 3 == 0)
            script += QStringLiteral("\n\n");
    }
    return script.left(keys);
}

class KeyEvent final : public QEvent {
public:
    // Qt hands out the number at run time, which keeps it apart from other custom events. It is
    // therefore no compile-time constant, and eventName() cannot use it as a case label.
    static inline const QEvent::Type eventType = QEvent::Type(QEvent::registerEventType());
    KeyEvent(QChar key, qint64 postedAt) : QEvent(eventType), key(key), postedAt(postedAt) {}
    QChar key;
    // Taken by the typist just before posting, so time the event spends queued behind a busy main
    // thread counts towards the latency.
    qint64 postedAt;
};

// Receives the typist's events on the main thread, where it is created, and turns each into a key
// click on the widget. Posting to an object is what carries a key from one thread to the other.
class Keyboard final : public QObject {
public:
    std::function<QWidget*()> target;
    int typed = 0;

    void customEvent(QEvent* event) override
    {
        if (event->type() != KeyEvent::eventType)
            return;
        const auto* key = static_cast<KeyEvent*>(event);
        QWidget* widget = target ? target() : nullptr;
        // Without an editor the key goes nowhere, so it is neither counted as typed nor timed.
        if (!widget)
            return;
        // The click delivers press and release directly, so the editor has handled the key by the
        // time the call returns. The script holds only ASCII, so toLatin1() loses nothing.
        if (key->key == QLatin1Char('\b'))
            QTest::keyClick(widget, Qt::Key_Backspace);
        else if (key->key == QLatin1Char('\n'))
            QTest::keyClick(widget, Qt::Key_Return);
        else
            QTest::keyClick(widget, key->key.toLatin1());
        ++typed;
        // Noted after the click: the paint that ends this key's latency has to come after the key
        // was handled.
        if (g_recording)
            g_recording->keyHandled(key->postedAt);
    }
};

// ---------------------------------------------------------------------------------------------------------
// One run: an editor to type into, the plan, the report.

struct Result {
    QString name;
    qsizetype bytes = 0;
    // The length after decoding to UTF-16. It is smaller than the byte count as soon as the text
    // has characters outside ASCII.
    qsizetype units = 0;
    QString load;
    int keysTyped = 0;
    std::vector<double> keyLatencies;
    std::vector<double> lateness;
    double seconds = 0;
    struct Attributed {
        Step step;
        QString cause;
        QStringList chain;
        int samples = 0;
        QStringList traceLines;
    };
    std::vector<Attributed> largestSteps;
    // The steps of 50 ms or more, by what they spent their time on.
    struct CauseFigures {
        int count = 0;
        double maximumMs = 0;
        double totalMs = 0;
    };
    std::map<QString, CauseFigures> causes;
    struct LateTick {
        Stall stall;
        double offsetSeconds = 0;
        QString during; // the step the main thread was in, if one covers the stall
    };
    std::vector<LateTick> worstStalls;
    int stallsOver50 = 0;
    std::map<QString, std::pair<int, double>> traceByLabel; // count, max ms
};

// Filters out functions that only deliver events and so sit on nearly every stack; left in, they
// could be named as the cause of unrelated steps. The words match anywhere in the name, so a
// function with "std::" in its template arguments is dropped as well.
bool isInteresting(const QString& name)
{
    if (name.isEmpty())
        return false;
    static const QStringList boring = {QStringLiteral("QCoreApplication"),
                                       QStringLiteral("QApplication"),
                                       QStringLiteral("QGuiApplication"),
                                       QStringLiteral("BenchApplication"),
                                       QStringLiteral("QEventLoop"),
                                       QStringLiteral("QEventDispatcher"),
                                       QStringLiteral("QObject::event"),
                                       QStringLiteral("QWidget::event"),
                                       QStringLiteral("takeStackSample"),
                                       QStringLiteral("QMetaObject::activate"),
                                       QStringLiteral("doActivate"),
                                       QStringLiteral("QtPrivate::"),
                                       QStringLiteral("g_main_"),
                                       QStringLiteral("QTimerInfoList"),
                                       QStringLiteral("QTest::"),
                                       QStringLiteral("Keyboard::"),
                                       QStringLiteral("std::"),
                                       QStringLiteral("QSingleShotTimer")};
    for (const QString& word : boring) {
        if (name.contains(word))
            return false;
    }
    return true;
}

// The deepest frame present in at least half of the step's samples, and the application's own frames
// above it, innermost first.
void attribute(Result::Attributed& out, const std::vector<const StackSample*>& samples)
{
    out.samples = int(samples.size());
    if (samples.empty())
        return;
    std::vector<QStringList> stacks;
    std::map<QString, int> presence;
    for (const StackSample* sample : samples) {
        QStringList names;
        for (void* frame : sample->frames) {
            const QString name = frameName(frame);
            // Backtraces run from the innermost frame outwards, and so does this list. Direct
            // recursion shrinks to one entry.
            if (isInteresting(name) && (names.isEmpty() || names.last() != name))
                names.append(name);
        }
        // Goes through a set, so a function that appears twice on one stack still counts once and
        // presence is a number of samples, not of frames.
        for (const QString& name : QSet<QString>(names.begin(), names.end()))
            ++presence[name];
        stacks.push_back(names);
    }
    // Half, rounded up: 1 of 1, 2 of 3, 2 of 4.
    const int needed = (int(samples.size()) + 1) / 2;
    for (const QStringList& names : stacks) {
        for (int i = 0; i < names.size(); ++i) {
            // With the stacks a-f, b-f and c-f, innermost first, a, b and c are each in one sample
            // of three and f is in all, so f becomes the cause. If no frame reaches the number,
            // the cause stays empty.
            if (presence[names[i]] >= needed) {
                out.cause = names[i];
                // The chain comes from the same stack as the cause, going outwards, and holds up
                // to seven functions of the application's own namespace.
                for (int j = i + 1; j < names.size() && out.chain.size() < 7; ++j) {
                    if (names[j].contains(QLatin1String("lumaroo::")))
                        out.chain.append(names[j]);
                }
                return;
            }
        }
    }
}

QString eventName(int type)
{
    switch (type) {
    case QEvent::Timer:
        return QStringLiteral("Timer");
    case QEvent::MetaCall:
        return QStringLiteral("MetaCall");
    case QEvent::UpdateRequest:
        return QStringLiteral("UpdateRequest");
    case QEvent::Paint:
        return QStringLiteral("Paint");
    case QEvent::KeyPress:
        return QStringLiteral("KeyPress");
    case QEvent::LayoutRequest:
        return QStringLiteral("LayoutRequest");
    case QEvent::SockAct:
        return QStringLiteral("SockAct");
    case QEvent::DeferredDelete:
        return QStringLiteral("DeferredDelete");
    case QEvent::Expose:
        return QStringLiteral("Expose");
    default:
        if (type == KeyEvent::eventType)
            return QStringLiteral("TypedKey");
        return QStringLiteral("event %1").arg(type);
    }
}

// Keeps the event loop running while it waits, so timers, paints and posted keys go on. With a
// condition that is never true it is a plain pause of the given length.
bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    return QTest::qWaitFor(condition, milliseconds);
}

// Runs the plan against an editor that is already open and has its caret placed, then turns the
// raw recording into a Result. It must run on the main thread, directly and not from an event
// handler, because a surrounding dispatch would make everything one single step.
Result typeInto(const QString& name, const QByteArray& document, const Plan& plan,
                const std::function<QWidget*()>& keyTarget, const std::function<QWidget*()>& viewport)
{
    Result result;
    result.name = name;
    result.bytes = document.size();
    result.units = QString::fromUtf8(document).size();
    result.load = loadAverage();

    Recording recording;
    recording.editorViewport = viewport;
    g_recording = &recording;
    const QString script = keyScript(plan.keys);

    Keyboard keyboard;
    keyboard.target = keyTarget;

    QTimer lateness;
    // Qt's default coarse timers may shift their ticks, and that shift would show up here as
    // lateness of the event loop.
    lateness.setTimerType(Qt::PreciseTimer);
    lateness.setInterval(5);
    qint64 lastTick = 0;
    qint64 lastCpu = 0;
    QObject::connect(&lateness, &QTimer::timeout, [&] {
        const qint64 now = nowNs();
        const qint64 cpu = threadCpuNs();
        if (lastTick) {
            // Lateness is the gap since the previous tick less the regular 5 ms, so a gap of 32 ms
            // is 27 ms late. A tick that comes early counts as 0. The first tick has nothing to
            // compare with and only sets the starting values.
            const double late = std::max(0.0, ms(now - lastTick) - 5.0);
            recording.lateness.push_back(late);
            if (late >= 20)
                recording.stalls.push_back({lastTick, late, ms(cpu - lastCpu)});
        }
        lastTick = now;
        lastCpu = cpu;
    });

    recording.begin = nowNs();
    lateness.start();
    std::atomic<bool> typistDone{false};
    // The first key is due 200 ms into the run, when the lateness timer is already ticking.
    const qint64 begin = recording.begin + 200'000'000;
    std::thread typist([&] {
        for (int i = 0; i < script.size(); ++i) {
            // Each moment is worked out from the fixed beginning, so a sleep that overruns does
            // not push the later keys back. A key already overdue is posted without a wait.
            const qint64 at = begin + plan.offset(i);
            const qint64 wait = at - nowNs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            // postEvent() may be called from any thread and takes ownership of the event. The
            // stamp is the real posting time, not the planned one, so a late typist does not count
            // against the editor.
            QCoreApplication::postEvent(&keyboard, new KeyEvent(script[i], nowNs()));
        }
        typistDone = true;
    });
    // The whole plan, then until every key is typed and painted, then a pause as long as the others.
    const qint64 planned = plan.offset(std::max(0, int(script.size()) - 1)) + 200'000'000;
    waitFor([&] { return nowNs() - recording.begin >= planned; }, int(planned / 1'000'000) + 1000);
    // Posting can end long before a slow editor has caught up, so this waits for the typing and
    // the last repaint too, for ten minutes at most.
    waitFor([&] { return typistDone && keyboard.typed == script.size() && recording.pendingKeys.empty(); },
            10 * 60 * 1000);
    const qint64 tail = nowNs();
    waitFor([&] { return nowNs() - tail >= qint64(plan.pauseMs) * 1'000'000; }, plan.pauseMs + 1000);
    lateness.stop();
    // The typist refers to the script, the keyboard and the flag in this frame, so it has to be
    // finished before the function returns.
    typist.join();
    const qint64 end = nowNs();
    // Detaches the hooks before the recording is read, and before it goes out of scope at the end
    // of this function.
    g_recording = nullptr;

    result.seconds = double(end - recording.begin) / 1e9;
    result.keysTyped = keyboard.typed;
    result.keyLatencies = recording.keyLatencies;
    result.lateness = recording.lateness;

    const std::vector<StackSample> samples = g_watchdog->takeSamples();
    std::vector<Step> steps = recording.steps;
    std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.duration > b.duration; });
    // The pointers lead into samples, which must not change while this map is in use.
    std::map<qint64, std::vector<const StackSample*>> samplesOfStep;
    for (const StackSample& sample : samples)
        samplesOfStep[sample.stepStart].push_back(&sample);
    // Steps are sorted longest first, so this visits every step of 50 ms or more, and at least
    // five if there are that many. With eight such steps all eight enter the causes and five are
    // listed; with two, five are listed and two enter the causes.
    for (size_t i = 0; (i < steps.size() && steps[i].duration >= 50'000'000) || i < std::min<size_t>(steps.size(), 5);
         ++i) {
        Result::Attributed attributed;
        attributed.step = steps[i];
        // A step without samples gets an empty list from the map and so no cause.
        attribute(attributed, samplesOfStep[steps[i].start]);
        for (const TraceLine& line : recording.traceLines) {
            // A trace line belongs to a step if it arrived between the step's start and end,
            // whichever thread wrote it.
            if (line.at >= steps[i].start && line.at <= steps[i].start + steps[i].duration)
                attributed.traceLines.append(line.text);
        }
        if (steps[i].duration >= 50'000'000) {
            const QString cause =
                attributed.cause.isEmpty()
                    ? QStringLiteral("%1 %2 (no sample)")
                          .arg(QString::fromLatin1(steps[i].receiverClass), eventName(steps[i].eventType))
                    : attributed.cause +
                          (attributed.chain.isEmpty() ? QString() : QStringLiteral(" <- ") + attributed.chain.value(0));
            Result::CauseFigures& figures = result.causes[cause];
            ++figures.count;
            figures.maximumMs = std::max(figures.maximumMs, ms(steps[i].duration));
            figures.totalMs += ms(steps[i].duration);
        }
        if (i < 5)
            result.largestSteps.push_back(attributed);
    }
    std::vector<Stall> stalls = recording.stalls;
    std::sort(stalls.begin(), stalls.end(), [](const Stall& a, const Stall& b) { return a.lateMs > b.lateMs; });
    result.stallsOver50 =
        int(std::count_if(stalls.begin(), stalls.end(), [](const Stall& s) { return s.lateMs >= 50; }));
    for (size_t i = 0; i < std::min<size_t>(stalls.size(), 5); ++i) {
        Result::LateTick tick{stalls[i], double(stalls[i].at - recording.begin) / 1e9, {}};
        // The moment the late tick came. A stall 27 ms late ends 32 ms after its start, since
        // lateMs leaves out the regular 5 ms.
        const qint64 stallEnd = stalls[i].at + qint64((stalls[i].lateMs + 5) * 1e6);
        std::vector<Step> during;
        for (const Step& step : recording.steps) {
            // Any overlap with the gap counts, so a step that began before the gap or ran past it
            // is found too. Steps under 10 ms are left out.
            if (step.start < stallEnd && step.start + step.duration > stalls[i].at && step.duration >= 10'000'000)
                during.push_back(step);
        }
        std::sort(during.begin(), during.end(), [](const Step& a, const Step& b) { return a.duration > b.duration; });
        for (size_t j = 0; j < std::min<size_t>(during.size(), 3); ++j) {
            tick.during += QStringLiteral("%1%2 %3 %4 ms")
                               .arg(j ? QStringLiteral("; ") : QString(), QString::fromLatin1(during[j].receiverClass),
                                    eventName(during[j].eventType))
                               .arg(ms(during[j].duration), 0, 'f', 1);
        }
        if (during.size() > 3)
            tick.during += QStringLiteral(" and %1 more of 10 ms or more").arg(during.size() - 3);
        result.worstStalls.push_back(tick);
    }
    // Reads lines such as "[LumarooPerf] layout 12.5 ms" as label "layout" and 12.5. Lines of
    // another form are left out of these totals but still appear under the step they fell in.
    static const QRegularExpression traceLine(QStringLiteral("\\[LumarooPerf\\] (\\S+) ([0-9.]+) ms"));
    for (const TraceLine& line : recording.traceLines) {
        const QRegularExpressionMatch match = traceLine.match(line.text);
        if (!match.hasMatch())
            continue;
        auto& [count, maximum] = result.traceByLabel[match.captured(1)];
        ++count;
        maximum = std::max(maximum, match.captured(2).toDouble());
    }
    return result;
}

void print(const Result& result)
{
    std::printf("\n== %s: %lld bytes (%lld UTF-16 units), %d keys typed in %.1f s, load average %s\n",
                qPrintable(result.name), (long long)result.bytes, (long long)result.units, result.keysTyped,
                result.seconds, qPrintable(result.load));
    std::printf("  keystroke to repaint   p50 %7.1f ms   p95 %7.1f ms   max %7.1f ms   (%zu keys)\n",
                percentile(result.keyLatencies, 0.50), percentile(result.keyLatencies, 0.95),
                percentile(result.keyLatencies, 1.0), result.keyLatencies.size());
    std::printf("  event loop lateness    p99 %7.1f ms   max %7.1f ms   (%zu ticks of 5 ms)\n",
                percentile(result.lateness, 0.99), percentile(result.lateness, 1.0), result.lateness.size());
    std::printf("  largest main-thread steps:\n");
    for (const Result::Attributed& step : result.largestSteps) {
        std::printf("    %8.1f ms  %s %s", ms(step.step.duration), step.step.receiverClass,
                    qPrintable(eventName(step.step.eventType)));
        if (!step.cause.isEmpty())
            std::printf("  in %s (%d samples)", qPrintable(step.cause), step.samples);
        std::printf("\n");
        if (!step.chain.isEmpty())
            std::printf("              <- %s\n", qPrintable(step.chain.join(QStringLiteral(" <- "))));
        for (const QString& line : step.traceLines)
            std::printf("              %s\n", qPrintable(line));
    }
    if (!result.causes.empty()) {
        // The map is ordered by name, so its entries are copied to a vector to be sorted by their
        // largest step.
        std::vector<std::pair<QString, Result::CauseFigures>> causes(result.causes.begin(), result.causes.end());
        std::sort(causes.begin(), causes.end(),
                  [](const auto& a, const auto& b) { return a.second.maximumMs > b.second.maximumMs; });
        std::printf("  steps of 50 ms or more by cause (count, largest, total):\n");
        for (size_t i = 0; i < std::min<size_t>(causes.size(), 8); ++i) {
            std::printf("    %4d x  %8.1f ms  %9.1f ms  %s\n", causes[i].second.count, causes[i].second.maximumMs,
                        causes[i].second.totalMs, qPrintable(causes[i].first));
        }
    }
    std::printf("  worst event-loop stalls (%d of 50 ms or more):\n", result.stallsOver50);
    for (const Result::LateTick& tick : result.worstStalls) {
        std::printf("    %7.1f ms late at %6.1f s, main thread on the processor %5.1f ms of it%s%s\n",
                    tick.stall.lateMs, tick.offsetSeconds, tick.stall.cpuMs, tick.during.isEmpty() ? "" : ", during ",
                    qPrintable(tick.during));
    }
    if (!result.traceByLabel.empty()) {
        std::printf("  performance trace lines:");
        for (const auto& [label, figures] : result.traceByLabel)
            std::printf("  %s x%d (max %.1f ms)", qPrintable(label), figures.first, figures.second);
        std::printf("\n");
    }
    // Output to a pipe or file is buffered in large blocks. Flushing here puts each report out
    // before the next case, which can take minutes, begins.
    std::fflush(stdout);
}

// Whole-number division: 102'400 bytes give "100KB" and 10'485'760 give "10MB". A size between two
// units is rounded down.
QString sizeName(qsizetype bytes)
{
    return bytes >= 1024 * 1024 ? QStringLiteral("%1MB").arg(bytes / (1024 * 1024))
                                : QStringLiteral("%1KB").arg(bytes / 1024);
}

// The file is closed when the function returns, so its content has been written out before the
// caller opens the path.
QString writeDocument(const QString& folder, qsizetype bytes)
{
    const QString path = QDir(folder).filePath(QStringLiteral("manuscript-%1.md").arg(sizeName(bytes)));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bench::SampleMarkdown::utf8(bytes));
    return path;
}

// Puts the caret at the end of the document's opening paragraph, as a person going back to it would.
void placeCaret(QWidget* view)
{
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_End);
}

Result runFullWindow(const QString& name, qsizetype bytes, const Plan& plan)
{
    // Declared before the application, so the folder is removed only after everything that uses it
    // is gone.
    QTemporaryDir folder;
    // Each window case gets an empty data folder, so nothing stored by the case before comes back.
    // It has to be set before the application is built.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))));
    const QString path = writeDocument(folder.path(), bytes);
    const QByteArray document = bench::SampleMarkdown::utf8(bytes);

    ScriptedDialogs dialogs;
    // Written to the same defaults folder the application is given below, and before it starts, so
    // the choice is already answered when the window opens.
    bench::answerEditingModeChoice(folder.filePath(QStringLiteral("defaults")));
    LumarooApplication::Options options{folder.filePath(QStringLiteral("defaults")), nullptr, {}};
    options.dialogs = &dialogs;
    auto app = std::make_unique<LumarooApplication>(options);
    // Marks this prompt as already shown before the window appears, so that it does not come up in
    // the middle of the typing.
    app->defaults().set(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
    AppWindowCoordinator& coordinator = app->coordinator();
    coordinator.showMainWindow();
    coordinator.window()->resize(MainWindowFrame::defaultWidth, MainWindowFrame::defaultHeight);
    QCoreApplication::processEvents();
    coordinator.openExternalFiles({path});

    // Looks the editor up anew on each call and gives null while the content view, its pane or the
    // editor is missing. The wait for the document relies on that.
    const auto sourceEditor = [&]() -> MarkdownTextView* {
        ContentView* content = coordinator.contentView();
        return content && content->editorPane() ? content->editorPane()->sourceEditor() : nullptr;
    };
    const auto view = [&]() -> QWidget* {
        MarkdownTextView* editor = sourceEditor();
        return editor ? static_cast<QWidget*>(&editor->textView()) : nullptr;
    };
    // Keys go to the text view, but a scroll area paints on its viewport, so paints are watched on
    // a different widget from the one typed into.
    const auto viewport = [&]() -> QWidget* {
        MarkdownTextView* editor = sourceEditor();
        return editor ? editor->textView().viewport() : nullptr;
    };
    bench::ApplicationParts workspace(*app);
    const qint64 opening = nowNs();
    waitFor(
        [&] {
            // The index is tested first, so the active session is only read when there is one. The
            // wait ends once that session is the written file and an editor exists for it.
            return workspace.tabs().activeSessionIndex() && workspace.tabs().activeSession().fileURL == QUrl::fromLocalFile(path) &&
                   view();
        },
        5 * 60 * 1000);
    std::printf("\n%s: the document was open in the editor after %.1f s\n", qPrintable(name),
                ms(nowNs() - opening) / 1000);
    // The offer to open the document's folder as a project comes a moment later; the script declines it.
    const QString parent = QDir::cleanPath(QFileInfo(path).canonicalPath());
    // The result is not looked at: if the offer has not been declined within five seconds, the run
    // goes on.
    waitFor([&] { return workspace.projects().declinedContainingProjectPromptPaths().contains(parent); }, 5000);
    // Let the preview and the derived state settle before the first key.
    waitFor([] { return false; }, 3000);
    if (ContentView* content = coordinator.contentView();
        content && (content->isCompactLayout() || content->previewPane()->isHidden()))
        std::printf("%s: the window shows no preview beside the editor\n", qPrintable(name));
    if (QWidget* target = view()) {
        target->setFocus();
        placeCaret(target);
    }
    waitFor([] { return false; }, 1000);

    Result result = typeInto(name, document, plan, view, viewport);
    // Ends the application while the scripted dialogs and the folder it was given still exist. The
    // result holds its own copies of the figures.
    app.reset();
    return result;
}

Result runSourceEditor(const QString& name, qsizetype bytes, const Plan& plan)
{
    const QByteArray document = bench::SampleMarkdown::utf8(bytes);
    SystemClock clock;
    TimerTaskRunner runner;
    UserDefaults defaults;
    MarkdownEditorContentBoundary boundary;
    // This text and the selection below play the document's owner: onContentFlush stores each
    // commit in them, and readCommittedContent hands them back.
    QString text = QString::fromUtf8(document);
    DocumentTextRange selection;
    MarkdownTextView::Fields fields;
    fields.text = text;
    fields.documentID = QUuid::createUuid();
    fields.contentBoundary = &boundary;
    // Reports success only if the boundary produced a snapshot. The callbacks refer to local
    // variables, which must outlive the editor.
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
    // Declared after the clock, the runner, the boundary and the text, so it is destroyed before
    // them, and the editor goes with it as its child.
    QWidget window;
    window.resize(MainWindowFrame::defaultWidth / 2, MainWindowFrame::defaultHeight);
    auto* editor = new MarkdownTextView(fields, services, &window);
    editor->resize(window.size());
    window.show();
    waitFor([] { return false; }, 2000);
    editor->textView().setFocus();
    placeCaret(&editor->textView());
    waitFor([] { return false; }, 1000);
    Result result = typeInto(
        name, document, plan, [&] { return static_cast<QWidget*>(&editor->textView()); },
        [&] { return editor->textView().viewport(); });
    // Called while the services and callbacks the editor was given are still alive; the window
    // deletes the widget afterwards.
    editor->dismantle();
    return result;
}

struct Options {
    Plan plan;
    // A single dot matches any name that is not empty, so without a filter all four cases run.
    QRegularExpression filter{QStringLiteral(".")};
};

Options parse(const QStringList& arguments)
{
    Options options;
    // Read before the arguments, so --keys on the command line overrides it.
    if (qEnvironmentVariableIsSet("LUMAROO_TYPING_BENCH_KEYS"))
        options.plan.keys = qEnvironmentVariableIntValue("LUMAROO_TYPING_BENCH_KEYS");
    for (const QString& argument : arguments.mid(1)) {
        // All text after the first equals sign, so a filter expression may contain further ones.
        // Text that is no number becomes 0 in toInt().
        const QString value = argument.section(QLatin1Char('='), 1);
        if (argument.startsWith(QLatin1String("--keys=")))
            options.plan.keys = value.toInt();
        else if (argument.startsWith(QLatin1String("--interval-ms=")))
            options.plan.intervalMs = value.toInt();
        else if (argument.startsWith(QLatin1String("--pause-every=")))
            options.plan.pauseEvery = std::max(1, value.toInt());
        else if (argument.startsWith(QLatin1String("--pause-ms=")))
            options.plan.pauseMs = value.toInt();
        else if (argument.startsWith(QLatin1String("--filter=")) ||
                 argument.startsWith(QLatin1String("--benchmark_filter=")))
            options.filter = QRegularExpression(value);
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    // The whole application writes its stores under HOME and the XDG folders: never the real ones.
    QTemporaryDir home;
    if (!lumaroo::bench::usePrivateHomeFolders(home))
        return 1;
    // The environment and the message handler are set up before any application object exists, so
    // both are in effect from its first line of code.
    qputenv("LMKD_PERFORMANCE_TRACE", "1");
    // Must come before the application is constructed, because that is when Qt chooses its
    // platform plugin.
    bench::preferOffscreenPlatform();
    g_previousHandler = qInstallMessageHandler(captureTrace);
    LumarooApplication::prepareBeforeApplication();
    // Takes the place of a plain QApplication so that its notify() sees each event; without it
    // there would be no steps and no paint times.
    BenchApplication application(argc, argv);
    LumarooApplication::configureApplication();
    const Options options = parse(QCoreApplication::arguments());

    // Built on the main thread, whose stack it is to sample, and after the application, so it is
    // destroyed first.
    MainThreadWatchdog watchdog;
    g_watchdog = &watchdog;
    std::printf("Typing like a person: %d keys, one every %d ms, a %d ms pause after every %d; platform %s\n",
                options.plan.keys, options.plan.intervalMs, options.plan.pauseMs, options.plan.pauseEvery,
                qPrintable(QGuiApplication::platformName()));

    const std::vector<std::pair<QString, qsizetype>> documents = {{QStringLiteral("100KB"), 100 * 1024},
                                                                  {QStringLiteral("10MB"), 10 * 1024 * 1024}};
    // Ordered by name, so the closing table lists the editor cases before the window cases,
    // whatever order they ran in.
    std::map<QString, Result> results;
    for (const QString& mode : {QStringLiteral("window"), QStringLiteral("editor")}) {
        for (const auto& [size, bytes] : documents) {
            const QString name = mode + QLatin1Char('/') + size;
            // The expression may match any part of the name: --filter=10MB runs both the window
            // and the editor case of that size.
            if (!options.filter.match(name).hasMatch())
                continue;
            Result result = mode == QLatin1String("window") ? runFullWindow(name, bytes, options.plan)
                                                            : runSourceEditor(name, bytes, options.plan);
            print(result);
            results[name] = std::move(result);
        }
    }

    std::printf("\n%-14s %9s %9s %12s %12s %14s\n", "case", "p50 ms", "p95 ms", "late p99 ms", "late max ms",
                "largest step");
    const auto row = [](const QString& name, const Result& r) {
        std::printf("%-14s %9.1f %9.1f %12.1f %12.1f %14.1f\n", qPrintable(name), percentile(r.keyLatencies, 0.5),
                    percentile(r.keyLatencies, 0.95), percentile(r.lateness, 0.99), percentile(r.lateness, 1.0),
                    r.largestSteps.empty() ? 0.0 : ms(r.largestSteps.front().step.duration));
    };
    for (const auto& [name, result] : results)
        row(name, result);
    const auto ratio = [&](const QString& label, const QString& top, const QString& bottom) {
        // A ratio needs both of its cases, so a filtered run prints only those it can form.
        if (!results.count(top) || !results.count(bottom))
            return;
        const Result& a = results[top];
        const Result& b = results[bottom];
        // A zero below the line, for example when no step was recorded, prints as 0.00 instead of
        // infinity.
        const auto divide = [](double x, double y) { return y > 0 ? x / y : 0.0; };
        std::printf("%-14s %9.2f %9.2f %12.2f %12.2f %14.2f\n", qPrintable(label),
                    divide(percentile(a.keyLatencies, 0.5), percentile(b.keyLatencies, 0.5)),
                    divide(percentile(a.keyLatencies, 0.95), percentile(b.keyLatencies, 0.95)),
                    divide(percentile(a.lateness, 0.99), percentile(b.lateness, 0.99)),
                    divide(percentile(a.lateness, 1.0), percentile(b.lateness, 1.0)),
                    divide(a.largestSteps.empty() ? 0.0 : ms(a.largestSteps.front().step.duration),
                           b.largestSteps.empty() ? 0.0 : ms(b.largestSteps.front().step.duration)));
    };
    std::printf("ratios\n");
    ratio(QStringLiteral("window 10/0.1"), QStringLiteral("window/10MB"), QStringLiteral("window/100KB"));
    ratio(QStringLiteral("editor 10/0.1"), QStringLiteral("editor/10MB"), QStringLiteral("editor/100KB"));
    ratio(QStringLiteral("100KB win/ed"), QStringLiteral("window/100KB"), QStringLiteral("editor/100KB"));
    ratio(QStringLiteral("10MB win/ed"), QStringLiteral("window/10MB"), QStringLiteral("editor/10MB"));
    // The watchdog is destroyed before the application, which can still dispatch events while it
    // closes down; notify() must not find a pointer to it then.
    g_watchdog = nullptr;
    return 0;
}
