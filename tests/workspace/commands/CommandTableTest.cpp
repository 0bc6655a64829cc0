/*
 * Checks when the palette's commands are available, what a refused one leaves unchanged and what
 * an accepted one changes. The availability tests gather the identifiers of the disabled commands
 * and compare them with sorted groups of expected ones, so a surplus or absent command shows up by
 * name. FakeWindows supplies the windows the image commands wait for; without it those commands
 * are disabled themselves. The other tests perform commands and read the outcome from the
 * publishing, tab, sheet and status components.
 */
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
        // The closures capture this object, so it has to stay alive and in place for as long as
        // the commands may call them. Tests keep it as a local variable beside the fixture.
        commands.services().showInsertImageDialog = [this] { ++imageDialogs; };
        commands.services().insertImageFromOpenPanel = [this] { ++imagePanels; };
        commands.services().presentImageAuthorization = [this](const QUuid&) {
            ++authorizations;
            return ImageAuthorizationAttempt{true, false};
        };
        commands.services().showsVersionHistorySheet = true;
    }
};

// The palette's commands by what they wait for.
const QStringList themeIDs{"theme-academic", "theme-graphite", "theme-inkBlue",    "theme-journal", "theme-lotus",
                           "theme-midnight", "theme-mint",     "theme-orangeGold", "theme-qingyu",  "theme-warmRose"};
// The groups are kept apart because the cases combine them differently: with publishing off,
// platforms, tools and themes are all unavailable, while with publishing on the themes still
// depend on the platform.
const QStringList platformIDs{"platform-standard", "platform-toutiao", "platform-wechat", "platform-zhihu"};
const QStringList publishingToolIDs{"copy-platform-content", "preflight"};
const QStringList imageWindowIDs{"authorize-image-access", "insert-image", "quick-image"};
const QString defaultApplicationID = "set-default-markdown-app";

// Expected lists are joined group by group, so they need the same sorting as the collected
// identifiers before the two can be compared.
QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

// The palette's commands that are greyed out, by id and sorted, so that a failure names each command.
QStringList unavailableIDs(const WorkspaceCommands& commands)
{
    QStringList ids;
    for (const WorkspaceCommand& command : WorkspaceCommand::allPaletteCommands())
        if (!commands.isCommandEnabled(command))
            ids.append(command.id());
    ids.sort();
    return ids;
}

TEST(CommandTable, AvailabilityFollowsPublishingTheEffectivePlatformAndTheBuild)
{
    struct Case {
        bool publishing;
        bool wechat;
        QString testBuildLabel;
        QStringList unavailable;
    };
    // With publishing off, four platforms, two tools and ten themes make sixteen unavailable
    // commands, and a test build label adds a seventeenth. With publishing on and WeChat selected
    // nothing is left but that one, and only when there is a label.
    const Case cases[] = {
        {false, false, "", platformIDs + publishingToolIDs + themeIDs},
        // A test build never offers to become the default application.
        {false, false, "beta 1", platformIDs + publishingToolIDs + themeIDs + QStringList{defaultApplicationID}},
        {true, true, "", {}},
        {true, true, "beta 1", {defaultApplicationID}},
        // Publishing on but the preview shows another platform: the ten themes are not offered.
        {true, false, "", themeIDs},
    };
    for (const Case& c : cases) {
        CommandFixture f(c.testBuildLabel);
        FakeWindows windows;
        windows.install(f.commands());
        // Chinese platforms are shown in every row, so that only publishing, the selected platform
        // and the build label make a difference.
        f.preferences->setShowsChinesePlatforms(true);
        f.preferences->setPublishingEnabled(c.publishing);
        f.publishing().setSelectedPlatform(c.wechat ? PreviewPlatform::wechat : PreviewPlatform::zhihu);
        EXPECT_EQ(unavailableIDs(f.commands()), sorted(c.unavailable))
            << c.publishing << c.wechat << c.testBuildLabel.toStdString();
    }
}

TEST(CommandTable, CommandsOfAbsentWindowsAreUnavailable)
{
    // No windows are installed and publishing is left as the fixture has it, so the three image
    // commands join the sixteen that need publishing.
    CommandFixture f;
    // The image commands wait for their windows; the other quick insertions need none.
    EXPECT_EQ(unavailableIDs(f.commands()), sorted(imageWindowIDs + platformIDs + publishingToolIDs + themeIDs));
    EXPECT_TRUE(f.commands().isCommandEnabled(WorkspaceCommand::quickInsert(SlashCommand::table)));
}

TEST(CommandTable, AnUnavailableCommandOnlySaysHowToEnableIt)
{
    CommandFixture f;
    FakeWindows windows;
    windows.install(f.commands());
    f.openUntitled("text");
    // Starts from a theme other than the mint one requested below, so that a refused command which
    // still took effect would be noticed.
    f.publishing().setSelectedTheme(PublishingTheme::qingyu);
    const WorkspaceCommand refused[] = {
        WorkspaceCommand::platform(PreviewPlatform::wechat), WorkspaceCommand::theme(PublishingTheme::mint),
        WorkspaceCommand(Plain::copyPlatformContent), WorkspaceCommand(Plain::runPreflight),
        WorkspaceCommand(Plain::togglePublishingTools)};
    for (const WorkspaceCommand& command : refused) {
        // Cleared before each command, since all of them are expected to leave the same message
        // and the one from the command before would hide a silent refusal.
        f.status().setStatusMessage(QString());
        f.commands().performCommand(command);
        // Messages are compared by their key, so the test does not depend on the wording shown to
        // the user.
        EXPECT_EQ(f.status().statusMessage(), "publishing.enableInSettings") << command.id().toStdString();
    }
    // Checked after the whole loop: neither the WeChat command nor the mint command has changed
    // the selection.
    EXPECT_EQ(f.publishing().selectedPlatform(), PreviewPlatform::standard);
    EXPECT_EQ(f.publishing().selectedTheme(), PublishingTheme::qingyu);

    // Quick insertion needs no publishing tools.
    f.commands().performCommand(WorkspaceCommand::quickInsert(SlashCommand::table));
    // Looks only for the separator row of a three-column table, so the texts of the cells do not
    // matter here.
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
    // The choice has to reach the preferences as well as the live selection, so both are read.
    EXPECT_EQ(f.preferences->selectedPublishingPlatformRawValue(), "toutiao");
    // Not WeChat: the theme is refused.
    f.commands().performCommand(WorkspaceCommand::theme(PublishingTheme::lotus));
    EXPECT_NE(f.publishing().selectedTheme(), PublishingTheme::lotus);

    // The platform has to come before the theme. The lotus command that was refused under Toutiao
    // is accepted once WeChat is selected.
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
        // Called directly, without passing through performCommand and its refusal message. The
        // component must then decline on its own, and the text set just before shows that it
        // writes no status.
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
    // The tab opened last is active, so the next tab after b wraps round to a, the first.
    f.commands().performCommand(WorkspaceCommand(Plain::nextTab));
    EXPECT_EQ(f.tabs().activeSessionID(), first);
    f.commands().performCommand(WorkspaceCommand(Plain::focusMode));
    EXPECT_TRUE(f.sheets().isFocusMode());
    f.commands().performCommand(WorkspaceCommand(Plain::typewriterMode));
    EXPECT_TRUE(f.sheets().isTypewriterMode());
    // Both modes are switched on by now, and the status holds the message of the later command.
    EXPECT_EQ(f.status().statusMessage(), "status.typewriterOn");
}

} // namespace
} // namespace lumaroo
