// What a 10 MB Markdown document adds to the memory of the built application, against ghostwriter (a Qt
// Markdown editor from Debian, when it is installed) in the same run.
//
// Each program is launched with a one-line file and with a 10 MB file, alternating, on an X server of its
// own (Xvfb) with private HOME and XDG folders; ghostwriter is given the file on its command line, ours finds
// it as the tab it had open last time, which asks no question at launch. Once a launch has settled (at least --min-ms
// after the start, then a full second in which the main process used at most 30 ms of processor time) and a further
// --settle-ms have passed, the resident memory of the process and all its descendants (the web engine's
// helpers included) is read from /proc: VmRSS (/proc/<pid>/status) and PSS (/proc/<pid>/smaps_rollup).
// The report gives the medians, what the 10 MB file adds over the one-line file (also as a multiple of the
// file's size) and the ratio of our addition to ghostwriter's; the goal is at most 0.5.
//
// Usage: bench_app_memory [--repeat=N] [--settle-ms=N] [--min-ms=N] [--app=PATH] [--no-ghostwriter]
// (--benchmark_* arguments are accepted and ignored, so that scripts/bench can run it).

#include "app/support/LaunchedProcessProbe.h"
#include "app/support/SampleMarkdown.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#ifndef LUMAROO_APP_BINARY
#define LUMAROO_APP_BINARY ""
#endif

namespace {

using namespace lumaroo::bench;

struct Reading {
    double rssMB = 0;
    double pssMB = 0;
    bool settled = false;
};

// Our application, like a writer who has used it before, asks nothing at launch: the file is the tab it had
// open when it was last left, so no offer to open its folder covers the window while it loads.
void reopenAtLaunch(const QString& configHome, const QString& file)
{
    lumaroo::ManualClock clock;
    lumaroo::ManualTaskRunner runner(clock);
    lumaroo::UserDefaults defaults(configHome + QStringLiteral("/LumarooMarkdown"), runner);
    defaults.set(lumaroo::WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
    if (const std::optional<QByteArray> bookmark = lumaroo::Bookmark::make(QUrl::fromLocalFile(file)))
        defaults.set(lumaroo::WorkspaceSessionPersistence::openSessionBookmarksKey,
                     lumaroo::UserDefaultsValue::dataList({*bookmark}));
    defaults.synchronize();
}

Reading measure(const QString& display, const QString& program, const QString& file, bool ours, int minMs, int settleMs)
{
    Reading reading;
    QTemporaryDir home;
    QProcessEnvironment environment = privateHomeEnvironment(home);
    if (ours)
        reopenAtLaunch(home.filePath(QStringLiteral("XDG_CONFIG_HOME")), file);
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (getuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home.path());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const double start = nowMs();
    process.start(program, ours ? QStringList() : QStringList{file});
    if (!process.waitForStarted(10000))
        return reading;
    const qint64 pid = process.processId();
    // Settled: a whole second with at most 30 ms of the main process's processor time, after the minimum.
    std::vector<std::pair<double, double>> usage;
    const double deadline = start + 180'000;
    while (nowMs() < deadline && process.state() == QProcess::Running) {
        process.waitForFinished(100);
        const double now = nowMs();
        usage.emplace_back(now, processorMs(pid));
        if (now - start < minMs)
            continue;
        const auto second =
            std::find_if(usage.begin(), usage.end(), [now](const auto& sample) { return now - sample.first <= 1000; });
        if (second != usage.begin() && usage.back().second - (second - 1)->second <= 30) {
            reading.settled = true;
            break;
        }
    }
    if (reading.settled) {
        QThread::msleep(settleMs);
        const QList<qint64> tree = processTree(pid);
        reading.rssMB = treeKilobytes(tree, QStringLiteral("status"), "VmRSS") / 1024;
        reading.pssMB = treeKilobytes(tree, QStringLiteral("smaps_rollup"), "Pss") / 1024;
    }
    // Nothing of the launch is kept: it ends without its quit sequence.
    for (const qint64 member : processTree(pid))
        ::kill(pid_t(member), SIGKILL);
    process.waitForFinished(10000);
    return reading;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int repeat = 3;
    int settleMs = 3000;
    int minMs = 4000;
    bool withGhostwriter = true;
    QString app = QStringLiteral(LUMAROO_APP_BINARY);
    for (const QString& argument : application.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--repeat=")))
            repeat = std::max(1, argument.mid(9).toInt());
        else if (argument.startsWith(QLatin1String("--settle-ms=")))
            settleMs = argument.mid(12).toInt();
        else if (argument.startsWith(QLatin1String("--min-ms=")))
            minMs = argument.mid(9).toInt();
        else if (argument.startsWith(QLatin1String("--app=")))
            app = argument.mid(6);
        else if (argument == QLatin1String("--no-ghostwriter"))
            withGhostwriter = false;
    }
    const QString ghostwriter =
        withGhostwriter ? QStandardPaths::findExecutable(QStringLiteral("ghostwriter")) : QString();

    QTemporaryDir files;
    const QString tiny = files.filePath(QStringLiteral("one-line.md"));
    const QString large = files.filePath(QStringLiteral("ten-megabytes.md"));
    const QByteArray largeBytes = lumaroo::bench::SampleMarkdown::utf8(10'000'000);
    QFile tinyFile(tiny);
    QFile largeFile(large);
    if (!tinyFile.open(QIODevice::WriteOnly) || tinyFile.write("# One line\n") < 0 ||
        !largeFile.open(QIODevice::WriteOnly) || largeFile.write(largeBytes) != largeBytes.size())
        return 1;
    tinyFile.close();
    largeFile.close();

    PrivateDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "no X server: Xvfb did not start\n");
        return 1;
    }
    std::printf("memory: %s against %s, %d launches each, %.1f MB file\n", qPrintable(app),
                ghostwriter.isEmpty() ? "no ghostwriter (not installed)" : qPrintable(ghostwriter), repeat,
                largeBytes.size() / 1e6);

