// An AI request made with real input in the built application, on a session bus of its own and without any
// key: the run ends in the failure view, Escape puts it away, and the document is what it was.

#include "EndToEndSupport.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using namespace test;

const QByteArray documentBody = "# Draft\n\nA paragraph the assistant is asked to polish.\n";

// The assistant writes its diagnostic lines to the application's log when the defaults ask for them.
void turnOnAIDiagnostics(const TemporaryDirectory& root)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    UserDefaults defaults(root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
    defaults.set(QStringLiteral("LumarooAIDiagnosticsEnabled"), true);
    ASSERT_TRUE(defaults.synchronize());
}

} // namespace

TEST(AIEndToEnd, WithoutAKeyARequestEndsInTheFailureViewAndLeavesTheFileAlone)
{
    const QString unavailable = XdotoolDriver::unavailableReason();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    // Without a bus of its own the application would autolaunch one that outlives the test, and a keyring
    // there could stop a key read on its unlock prompt.
    const QString busLauncher = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (busLauncher.isEmpty())
        GTEST_SKIP() << "dbus-run-session is not installed";

    EndToEnd e;
    ASSERT_TRUE(writeFile(e.fixturePath, documentBody));
    answerTheFirstLaunchQuestion(e.root);
    turnOnAIDiagnostics(e.root);
    const XdotoolDriver& x = e.x;
    const QString logName = QStringLiteral("ai-application.log");

    ApplicationProcess app(e.environment, {e.fixturePath}, logName, {busLauncher, QStringLiteral("--")});
    ASSERT_TRUE(app.process.waitForStarted());
    qint64 pid = 0;
    qulonglong window = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        pid = app.applicationPid();
        window = pid ? windowTitled(x, pid, [](const QString& name) { return name == QLatin1String("fixture"); })
                     : 0;
        return window != 0 || !app.running();
    })) << keepScreen("ai-launch");
    ASSERT_TRUE(app.running()) << "the application ended at launch; see " << outputFolder().toStdString();
    declineTheFolderOffer(x, pid, window, QStringLiteral("ai"));
    const auto log = [&] { return QString::fromUtf8(readFile(outputFolder() + QLatin1Char('/') + logName)); };

    // The whole text selected, then the editor's context menu from the keyboard: its first item is the
    // AI submenu, whose first action polishes.
    e.focusTheEditor(window);
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(x.key(QStringLiteral("Menu")));
    qulonglong menu = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        menu = largestWindow(x, pid, window);
        return menu != 0;
    })) << "no context menu" << keepScreen("ai-context-menu");
    ASSERT_TRUE(x.key(QStringLiteral("Down Right")));
    ASSERT_TRUE(x.key(QStringLiteral("Return")));

    // The request sheet: Start is its default button.
    qulonglong request = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        request = largestWindow(x, pid, window);
        return request != 0 && request != menu;
    })) << "no request sheet" << keepScreen("ai-request");
    x.focus(request);
    ASSERT_TRUE(x.key(QStringLiteral("Return")));

    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        return log().contains(QLatin1String("[LumarooAI] failed before stream: not configured"));
    })) << "log: " << log().toStdString() << keepScreen("ai-run");
    qulonglong result = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        result = largestWindow(x, pid, window);
        return result != 0 && result != request;
    })) << "no result sheet" << keepScreen("ai-result");
    // The failure view, kept for a person to look at.
    XdotoolDriver::grab(result).save(outputFolder() + QStringLiteral("/ai-failure-view.png"), "PNG");

    x.focus(result);
    ASSERT_TRUE(x.key(QStringLiteral("Escape")));
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return !x.visibleWindows(pid).contains(result); }))
        << keepScreen("ai-escape");
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return log().contains(QLatin1String("[LumarooAI] dismiss")); }))
        << "log: " << log().toStdString();
    EXPECT_EQ(x.windowName(window), QStringLiteral("fixture")) << "the document changed";

    app.process.terminate();
    EXPECT_TRUE(app.process.waitForFinished(XdotoolDriver::patienceMilliseconds));
    EXPECT_EQ(readFile(e.fixturePath), documentBody);
}

} // namespace lumaroo
