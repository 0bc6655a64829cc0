/*
 * Checks the settings, AI settings and help windows that the menu controller creates on demand. A
 * controller gets the workspace's parts first, and a show call then makes a window or brings back
 * the one already made, so the tests compare pointers and view state across calls. Titles come
 * from a string table shared by the whole process, which is why tests that install one empty it
 * again at the end. The last test covers the time before a workspace is set and after it is
 * destroyed.
 */
#include "app/menus/AppMenuController.h"

#include "app/help/HelpGuideView.h"
#include "app/settings/AISettingsWindowView.h"
#include "app/settings/AppSettingsView.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The workspace's parts the menus use, as the application hands them over.
MenuWorkspace menuWorkspace(test::WorkspaceFixture& w)
{
    // The values are matched to the members of `MenuWorkspace` by position, so a change in the
    // order there must be repeated here.
    return {w.announcements(), w.documentOperations(), w.writingPreferences(), w.tabs(), w.sheets(), w.publishing(),
            w.language(), w.projects(), w.fileOperations(), w.documentSaves(), w.fileRecovery(), w.editing(),
            w.formattedEdits(), w.formatting(), w.find(), w.exporting(), w.copies(), w.defaultApplication(),
            w.commands(), w.assistant(), w.defaults, w.localization, w.build};
}

struct ControllerFixture {
    // Declared before the controller, so the controller is destroyed first, while the workspace
    // its windows use still exists.
    test::WorkspaceFixture w;
    AppMenuController controller;
    ControllerFixture() { controller.setWorkspace(menuWorkspace(w)); }
};

QString settingsTitle()
{
    // Strips both spellings of the ellipsis, three dots or the single character U+2026:
    // "Preferences..." becomes "Preferences". The AI settings title keeps its dots, so this serves
    // for the settings window alone.
    QString title = localizedString(QStringLiteral("menuItem.settings"));
    return title.remove(QStringLiteral("...")).remove(QChar(0x2026));
}

} // namespace

TEST(AppMenuController, EachWindowIsMadeOnceAndShownAgainAfterClosing)
{
    ControllerFixture f;
    installLocalizedStringTable(AppLocalization::loadStringTable(QStringLiteral("en")));
    f.controller.showSettingsWindow();
    QWidget* settings = f.controller.settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    // A choice made in the view, not passed to the controller: finding it again after closing and
    // reopening shows that the view was kept, not rebuilt with defaults.
    settings->findChild<AppSettingsView*>()->setSelectedTypographyPreset(TypographyPreset::longform);
    settings->close();
    EXPECT_FALSE(settings->isVisible());
    f.controller.showSettingsWindow();
    EXPECT_EQ(f.controller.settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->findChild<AppSettingsView*>()->selectedTypographyPreset(), TypographyPreset::longform);

    f.controller.showHelpGuideWindow();
    QWidget* help = f.controller.helpWindow();
    f.controller.showHelpGuideWindow();
    EXPECT_EQ(f.controller.helpWindow(), help);
    EXPECT_NE(help->findChild<HelpGuideView*>(), nullptr);

    f.controller.showAISettingsWindow();
    EXPECT_NE(f.controller.aiSettingsWindow()->findChild<AISettingsWindowView*>(), nullptr);

    // Pictures of the windows for a person to look at, where LUMAROO_SHOTS_DIR says; else in the test's own folder.
    const test::TemporaryDirectory scratch;
    const QString shots =
        qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR") ? qEnvironmentVariable("LUMAROO_SHOTS_DIR") : scratch.path();
    // Saving a picture does not create folders, so a folder named by the variable is made first.
    QDir().mkpath(shots);
    EXPECT_TRUE(settings->grab().save(shots + QStringLiteral("/settings-window.png")));
    EXPECT_TRUE(help->grab().save(shots + QStringLiteral("/help-window.png")));
    installLocalizedStringTable({});
}

