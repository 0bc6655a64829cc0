/*
 * Checks what choosing a row in the theme menu does under different publishing settings.
 * MenuFixture prepares the preferences and the platform and then builds the menu, pick triggers a
 * row as a user would, and the tests read the outcome from WorkspacePublishing, the status message
 * and the check mark. The choice takes effect only in the case with publishing on and WeChat
 * selected. The last test covers the label's colours, which follow the theme stored in the
 * defaults.
 */
#include "preview/theme/ThemeMenu.h"

#include "platform/localization/Localization.h"
#include "workspace/core/PublishingChoices.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

struct MenuFixture {
    test::WorkspaceFixture w;
    std::unique_ptr<ThemeMenu> menu;

    // The menu is built last, so it starts out from the finished settings.
    MenuFixture(bool publishing, PreviewPlatform platform)
    {
        w.preferences->setPublishingEnabled(publishing);
        w.preferences->setShowsChinesePlatforms(true);
        w.publishing().setSelectedPlatform(platform);
        menu = std::make_unique<ThemeMenu>(w.publishing(), w.defaults, w.announcements());
    }

    // Uses the enum value as the row index, so the menu has to list the themes in enum order with
    // no separator or heading between them.
    void pick(PublishingTheme theme) const { menu->menu()->actions()[static_cast<int>(theme)]->trigger(); }
    // Gives the first checked row, or -1 when no row is marked, so a mark that has vanished cannot
    // be taken for row 0.
    int checkedRow() const
    {
        const QList<QAction*> rows = menu->menu()->actions();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i]->isChecked())
                return i;
        }
        return -1;
    }
};

} // namespace

TEST(ThemeMenu, WithPublishingOffAChoiceChangesNothingAndSaysWhereToSwitchItOn)
{
    MenuFixture f(false, PreviewPlatform::wechat);
    f.pick(PublishingTheme::midnight);
    EXPECT_EQ(f.w.publishing().selectedTheme(), PublishingTheme::qingyu);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("publishing.enableInSettings")));
    // Triggering a checkable action can move its mark by itself, so the mark is checked separately
    // from the selected theme; row 0 is qingyu.
    EXPECT_EQ(f.checkedRow(), 0) << "the mark stays on the selected theme";
}

TEST(ThemeMenu, OnAnotherPlatformAChoiceChangesNothingAndSaysNothing)
{
    MenuFixture f(true, PreviewPlatform::zhihu);
    // A known message is put in place first, so that its survival proves the choice wrote nothing
    // to the status.
    f.w.status().setStatusMessage(QStringLiteral("before"));
    f.pick(PublishingTheme::midnight);
    EXPECT_EQ(f.w.publishing().selectedTheme(), PublishingTheme::qingyu);
    EXPECT_EQ(f.w.status().statusMessage(), QStringLiteral("before"));
    EXPECT_EQ(f.checkedRow(), 0);
}

TEST(ThemeMenu, OnWechatTheChoiceMovesTheMarkAndTheLabelAndIsStored)
{
    MenuFixture f(true, PreviewPlatform::wechat);
    f.pick(PublishingTheme::midnight);
    EXPECT_EQ(f.w.publishing().selectedTheme(), PublishingTheme::midnight);
    EXPECT_EQ(f.checkedRow(), static_cast<int>(PublishingTheme::midnight));
    EXPECT_EQ(f.menu->text(), publishingThemeTitle(PublishingTheme::midnight));
    // The stored value is the theme's name, not its row number, so it does not depend on the order
    // of the menu.
    EXPECT_EQ(f.w.defaults.string(QStringLiteral("publishing.selectedTheme")), QStringLiteral("midnight"));
    EXPECT_EQ(f.menu->toolTip(), localizedString(QStringLiteral("help.publishingTheme")));
}

TEST(ThemeMenu, TheLabelColoursFollowTheInterfaceTheme)
{
    MenuFixture f(true, PreviewPlatform::wechat);
    struct Case {
        const char* theme;
        const char* text;
        const char* chevron;
    };
    const Case cases[] = {{"obsidianJade", "#f2f1ec", "#c8c6bd"},
                          {"sapphireNight", "#f2f1ec", "#c8c6bd"},
                          {"arcticFrost", "#24272a", "#64707a"},
                          {"warmQuartz", "#24272a", "#64707a"},
                          {"crystal", "#24272a", "#64707a"}};
    for (const Case& c : cases) {
        // The theme changes in the defaults after the menu was built, so the colours must be
        // looked up from the current value and not kept from construction.
        f.w.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(QString::fromLatin1(c.theme)));
        EXPECT_EQ(f.menu->primaryTextColor().name(), QLatin1String(c.text)) << c.theme;
        EXPECT_EQ(f.menu->mutedTextColor().name(), QLatin1String(c.chevron)) << c.theme;
    }
    // The label paints at its own size without anything of it cut off.
    f.menu->show();
    EXPECT_GE(f.menu->width(), f.menu->sizeHint().width());
    EXPECT_FALSE(f.menu->grab().isNull());
}

} // namespace lumaroo
