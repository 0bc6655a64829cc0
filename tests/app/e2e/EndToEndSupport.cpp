/*
 * Helpers that let a test drive the built application as a separate process and judge it from
 * outside, by its windows, its pixels and its files. A test first gets a private folder tree and
 * an environment pointing into it, may seed or read user defaults there, and then starts the
 * process with that environment. Its process id leads to its windows, which are focused, clicked
 * and photographed through XdotoolDriver. The user defaults helpers depend on the "config" folder
 * that the environment names as XDG_CONFIG_HOME, so those paths have to change together.
 */
#include "EndToEndSupport.h"

#include <QFileInfo>

#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/tabs/AutosavedSessionDraft.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

namespace lumaroo::test {

int differingPixels(const QImage& a, const QImage& b, const QRect& area)
{
    // Pictures of unequal size have no matching pixels to compare, so the whole area counts: 10 by
    // 5 gives 50.
    if (a.size() != b.size())
        return area.width() * area.height();
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=. The area has to
    // lie within the pictures, as pixel() is not valid outside them.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return count;
}

// Counts the sampled colours in a hash and takes the highest count. A step of 3 over a width of 10
// reads offsets 0, 3, 6 and 9; the step must be positive or the loops would not advance. An empty
// area yields 0, and a tie falls to whichever colour the hash lists first.
QRgb commonestColour(const QImage& picture, const QRect& area, int step)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); y += step) {
        for (int x = area.left(); x <= area.right(); x += step)
            ++counts[picture.pixel(x, y)];
    }
    QRgb commonest = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            commonest = it.key();
        }
    }
    return commonest;
}

bool looksBlank(const QImage& image)
{
    // A missing picture or one under 100 pixels either way counts as blank, so a caller waiting
    // for a painted window keeps waiting.
    if (image.isNull() || image.width() < 100 || image.height() < 100)
        return true;
    QHash<QRgb, int> counts;
    int samples = 0;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            ++counts[image.pixel(x, y)];
            ++samples;
        }
    }
    int most = 0;
    for (int count : std::as_const(counts))
        most = std::max(most, count);
    // Two signs of an unpainted window: fewer than 16 colours, or one colour above 97 percent of
    // the samples. A 300 by 300 picture gives 10000 samples, so 9701 of one colour is blank and
    // 9700 is not.
    return counts.size() < 16 || most > samples * 97 / 100;
}

// A file that cannot be opened reads the same as an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString outputFolder()
{
    // Suites that run side by side on X servers of their own keep their logs and pictures apart.
    QString folder = QStringLiteral(LUMAROO_E2E_OUTPUT_DIR);
    if (const QString suite = qEnvironmentVariable("LUMAROO_E2E_OUTPUT_SUITE"); !suite.isEmpty())
        folder += u'/' + suite;
    QDir().mkpath(folder);
    return folder;
}

QProcessEnvironment privateEnvironment(const TemporaryDirectory& root)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& [variable, name] : folders) {
        const QString folder = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    // The XDG base directory specification wants the runtime folder open to its owner alone.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("generic"));
    // The rest of the environment is inherited, so the desktop's own settings are taken out: a
    // scale factor or font size from the developer's session would change the window's pixels.
    for (const char* variable : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "QT_SCALE_FACTOR",
                                 "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI"})
        environment.remove(QString::fromLatin1(variable));
    // Not the test's bus, and no bus the application would start on the display and leave behind: one that is
    // not there. A test that wants a bus launches the application under a bus of its own.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + root.filePath(QStringLiteral("runtime/no-session-bus")));
    return environment;
}