TEST(AppMenuController, SizesStylesAndTitlesFollowTheirWindow)
{
    ControllerFixture f;
    installLocalizedStringTable({{QStringLiteral("menuItem.settings"), QStringLiteral("Preferences...")},
                                 {QStringLiteral("menuItem.helpGuide"), QStringLiteral("Guide")},
                                 {QStringLiteral("ai.settings.open"), QStringLiteral("Assistant...")}});
    f.controller.showSettingsWindow();
    f.controller.showAISettingsWindow();
    f.controller.showHelpGuideWindow();
    QWidget* settings = f.controller.settingsWindow();
    QWidget* ai = f.controller.aiSettingsWindow();
    QWidget* help = f.controller.helpWindow();
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Preferences"));
    EXPECT_EQ(ai->windowTitle(), QStringLiteral("Assistant...")) << "only the settings title drops the dots";
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Guide"));
    EXPECT_EQ(settings->size(), QSize(620, 720));
    EXPECT_EQ(ai->size(), QSize(620, 720));
    EXPECT_EQ(help->size(), QSize(640, 640));
    EXPECT_EQ(settings->minimumSize(), settings->maximumSize()) << "fixed size";
    EXPECT_FALSE(settings->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(ai->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(help->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(settings->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // A language change asks for new titles; every window made so far takes them.
    installLocalizedStringTable({{QStringLiteral("menuItem.settings"), QStringLiteral("Einstellungen...")},
                                 {QStringLiteral("menuItem.helpGuide"), QStringLiteral("Hilfe")},
                                 {QStringLiteral("ai.settings.open"), QStringLiteral("KI")}});
    // Sent by hand, because the table was replaced directly here; the next test goes through the
    // workspace and sends nothing itself.
    emit f.w.announcements().auxiliaryWindowTitlesRefreshRequested();
    EXPECT_EQ(settings->windowTitle(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(ai->windowTitle(), QStringLiteral("KI"));
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Hilfe"));
    installLocalizedStringTable({});
}

TEST(AppMenuController, ALanguageChangeThroughTheWorkspaceRetitlesTheOpenWindows)
{
    ControllerFixture f;
    f.controller.showSettingsWindow();
    f.controller.showHelpGuideWindow();
    // Nothing but the workspace is told of the language; the new texts and the window titles must
    // follow from this call.
    f.w.language().adoptAppLanguage(AppLanguage::japanese);
    EXPECT_EQ(f.controller.settingsWindow()->windowTitle(), settingsTitle());
    EXPECT_EQ(f.controller.helpWindow()->windowTitle(), localizedString(QStringLiteral("menuItem.helpGuide")));
    // A missing text would show its key on both sides of the comparison above, which would then
    // pass, so the bare key is ruled out separately.
    EXPECT_NE(f.controller.helpWindow()->windowTitle(), QStringLiteral("menuItem.helpGuide"));
    // Goes back to the system language, because the string table outlives this test.
    f.w.language().adoptAppLanguage(AppLanguage::system);
}

TEST(AppMenuController, WithoutAWorkspaceOnlyAnExistingHelpWindowShows)
{
    AppMenuController controller;
    controller.showSettingsWindow();
    controller.showAISettingsWindow();
    // Nothing is made without a workspace, and the calls must return quietly: all three pointers
    // stay null.
    controller.showHelpGuideWindow();
    EXPECT_EQ(controller.settingsWindow(), nullptr);
    EXPECT_EQ(controller.aiSettingsWindow(), nullptr);
    EXPECT_EQ(controller.helpWindow(), nullptr);

    // Held by pointer so that it can be destroyed while the controller lives on, the reverse of
    // the fixture's order.
    auto w = std::make_unique<test::WorkspaceFixture>();
    controller.setWorkspace(menuWorkspace(*w));
    controller.showHelpGuideWindow();
    controller.showSettingsWindow();
    ASSERT_NE(controller.helpWindow(), nullptr);
    // The views hold the workspace: its windows go with it instead of outliving it.
    w.reset();
    EXPECT_FALSE(controller.hasWorkspace());
    EXPECT_EQ(controller.helpWindow(), nullptr);
    EXPECT_EQ(controller.settingsWindow(), nullptr);
    // With its workspace gone the controller behaves as it did at the start, so a show call makes
    // nothing again.
    controller.showSettingsWindow();
    EXPECT_EQ(controller.settingsWindow(), nullptr);
}

} // namespace lumaroo
