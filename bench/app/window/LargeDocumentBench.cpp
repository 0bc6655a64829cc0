// A writer's session with a 10 MB Markdown document in the real main window, built as main() builds it over
// private folders, and the same session over a 10 kB document as the baseline in the same run. For every action
// it prints the longest main-thread step, measured by a watchdog thread that pings the event loop every 10 ms
// (EventLoopWatchdog.h), next to the longest single event dispatch and the event that began it.
//
// The script, in order:
//   open            the document handed over as by the file manager, until its text is in the editor and painted
//   resize          the window's width and height changed at every frame (16 ms) for 5 s
//   to visual       the visual mode button clicked, until the visual editor is shown and painted
//   to source       the source mode button clicked, until the source editor is back and painted
//   tab away        a click on the tab of a small second document
//   tab back        a click on the document's tab
//   theme           a dark interface theme chosen from the View menu
//   font size       the editor's font size made larger, as the settings slider does
//   type            60 s of typing at 10 keys/s into the middle of the document with the keyboard, in rounds of
//                   10 s, each followed by a 4.5 s pause in which the editor commits and the autosave runs
//   save            File > Save, until the file on disk holds the text
//   find all        Find opened from the menu and a common word typed into its field, until every match is counted
//   scroll          the editor scrolled from the top to the bottom by its scroll bar, a step every frame for 5 s
//   quit            File > Quit, until the window is gone and the workspace has written what it keeps
// After each action the window is left alone for 4 s and what it does then counts for the action (the derived
// state of a large document waits almost 3 s before it is refreshed).
//
// An action may take long, but never for ever: each stops after --cap-seconds (default 120), is reported as
// "over N s" and the script goes on; a single step longer than the cap stops the run after printing what it has.
//
// Usage: bench_app_window_large_document [--quick] [--cap-seconds=N] [--sizes=10kB,10MB] [--settle-ms=N]
//                                        [--actions=resize,theme,...]
// --actions runs only the named actions after the opening (a profile of one of them, for example).
// --quick (or LUMAROO_LARGE_DOCUMENT_BENCH_QUICK=1) shortens the resize, the typing and the scroll to a few
// seconds each. Run it under Xvfb to measure what a screen shows, for example
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/app/window/bench_app_window_large_document
// Without a platform chosen it draws offscreen.

#include "app/launch/LumarooApplication.h"
#include "app/lifecycle/QuitCoordinator.h"
#include "app/support/AnsweredEditingMode.h"
#include "app/support/SampleMarkdown.h"
#include "app/window/EventLoopWatchdog.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowFrame.h"
#include "app/window/VisualRouteBenchSupport.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/SearchReplaceBar.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "support/BenchmarkMain.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

using namespace lumaroo;
using namespace lumaroo::bench;

struct Settings {
    bool quick = false;
    double capSeconds = 120;
    int settleMs = 4000;
    QStringList sizes{QStringLiteral("10kB"), QStringLiteral("10MB")};
    // The actions to run besides the opening; all when empty.
    QStringList actions;

    bool runs(const QString& action) const
    {
        return actions.isEmpty() || action == QLatin1String("open") || actions.contains(action);
    }

    int resizeMs() const { return quick ? 1500 : 5000; }
    int typingRounds() const { return quick ? 1 : 6; }
    int keysPerRound() const { return quick ? 40 : 100; }
    int typingPauseMs() const { return 4500; }
    int scrollMs() const { return quick ? 1500 : 5000; }
};

qsizetype bytesOf(const QString& size)
{
    const qsizetype number = size.left(size.size() - 2).toLongLong();
    return size.endsWith(QLatin1String("MB")) ? number * 1024 * 1024 : number * 1024;
}

// Runs the event loop until `done` holds or `capMs` has passed; answers whether `done` held.
bool runUntil(const std::function<bool()>& done, int capMs)
{
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    bool held = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            held = true;
            loop.quit();
        } else if (clock.elapsed() >= capMs) {
            loop.quit();
        }
    });
    check.start();
    loop.exec();
    return held;
}

void idle(int milliseconds)
{
    runUntil([] { return false; }, milliseconds);
}

