// Start-up of the built application against ghostwriter (a Qt Markdown editor from Debian, when it is
// installed) in the same run, on a 1 kB, a 1 MB and a 10 MB Markdown file, with the memory each settles at.
//
// Each launch runs on an X server of its own (Xvfb, no window manager) with private HOME, XDG and runtime
// folders and a fresh copy of the file, given on the command line. The measured launches start from a home
// a returning writer has: our editing-mode choice made (the source editor) and the file's folder the open
// project, so that neither the first-run chooser nor the question whether to open the folder as a project
// covers the window. One launch of ours on a fresh home is reported apart, before the measured ones.
// Counted from the moment the process is started:
// - "mapped": the program's first top-level window is viewable (asked of the X server every 10 ms: the
//   root's children with the program's _NET_WM_PID and a viewable map state).
// - "titled": a viewable window's title names the file. ghostwriter shows an untitled window first and
//   loads the file after it; its title changes once the document is in its editor. This is the peer's
//   figure: its window showing the file.
// - "text": (ours) an editor has painted the document's text, from the performance trace's
//   "startup.firstTextPaint" line (LMKD_PERFORMANCE_TRACE=1), counted by the application from its
//   process's start.
// - "usable": (ours) a typed key has reached the document, from the trace's "startup.firstKeyAccepted". Once
//   the window is viewable, the benchmark types "x" through the X server's XTEST extension every 10 ms, as a
//   keyboard does: to the window that has the input focus, and through the application's shortcuts and
//   focus. The window is usable when the document shows and takes the key; this is the figure compared.
// - "preview": (ours) the preview has loaded the page of the document (not of a sample), from the trace's
//   "startup.previewLoaded".
// - "idle": (the peer) the main process first spent a 300 ms stretch after "titled" using at most 30 ms of
//   processor time (/proc/<pid>/stat, polled every 50 ms).
// - "PSS": the proportional set size summed over the process and all its descendants (the web engine's
//   helpers included), from /proc/<pid>/smaps_rollup, --settle-ms after the launch's last mark.
// A launch ends as soon as its marks are in (ours: usable and preview; the peer's: idle), or after 120 s
// when one never comes (reported as a failure); its processes are then killed. Each file is launched
// --repeat times (5 by default), the two programs alternating, and the report gives the median and the
// spread of each mark, the ratios of ours to the peer's, and what the 10 MB file adds to memory.
//
// Usage: bench_app_startup [--repeat=N] [--settle-ms=N] [--app=PATH] [--no-ghostwriter] [--no-first-launch]
//                          [--no-typing] [--sizes=1kB,1MB,10MB]
// (--no-typing: no key is typed and only "text" is waited for, for builds whose trace has no other marks)
// (--benchmark_* arguments are accepted and ignored, so that scripts/bench can run it).

#include "app/support/LaunchedProcessProbe.h"
#include "app/support/SampleMarkdown.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#ifndef LUMAROO_APP_BINARY
#define LUMAROO_APP_BINARY ""
#endif

namespace {

using namespace lumaroo::bench;

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

struct Launch {
    std::optional<double> mapped;
    std::optional<double> titled;
    std::optional<double> idle;
    std::optional<double> text;
    std::optional<double> usable;
    std::optional<double> preview;
    std::optional<double> pssMB;
    int processes = 0;
    int keysSent = 0;
    QString failure;
};

// The XTEST extension's request that makes the server act as if a key went down or up (its "FakeInput"),
// sent without the extension's client library: the server routes it exactly as a keyboard's key.
struct FakeInputRequest {
    uint8_t majorOpcode;
    uint8_t minorOpcode;
    uint16_t length;
    uint8_t type;
    uint8_t detail;
    uint8_t pad0[2];
    uint32_t time;
    xcb_window_t root;
    uint8_t pad1[8];
    int16_t rootX;
    int16_t rootY;
    uint8_t pad2[7];
    uint8_t deviceid;
};
static_assert(sizeof(FakeInputRequest) == 36);

xcb_extension_t xtestExtension = {"XTEST", 0};

// Asks the X server, without a process per question, which top-level windows a program shows, and types
// keys as a keyboard does. With no window manager the top-level windows are the root's children, each
// carrying its program's _NET_WM_PID.
class WindowWatcher final {
public:
    explicit WindowWatcher(const QString& display)
    {
        int screenNumber = 0;
        m_connection = xcb_connect(display.toLatin1().constData(), &screenNumber);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        m_pidAtom = atom("_NET_WM_PID");
        m_nameAtom = atom("_NET_WM_NAME");
        m_utf8Atom = atom("UTF8_STRING");
        m_keyX = keycodeOf(0x0078); // XK_x
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_connection, &xtestExtension);
        m_hasXTest = xtest && xtest->present;
    }
    ~WindowWatcher() { xcb_disconnect(m_connection); }

