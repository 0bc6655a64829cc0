// Start-up and memory of the built application against ghostwriter (a Qt Markdown editor from Debian, when
// it is installed) in the same run, on a one-line, a 1 MB and a 10 MB Markdown file.
//
// Each launch runs on an X server of its own (Xvfb, no window manager) with private HOME, XDG and runtime
// folders, the file given on the command line, and measures from the moment the process is started:
// - "mapped": the program's first top-level window is viewable (asked of the X server every 20 ms: the
//   root's children with the program's _NET_WM_PID and a viewable map state).
// - "titled": a viewable window's title names the file. ghostwriter shows an untitled window first and
//   loads the file after it; its title changes once the document is in the editor. With "idle" below,
//   these are the figures either program gives from outside, so they are the ones compared.
// - "text": (ours only) the source editor has painted the document's text, from the performance trace's
//   "startup.firstTextPaint" line (LMKD_PERFORMANCE_TRACE=1), counted by the application from its
//   process's start.
// - "preview": (ours only) the preview's first page load after "text" has finished, from the same lines
//   (waited for up to 45 s after "text").
// - "idle": the main process first spent a 300 ms stretch after "titled" using at most 30 ms of processor
//   time (/proc/<pid>/stat, polled every 50 ms): the document is loaded and shown, for either program.
// - "PSS": the proportional set size summed over the process and all its descendants (the web engine's
//   helpers included), from /proc/<pid>/smaps_rollup, once the window has settled (5 s after "text" and the
//   preview's load for us, 5 s after "idle" for ghostwriter).
// Each file is launched --repeat times (3 by default), the two programs alternating, and the report gives
// the median and the spread, the ratios against ghostwriter and what the 10 MB file adds to memory.
//
// Usage: bench_app_startup [--repeat=N] [--settle-ms=N] [--app=PATH] [--no-ghostwriter] [--sizes=1line,1MB,10MB]
// (--benchmark_* arguments are accepted and ignored, so that scripts/bench can run it).

#include "app/support/SampleMarkdown.h"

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

using lumaroo::bench::SampleMarkdown;

double nowMs()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()) /
           1000.0;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The process and every descendant, from the kernel's children lists of each of their threads.
QList<qint64> processTree(qint64 root)
{
    QList<qint64> tree{root};
    for (int i = 0; i < tree.size(); ++i) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(tree[i]));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + QStringLiteral("/children")));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& child : children.readAll().split(' ')) {
                bool ok = false;
                const qint64 pid = child.trimmed().toLongLong(&ok);
                if (ok && !tree.contains(pid))
                    tree.append(pid);
            }
        }
    }
    return tree;
}

// Kilobytes of a field of smaps_rollup summed over the tree.
double treeKilobytes(const QList<qint64>& tree, const QByteArray& field)
{
    double total = 0;
    for (qint64 pid : tree) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : rollup.readAll().split('\n')) {
            if (line.startsWith(field + ':'))
                total += line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble();
        }
    }
    return total;
}

// The main process's processor time so far, in milliseconds (user and system, all threads).
double processorMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold spaces, start after its closing parenthesis.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    static const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * tick;
}

struct Launch {
    std::optional<double> mapped;
    std::optional<double> titled;
    std::optional<double> idle;
    std::optional<double> text;
    std::optional<double> preview;
    std::optional<double> pssMB;
    int processes = 0;
    QString failure;
};

class Display final {
public:
    ~Display()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    // An X server of our own, so that nothing else on the screen interferes; its number is chosen by the
    // server itself.
    bool start()
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-displayfd"),
                        QStringLiteral("1")});
        if (!m_server.waitForStarted(5000))
            return false;
        QByteArray number;
        const double deadline = nowMs() + 10000;
        while (!number.contains('\n') && nowMs() < deadline) {
            m_server.waitForReadyRead(100);
            number += m_server.readAllStandardOutput();
        }
        if (!number.contains('\n'))
            return false;
        name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return true;
    }

    QString name;

private:
    QProcess m_server;
};

// Asks the X server, without a process per question, which top-level windows a program shows. With no
// window manager the top-level windows are the root's children, each carrying its program's _NET_WM_PID.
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
    }
    ~WindowWatcher() { xcb_disconnect(m_connection); }

    bool isValid() const { return m_root != 0; }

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

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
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
};