// Has to run before the application starts, which then finds the answer already stored. The
// assertion ends just this function, so a caller that must stop too has to check for a fatal
// failure.
void answerTheFirstLaunchQuestion(const TemporaryDirectory& root)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    UserDefaults defaults(root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
    defaults.set(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
    ASSERT_TRUE(defaults.synchronize());
}

QStringList autosavedDraftTexts(const TemporaryDirectory& root)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    const UserDefaults defaults(root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
    QStringList texts;
    if (const std::optional<QByteArray> stored = defaults.data(WorkspaceDrafts::autosavedSessionDraftsKey)) {
        for (const AutosavedSessionDraft& draft : decodeAutosavedSessionDrafts(*stored).drafts)
            texts.append(draft.text);
    }
    return texts;
}

qulonglong largestWindow(const XdotoolDriver& x, qint64 pid, qulonglong except)
{
    qulonglong best = 0;
    qint64 bestArea = 0;
    for (qulonglong window : x.visibleWindows(pid)) {
        const QRect frame = x.windowGeometry(window);
        // Widened before multiplying, so that the area is computed in 64 bits.
        const qint64 area = qint64(frame.width()) * frame.height();
        if (window != except && area > bestArea) {
            best = window;
            bestArea = area;
        }
    }
    return best;
}

qulonglong windowTitled(const XdotoolDriver& x, qint64 pid, const std::function<bool(const QString&)>& names)
{
    for (qulonglong window : x.visibleWindows(pid)) {
        if (names(x.windowName(window)))
            return window;
    }
    return 0;
}

// Returns text to be streamed into an assertion; googletest evaluates that stream just when the
// assertion fails, so a passing step takes no picture. A second failure with the same name
// replaces the first picture.
std::string keepScreen(const QString& name)
{
    const QString path = outputFolder() + QStringLiteral("/failed-") + name + QStringLiteral(".png");
    XdotoolDriver::grab(0).save(path, "PNG");
    return "; the screen is in " + path.toStdString();
}

ApplicationProcess::ApplicationProcess(const QProcessEnvironment& environment, const QStringList& arguments,
                                       const QString& logName, const QStringList& launcher)
{
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(outputFolder() + QLatin1Char('/') + logName);
    // Both streams share one log: output starts the file afresh, and errors are appended so that
    // opening it again does not empty it.
    process.setStandardErrorFile(outputFolder() + QLatin1Char('/') + logName, QIODevice::Append);
    if (launcher.isEmpty()) {
        process.start(QStringLiteral(LUMAROO_MARKDOWN_EXECUTABLE), arguments);
        return;
    }
    // A launcher {a, b} with arguments {c} runs as: a b executable c.
    process.start(launcher.first(),
                  launcher.mid(1) + QStringList{QStringLiteral(LUMAROO_MARKDOWN_EXECUTABLE)} + arguments);
}

qint64 ApplicationProcess::applicationPid() const
{
    const qint64 own = process.processId();
    if (own <= 0)
        return 0;
    // Both sides are resolved to canonical paths, because /proc/PID/exe is a link and the
    // configured path may contain links too.
    const QString executable = QFileInfo(QStringLiteral(LUMAROO_MARKDOWN_EXECUTABLE)).canonicalFilePath();
    if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(own)).canonicalFilePath() == executable)
        return own;
    // Started by a launcher: the application is one of its descendants.
    QList<qint64> parents{own};
    // Searches level by level, down to great-grandchildren of the launcher.
    for (int depth = 0; depth < 3 && !parents.isEmpty(); ++depth) {
        QList<qint64> children;
        for (qint64 parent : parents) {
            const QByteArray listed = readFile(QStringLiteral("/proc/%1/task/%1/children").arg(parent)).trimmed();
            for (const QByteArray& child : listed.split(' ')) {
                const qint64 pid = child.toLongLong();
                // Splitting an empty list still gives one empty entry, which converts to 0 and is
                // skipped here.
                if (pid <= 0)
                    continue;
                if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == executable)
                    return pid;
                children.append(pid);
            }
        }
        parents = children;
    }
    return 0;
}

ApplicationProcess::~ApplicationProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        // Waiting collects the killed process before the QProcess member is destroyed.
        process.waitForFinished();
    }
}

// Makes the documents folder but neither document: the two paths are for tests to write to.
EndToEnd::EndToEnd()
{
    QDir(root.path()).mkpath(QStringLiteral("documents"));
    fixturePath = root.filePath(QStringLiteral("documents/fixture.md"));
    secondPath = root.filePath(QStringLiteral("documents/second.md"));
    environment = privateEnvironment(root);
}

void EndToEnd::focusTheEditor(qulonglong window) const
{
    x.focus(window);
    const QRect frame = x.windowGeometry(window);
    // A 1000 by 800 window at the origin is clicked at 400, 480.
    x.click(frame.topLeft() + QPoint(frame.width() * 2 / 5, frame.height() * 3 / 5));
}

// The main window must already be known, since any other visible window of the process is taken
// for the offer.
void declineTheFolderOffer(const XdotoolDriver& x, qint64 pid, qulonglong window, const QString& screenPrefix)
{
    qulonglong offer = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        offer = largestWindow(x, pid, window);
        return offer != 0;
    })) << "no offer of the folder as a project"
        << keepScreen(screenPrefix + QStringLiteral("-folder-offer"));
    const auto answered = [&] { return !x.visibleWindows(pid).contains(offer); };
    // A sheet mapped a moment ago may not take keys yet: Escape is pressed again while it stays.
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        x.focus(offer);
        // Each press gets five seconds to close the offer before the outer wait focuses it and
        // presses again.
        return x.key(QStringLiteral("Escape")) && XdotoolDriver::waitUntil(answered, 5'000);
    })) << keepScreen(screenPrefix + QStringLiteral("-folder-offer-answer"));
}

} // namespace lumaroo::test
