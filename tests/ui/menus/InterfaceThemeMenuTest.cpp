/*
 * Checks the theme and language menu in two setups: over getter and setter bindings to local
 * variables, and over a workspace with its stored defaults and language. A triggered row writes on
 * the next turn of the event loop, so the tests call processEvents() between a trigger and the
 * check of its result. Check marks are read back as the raw value held in the checked action's
 * data.
 */
#include "ui/menus/InterfaceThemeMenu.h"

#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Gives an empty string when no row is checked, so a comparison with a raw value fails as an
// ordinary expectation instead of reading through a null action.
QString checkedData(const QActionGroup* group)
{
    const QAction* checked = group->checkedAction();
    return checked ? checked->data().toString() : QString();
}

} // namespace

TEST(InterfaceThemeMenu, ItsRowsWriteThroughTheBindingsOnTheNextTurnAndNothingElse)
{
    // The bindings capture these three by reference, so they are declared before the menu and
    // outlive it.
    InterfaceTheme theme = InterfaceTheme::arcticFrost;
    AppLanguage language = AppLanguage::english;
    QStringList writes;
    InterfaceThemeMenu menu({[&] { return theme; },
                             [&](InterfaceTheme chosen) {
                                 writes << interfaceThemeRawValue(chosen);
                                 theme = chosen;
                             }},
                            {[&] { return language; },
                             [&](AppLanguage chosen) {
                                 writes << appLanguageRawValue(chosen);
                                 language = chosen;
                             }});
    ASSERT_EQ(menu.themeGroup()->actions().size(), 5);
    ASSERT_EQ(menu.languageGroup()->actions().size(), 4);
    EXPECT_EQ(checkedData(menu.themeGroup()), QStringLiteral("arcticFrost"));
    EXPECT_EQ(checkedData(menu.languageGroup()), QStringLiteral("en"));
    EXPECT_TRUE(menu.themeGroup()->isExclusive());

    // Both rows are triggered in the same turn. The exact list compared below shows that the
    // writes run in the order of the triggers and that each setter is called once.
    menu.themeGroup()->actions()[4]->trigger();
    menu.languageGroup()->actions()[3]->trigger();
    EXPECT_TRUE(writes.isEmpty()) << "written on the next turn of the event loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(writes, (QStringList{QStringLiteral("crystal"), QStringLiteral("ja")}));

    // A value changed elsewhere is marked when the menu opens.
    theme = InterfaceTheme::sapphireNight;
    // The variable behind the getter changed without any signal. Emitting aboutToShow by hand
    // stands in for opening the popup and makes the menu read the getter again.
    emit menu.menu()->aboutToShow();
    EXPECT_EQ(checkedData(menu.themeGroup()), QStringLiteral("sapphireNight"));

    const QAction* japanese = menu.languageGroup()->actions()[3];
    EXPECT_EQ(japanese->toolTip(),
              fillFormat(localizedString(QStringLiteral("help.selectLanguage")), {japanese->text()}, QLocale::c()));
    EXPECT_EQ(menu.themeGroup()->actions()[0]->toolTip(), interfaceThemeSubtitle(InterfaceTheme::obsidianJade));
    EXPECT_FALSE(menu.icon().isNull());
}

TEST(InterfaceThemeMenu, BoundToTheWorkspaceItStoresTheThemeAndChangesTheLanguageUnlessRefused)
{
    test::WorkspaceFixture w;
    auto menu = std::make_unique<InterfaceThemeMenu>(w.defaults, w.language(), w.commands(), w.announcements());
    menu->themeGroup()->actions()[3]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.defaults.string(QStringLiteral("interfaceTheme")), QStringLiteral("warmQuartz"));
    EXPECT_EQ(menu->interfaceTheme(), InterfaceTheme::warmQuartz);
    // QColor::name() writes lower-case hex digits, so the expected string is lower case too.
    EXPECT_EQ(menu->palette().color(QPalette::ButtonText).name(), QStringLiteral("#24272a"));

    // A file move in progress makes the workspace refuse a language change. Triggering a checkable
    // row marks it at once, so after the refusal the mark has to return to the system row as well.
    w.fileOperations().setIsFileMoveInProgress(true);
    menu->languageGroup()->actions()[2]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.language().appLanguage(), AppLanguage::system);
    EXPECT_EQ(checkedData(menu->languageGroup()), QStringLiteral("system"));

    w.fileOperations().setIsFileMoveInProgress(false);
    menu->languageGroup()->actions()[1]->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.language().appLanguage(), AppLanguage::zhHans);
    EXPECT_EQ(menu->text(), localizedString(QStringLiteral("toolbar.appearance")));
    EXPECT_EQ(checkedData(menu->languageGroup()), QStringLiteral("zh-Hans"));
    // Goes back to the system language so that the Chinese choice does not outlast this test.
    w.language().adoptAppLanguage(AppLanguage::system);
}

} // namespace lumaroo