// Presses one key in the window that has the keyboard, through the same path a key from the window system takes.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QWindow* window = QGuiApplication::focusWindow();
    if (!window && QApplication::activeWindow())
        window = QApplication::activeWindow()->windowHandle();
    if (!window)
        return;
    QTest::sendKeyEvent(QTest::Press, window, key, text, modifiers);
    if (QWindow* now = QGuiApplication::focusWindow())
        window = now;
    QTest::sendKeyEvent(QTest::Release, window, key, text, modifiers);
}

void typeCharacter(QChar c)
{
    if (c == u'\n')
        pressKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    else if (c.isLetter() && c.unicode() < 0x80)
        pressKey(Qt::Key(Qt::Key_A + (c.toUpper().unicode() - u'A')), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier,
                 QString(c));
    else
        pressKey(Qt::Key(c.unicode()), Qt::NoModifier, QString(c));
}

QString typingScript(int keys)
{
    static const QStringList sentences = {
        QStringLiteral("The evening light reached the harbour before the letters did. "),
        QStringLiteral("She kept the lantern by the window and read them slowly. "),
        QStringLiteral("Nothing in the archive said where the station had been.\n\n"),
    };
    QString script;
    for (int i = 0; script.size() < keys; ++i)
        script += sentences[i % sentences.size()];
    return script.left(keys);
}

// The session over one document: the application, the document and its small neighbour, and the script.
class Session final {
public:
    Session(const QString& label, qsizetype bytes, const Settings& settings, EventLoopWatchdog& watchdog)
        : m_label(label.toStdString()), m_settings(settings), m_watchdog(watchdog)
    {
        m_previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder.filePath(QStringLiteral("data"))));
        m_path = m_folder.filePath(QStringLiteral("manuscript.md"));
        m_notesPath = m_folder.filePath(QStringLiteral("notes.md"));
        write(m_path, SampleMarkdown::utf8(bytes));
        write(m_notesPath, SampleMarkdown::utf8(2048));
        m_bytes = QFileInfo(m_path).size();
    }
    ~Session()
    {
        m_app.reset();
        qputenv("XDG_DATA_HOME", m_previousDataHome);
    }

    void run()
    {
        if (!launch())
            return;
        act("open", [this] { return open(); });
        act("resize", [this] { return resize(); });
        act("to visual", [this] { return switchTo(MacExperimentalEditorRoute::visual); });
        act("to source", [this] { return switchTo(MacExperimentalEditorRoute::source); });
        act("tab away", [this] { return selectTab(m_notesID); });
        act("tab back", [this] { return selectTab(m_documentID); });
        act("theme", [this] { return chooseTheme(InterfaceTheme::sapphireNight); });
        act("font size", [this] { return changeFontSize(); });
        act("type", [this] { return type(); });
        act("save", [this] { return save(); });
        act("find all", [this] { return findAll(); });
        act("scroll", [this] { return scroll(); });
        act(
            "quit", [this] { return quit(); }, false);
    }