    bool isValid() const { return m_root != 0; }
    bool canType() const { return m_hasXTest && m_keyX != 0; }

    // The titles of the program's viewable windows; empty while none is viewable.
    QStringList viewableWindowTitles(qint64 pid)
    {
        QStringList titles;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return titles;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_property_cookie_t> pids;
        for (int i = 0; i < count; ++i) {
            attributes.push_back(xcb_get_window_attributes(m_connection, children[i]));
            pids.push_back(xcb_get_property(m_connection, 0, children[i], m_pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        }
        for (int i = 0; i < count; ++i) {
            xcb_get_window_attributes_reply_t* state =
                xcb_get_window_attributes_reply(m_connection, attributes[i], nullptr);
            xcb_get_property_reply_t* owner = xcb_get_property_reply(m_connection, pids[i], nullptr);
            const bool viewable = state && state->map_state == XCB_MAP_STATE_VIEWABLE;
            const bool mine = owner && xcb_get_property_value_length(owner) == 4 &&
                              *static_cast<const quint32*>(xcb_get_property_value(owner)) == quint32(pid);
            std::free(state);
            std::free(owner);
            if (viewable && mine)
                titles.append(title(children[i]));
        }
        std::free(tree);
        return titles;
    }

    // One press and release of the "x" key, to whichever window has the input focus.
    void typeX()
    {
        fakeKey(2 /* KeyPress */);
        fakeKey(3 /* KeyRelease */);
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
        if (!mapping)
            return 0;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        const int perKeycode = mapping->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int code = 0; code < count && !found; ++code) {
            if (perKeycode > 0 && keysyms[code * perKeycode] == keysym)
                found = xcb_keycode_t(setup->min_keycode + code);
        }
        std::free(mapping);
        return found;
    }

    void fakeKey(uint8_t type)
    {
        FakeInputRequest request{};
        request.type = type;
        request.detail = m_keyX;
        request.root = XCB_NONE;
        iovec parts[4];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof(request);
        parts[3].iov_base = nullptr;
        parts[3].iov_len = 0;
        const xcb_protocol_request_t protocol = {2, &xtestExtension, 2 /* FakeInput */, 1};
        xcb_send_request(m_connection, 0, parts + 2, &protocol);
    }

    QString title(xcb_window_t window)
    {
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_nameAtom, m_utf8Atom, 0, 1024), nullptr);
        QString text = name ? QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                                xcb_get_property_value_length(name))
                            : QString();
        std::free(name);
        if (text.isEmpty()) {
            name = xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024),
                nullptr);
            if (name)
                text = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(name)),
                                           xcb_get_property_value_length(name));
            std::free(name);
        }
        return text.isEmpty() ? QStringLiteral("(untitled)") : text;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    xcb_atom_t m_nameAtom = XCB_ATOM_NONE;
    xcb_atom_t m_utf8Atom = XCB_ATOM_NONE;
    xcb_keycode_t m_keyX = 0;
    bool m_hasXTest = false;
};

