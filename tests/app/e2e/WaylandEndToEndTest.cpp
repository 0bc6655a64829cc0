// The built application on a Wayland compositor (weston, headless, started by tests/support/with-weston): it starts
// with a file and paints it, its preview renders, a later launch hands a file over together with the desktop's
// activation token and the running window asks to come forward with it, and SIGTERM with a document holding unsaved
// words ends it cleanly with nothing lost. Wayland gives a client no way to read another's window, so what the
// window did is read from the application's own records: its start-up trace, its activation record, a picture of
// its window that it renders itself, and the files it leaves.

#include "EndToEndSupport.h"

#include "app/launch/WindowSnapshot.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/tabs/AutosavedSessionDraft.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using namespace test;

class WaylandEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty())
            GTEST_SKIP() << "no Wayland compositor: these rows run under tests/support/with-weston (CTest's "
                            "app_wayland_end_to_end), which starts weston where it is installed";
        environment = privateEnvironment(root);
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumaroo.window.activation.debug=true"));
        environment.insert(QStringLiteral("LMKD_PERFORMANCE_TRACE"), QStringLiteral("1"));
        answerTheFirstLaunchQuestion(root);
        QDir(root.path()).mkpath(QStringLiteral("documents"));
    }

    QString log(const QString& name) const { return QString::fromUtf8(readFile(outputFolder() + u'/' + name)); }

    // Waits until the application's output says `line`, or it ends.
    bool waitForLine(const ApplicationProcess& app, const QString& logName, const QString& line) const
    {
        return XdotoolDriver::waitUntil([&] { return log(logName).contains(line) || !app.running(); }) &&
               log(logName).contains(line);
    }

    TemporaryDirectory root;
    QProcessEnvironment environment;
};

TEST_F(WaylandEndToEnd, AFileStartsPaintsRendersAndALaterLaunchHandsItsFileAndTokenToTheWindow)
{
    const QString first = root.filePath(QStringLiteral("documents/first.md"));
    const QString second = root.filePath(QStringLiteral("documents/second.md"));
    ASSERT_TRUE(writeFile(first, "# First on Wayland\n\nA paragraph the window paints.\n"));
    ASSERT_TRUE(writeFile(second, "# Second\n\nHanded over by a later launch.\n"));
    const QString picture = outputFolder() + QStringLiteral("/wayland-main-window.png");
    QFile::remove(picture);
    environment.insert(QString::fromLatin1(WindowSnapshot::pathVariable), picture);

    const QString logName = QStringLiteral("wayland-application.log");
    ApplicationProcess app(environment, {first}, logName);
    ASSERT_TRUE(app.process.waitForStarted());
    EXPECT_TRUE(waitForLine(app, logName, QStringLiteral("startup.firstTextPaint")))
        << "the document's first line was never painted:\n"
        << log(logName).toStdString();
    EXPECT_TRUE(waitForLine(app, logName, QStringLiteral("startup.previewLoaded")))
        << "the preview never rendered the document:\n"
        << log(logName).toStdString();
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return QFileInfo(picture).size() > 0 || !app.running(); }))
        << "the window never rendered a picture of itself";
    const QImage image(picture);
    EXPECT_FALSE(image.isNull());
    EXPECT_FALSE(looksBlank(image)) << "the window looks blank: " << picture.toStdString();

    // A later launch, started by a desktop that gave it an activation token, hands its file and the token over.
    QProcessEnvironment later = environment;
    later.remove(QString::fromLatin1(WindowSnapshot::pathVariable));
    later.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("wayland-test-token-7"));
    {
        ApplicationProcess launch(later, {second}, QStringLiteral("wayland-second-launch.log"));
        ASSERT_TRUE(launch.process.waitForStarted());
        ASSERT_TRUE(launch.process.waitForFinished(XdotoolDriver::patienceMilliseconds));
        EXPECT_EQ(launch.process.exitCode(), 0) << log(QStringLiteral("wayland-second-launch.log")).toStdString();
    }
    // weston offers no activation protocol, so the token stays with the window instead of reaching the
    // compositor; the record says which, and that the window asked with this launch's token.
    EXPECT_TRUE(waitForLine(app, logName, QStringLiteral("xdg-activation token wayland-test-token-7")))
        << log(logName).toStdString();

    app.process.terminate();
    ASSERT_TRUE(app.process.waitForFinished(XdotoolDriver::patienceMilliseconds));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    // Both documents were open in tabs when the window ended.
    ManualClock clock;
    ManualTaskRunner runner(clock);
    const UserDefaults defaults(root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
    QStringList tabs;
    for (const QByteArray& bookmark :
         defaults.dataList(QStringLiteral("LumarooMarkdown2.OpenSessionBookmarks")).value_or(QList<QByteArray>()))
        tabs.append(QString::fromUtf8(bookmark));
    const QString joined = tabs.join(u'\n');
    EXPECT_TRUE(joined.contains(first) && joined.contains(second)) << joined.toStdString();
    // Nothing of Qt's or the web engine's was printed on the way (the start-up trace asked for is the rest).
    QString output = log(logName);
    for (const QString& line : output.split(u'\n')) {
        const bool expected = line.isEmpty() || line.startsWith(QLatin1String("[LumarooPerf]")) ||
                              line.startsWith(QLatin1String("lumaroo.window.activation:")) ||
                              line == QLatin1String("Sandboxing disabled by user.");
        EXPECT_TRUE(expected) << "unexpected output: " << line.toStdString();
    }
}