private:
    struct Outcome {
        bool done = true;
        std::string note;
    };

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    int capMs() const { return int(m_settings.capSeconds * 1000); }
    bool overCap() const { return m_clock.elapsed() >= capMs(); }

    // Runs one action, then the window's own follow-up work for `settleMs`, all counted for the action.
    void act(const char* name, const std::function<Outcome()>& action, bool settles = true)
    {
        if (m_stopped || !m_settings.runs(QString::fromLatin1(name)))
            return;
        std::printf("  %s: %s ...", m_label.c_str(), name);
        std::fflush(stdout);
        m_watchdog.begin(m_label, name);
        m_clock.start();
        Outcome outcome = action();
        const bool over = !outcome.done && overCap();
        if (settles && !over)
            idle(m_settings.settleMs);
        m_watchdog.end(over, outcome.note);
        std::printf(" %.1f s%s%s\n", double(m_clock.elapsed()) / 1000, over ? " (over the cap)" : "",
                    outcome.done || over ? "" : " (did not finish)");
        std::fflush(stdout);
    }

    bool launch()
    {
        const QString defaultsFolder = m_folder.filePath(QStringLiteral("defaults"));
        answerEditingModeChoice(defaultsFolder);
        LumarooApplication::Options options{defaultsFolder, nullptr, {}};
        options.dialogs = &m_dialogs;
        m_app = std::make_unique<LumarooApplication>(options);
        m_app->defaults().set(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
        m_app->quitCoordinator().setExit([this](int status) { m_exitStatus = status; });
        AppWindowCoordinator& coordinator = m_app->coordinator();
        coordinator.showMainWindow();
        coordinator.window()->resize(MainWindowFrame::defaultWidth, MainWindowFrame::defaultHeight);
        coordinator.window()->activateWindow();
        idle(500);
        // The small neighbour opens first, so that the document's tab is the one the script works in.
        if (!openFile(m_notesPath, m_notesID)) {
            std::printf("  %s: the second document did not open\n", m_label.c_str());
            m_stopped = true;
            return false;
        }
        idle(1000);
        return true;
    }

    bool openFile(const QString& path, QUuid& id)
    {
        MarkdownWorkspace& workspace = m_app->workspace();
        m_app->coordinator().openExternalFiles({path});
        const QUrl url = QUrl::fromLocalFile(path);
        if (!runUntil([&] { return workspace.tabs().activeSessionIndex() && workspace.tabs().activeSession().fileURL == url; },
                      capMs()))
            return false;
        id = *workspace.tabs().activeSessionID();
        // The offer to open the document's folder as a project comes a moment later; the script declines it.
        const QString parent = QDir::cleanPath(QFileInfo(path).canonicalPath());
        runUntil([&] { return workspace.projects().declinedContainingProjectPromptPaths().contains(parent); }, 5000);
        return true;
    }

    EditorPane* pane() const
    {
        ContentView* content = m_app->coordinator().contentView();
        return content ? content->editorPane() : nullptr;
    }
    MarkdownNSTextView* sourceView() const
    {
        MarkdownTextView* editor = pane() ? pane()->sourceEditor() : nullptr;
        return editor ? &editor->textView() : nullptr;
    }
    MacExperimentalEditorRouteHost* host() const { return pane() ? pane()->routeHost(m_documentID) : nullptr; }
    MainWindow* window() const { return m_app->coordinator().window(); }

    Outcome open()
    {
        PaintWatch<MarkdownNSTextView> paints;
        MarkdownWorkspace& workspace = m_app->workspace();
        m_app->coordinator().openExternalFiles({m_path});
        const QUrl url = QUrl::fromLocalFile(m_path);
        const bool shown = runUntil(
            [&] {
                if (!workspace.tabs().activeSessionIndex() || workspace.tabs().activeSession().fileURL != url)
                    return false;
                const MarkdownNSTextView* view = sourceView();
                return view && view->isVisible() && view->document()->characterCount() > m_bytes / 4 &&
                       paints.paints > 0;
            },
            capMs());
        if (!shown)
            return {false, {}};
        m_documentID = *workspace.tabs().activeSessionID();
        const QString parent = QDir::cleanPath(QFileInfo(m_path).canonicalPath());
        runUntil([&] { return workspace.projects().declinedContainingProjectPromptPaths().contains(parent); }, 5000);
        return {};
    }

    Outcome resize()
    {
        MainWindow* main = window();
        const QSize start = main->size();
        QElapsedTimer clock;
        clock.start();
        int frames = 0;
        QTimer frame;
        frame.setInterval(16);
        QObject::connect(&frame, &QTimer::timeout, [&] {
            const double phase = double(clock.elapsed()) / 1000.0 * 2 * M_PI / 2.5;
            main->resize(start.width() - 240 + int(240 * std::cos(phase)),
                         start.height() - 120 + int(120 * std::cos(phase * 1.3)));
            ++frames;
        });
        frame.start();
        const bool ended =
            runUntil([&] { return clock.elapsed() >= m_settings.resizeMs(); }, std::min(capMs(), capMs()));
        frame.stop();
        main->resize(start);
        return {ended, std::to_string(frames) + " sizes"};
    }

    Outcome switchTo(MacExperimentalEditorRoute route)
    {
        MacExperimentalEditorRouteHost* routeHost = host();
        if (!routeHost)
            return {false, "no editing-mode buttons"};
        const std::shared_ptr<MacEditorRouteController> controller = routeHost->route();
        PaintWatch<MacVisualWorkspaceTextView> visualPaints;
        PaintWatch<MarkdownNSTextView> sourcePaints;
        const QPointer<QWidget> leaving =
            route == MacExperimentalEditorRoute::source ? routeHost->visualEditor() : nullptr;
        QAbstractButton* button =
            route == MacExperimentalEditorRoute::visual ? routeHost->visualModeButton() : routeHost->sourceModeButton();
        QTest::mouseClick(button, Qt::LeftButton);
        const bool shown = runUntil(
            [&] {
                if (controller->effectiveRoute() != route)
                    return false;
                if (route == MacExperimentalEditorRoute::visual) {
                    QWidget* visual = routeHost->visualEditor();
                    auto* view = visual ? visual->findChild<MacVisualWorkspaceTextView*>() : nullptr;
                    return controller->visualMountID() && view && view->isVisible() && visualPaints.paints > 0;
                }
                return !leaving && !routeHost->visualEditor() && sourceView() && sourceView()->isVisible() &&
                       sourcePaints.paints > 0;
            },
            capMs());
        return {shown, {}};
    }

    Outcome selectTab(const QUuid& id)
    {
        ContentView* content = m_app->coordinator().contentView();
        QToolButton* button = content->findChild<QToolButton*>(QStringLiteral("document-tab.select.") +
                                                               id.toString(QUuid::WithoutBraces));
        if (!button) {
            for (QToolButton* candidate : content->findChildren<QToolButton*>()) {
                if (candidate->objectName().startsWith(QStringLiteral("document-tab.select.")) &&
                    candidate->objectName().contains(id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive))
                    button = candidate;
            }
        }
        if (!button)
            return {false, "no tab button"};
        PaintWatch<MarkdownNSTextView> paints;
        QTest::mouseClick(button, Qt::LeftButton);
        MarkdownWorkspace& workspace = m_app->workspace();
        const bool shown = runUntil(
            [&] {
                return workspace.tabs().activeSessionID() == id && sourceView() && sourceView()->isVisible() &&
                       paints.paints > 0;
            },
            capMs());
        return {shown, {}};
    }

    QAction* menuAction(const QString& name, const QString& data = {}) const
    {
        QWidget* bar = window()->menuWidget();
        if (!bar)
            return nullptr;
        for (QAction* action : bar->findChildren<QAction*>(name)) {
            if (data.isEmpty() || action->data().toString() == data)
                return action;
        }
        return nullptr;
    }

    Outcome chooseTheme(InterfaceTheme theme)
    {
        QAction* action = menuAction(QStringLiteral("selectInterfaceTheme:"), interfaceThemeRawValue(theme));
        if (!action)
            return {false, "no theme menu item"};
        action->trigger();
        const bool stored = runUntil([&] { return storedInterfaceTheme(m_app->defaults()) == theme; }, capMs());
        return {stored, {}};
    }

    Outcome changeFontSize()
    {
        MarkdownWorkspace& workspace = m_app->workspace();
        const double size = workspace.publishing().editorFontSize() + 3;
        workspace.publishing().setEditorFontSize(size);
        return {workspace.publishing().editorFontSize() == size, {}};
    }

    void focusSourceEditor()
    {
        window()->activateWindow();
        if (MarkdownNSTextView* view = sourceView())
            view->setFocus();
        idle(50);
    }

    Outcome type()
    {
        MarkdownWorkspace& workspace = m_app->workspace();
        const QString before = workspace.tabs().activeSession().text();
        // The caret goes to the middle of the document, at the end of a line, through the Go to Line operation.
        workspace.find().jumpToLine(int(before.count(u'\n') / 2), 1);
        idle(300);
        focusSourceEditor();
        pressKey(Qt::Key_End);
        const QString script = typingScript(m_settings.keysPerRound() * m_settings.typingRounds());
        const QFileInfo file(m_path);
        QDateTime lastWrite = file.lastModified();
        int autosaves = 0;
        int typed = 0;
        QTimer disk;
        disk.setInterval(250);
        QObject::connect(&disk, &QTimer::timeout, [&] {
            const QDateTime now = QFileInfo(m_path).lastModified();
            if (now != lastWrite) {
                lastWrite = now;
                ++autosaves;
            }
        });
        disk.start();
        for (int round = 0; round < m_settings.typingRounds() && !overCap(); ++round) {
            QTimer key;
            key.setTimerType(Qt::PreciseTimer);
            key.setInterval(100);
            const int end = (round + 1) * m_settings.keysPerRound();
            QObject::connect(&key, &QTimer::timeout, [&] {
                if (typed < end)
                    typeCharacter(script.at(typed++));
            });
            key.start();
            runUntil([&] { return typed >= end; }, capMs() - int(m_clock.elapsed()));
            key.stop();
            idle(m_settings.typingPauseMs());
        }
        disk.stop();
        const QString after = workspace.tabs().activeSession().text();
        const bool landed = after.size() > before.size() && after.contains(script.left(20));
        return {typed == script.size() && landed, std::to_string(typed) + " keys, " + std::to_string(autosaves) +
                                                      " autosaves" +
                                                      (landed ? "" : ", the typing never reached the document")};
    }

    Outcome save()
    {
        QAction* action = menuAction(QStringLiteral("save:"));
        if (!action)
            return {false, "no Save menu item"};
        action->trigger();
        MarkdownWorkspace& workspace = m_app->workspace();
        const bool saved = runUntil(
            [&] {
                const DocumentSession tab = workspace.tabs().activeSession();
                return !tab.isDirty() && !tab.editingState.session.pendingSave;
            },
            capMs());
        QFile file(m_path);
        const bool same = file.open(QIODevice::ReadOnly) && file.readAll() == workspace.tabs().activeSession().text().toUtf8();
        return {saved && same, same ? std::string() : "the file does not hold the text"};
    }

    Outcome findAll()
    {
        QAction* action = menuAction(QStringLiteral("openFind:"));
        if (!action)
            return {false, "no Find menu item"};
        focusSourceEditor();
        action->trigger();
        SearchReplaceBar* bar = pane() ? pane()->findBar() : nullptr;
        if (!bar || !runUntil([&] { return bar->isVisible(); }, capMs()))
            return {false, "the find bar never showed"};
        for (const QChar c : QStringLiteral("the"))
            typeCharacter(c);
        MarkdownWorkspace& workspace = m_app->workspace();
        const bool counted = runUntil(
            [&] {
                const DocumentSession tab = workspace.tabs().activeSession();
                return tab.searchQuery == QLatin1String("the") && !tab.searchMatches.isEmpty();
            },
            capMs());
        const std::string matches = std::to_string(workspace.tabs().activeSession().searchMatches.size()) + " matches";
        idle(m_settings.settleMs);
        pressKey(Qt::Key_Escape);
        return {counted, matches};
    }

    Outcome scroll()
    {
        focusSourceEditor();
        pressKey(Qt::Key_Home, Qt::ControlModifier);
        idle(300);
        MarkdownNSTextView* view = sourceView();
        if (!view)
            return {false, "no editor"};
        QScrollBar* bar = view->verticalScrollBar();
        QElapsedTimer clock;
        clock.start();
        QTimer frame;
        frame.setInterval(16);
        QObject::connect(&frame, &QTimer::timeout, [&] {
            const double fraction = std::min(1.0, double(clock.elapsed()) / m_settings.scrollMs());
            bar->setValue(bar->minimum() + int(std::round(fraction * (bar->maximum() - bar->minimum()))));
        });
        frame.start();
        const bool bottom = runUntil(
            [&] { return clock.elapsed() >= m_settings.scrollMs() && bar->value() == bar->maximum(); }, capMs());
        frame.stop();
        return {bottom, {}};
    }

    Outcome quit()
    {
        QAction* action = menuAction(QStringLiteral("terminate:"));
        if (!action)
            return {false, "no Quit menu item"};
        action->trigger();
        const bool ended = runUntil([&] { return m_exitStatus >= 0; }, capMs());
        if (!ended)
            return {false, "the quit never ended"};
        // What the application's aboutToQuit runs once its event loop has ended, then the window goes.
        m_app->workspace().handleApplicationWillTerminate();
        m_app.reset();
        return {true, "exit status " + std::to_string(m_exitStatus)};
    }

    std::string m_label;
    const Settings& m_settings;
    EventLoopWatchdog& m_watchdog;
    QTemporaryDir m_folder;
    QByteArray m_previousDataHome;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<LumarooApplication> m_app;
    QString m_path;
    QString m_notesPath;
    qint64 m_bytes = 0;
    QUuid m_documentID;
    QUuid m_notesID;
    int m_exitStatus = -1;
    bool m_stopped = false;
    QElapsedTimer m_clock;
};