// What a returning writer's home holds for us: the editing mode chosen and the file's folder the open
// project. Written before the launch reads the defaults.
void seedReturningHome(const QString& configFolder, const QString& documentFolder)
{
    using namespace lumaroo;
    ManualClock clock;
    ManualTaskRunner runner(clock);
    UserDefaults defaults(configFolder + QStringLiteral("/LumarooMarkdown"), runner);
    defaults.set(QStringLiteral("editor.installationOrigin"), QStringLiteral("fresh"));
    defaults.set(QStringLiteral("editor.experience"), QStringLiteral("source"));
    defaults.set(QStringLiteral("editor.onboardingVersion"), 1);
    if (const std::optional<QByteArray> project = Bookmark::make(QUrl::fromLocalFile(documentFolder)))
        defaults.set(QStringLiteral("LumarooMarkdown2.SelectedProjectBookmark"), *project);
    defaults.synchronize();
}

enum class Program { ours, peer };
enum class Home { returning, fresh };

Launch launch(const QString& display, WindowWatcher& windows, const QString& program, const QString& source,
              Program which, Home homeKind, int settleMs, bool typing)
{
    const bool ours = which == Program::ours;
    Launch result;
    QTemporaryDir home;
    QProcessEnvironment environment = privateHomeEnvironment(home);
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LMKD_PERFORMANCE_TRACE"), QStringLiteral("1"));
    // The web engine's sandbox refuses to run as root; both programs run the same way.
    if (getuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // A fresh copy in a folder of its own: the keys typed never reach the next launch's file.
    const QString folder = home.filePath(QStringLiteral("Writing"));
    QDir().mkpath(folder);
    const QString file = folder + QLatin1Char('/') + QFileInfo(source).fileName();
    if (!QFile::copy(source, file)) {
        result.failure = QStringLiteral("could not copy the file");
        return result;
    }
    if (ours && homeKind == Home::returning)
        seedReturningHome(home.filePath(QStringLiteral("XDG_CONFIG_HOME")), folder);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    const double start = nowMs();
    process.start(program, {file});
    if (!process.waitForStarted(10000)) {
        result.failure = QStringLiteral("did not start");
        return result;
    }
    const qint64 pid = process.processId();
    const QString fileName = QFileInfo(file).completeBaseName();
    static const QRegularExpression timing(QStringLiteral("\\[LumarooPerf\\] startup\\.(\\S+) ([0-9.]+) ms"));
    QByteArray pending;
    double lastPoll = 0;
    double lastKey = 0;
    // (time, processor time) of the main process every 50 ms: the first 300 ms after the window's title
    // names the file in which it used at most 30 ms of processor time is when it went idle.
    std::vector<std::pair<double, double>> usage;
    double lastUsage = 0;
    typing = typing && ours && homeKind == Home::returning && windows.canType();
    const auto marksIn = [&] {
        if (!ours)
            return result.idle.has_value();
        // The chooser covers a fresh home's window: its title is the mark that home can give.
        if (homeKind == Home::fresh)
            return result.titled.has_value();
        if (!typing)
            return result.text.has_value();
        return result.usable.has_value() && result.text.has_value() && result.preview.has_value();
    };
    const double deadline = start + 120'000;
    while (nowMs() < deadline && process.state() == QProcess::Running && !marksIn()) {
        process.waitForReadyRead(5);
        pending += process.readAll();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline));
            pending.remove(0, newline + 1);
            const QRegularExpressionMatch match = timing.match(line);
            if (!match.hasMatch())
                continue;
            // Counted from the process's start, which is the moment `start` was taken within a fork.
            const double at = match.captured(2).toDouble();
            const QString mark = match.captured(1);
            if (mark == QLatin1String("firstTextPaint") && !result.text)
                result.text = at;
            else if (mark == QLatin1String("firstKeyAccepted") && !result.usable)
                result.usable = at;
            else if (mark == QLatin1String("previewLoaded") && !result.preview)
                result.preview = at;
        }
        const double now = nowMs();
        if (!result.titled && now - lastPoll >= 10) {
            lastPoll = now;
            const QStringList titles = windows.viewableWindowTitles(pid);
            const double at = nowMs() - start;
            if (!titles.isEmpty() && !result.mapped)
                result.mapped = at;
            for (const QString& title : titles) {
                if (title.contains(fileName))
                    result.titled = at;
            }
        }
        if (typing && result.mapped && !result.usable && now - lastKey >= 10) {
            lastKey = now;
            windows.typeX();
            ++result.keysSent;
        }
        if (!ours && now - lastUsage >= 50) {
            lastUsage = now;
            usage.emplace_back(now - start, processorMs(pid));
            if (result.titled && !result.idle) {
                for (auto earlier = usage.rbegin(); earlier != usage.rend(); ++earlier) {
                    if (earlier->first < *result.titled)
                        break;
                    if (usage.back().first - earlier->first >= 300) {
                        if (usage.back().second - earlier->second <= 30)
                            result.idle = earlier->first;
                        break;
                    }
                }
            }
        }
    }
    // Usable once the document shows and has taken a key, whichever came last.
    if (result.usable && result.text)
        result.usable = std::max(*result.usable, *result.text);
    if (process.state() != QProcess::Running)
        result.failure = QStringLiteral("ended early (exit code %1)").arg(process.exitCode());
    else if (!marksIn())
        result.failure = QStringLiteral("marks missing after 120 s");
    if (process.state() == QProcess::Running) {
        if (settleMs > 0)
            QThread::msleep(ulong(settleMs));
        const QList<qint64> tree = processTree(pid);
        result.processes = int(tree.size());
        result.pssMB = treeKilobytes(tree, QStringLiteral("smaps_rollup"), "Pss") / 1024.0;
        // Nothing of the launch is kept: its home goes with it.
        for (qint64 member : tree)
            ::kill(pid_t(member), SIGKILL);
        process.waitForFinished(10000);
    }
    return result;
}

