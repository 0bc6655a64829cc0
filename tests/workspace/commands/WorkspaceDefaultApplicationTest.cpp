// The default-application offer on its own, over a context of the test's making rather than a whole workspace:
// accepting it registers with a private desktop, stores what the desktop then answers and announces it before the
// status line reports; the launch's offer waits for its pause and is never scheduled once it has been made.

#include "workspace/commands/WorkspaceDefaultApplication.h"

#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/support/ComponentContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A private desktop whose Markdown files another editor opens; our desktop file lies where the desktop looks.
class WorkspaceDefaultApplicationOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    WorkspaceDefaultApplicationOverAContext()
    {
        environment.insert("PATH", qEnvironmentVariable("PATH"));
        environment.insert("HOME", folder.path());
        environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        environment.insert("XDG_DATA_HOME", folder.filePath("data"));
        environment.insert("XDG_DATA_DIRS", folder.filePath("shared"));
        writeFile(folder.filePath("shared/applications/other-writer.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Other Writer\nExec=true %f\nMimeType=text/markdown;\n");
        writeFile(folder.filePath("data/applications/lumaroo-markdown.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Lumaroo Markdown\nExec=true %f\n"
                  "MimeType=text/markdown;text/x-markdown;\n");
        writeFile(folder.filePath("config/mimeapps.list"),
                  "[Default Applications]\ntext/markdown=other-writer.desktop\n");
        build.applicationIdentifier = QStringLiteral("lumaroo-markdown");
    }

    std::unique_ptr<WorkspaceDefaultApplication> make()
    {
        auto component = std::make_unique<WorkspaceDefaultApplication>(
            context,
            WorkspaceDefaultApplication::Services{DefaultMarkdownApplication(environment, "xdg-mime", 60000), build,
                                                  defaults, runner},
            WorkspaceDefaultApplication::Components{sheets, preferences},
            WorkspaceDefaultApplication::Callbacks{.requestMainMenuRebuild = [this] { ++menuRebuilds; }},
            announcer(QStringLiteral("defaultApplication")));
        delivered.clear();
        return component;
    }

    // Lets the desktop's answers arrive, as often as one answer asks again.
    void settle(WorkspaceDefaultApplication& component)
    {
        for (int round = 0; round < 4; ++round) {
            component.waitForDesktopQuestions();
            QCoreApplication::sendPostedEvents();
        }
    }

    test::TemporaryDirectory folder;
    QProcessEnvironment environment;
    BuildSettings build = BuildSettings::compiled();
    WritingPreferences preferences{defaults, false, {QStringLiteral("en-US")}};
    WorkspaceSheets sheets{{announcer(QStringLiteral("sheets")), announcer(QStringLiteral("editorModes")),
                            announcer(QStringLiteral("sessions"))}};
    int menuRebuilds = 0;
};

TEST_F(WorkspaceDefaultApplicationOverAContext, AcceptingTheOfferStoresAndAnnouncesTheDesktopsNewAnswer)
{
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
        GTEST_SKIP() << "xdg-mime is not installed (scripts/install-deps installs xdg-utils)";
    const auto component = make();
    EXPECT_FALSE(component->isDefaultMarkdownApp());
    EXPECT_EQ(component->currentDefaultMarkdownAppName(), QString("Other Writer"));

    dialogs.alertAnswers = {0};
    component->presentDefaultMarkdownAppPrompt(false);
    ASSERT_EQ(dialogs.alerts.size(), 1);
    settle(*component);

    EXPECT_TRUE(component->isDefaultMarkdownApp());
    EXPECT_EQ(component->currentDefaultMarkdownAppName(), QString("Lumaroo Markdown"));
    EXPECT_EQ(component->defaultMarkdownAppStatusText(), localizedString("status.defaultMarkdownCurrent"));
    EXPECT_EQ(status.statusMessage(), localizedString("status.defaultMarkdownSet"));
    EXPECT_FALSE(sheets.isDefaultMarkdownPromptVisible());
    EXPECT_EQ(menuRebuilds, 1);
    // The settings read the flag when the status line reports, so the flag is announced first.
    const qsizetype announced = delivered.indexOf(QStringLiteral("defaultApplication"));
    ASSERT_NE(announced, -1);
    EXPECT_LT(announced, delivered.lastIndexOf(QStringLiteral("status")));
}

TEST_F(WorkspaceDefaultApplicationOverAContext, TheLaunchOfferWaitsForItsPauseAndIsNotScheduledOnceMade)
{
    const auto component = make();
    component->scheduleDefaultMarkdownAppPrompt();
    EXPECT_TRUE(component->isDefaultMarkdownAppPromptScheduled());
    runner.advance(1.1);
    EXPECT_TRUE(component->isDefaultMarkdownAppPromptScheduled());
    component->cancelScheduledDefaultMarkdownAppPrompt();
    EXPECT_FALSE(component->isDefaultMarkdownAppPromptScheduled());

    defaults.set(WorkspaceDefaultApplication::defaultMarkdownPromptShownKey, true);
    component->scheduleDefaultMarkdownAppPrompt();
    EXPECT_FALSE(component->isDefaultMarkdownAppPromptScheduled());

    // "Later" closes the offer and says so; the choice is not put to the desktop.
    component->handleDefaultMarkdownAppPromptResponse(1);
    EXPECT_FALSE(sheets.isDefaultMarkdownPromptVisible());
    EXPECT_EQ(status.statusMessage(), localizedString("status.defaultMarkdownSkipped"));
    EXPECT_FALSE(component->isDefaultMarkdownApp());
}

} // namespace
} // namespace lumaroo
