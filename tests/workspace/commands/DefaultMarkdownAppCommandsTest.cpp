/*
 * Runs the commands that make this program the default Markdown application against a private
 * desktop built from XDG folders in a temporary folder. Desktop writes the desktop files and the
 * defaults list, and DesktopWorkspace starts a workspace whose queries go to that desktop through
 * xdg-mime. Answers arrive later as posted events, so a test calls settle() after a command and
 * before it reads the outcome. Dialog answers, stored defaults and the timed runner belong to the
 * fixture and live on when the workspace is started again, which is how a second launch is played.
 * Tests that need the real xdg-mime tool are skipped where it is not installed.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/commands/DefaultMarkdownAppError.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Generous on purpose: a query that is merely slow on a busy machine should not be taken for a
// failed one.
constexpr int slowMachineTimeLimitMs = 60000;
// Must match the name of the desktop file that installOurs() writes, without its .desktop ending.
const QString ownIdentifier = QStringLiteral("lumaroo-markdown");

// Creates missing parent folders first, since opening a file for writing does not. The assertion
// leaves only this helper, so after a failure the caller runs on with the test marked as failed.
// The file is closed on return, which is when its bytes are sure to be there for another process.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A private desktop: XDG folders in a temporary folder, with a Markdown editor of someone else as the default.
struct Desktop {
    test::TemporaryDirectory folder;
    QProcessEnvironment environment;

    Desktop()
    {
        // The environment holds just what is put in here. PATH has to be handed on so that
        // xdg-mime and the tools it calls are found; HOME and the XDG folders keep the user's own
        // settings from being read or changed.
        environment.insert("PATH", qEnvironmentVariable("PATH"));
        environment.insert("HOME", folder.path());
        environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        environment.insert("XDG_DATA_HOME", folder.filePath("data"));
        // Replaces the system's data folders, so applications installed on the machine cannot turn
        // up as handlers.
        environment.insert("XDG_DATA_DIRS", folder.filePath("shared"));
        writeFile(folder.filePath("shared/applications/other-writer.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Other Writer.app\nExec=true %f\nMimeType=text/markdown;\n");
        makeDefault("other-writer.desktop");
    }

    // Makes the program known to the desktop as able to open Markdown, without making it the
    // default. A test that leaves this out gets the failure for a missing desktop file.
    void installOurs()
    {
        writeFile(folder.filePath("data/applications/lumaroo-markdown.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Lumaroo Markdown\nExec=true %f\n"
                  "MimeType=text/markdown;text/x-markdown;\n");
    }

    // Rewrites the whole list, so the id given last is the only default left.
    void makeDefault(const QString& id)
    {
        writeFile(folder.filePath("config/mimeapps.list"),
                  "[Default Applications]\ntext/markdown=" + id.toUtf8() + "\n");
    }

    // Each call gives a new object over the same folders. A test can therefore ask the desktop
    // itself what was registered, apart from what the workspace believes.
    DefaultMarkdownApplication application() const
    {
        return DefaultMarkdownApplication(environment, "xdg-mime", slowMachineTimeLimitMs);
    }
};

// Swaps the fixture's workspace for one tied to a Desktop. The workspace is declared after the
// fixture and so is destroyed before the services it was given.
struct DesktopWorkspace {
    test::WorkspaceFixture fixture;
    std::unique_ptr<MarkdownWorkspace> workspace;

    DesktopWorkspace(const Desktop& desktop, bool visualEditorAvailable = false, QString testBuildLabel = {})
    {
        // The old workspace has to go before the preferences it was built on are replaced in the
        // next step.
        fixture.workspace.reset();
        fixture.preferences = std::make_unique<WritingPreferences>(fixture.defaults, visualEditorAvailable,
                                                                   QStringList{QStringLiteral("en-US")});
        start(desktop, testBuildLabel);
    }

    // Plays a program launch. Calling it again ends the running workspace and starts another over
    // the same defaults, dialogs and runner, so whatever was stored is found again.
    void start(const Desktop& desktop, const QString& testBuildLabel = {})
    {
        workspace.reset();
        MarkdownWorkspace::Services services{fixture.defaults, fixture.runner, fixture.dialogs, fixture.localization,
                                             fixture.clock};
        services.defaultApplication = desktop.application();
        services.build.applicationIdentifier = ownIdentifier;
        services.build.testBuildLabel = testBuildLabel;
        workspace = std::make_unique<MarkdownWorkspace>(services, *fixture.preferences);
    }

    // Lets a test write w-> for the workspace and w. for the fixture around it.
    MarkdownWorkspace* operator->() { return workspace.get(); }

    // Lets the desktop queries end and their answers arrive, as often as one answer starts another.
    void settle()
    {
        // Waiting comes first, then delivery, because an answer is posted only when its query has
        // ended. The four rounds are a fixed bound: a chain of more than four queries, each
        // started by the answer before, would need a higher one.
        for (int round = 0; round < 4; ++round) {
            workspace->defaultApplication().waitForDesktopQuestions();
            QCoreApplication::sendPostedEvents();
        }
    }
};

bool hasXdgMime()
{
    return !QStandardPaths::findExecutable("xdg-mime").isEmpty();
}

} // namespace

TEST(DefaultMarkdownAppCommands, ChoosingToBecomeTheDefaultWritesTheDesktopsRules)
{
    if (!hasXdgMime())
        GTEST_SKIP() << "xdg-mime is not installed (scripts/install-deps installs xdg-utils)";
    Desktop desktop;
    desktop.installOurs();
    DesktopWorkspace w(desktop);
    // Our file is installed but the other editor is still the default. Both answers are read
    // without settle().
    EXPECT_FALSE(w->defaultApplication().isDefaultMarkdownApp());
    EXPECT_EQ(w->defaultApplication().currentDefaultMarkdownAppName(), QString("Other Writer.app"));
    // Created after the workspace has started, so rebuilds during the start are not counted.
    QSignalSpy menus(&w.workspace->announcements(), &WorkspaceAnnouncements::mainMenuRebuildRequested);

    // Answers are queued before the prompt opens. 0 picks the first button, which sets the
    // default; 1 would be Cancel.
    w.fixture.dialogs.alertAnswers = {0};
    w->defaultApplication().presentDefaultMarkdownAppPrompt(false);
    ASSERT_EQ(w.fixture.dialogs.alerts.size(), 1);
    EXPECT_EQ(w.fixture.dialogs.alerts[0].message, localizedString("alert.defaultMarkdown.manualTitle"));
    EXPECT_EQ(w.fixture.dialogs.alerts[0].buttons,
              QStringList({localizedString("command.setDefaultMarkdownAppShort"), localizedString("command.cancel")}));
    w.settle();
    EXPECT_EQ(w->status().statusMessage(), localizedString("status.defaultMarkdownSet"));
    EXPECT_TRUE(w->defaultApplication().isDefaultMarkdownApp());
    EXPECT_EQ(w->defaultApplication().currentDefaultMarkdownAppName(), QString("Lumaroo Markdown"));
    // Asks the desktop through a new object, so the check does not rest on the workspace's own
    // flag.
    EXPECT_EQ(desktop.application().defaultHandler("text/markdown"), QString("lumaroo-markdown.desktop"));
    EXPECT_EQ(menus.count(), 1) << "the menu's item follows the flag";
    EXPECT_FALSE(w->sheets().isDefaultMarkdownPromptVisible());

    w->defaultApplication().refreshDefaultMarkdownAppState();
    w.settle();
    EXPECT_EQ(menus.count(), 1) << "an unchanged flag leaves the menu alone";
}

TEST(DefaultMarkdownAppCommands, WithoutOurDesktopFileTheFailureSaysSo)
{
    if (!hasXdgMime())
        GTEST_SKIP() << "xdg-mime is not installed (scripts/install-deps installs xdg-utils)";
    // Our desktop file is left out, so there is nothing to register. The choice must fail with
    // that reason and leave the other editor as the default.
    Desktop desktop;
    DesktopWorkspace w(desktop);
    w->defaultApplication().applyDefaultMarkdownAppChoice();
    w.settle();
    EXPECT_EQ(w->status().statusMessage(),
              w.fixture.localization.localizedFormat("status.defaultMarkdownFailed",
                                                     {localizedString("error.defaultMarkdownMissingBundle")}));
    EXPECT_EQ(desktop.application().defaultHandler("text/markdown"), QString("other-writer.desktop"));
}

TEST(DefaultMarkdownAppCommands, FailuresNameTheirCause)
{
    test::WorkspaceFixture w;
    const AppLocalization& localization = w.localization;
    EXPECT_EQ(DefaultMarkdownAppError::launchServicesFailed(4).errorDescription(localization),
              localization.localizedFormat("error.defaultMarkdownLaunchServices", {4}));
    EXPECT_EQ(DefaultMarkdownAppError::verificationFailed(QString("Writer")).errorDescription(localization),
              localization.localizedFormat("error.defaultMarkdownVerification", {QString("Writer")}));
    // When no name is known, the message is filled with the text for an unknown application
    // instead of a gap.
    EXPECT_EQ(DefaultMarkdownAppError::verificationFailed(std::nullopt).errorDescription(localization),
              localization.localizedFormat("error.defaultMarkdownVerification",
                                           {localizedString("status.defaultMarkdownUnknown")}));
    // A trailing .app is dropped for display, and a name without it stays as it is.
    EXPECT_EQ(markdownAppDisplayName("Writer.app"), "Writer");
    EXPECT_EQ(markdownAppDisplayName("Writer"), "Writer");

    BuildSettings testBuild;
    testBuild.applicationIdentifier = ownIdentifier;
    testBuild.testBuildLabel = "ci";
    try {
        // The program path does not exist either, so the kind of the error matters: unsupported
        // shows that the test build was refused as such, not for want of a tool.
        registerAsDefaultMarkdownApp(DefaultMarkdownApplication(QProcessEnvironment(), "/nonexistent"), testBuild);
        ADD_FAILURE() << "a test build registers nothing";
    } catch (const DefaultMarkdownAppError& error) {
        EXPECT_EQ(error.kind(), DefaultMarkdownAppError::Kind::unsupported);
    }
}

TEST(DefaultMarkdownAppCommands, TheLaunchPromptComesOnceAfterItsPause)
{
    if (!hasXdgMime())
        GTEST_SKIP() << "xdg-mime is not installed (scripts/install-deps installs xdg-utils)";
    Desktop desktop;
    DesktopWorkspace w(desktop);
    w->defaultApplication().scheduleDefaultMarkdownAppPrompt();
    // The runner's time moves only when told to. Nothing shows at 1.1 and the alert is there 0.1
    // later, so the pause ends between 1.1 and about 1.2.
    w.fixture.runner.advance(1.1);
    w.settle();
    EXPECT_TRUE(w.fixture.dialogs.alerts.isEmpty());
    // 1 picks the second button, which in the launch prompt is Later. Putting it off still records
    // that the prompt was shown.
    w.fixture.dialogs.alertAnswers = {1};
    w.fixture.runner.advance(0.1);
    w.settle();
    ASSERT_EQ(w.fixture.dialogs.alerts.size(), 1);
    EXPECT_EQ(w.fixture.dialogs.alerts[0].message, localizedString("alert.defaultMarkdown.title"));
    EXPECT_EQ(w.fixture.dialogs.alerts[0].buttons[1], localizedString("command.later"));
    EXPECT_EQ(w->status().statusMessage(), localizedString("status.defaultMarkdownSkipped"));
    EXPECT_EQ(w.fixture.defaults.boolean(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey), true);

    // The next launch does not even schedule it; asking directly finds it recorded.
    w.start(desktop);
    w->defaultApplication().scheduleDefaultMarkdownAppPrompt();
    w->defaultApplication().promptForDefaultMarkdownAppIfNeeded();
    // Well past the pause, so a prompt that had been scheduled would have appeared. The dialogs
    // are shared by both launches, so the count stays at the one alert of the first.
    w.fixture.runner.advance(5);
    w.settle();
    EXPECT_EQ(w.fixture.dialogs.alerts.size(), 1);
}

TEST(DefaultMarkdownAppCommands, TheLaunchPromptStaysAwayWhenItHasNothingToOffer)
{
    if (!hasXdgMime())
        GTEST_SKIP() << "xdg-mime is not installed (scripts/install-deps installs xdg-utils)";
    {
        Desktop desktop;
        desktop.installOurs();
        desktop.makeDefault("lumaroo-markdown.desktop");
        DesktopWorkspace w(desktop);
        // Nothing is asked, yet the prompt is recorded as shown, so later launches do not raise it
        // either.
        w->defaultApplication().promptForDefaultMarkdownAppIfNeeded();
        w.settle();
        EXPECT_TRUE(w.fixture.dialogs.alerts.isEmpty()) << "already the default";
        EXPECT_EQ(w.fixture.defaults.boolean(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey), true);
    }
    {
        Desktop desktop;
        // An available visual editor brings up the choice of editing mode. The prompt gives way to
        // it and records nothing.
        DesktopWorkspace w(desktop, true);
        ASSERT_TRUE(w.fixture.preferences->isEditorOnboardingPresented());
        w->defaultApplication().promptForDefaultMarkdownAppIfNeeded();
        w.settle();
        EXPECT_TRUE(w.fixture.dialogs.alerts.isEmpty()) << "the editing-mode chooser shows";
        EXPECT_FALSE(w.fixture.defaults.contains(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey))
            << "a later launch may still ask";
    }
    {
        Desktop desktop;
        // Our file is installed so that registering could succeed. That the other editor stays the
        // default is then due to the test build label alone.
        desktop.installOurs();
        DesktopWorkspace w(desktop, false, "ci");
        w->defaultApplication().scheduleDefaultMarkdownAppPrompt();
        w->defaultApplication().promptForDefaultMarkdownAppIfNeeded();
        w->defaultApplication().presentDefaultMarkdownAppPrompt(false);
        w->defaultApplication().applyDefaultMarkdownAppChoice();
        w.fixture.runner.advance(5);
        w.settle();
        EXPECT_TRUE(w.fixture.dialogs.alerts.isEmpty()) << "a test build never asks";
        EXPECT_EQ(desktop.application().defaultHandler("text/markdown"), QString("other-writer.desktop"))
            << "and never registers";
    }
}

TEST(DefaultMarkdownAppCommands, AVisiblePromptIsNotShownTwice)
{
    // The plain fixture is enough here, as no desktop answer is awaited, so this test also runs
    // without xdg-mime.
    test::WorkspaceFixture w;
    // Set by hand to stand for a prompt that is still open.
    w->sheets().setIsDefaultMarkdownPromptVisible(true);
    w->defaultApplication().presentDefaultMarkdownAppPrompt(false);
    EXPECT_TRUE(w.dialogs.alerts.isEmpty());
    // 1 is the answer that declines. It must clear the flag, or no later prompt could be shown.
    w->defaultApplication().handleDefaultMarkdownAppPromptResponse(1);
    EXPECT_FALSE(w->sheets().isDefaultMarkdownPromptVisible());
    EXPECT_EQ(w->status().statusMessage(), localizedString("status.defaultMarkdownSkipped"));
}

} // namespace lumaroo