struct Series {
    std::vector<double> values;
    void add(const std::optional<double>& value)
    {
        if (value)
            values.push_back(*value);
    }
    std::optional<double> median() const
    {
        if (values.empty())
            return std::nullopt;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    QString text(int decimals = 0) const
    {
        if (values.empty())
            return QStringLiteral("-");
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        return QStringLiteral("%1 (%2–%3)")
            .arg(*median(), 0, 'f', decimals)
            .arg(*low, 0, 'f', decimals)
            .arg(*high, 0, 'f', decimals);
    }
};

struct Figures {
    Series mapped, titled, idle, text, usable, preview, previewAfterUsable, pss;
    QStringList failures;
    QStringList loads;
};

QString ratio(const Series& a, const Series& b)
{
    const auto x = a.median();
    const auto y = b.median();
    return x && y && *y > 0 ? QString::number(*x / *y, 'f', 2) : QStringLiteral("-");
}

QString figure(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'f', 0) : QStringLiteral("-");
}

void printLaunch(const QString& size, const QString& name, const QString& run, const Launch& result,
                 const QString& load)
{
    std::printf("  %-5s %-11s %s: mapped %s, titled %s, text %s, usable %s, preview %s, idle %s ms; PSS %s MB over "
                "%d processes; %d keys typed; load %s%s\n",
                qPrintable(size), qPrintable(name), qPrintable(run), qPrintable(figure(result.mapped)),
                qPrintable(figure(result.titled)), qPrintable(figure(result.text)), qPrintable(figure(result.usable)),
                qPrintable(figure(result.preview)), qPrintable(figure(result.idle)), qPrintable(figure(result.pssMB)),
                result.processes, result.keysSent, qPrintable(load),
                result.failure.isEmpty() ? "" : qPrintable(QStringLiteral(" — ") + result.failure));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int repeat = 5;
    int settleMs = 0;
    QString app = QString::fromUtf8(LUMAROO_APP_BINARY);
    bool withGhostwriter = true;
    bool withFirstLaunch = true;
    bool typing = true;
    QStringList sizes = {QStringLiteral("1kB"), QStringLiteral("1MB"), QStringLiteral("10MB")};
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        const QString value = argument.section(QLatin1Char('='), 1);
        if (argument.startsWith(QLatin1String("--repeat=")))
            repeat = std::max(1, value.toInt());
        else if (argument.startsWith(QLatin1String("--settle-ms=")))
            settleMs = std::max(0, value.toInt());
        else if (argument.startsWith(QLatin1String("--app=")))
            app = value;
        else if (argument == QLatin1String("--no-ghostwriter"))
            withGhostwriter = false;
        else if (argument == QLatin1String("--no-first-launch"))
            withFirstLaunch = false;
        else if (argument == QLatin1String("--no-typing"))
            typing = false;
        else if (argument.startsWith(QLatin1String("--sizes=")))
            sizes = value.split(QLatin1Char(','));
    }
    const QString ghostwriter =
        withGhostwriter ? QStandardPaths::findExecutable(QStringLiteral("ghostwriter")) : QString();
    if (app.isEmpty() || !QFile::exists(app)) {
        std::fprintf(stderr, "bench_app_startup: no application binary at '%s' (use --app=PATH)\n", qPrintable(app));
        return 1;
    }
    PrivateDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "bench_app_startup: could not start Xvfb\n");
        return 1;
    }

    WindowWatcher windows(display.name);
    if (!windows.isValid()) {
        std::fprintf(stderr, "bench_app_startup: could not connect to the X server %s\n", qPrintable(display.name));
        return 1;
    }
    if (!windows.canType())
        std::fprintf(stderr, "bench_app_startup: the X server offers no XTEST; no key is typed, no 'usable' mark\n");
    QTemporaryDir files;
    const std::map<QString, qsizetype> bytesOf = {{QStringLiteral("1line"), 0},
                                                  {QStringLiteral("1kB"), 1024},
                                                  {QStringLiteral("1MB"), 1024 * 1024},
                                                  {QStringLiteral("10MB"), 10 * 1024 * 1024}};
    std::printf("Start-up: %s against %s, %d launches each, PSS %d ms after the last mark, display %s\n",
                qPrintable(app), ghostwriter.isEmpty() ? "no ghostwriter (not installed)" : qPrintable(ghostwriter),
                repeat, settleMs, qPrintable(display.name));
    std::fflush(stdout);

    const auto writeDocument = [&](const QString& size) -> QString {
        const QString path = files.filePath(QStringLiteral("document-%1.md").arg(size));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(size == QLatin1String("1line") ? QByteArray("A note of one line.\n")
                                                  : SampleMarkdown::utf8(bytesOf.at(size)));
        return path;
    };

    std::map<QString, std::map<QString, Figures>> figures; // size -> program -> figures
    bool firstLaunchDone = !withFirstLaunch;
    for (const QString& size : sizes) {
        if (!bytesOf.count(size))
            continue;
        const QString path = writeDocument(size);
        if (path.isEmpty())
            return 1;
        if (!firstLaunchDone) {
            // What a new user meets: the editing-mode chooser over the window, before any choice is stored.
            firstLaunchDone = true;
            const QString load = loadAverage();
            const Launch first = launch(display.name, windows, app, path, Program::ours, Home::fresh, settleMs, false);
            std::printf("First launch on a fresh home (the editing-mode chooser shows; not measured below):\n");
            printLaunch(size, QStringLiteral("lumaroo"), QStringLiteral("fresh"), first, load);
        }
        for (int run = 0; run < repeat; ++run) {
            for (const Program which : {Program::ours, Program::peer}) {
                if (which == Program::peer && ghostwriter.isEmpty())
                    continue;
                const bool ours = which == Program::ours;
                const QString name = ours ? QStringLiteral("lumaroo") : QStringLiteral("ghostwriter");
                const QString load = loadAverage();
                const Launch result = launch(display.name, windows, ours ? app : ghostwriter, path, which,
                                             Home::returning, settleMs, typing);
                Figures& into = figures[size][name];
                into.mapped.add(result.mapped);
                into.titled.add(result.titled);
                into.idle.add(result.idle);
                into.text.add(result.text);
                into.usable.add(result.usable);
                into.preview.add(result.preview);
                if (result.preview && result.usable)
                    into.previewAfterUsable.add(*result.preview - *result.usable);
                into.pss.add(result.pssMB);
                into.loads.append(load.section(QLatin1Char(' '), 0, 0));
                if (!result.failure.isEmpty())
                    into.failures.append(result.failure);
                printLaunch(size, name, QStringLiteral("run %1").arg(run + 1), result, load);
            }
        }
    }

    std::printf("\nMedians (min–max) over %d launches, ms from the process's start (PSS in MB)\n", repeat);
    std::printf("%-6s %-12s %-20s %-20s %-20s %-20s %-20s %-20s %-20s %s\n", "file", "program", "mapped", "titled",
                "text", "usable", "preview", "preview-usable", "PSS MB", "load (1 min)");
    for (const QString& size : sizes) {
        for (const auto& [name, f] : figures[size]) {
            std::printf("%-6s %-12s %-20s %-20s %-20s %-20s %-20s %-20s %-20s %s\n", qPrintable(size), qPrintable(name),
                        qPrintable(f.mapped.text()), qPrintable(f.titled.text()), qPrintable(f.text.text()),
                        qPrintable(f.usable.text()), qPrintable(f.preview.text()),
                        qPrintable(f.previewAfterUsable.text()), qPrintable(f.pss.text()),
                        qPrintable(f.loads.join(QLatin1Char(' '))));
        }
    }
    std::printf("\nRatios of the medians, ours / ghostwriter (the goal: usable / titled at most 1.0)\n");
    std::printf("%-6s %-16s %-16s %-16s %-16s %-10s\n", "file", "usable/titled", "text/titled", "mapped/mapped",
                "titled/titled", "PSS/PSS");
    for (const QString& size : sizes) {
        if (!figures[size].count(QStringLiteral("ghostwriter")))
            continue;
        const Figures& ours = figures[size][QStringLiteral("lumaroo")];
        const Figures& peer = figures[size][QStringLiteral("ghostwriter")];
        std::printf("%-6s %-16s %-16s %-16s %-16s %-10s\n", qPrintable(size),
                    qPrintable(ratio(ours.usable, peer.titled)), qPrintable(ratio(ours.text, peer.titled)),
                    qPrintable(ratio(ours.mapped, peer.mapped)), qPrintable(ratio(ours.titled, peer.titled)),
                    qPrintable(ratio(ours.pss, peer.pss)));
    }
    const QString small = figures.count(QStringLiteral("1kB")) ? QStringLiteral("1kB") : QStringLiteral("1line");
    if (figures.count(small) && figures.count(QStringLiteral("10MB"))) {
        std::printf("\nWhat the 10 MB file adds to the PSS of the %s launch, in multiples of its size\n",
                    qPrintable(small));
        for (const QString& name : {QStringLiteral("lumaroo"), QStringLiteral("ghostwriter")}) {
            const auto base = figures[small][name].pss.median();
            const auto large = figures[QStringLiteral("10MB")][name].pss.median();
            if (base && large)
                std::printf("%-12s +%.0f MB = %.1f x\n", qPrintable(name), *large - *base, (*large - *base) / 10.0);
        }
    }
    for (const QString& size : sizes) {
        for (const auto& [name, f] : figures[size]) {
            if (!f.failures.isEmpty())
                std::printf("%s %s failures: %s\n", qPrintable(size), qPrintable(name),
                            qPrintable(f.failures.join(QStringLiteral("; "))));
        }
    }
    return 0;
}