    struct Program {
        const char* name;
        QString path;
        bool ours;
        std::map<bool, std::vector<double>> rss, pss; // keyed on "large file"
    };
    std::vector<Program> programs{{"lumaroo", app, true, {}, {}}};
    if (!ghostwriter.isEmpty())
        programs.push_back({"ghostwriter", ghostwriter, false, {}, {}});
    for (int round = 0; round < repeat; ++round) {
        for (const bool isLarge : {false, true}) {
            for (Program& program : programs) {
                const Reading reading =
                    measure(display.name, program.path, isLarge ? large : tiny, program.ours, minMs, settleMs);
                std::printf("  %-11s %-8s rss %8.1f MB  pss %8.1f MB%s\n", program.name, isLarge ? "10 MB" : "one line",
                            reading.rssMB, reading.pssMB, reading.settled ? "" : "  (never settled: not counted)");
                std::fflush(stdout);
                if (!reading.settled)
                    continue;
                program.rss[isLarge].push_back(reading.rssMB);
                program.pss[isLarge].push_back(reading.pssMB);
            }
        }
    }

    std::map<std::string, std::pair<double, double>> added; // program: (rss, pss) added by the large file
    for (Program& program : programs) {
        const double rss = median(program.rss[true]) - median(program.rss[false]);
        const double pss = median(program.pss[true]) - median(program.pss[false]);
        added[program.name] = {rss, pss};
        std::printf("%-11s median rss %.1f -> %.1f MB, pss %.1f -> %.1f MB; the 10 MB file adds rss %.1f MB "
                    "(%.0fx its size), pss %.1f MB (%.0fx)\n",
                    program.name, median(program.rss[false]), median(program.rss[true]), median(program.pss[false]),
                    median(program.pss[true]), rss, rss * 1e6 * 1.048576 / largeBytes.size(), pss,
                    pss * 1e6 * 1.048576 / largeBytes.size());
    }
    if (added.count("ghostwriter") && added["ghostwriter"].first > 0)
        std::printf("ratio of what the 10 MB file adds, ours to ghostwriter's: rss %.2f, pss %.2f (goal: at most "
                    "0.50)\n",
                    added["lumaroo"].first / added["ghostwriter"].first,
                    added["lumaroo"].second / added["ghostwriter"].second);
    return 0;
}
