// The command targets on their own, over a context of the test's making: the tab list, the status line and the
// steps still on the workspace are the test's, so what a command hands over, and what it refuses, shows directly.
// The components a command may reach are a workspace's, which these commands leave alone.

#include "workspace/commands/WorkspaceCommands.h"

#include "platform/localization/Localization.h"
#include "workspace/commands/WorkspaceCommand.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/DocumentSession.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Plain = WorkspaceCommand::Plain;

// The base supplies the context, defaults, tab list and status line, and is built before the
// members here. The commands come last because their initializer needs the build settings, the
// workspace's components and the callbacks. The tabs under test are the base's own, not those of
// the workspace fixture.
struct CommandsOverAContext : ::testing::Test, test::ComponentContext {
    test::WorkspaceFixture w;
    QList<QUuid> switchedTo;
    // Holds the tab to keep as the command passed it; an entry of nullopt means the command ran
    // without naming one, which differs from an empty list.
    QList<std::optional<QUuid>> closedOthers;
    QList<AppLanguage> adopted;
    int closedAll = 0;
    // Read by the callback at each call, so a test can flip it after the commands are built.
    bool mayBeginDocumentOperation = true;
    const BuildSettings build = BuildSettings::compiled();
    WorkspaceCommands commands{context, defaults, build,
                               WorkspaceCommands::Components{w.sheets(), w.saving(), w.find(), w.derivedState(),
                                                             w.projects(), w.assets(), w.formatting(),
                                                             w.exporting(), w.copies(), w.defaultApplication(),
                                                             w.publishing(), *w.preferences},
                               callbacks()};

    // Only the steps these tests reach; the others stay empty.
    WorkspaceCommands::Callbacks callbacks()
    {
        // The lambdas capture this while the fixture is still being built; that works because they
        // only touch the recording members when a command runs later.
        WorkspaceCommands::Callbacks steps;
        steps.canBeginDocumentOperation = [this] { return mayBeginDocumentOperation; };
        steps.switchToSession = [this](QUuid id) { switchedTo.append(id); };
        steps.closeAllTabs = [this] { ++closedAll; };
        steps.closeOtherTabs = [this](std::optional<QUuid> keptID) { closedOthers.append(keptID); };
        steps.adoptAppLanguage = [this](AppLanguage language) { adopted.append(language); };
        return steps;
    }

    // Replaces the whole tab list with new sessions and returns their ids in tab order. It makes
    // no tab active, so a test that needs one has to store it.
    QList<QUuid> openTabs(int count)
    {
        QList<DocumentSession> sessions;
        for (int i = 0; i < count; ++i)
            sessions.append(DocumentSession(QString::number(i)));
        tabs.storeSessions(sessions);
        QList<QUuid> ids;
        for (const DocumentSession& session : sessions)
            ids.append(session.id);
        return ids;
    }
};

TEST_F(CommandsOverAContext, TabSteppingWrapsAroundAndNeedsTwoTabs)
{
    struct Case {
        int tabs;
        int active;
        bool next;
        std::optional<int> expected;
    };
    // With three tabs, forward from index 2 wraps to 0 and back from 0 wraps to 2. A single tab
    // would wrap onto itself, so no switch is expected at all.
    const Case cases[] = {
        {3, 0, true, 1},
        {3, 2, true, 0},
        {3, 0, false, 2},
        {3, 1, false, 0},
        {1, 0, true, std::nullopt},
        {1, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each row opens new sessions with new ids, so positions must be turned into ids through
        // this row's list.
        const QList<QUuid> ids = openTabs(c.tabs);
        tabs.storeActiveSessionID(ids[c.active]);
        switchedTo.clear();
        c.next ? commands.selectNextTab() : commands.selectPreviousTab();
        // An expected position becomes a list of one id, and nullopt an empty list, so the
        // comparison also catches a second switch.
        const QList<QUuid> expected = c.expected ? QList<QUuid>{ids[*c.expected]} : QList<QUuid>{};
        EXPECT_EQ(switchedTo, expected) << c.tabs << " tabs, from " << c.active << (c.next ? " forward" : " back");
    }
}

TEST_F(CommandsOverAContext, AnUnavailableCommandOnlySaysSoInOneAnnouncement)
{
    // A tab is open, so what disables the command is the missing image service; setting that
    // service below is enough to enable it.
    openTabs(1);
    ASSERT_FALSE(commands.isCommandEnabled(WorkspaceCommand(Plain::insertImage)));
    // Drops what the setup announced, leaving only what performing the command announces.
    delivered.clear();
    commands.performCommand(WorkspaceCommand(Plain::insertImage));
    EXPECT_EQ(status.statusMessage(), localizedString(QStringLiteral("publishing.enableInSettings")));
    EXPECT_EQ(delivered, QStringList{QStringLiteral("status")});

    commands.services().insertImageFromOpenPanel = [] {};
    EXPECT_TRUE(commands.isCommandEnabled(WorkspaceCommand(Plain::insertImage)));
    // Called from the palette the command has no particular tab to keep, so the step receives
    // nullopt once.
    commands.performCommand(WorkspaceCommand(Plain::closeOtherTabs));
    EXPECT_EQ(closedOthers, QList<std::optional<QUuid>>{std::nullopt});
}

TEST_F(CommandsOverAContext, RefusedDocumentOperationsReachNoStep)
{
    mayBeginDocumentOperation = false;
    commands.selectAppLanguage(AppLanguage::japanese);
    commands.closeAllTabsCommand();
    EXPECT_TRUE(adopted.isEmpty());
    // The serial starts at 0 and rises with status messages, so 0 shows that neither refused
    // command wrote to the status line.
    EXPECT_EQ(status.statusMessageSerial(), 0u) << "the refusal is the workspace's to report";

    mayBeginDocumentOperation = true;
    commands.selectAppLanguage(AppLanguage::japanese);
    EXPECT_EQ(adopted, QList<AppLanguage>{AppLanguage::japanese});

    // Without tabs, closing all only says so, and says it once however often it is asked.
    commands.closeAllTabsCommand();
    commands.closeAllTabsCommand();
    EXPECT_EQ(status.statusMessage(), localizedString(QStringLiteral("status.noOpenDocument")));
    // Two calls leave the serial at 1, so the repeated message was not reported again.
    EXPECT_EQ(status.statusMessageSerial(), 1u);
    EXPECT_EQ(closedAll, 0);

    // With tabs open the same command reaches its step, and the count of 1 also covers the earlier
    // calls, which must not have reached it.
    openTabs(2);
    commands.closeAllTabsCommand();
    EXPECT_EQ(closedAll, 1);
}

} // namespace
} // namespace lumaroo