TEST_F(WaylandEndToEnd, SigtermWithUnsavedWordsEndsCleanlyAndKeepsThem)
{
    const QString path = root.filePath(QStringLiteral("documents/draft.md"));
    ASSERT_TRUE(writeFile(path, "# Draft\n"));
    const QString unsaved = QStringLiteral("# Draft\n\nWords written on Wayland and never saved.\n");
    {
        // The words were typed at an earlier launch that ended before it could save them: this launch brings them
        // back in a recovered tab, unsaved, beside the file's own.
        ManualClock clock;
        ManualTaskRunner runner(clock);
        UserDefaults defaults(root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
        AutosavedSessionDraft draft;
        draft.filePath = path;
        draft.text = unsaved;
        draft.updatedAt = QDateTime::currentDateTimeUtc();
        defaults.set(WorkspaceDrafts::autosavedSessionDraftsKey, encodeAutosavedSessionDrafts({draft}));
        ASSERT_TRUE(defaults.synchronize());
    }

    // The window as it stood before the signal, kept for a person to look at.
    const QString picture = outputFolder() + QStringLiteral("/wayland-unsaved-document.png");
    QFile::remove(picture);
    environment.insert(QString::fromLatin1(WindowSnapshot::pathVariable), picture);
    environment.insert(QString::fromLatin1(WindowSnapshot::delayVariable), QStringLiteral("1000"));
    const QString logName = QStringLiteral("wayland-sigterm.log");
    ApplicationProcess app(environment, {path}, logName);
    ASSERT_TRUE(app.process.waitForStarted());
    ASSERT_TRUE(waitForLine(app, logName, QStringLiteral("startup.firstTextPaint"))) << log(logName).toStdString();
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return QFileInfo(picture).size() > 0 || !app.running(); }));
    app.process.terminate();
    ASSERT_TRUE(app.process.waitForFinished(XdotoolDriver::patienceMilliseconds));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);

    const bool inFile = readFile(path) == unsaved.toUtf8();
    const QStringList drafts = autosavedDraftTexts(root);
    EXPECT_TRUE(inFile || drafts.contains(unsaved))
        << "on disk: " << readFile(path).toStdString() << "\ndrafts: " << drafts.join('|').toStdString();
}

} // namespace

} // namespace lumaroo
