// The built application as a person uses it: started as its own process on the X server with private
// HOME and XDG folders, driven by real key presses, judged by the files it leaves on disk, its window's
// title and a picture of its window.

#include "EndToEndSupport.h"
#include "X11RootMessages.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/tabs/WorkspaceSessionPersistence.h"

#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>

namespace lumaroo {

namespace {

using namespace test;

const QByteArray byteOrderMark = "\xEF\xBB\xBF";
const QByteArray fixtureBody = "# Fixture\r\n\r\nFirst line of the fixture.\r\nSecond line.\r\n";
const QByteArray secondBody = "# Second\n\nA document opened by a later launch.\n";
const QString typedIntoFixture = QStringLiteral("Typed by a person. ");
const QString typedIntoSecond = QStringLiteral("words nobody saved");

// The files of the tabs the next launch reopens, as the application stored them.
QString reopenedTabs(const test::TemporaryDirectory& root)
{
    ManualClock clock;
    ManualTaskRunner runner(clock);
    const UserDefaults defaults(root.filePath(QStringLiteral("config/LumarooMarkdown")), runner);
    QStringList entries =
        defaults.stringList(WorkspaceSessionPersistence::openSessionUnavailablePathsKey).value_or(QStringList());
    for (const QByteArray& bookmark :
         defaults.dataList(WorkspaceSessionPersistence::openSessionBookmarksKey).value_or(QList<QByteArray>()))
        entries.append(QString::fromUtf8(bookmark));
    return entries.join(u'\n');
}

} // namespace

TEST(ApplicationEndToEnd, AWriterOpensTypesSavesHandsOverAndEnds)
{
    const QString unavailable = XdotoolDriver::unavailableReason();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();

    EndToEnd e;
    ASSERT_TRUE(writeFile(e.fixturePath, byteOrderMark + fixtureBody));
    ASSERT_TRUE(writeFile(e.secondPath, secondBody));
    answerTheFirstLaunchQuestion(e.root);
    const XdotoolDriver& x = e.x;

    ApplicationProcess app(e.environment, {}, QStringLiteral("application.log"));
    ASSERT_TRUE(app.process.waitForStarted());
    const qint64 pid = app.process.processId();
    qulonglong window = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        window = largestWindow(x, pid);
        return window != 0 || !app.running();
    }));
    ASSERT_TRUE(app.running()) << "the application ended at launch; see " << outputFolder().toStdString();
    const auto title = [&] { return x.windowName(window); };
    // The launch is over once the first tab (the welcome sample) names the window. The first window mapped
    // may be a passing one on a loaded machine, so the largest is looked for again until then.
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        window = largestWindow(x, pid);
        return !title().isEmpty();
    }));

    // Ctrl+O, then the fixture's path typed into the file dialog.
    x.focus(window);
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+o")));
    qulonglong dialog = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        dialog = largestWindow(x, pid, window);
        return dialog != 0;
    })) << "no file dialog after Ctrl+O"
        << keepScreen("open");
    x.focus(dialog);
    ASSERT_TRUE(x.type(e.fixturePath));
    ASSERT_TRUE(x.key(QStringLiteral("Return")));
    const auto dialogGone = [&] { return !x.visibleWindows(pid).contains(dialog); };
    // The name field's completion list may take the first Return for itself.
    if (!XdotoolDriver::waitUntil(dialogGone, 10'000))
        x.key(QStringLiteral("Return"));
    ASSERT_TRUE(XdotoolDriver::waitUntil(dialogGone)) << "the file dialog stayed open" << keepScreen("dialog");
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return title() == QLatin1String("fixture"); }))
        << "title: " << title().toStdString();

    // A document that lies among others brings the offer to open its folder as a project; Escape keeps the
    // file alone, and the folder is not offered again.
    qulonglong question = 0;
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] {
        question = largestWindow(x, pid, window);
        return question != 0;
    })) << "no offer of the folder as a project"
        << keepScreen("project-offer");
    x.focus(question);
    ASSERT_TRUE(x.key(QStringLiteral("Escape")));
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return !x.visibleWindows(pid).contains(question); }))
        << keepScreen("project-offer-answer");

    // Typing at the very start of the text, then Ctrl+S.
    e.focusTheEditor(window);
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+Home")));
    ASSERT_TRUE(x.type(typedIntoFixture));
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return title() == QLatin1String("fixture *"); }))
        << "the typing never marked the document unsaved; title: " << title().toStdString() << keepScreen("typing");
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+s")));
    const QByteArray expected = byteOrderMark + typedIntoFixture.toUtf8() + fixtureBody;
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return readFile(e.fixturePath) == expected; }))
        << "on disk: " << readFile(e.fixturePath).toStdString() << keepScreen("save");
    EXPECT_TRUE(XdotoolDriver::waitUntil([&] { return title() == QLatin1String("fixture"); }))
        << "title after saving: " << title().toStdString();

    // What a person sees, kept for a person to look at, once the preview has caught up with the typing:
    // the picture has stayed the same (but for the caret) over a run of grabs.
    QImage picture = XdotoolDriver::grab(window);
    int unchangedGrabs = 0;
    XdotoolDriver::waitUntil([&] {
        const QImage next = XdotoolDriver::grab(window);
        unchangedGrabs = differingPixels(picture, next, picture.rect()) < 400 ? unchangedGrabs + 1 : 0;
        picture = next;
        return unchangedGrabs >= 12;
    });
    const QString picturePath = outputFolder() + QStringLiteral("/main-window.png");
    EXPECT_TRUE(picture.save(picturePath, "PNG")) << picturePath.toStdString();
    EXPECT_FALSE(looksBlank(picture)) << "the window looks blank: " << picturePath.toStdString();

    // A second launch hands its file to the running process and ends; the file opens in a new tab. Its launcher
    // gave it a startup id: the running window asks to be activated at the launch's time and completes the
    // launcher's startup notification, as a launch that showed a window of its own would have.
    X11RootMessages root;
    ASSERT_TRUE(root.unavailableReason().isEmpty()) << root.unavailableReason().toStdString();
    {
        QProcessEnvironment launched = e.environment;
        launched.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("e2e-launcher-1_TIME4242"));
        ApplicationProcess second(launched, {e.secondPath}, QStringLiteral("second-launch.log"));
        ASSERT_TRUE(second.process.waitForStarted());
        ASSERT_TRUE(second.process.waitForFinished(XdotoolDriver::patienceMilliseconds));
        EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.process.exitCode(), 0);
    }
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return title() == QLatin1String("second"); }))
        << "title: " << title().toStdString();
    const qulonglong other = largestWindow(x, pid, window);
    EXPECT_EQ(other, 0u) << "a second window appeared: " << x.windowName(other).toStdString() << keepScreen("handover");
    const auto launchCompleted = [&] {
        root.collect();
        return root.startupMessages().contains("remove: ID=\"e2e-launcher-1_TIME4242\"");
    };
    EXPECT_TRUE(XdotoolDriver::waitUntil(launchCompleted)) << root.startupMessages().join('\n').toStdString();
    const auto activatedAtLaunchTime = [&](const X11RootMessages::ActivationRequest& request) {
        return request.window == window && request.source == 1 && request.time == 4242;
    };
    const QList<X11RootMessages::ActivationRequest>& requests = root.activationRequests();
    EXPECT_TRUE(std::any_of(requests.cbegin(), requests.cend(), activatedAtLaunchTime))
        << requests.size() << " activation requests, none for the window at the launch's time";

    // Words typed and never saved survive SIGTERM: in the file, or in the drafts the next launch restores.
    e.focusTheEditor(window);
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+End")));
    ASSERT_TRUE(x.type(typedIntoSecond));
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return title() == QLatin1String("second *"); }))
        << "title: " << title().toStdString() << keepScreen("unsaved");
    // Key presses are handled in order: once Ctrl+N's new tab names the window, every letter before it
    // has reached the application.
    ASSERT_TRUE(x.key(QStringLiteral("ctrl+n")));
    ASSERT_TRUE(XdotoolDriver::waitUntil([&] { return !title().startsWith(QLatin1String("second")); }))
        << "title: " << title().toStdString() << keepScreen("new-tab");
    app.process.terminate();
    ASSERT_TRUE(app.process.waitForFinished(XdotoolDriver::patienceMilliseconds));
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);

    EXPECT_EQ(readFile(e.fixturePath), expected);
    // The hand-over added a tab beside the first document's.
    const QString tabs = reopenedTabs(e.root);
    EXPECT_TRUE(tabs.contains(e.fixturePath) && tabs.contains(e.secondPath)) << tabs.toStdString();
    const QString secondEdited = QString::fromUtf8(secondBody) + typedIntoSecond;
    const bool inFile = readFile(e.secondPath) == secondEdited.toUtf8();
    const QStringList drafts = autosavedDraftTexts(e.root);
    EXPECT_TRUE(inFile || drafts.contains(secondEdited))
        << "on disk: " << readFile(e.secondPath).toStdString() << "\ndrafts: " << drafts.join("|").toStdString();

    // The terminal stayed quiet through the start, the renders and the end: no account of the web engine's GL
    // set-up, no line per preview render, no error logged by Chromium.
    const QString output = QString::fromUtf8(readFile(outputFolder() + QStringLiteral("/application.log")));
    for (const char* noise : {"qt.webenginecontext", "WebPreview.decorateHTML", ":ERROR:"})
        EXPECT_FALSE(output.contains(QLatin1String(noise))) << noise << " in:\n" << output.toStdString();
}

} // namespace lumaroo