Launch launch(const QString& display, WindowWatcher& windows, const QString& program, const QString& file, bool ours,
              int settleMs)
{
    Launch result;
    QTemporaryDir home;
    QProcessEnvironment environment;
    for (const char* keep : {"PATH", "LANG", "LC_ALL", "TZ"}) {
        if (qEnvironmentVariableIsSet(keep))
            environment.insert(QString::fromLatin1(keep), qEnvironmentVariable(keep));
    }
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LMKD_PERFORMANCE_TRACE"), QStringLiteral("1"));
    // The web engine's sandbox refuses to run as root; both programs run the same way.
    if (getuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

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
    std::optional<double> settleFrom;
    // (time, processor time) of the main process every 50 ms: the first 300 ms after the window's title
    // names the file in which it used at most 30 ms of processor time is when it went idle.
    std::vector<std::pair<double, double>> usage;
    double lastUsage = 0;
    const double deadline = start + 180'000;
    while (nowMs() < deadline && process.state() == QProcess::Running) {
        process.waitForReadyRead(10);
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
            if (match.captured(1) == QLatin1String("firstTextPaint") && !result.text)
                result.text = at;
            else if (match.captured(1) == QLatin1String("previewLoaded") && !result.preview && result.text)
                result.preview = at;
        }
        const double now = nowMs();
        if (!result.titled && now - lastPoll >= 20) {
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
        if (now - lastUsage >= 50) {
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
        if (!settleFrom) {
            if (ours)
                settleFrom = result.text;
            else if (result.idle || (result.mapped && now - start - *result.mapped > 60'000))
                settleFrom = result.idle ? result.idle : result.mapped;
        }
        if (settleFrom && (!ours || result.preview || now - start - *settleFrom > 45'000) &&
            now - start - *settleFrom >= settleMs)
            break;
    }
    if (process.state() != QProcess::Running)
        result.failure = QStringLiteral("ended early (exit code %1)").arg(process.exitCode());
    else if (!settleFrom)
        result.failure = QStringLiteral("no window in time");
    if (process.state() == QProcess::Running) {
        const QList<qint64> tree = processTree(pid);
        result.processes = int(tree.size());
        result.pssMB = treeKilobytes(tree, "Pss") / 1024.0;
        ::kill(pid_t(pid), SIGTERM);
        if (!process.waitForFinished(10000)) {
            for (qint64 member : tree)
                ::kill(pid_t(member), SIGKILL);
            process.waitForFinished(5000);
        }
        for (qint64 member : tree) {
            if (member != pid)
                ::kill(pid_t(member), SIGKILL);
        }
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
    Series mapped, titled, idle, text, preview, pss;
    QStringList failures;
    QStringList loads;
};

QString ratio(const Series& a, const Series& b)
{
    const auto x = a.median();
    const auto y = b.median();
    return x && y && *y > 0 ? QString::number(*x / *y, 'f', 2) : QStringLiteral("-");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int repeat = 3;
    int settleMs = 5000;
    QString app = QString::fromUtf8(LUMAROO_APP_BINARY);
    bool withGhostwriter = true;
    QStringList sizes = {QStringLiteral("1line"), QStringLiteral("1MB"), QStringLiteral("10MB")};
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        const QString value = argument.section(QLatin1Char('='), 1);
        if (argument.startsWith(QLatin1String("--repeat=")))
            repeat = std::max(1, value.toInt());
        else if (argument.startsWith(QLatin1String("--settle-ms=")))
            settleMs = value.toInt();
        else if (argument.startsWith(QLatin1String("--app=")))
            app = value;
        else if (argument == QLatin1String("--no-ghostwriter"))
            withGhostwriter = false;
        else if (argument.startsWith(QLatin1String("--sizes=")))
            sizes = value.split(QLatin1Char(','));
    }
    const QString ghostwriter =
        withGhostwriter ? QStandardPaths::findExecutable(QStringLiteral("ghostwriter")) : QString();
    if (app.isEmpty() || !QFile::exists(app)) {
        std::fprintf(stderr, "bench_app_startup: no application binary at '%s' (use --app=PATH)\n", qPrintable(app));
        return 1;
    }
    Display display;
    if (!display.start()) {
        std::fprintf(stderr, "bench_app_startup: could not start Xvfb\n");
        return 1;
    }

    WindowWatcher windows(display.name);
    if (!windows.isValid()) {
        std::fprintf(stderr, "bench_app_startup: could not connect to the X server %s\n", qPrintable(display.name));
        return 1;
    }
    QTemporaryDir files;
    const std::map<QString, qsizetype> bytesOf = {
        {QStringLiteral("1line"), 0}, {QStringLiteral("1MB"), 1024 * 1024}, {QStringLiteral("10MB"), 10 * 1024 * 1024}};
    std::printf("Start-up and memory: %s against %s, %d launches each, settle %d ms, display %s\n", qPrintable(app),
                ghostwriter.isEmpty() ? "no ghostwriter (not installed)" : qPrintable(ghostwriter), repeat, settleMs,
                qPrintable(display.name));
    std::fflush(stdout);

    std::map<QString, std::map<QString, Figures>> figures; // size -> program -> figures
    for (const QString& size : sizes) {
        if (!bytesOf.count(size))
            continue;
        const QString path = files.filePath(QStringLiteral("document-%1.md").arg(size));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(size == QLatin1String("1line") ? QByteArray("A note of one line.\n")
                                                  : SampleMarkdown::utf8(bytesOf.at(size)));
        file.close();
        for (int run = 0; run < repeat; ++run) {
            for (const bool ours : {true, false}) {
                if (!ours && ghostwriter.isEmpty())
                    continue;
                const QString name = ours ? QStringLiteral("lumaroo") : QStringLiteral("ghostwriter");
                const QString load = loadAverage();
                const Launch result = launch(display.name, windows, ours ? app : ghostwriter, path, ours, settleMs);
                Figures& into = figures[size][name];
                into.mapped.add(result.mapped);
                into.titled.add(result.titled);
                into.idle.add(result.idle);
                into.text.add(result.text);
                into.preview.add(result.preview);
                into.pss.add(result.pssMB);
                into.loads.append(load.section(QLatin1Char(' '), 0, 0));
                if (!result.failure.isEmpty())
                    into.failures.append(result.failure);
                std::printf("  %-5s %-11s run %d: mapped %s ms, titled %s ms, idle %s ms, text %s ms, preview %s ms, "
                            "PSS %s MB over %d processes, "
                            "load %s%s\n",
                            qPrintable(size), qPrintable(name), run + 1,
                            result.mapped ? qPrintable(QString::number(*result.mapped, 'f', 0)) : "-",
                            result.titled ? qPrintable(QString::number(*result.titled, 'f', 0)) : "-",
                            result.idle ? qPrintable(QString::number(*result.idle, 'f', 0)) : "-",
                            result.text ? qPrintable(QString::number(*result.text, 'f', 0)) : "-",
                            result.preview ? qPrintable(QString::number(*result.preview, 'f', 0)) : "-",
                            result.pssMB ? qPrintable(QString::number(*result.pssMB, 'f', 0)) : "-", result.processes,
                            qPrintable(load),
                            result.failure.isEmpty() ? "" : qPrintable(QStringLiteral(" — ") + result.failure));
                std::fflush(stdout);
            }
        }
    }

    std::printf("\nMedians (min–max) over %d launches\n", repeat);
    std::printf("%-6s %-12s %-22s %-22s %-22s %-22s %-22s %-22s %s\n", "file", "program", "mapped ms", "titled ms",
                "idle ms", "text ms", "preview ms", "PSS MB", "load (1 min)");
    for (const QString& size : sizes) {
        for (const auto& [name, f] : figures[size]) {
            std::printf("%-6s %-12s %-22s %-22s %-22s %-22s %-22s %-22s %s\n", qPrintable(size), qPrintable(name),
                        qPrintable(f.mapped.text()), qPrintable(f.titled.text()), qPrintable(f.idle.text()),
                        qPrintable(f.text.text()), qPrintable(f.preview.text()), qPrintable(f.pss.text()),
                        qPrintable(f.loads.join(QLatin1Char(' '))));
        }
    }
    std::printf("\nRatios of the medians, ours / ghostwriter\n");
    std::printf("%-6s %-16s %-16s %-16s %-16s %-10s\n", "file", "mapped/mapped", "titled/titled", "idle/idle",
                "text/titled", "PSS/PSS");
    for (const QString& size : sizes) {
        if (!figures[size].count(QStringLiteral("ghostwriter")))
            continue;
        const Figures& ours = figures[size][QStringLiteral("lumaroo")];
        const Figures& peer = figures[size][QStringLiteral("ghostwriter")];
        std::printf("%-6s %-16s %-16s %-16s %-16s %-10s\n", qPrintable(size),
                    qPrintable(ratio(ours.mapped, peer.mapped)), qPrintable(ratio(ours.titled, peer.titled)),
                    qPrintable(ratio(ours.idle, peer.idle)), qPrintable(ratio(ours.text, peer.titled)),
                    qPrintable(ratio(ours.pss, peer.pss)));
    }
    if (figures.count(QStringLiteral("1line")) && figures.count(QStringLiteral("10MB"))) {
        std::printf("\nWhat the 10 MB file adds to the PSS of the one-line launch, in multiples of its size\n");
        for (const QString& name : {QStringLiteral("lumaroo"), QStringLiteral("ghostwriter")}) {
            const auto small = figures[QStringLiteral("1line")][name].pss.median();
            const auto large = figures[QStringLiteral("10MB")][name].pss.median();
            if (small && large)
                std::printf("%-12s +%.0f MB = %.1f x\n", qPrintable(name), *large - *small, (*large - *small) / 10.0);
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