std::string formatReply(const WatchedAction& action)
{
    char text[64];
    if (action.overCap)
        std::snprintf(text, sizeof text, "over %.0f s", std::max(action.longestReplyMs, 0.0) / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f", action.longestReplyMs);
    return text;
}

void printTable(const std::vector<WatchedAction>& actions, double capSeconds)
{
    std::printf("\nlongest main-thread step per action (ms; watchdog pings every 10 ms; cap %.0f s)\n", capSeconds);
    std::printf("%-6s %-10s %9s %12s %8s %10s  %-34s %s\n", "doc", "action", "secs", "longest ms", ">50ms", "dispatch",
                "longest dispatch's event", "note");
    for (const WatchedAction& action : actions) {
        const double seconds = double((action.endNs ? action.endNs : steadyNowNs()) - action.startNs) / 1e9;
        std::printf("%-6s %-10s %9.1f %12s %8d %10.1f  %-34s %s\n", action.run.c_str(), action.name.c_str(), seconds,
                    formatReply(action).c_str(), action.stepsOver50, action.longestStepMs,
                    action.longestStepEvent.c_str(), action.note.c_str());
    }
    // The same action over the two documents side by side.
    std::map<std::string, std::map<std::string, const WatchedAction*>> byName;
    std::vector<std::string> order;
    std::vector<std::string> runs;
    for (const WatchedAction& action : actions) {
        if (!byName.count(action.name))
            order.push_back(action.name);
        if (std::find(runs.begin(), runs.end(), action.run) == runs.end())
            runs.push_back(action.run);
        byName[action.name][action.run] = &action;
    }
    if (runs.size() < 2)
        return;
    std::printf("\n%-10s %14s %14s %8s\n", "action", runs.front().c_str(), runs.back().c_str(), "ratio");
    for (const std::string& name : order) {
        const WatchedAction* base = byName[name].count(runs.front()) ? byName[name][runs.front()] : nullptr;
        const WatchedAction* large = byName[name].count(runs.back()) ? byName[name][runs.back()] : nullptr;
        std::printf("%-10s %14s %14s", name.c_str(), base ? formatReply(*base).c_str() : "-",
                    large ? formatReply(*large).c_str() : "-");
        if (base && large && base->longestReplyMs > 0 && !large->overCap)
            std::printf(" %7.1fx", large->longestReplyMs / base->longestReplyMs);
        std::printf("\n");
    }
    std::fflush(stdout);
}

Settings parse(const QStringList& arguments)
{
    Settings settings;
    settings.quick = qEnvironmentVariableIntValue("LUMAROO_LARGE_DOCUMENT_BENCH_QUICK") != 0;
    for (const QString& argument : arguments.mid(1)) {
        const QString value = argument.section(QLatin1Char('='), 1);
        if (argument == QLatin1String("--quick"))
            settings.quick = true;
        else if (argument.startsWith(QLatin1String("--cap-seconds=")))
            settings.capSeconds = std::max(1.0, value.toDouble());
        else if (argument.startsWith(QLatin1String("--settle-ms=")))
            settings.settleMs = std::max(0, value.toInt());
        else if (argument.startsWith(QLatin1String("--actions=")))
            settings.actions = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (argument.startsWith(QLatin1String("--sizes=")))
            settings.sizes = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    return settings;
}

} // namespace

int main(int argc, char** argv)
{
    // The whole application writes its stores under HOME and the XDG folders: never the real ones.
    QTemporaryDir home;
    if (!usePrivateHomeFolders(home))
        return 1;
    preferOffscreenPlatform();
    // The preview's web engine refuses to start as root inside its sandbox.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    LumarooApplication::prepareBeforeApplication();
    WatchedApplication application(argc, argv);
    LumarooApplication::configureApplication();
    const Settings settings = parse(QCoreApplication::arguments());

    EventLoopWatchdog watchdog(settings.capSeconds, [&](const std::vector<WatchedAction>& actions) {
        std::printf("\n\nA single main-thread step has lasted over %.0f s: the run stops.\n", settings.capSeconds);
        printTable(actions, settings.capSeconds);
    });
    application.watchdog = &watchdog;
    std::printf("A writer's session in the main window%s; platform %s; load average %s\n",
                settings.quick ? " (quick)" : "", qPrintable(QGuiApplication::platformName()),
                [] {
                    QFile file(QStringLiteral("/proc/loadavg"));
                    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ').toStdString()
                                                          : std::string("?");
                }()
                    .c_str());
    for (const QString& size : settings.sizes) {
        std::printf("\n%s document:\n", qPrintable(size));
        Session session(size, bytesOf(size), settings, watchdog);
        session.run();
    }
    printTable(watchdog.actions(), settings.capSeconds);
    application.watchdog = nullptr;
    return 0;
}
