#include "workspace/commands/WorkspaceCommand.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceDefaultApplication.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::CommandFixture;
using Plain = WorkspaceCommand::Plain;

// Every later window the commands hand over to, as a fake that counts its calls.
struct FakeWindows {
    int imageDialogs = 0;
    int imagePanels = 0;
    int authorizations = 0;

    void install(WorkspaceCommands& commands)
    {
        commands.services().showInsertImageDialog = [this] { ++imageDialogs; };
        commands.services().insertImageFromOpenPanel = [this] { ++imagePanels; };
        commands.services().presentImageAuthorization = [this](const QUuid&) {
            ++authorizations;
            return ImageAuthorizationAttempt{true, false};
        };
        commands.services().showsVersionHistorySheet = true;
    }
};

int availableCount(const WorkspaceCommands& commands)
{
    int count = 0;
    for (const WorkspaceCommand& command : WorkspaceCommand::allPaletteCommands())
        count += commands.isCommandEnabled(command) ? 1 : 0;
    return count;
}

TEST(CommandTable, AvailabilityFollowsPublishingTheEffectivePlatformAndTheBuild)
{
    struct Case {
        bool publishing;
        bool wechat;
        QString testBuildLabel;
        int available;
    };
    const Case cases[] = {
        {false, false, "", 35},
        {false, false, "beta 1", 34},
        {true, true, "", 51},
        {true, true, "beta 1", 50},
        // Publishing on but the preview shows another platform: the ten themes are not offered.
        {true, false, "", 41},
    };
    for (const Case& c : cases) {
        CommandFixture f(c.testBuildLabel);
        FakeWindows windows;
        windows.install(f.commands());
        f.preferences->setShowsChinesePlatforms(true);
        f.preferences->setPublishingEnabled(c.publishing);
        f.publishing().setSelectedPlatform(c.wechat ? PreviewPlatform::wechat : PreviewPlatform::zhihu);
        EXPECT_EQ(availableCount(f.commands()), c.available) << c.publishing << c.wechat << c.testBuildLabel.size();
    }
}

TEST(CommandTable, CommandsOfAbsentWindowsAreUnavailable)
{
    CommandFixture f;
    EXPECT_EQ(availableCount(f.commands()), 32);
    for (const WorkspaceCommand command :
         {WorkspaceCommand(Plain::insertImage), WorkspaceCommand(Plain::authorizeImageAccess),
          WorkspaceCommand::quickInsert(SlashCommand::image)})
        EXPECT_FALSE(f.commands().isCommandEnabled(command)) << command.id().toStdString();
    EXPECT_TRUE(f.commands().isCommandEnabled(WorkspaceCommand::quickInsert(SlashCommand::table)));
}

TEST(CommandTable, AnUnavailableCommandOnlySaysHowToEnableIt)
{
    CommandFixture f;
    FakeWindows windows;
    windows.install(f.commands());
    f.openUntitled("text");
    f.publishing().setSelectedTheme(PublishingTheme::qingyu);
    const WorkspaceCommand refused[] = {
        WorkspaceCommand::platform(PreviewPlatform::wechat), WorkspaceCommand::theme(PublishingTheme::mint),
        WorkspaceCommand(Plain::copyPlatformContent), WorkspaceCommand(Plain::runPreflight),
        WorkspaceCommand(Plain::togglePublishingTools)};
    for (const WorkspaceCommand& command : refused) {
        f.status().setStatusMessage(QString());
        f.commands().performCommand(command);
        EXPECT_EQ(f.status().statusMessage(), "publishing.enableInSettings") << command.id().toStdString();
    }
    EXPECT_EQ(f.publishing().selectedPlatform(), PreviewPlatform::standard);
    EXPECT_EQ(f.publishing().selectedTheme(), PublishingTheme::qingyu);

    // Quick insertion needs no publishing tools.
    f.commands().performCommand(WorkspaceCommand::quickInsert(SlashCommand::table));
    EXPECT_TRUE(f.tabs().activeSession().text().contains("| --- | --- | --- |"));
    EXPECT_EQ(f.status().statusMessage(), "status.insertedCommand");
}

TEST(CommandTable, PlatformAndThemeCommandsChooseAndStore)
{
    CommandFixture f;
    f.preferences->setShowsChinesePlatforms(true);
    f.preferences->setPublishingEnabled(true);
    f.commands().performCommand(WorkspaceCommand::platform(PreviewPlatform::toutiao));
    EXPECT_EQ(f.publishing().selectedPlatform(), PreviewPlatform::toutiao);
    EXPECT_EQ(f.preferences->selectedPublishingPlatformRawValue(), "toutiao");
    // Not WeChat: the theme is refused.
    f.commands().performCommand(WorkspaceCommand::theme(PublishingTheme::lotus));
    EXPECT_NE(f.publishing().selectedTheme(), PublishingTheme::lotus);

    f.commands().performCommand(WorkspaceCommand::platform(PreviewPlatform::wechat));
    f.commands().performCommand(WorkspaceCommand::theme(PublishingTheme::lotus));
    EXPECT_EQ(f.publishing().selectedPlatform(), PreviewPlatform::wechat);
    EXPECT_EQ(f.publishing().selectedTheme(), PublishingTheme::lotus);
    EXPECT_EQ(f.preferences->selectedPublishingThemeRawValue(), "lotus");
}

TEST(CommandTable, TheDefaultApplicationCommandDependsOnTheBuildAndTheCurrentHandler)
{
    {
        CommandFixture f("beta");
        f.commands().performCommand(WorkspaceCommand(Plain::setDefaultMarkdownApp));
        EXPECT_EQ(f.status().statusMessage(), "publishing.enableInSettings");
        f.status().setStatusMessage("before");
        f.defaultApplication().setDefaultMarkdownAppCommand();
        EXPECT_EQ(f.status().statusMessage(), "before");
    }
    // Outside a test build the command asks the desktop first: covered against real xdg-mime with the
    // default-application commands.
}

TEST(CommandTable, ModesAndTabsAreReachedThroughThePalette)
{
    CommandFixture f;
    const QUuid first = f.openUntitled("a");
    f.openUntitled("b");
    f.commands().performCommand(WorkspaceCommand(Plain::nextTab));
    EXPECT_EQ(f.tabs().activeSessionID(), first);
    f.commands().performCommand(WorkspaceCommand(Plain::focusMode));
    EXPECT_TRUE(f.sheets().isFocusMode());
    f.commands().performCommand(WorkspaceCommand(Plain::typewriterMode));
    EXPECT_TRUE(f.sheets().isTypewriterMode());
    EXPECT_EQ(f.status().statusMessage(), "status.typewriterOn");
}

} // namespace
} // namespace lumaroo
