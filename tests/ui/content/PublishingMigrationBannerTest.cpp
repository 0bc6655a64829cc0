/*
 * Runs the publishing migration banner inside a complete ContentView and checks its visibility,
 * its two buttons and its text colour. NoticeFixture stores the pending flag, starts the workspace
 * and builds the view. Its restart() builds a new view over the same defaults, which separates a
 * dismissal that was stored from a banner that was only hidden. The colour test needs no click: it
 * changes the stored theme under a live view and reads the label's palette.
 */
#include "ui/content/PublishingMigrationBanner.h"

#include "platform/localization/Localization.h"
#include "ui/content/ContentView.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

struct NoticeFixture {
    test::WorkspaceFixture w;
    int settingsShown = 0;
    bool noticeWasUpWhenSettingsOpened = false;
    std::unique_ptr<ContentView> view;

    NoticeFixture()
    {
        // Stored before restart(), so the first view is already built with a notice pending.
        w.defaults.set(QStringLiteral("publishing.migrationNoticePending"), true);
        restart();
    }

    // A new launch over the same stored defaults.
    void restart()
    {
        // The old view was built over the previous *w, so it is destroyed before start() runs
        // again. On the first call the pointer is null and this does nothing.
        view.reset();
        w.start();
        MarkdownTextView::Services editor;
        editor.clock = &w.clock;
        editor.runner = &w.runner;
        editor.defaults = &w.defaults;
        view = std::make_unique<ContentView>(*w, ContentView::Services{editor, {}, {}});
        ContentView::Presenters presenters;
        // Records the notice state at the moment of the call, because the state after the click
        // cannot show which came first. The lambda captures this, so the fixture must outlive the
        // view and must not move.
        presenters.showSettingsWindow = [this] {
            ++settingsShown;
            noticeWasUpWhenSettingsOpened = w.writingPreferences().showsPublishingMigrationNotice();
        };
        view->setPresenters(presenters);
        view->resize(1200, 700);
        view->show();
    }

    // isHidden() reports the banner's own hidden state and does not depend on whether the windows
    // above it are on screen.
    bool shown() const { return !view->publishingMigrationBanner()->isHidden(); }
};

} // namespace

TEST(PublishingMigrationBanner, SettingsButtonOpensTheSettingsAndTheNoticeStaysAwayAfterARestart)
{
    NoticeFixture f;
    ASSERT_TRUE(f.shown());
    PublishingMigrationBanner* banner = f.view->publishingMigrationBanner();
    EXPECT_EQ(banner->messageLabel()->text(),
              localizedString(f.w.writingPreferences().publishingMigrationNoticeMessageKey()));
    EXPECT_EQ(banner->settingsButton()->text(), localizedString("menuItem.settings"));

    banner->settingsButton()->click();
    EXPECT_EQ(f.settingsShown, 1);
    EXPECT_TRUE(f.noticeWasUpWhenSettingsOpened) << "the settings window opens before the notice is dismissed";
    EXPECT_FALSE(f.shown());
    // The dismissal must reach the stored defaults, since restart() carries nothing else over from
    // the old view.
    EXPECT_EQ(f.w.defaults.boolean("publishing.migrationNoticePending"), false);

    f.restart();
    EXPECT_FALSE(f.shown());
}

TEST(PublishingMigrationBanner, CloseButtonDismissesWithoutOpeningAnything)
{
    NoticeFixture f;
    ASSERT_TRUE(f.shown());
    QToolButton* close = f.view->publishingMigrationBanner()->closeButton();
    EXPECT_EQ(close->accessibleName(), localizedString("command.close"));
    EXPECT_FALSE(close->icon().isNull());
    close->click();
    EXPECT_EQ(f.settingsShown, 0);
    EXPECT_FALSE(f.shown());

    f.restart();
    EXPECT_FALSE(f.shown());
}

TEST(PublishingMigrationBanner, TextTakesTheThemesColour)
{
    // Named after the theme and not the shade: light is the near-black text for light themes, dark
    // the near-white text for dark ones.
    const QColor light = colorFromHex("#24272A");
    const QColor dark = colorFromHex("#F2F1EC");
    const std::pair<InterfaceTheme, QColor> cases[] = {
        {InterfaceTheme::obsidianJade, dark},  {InterfaceTheme::arcticFrost, light},
        {InterfaceTheme::sapphireNight, dark}, {InterfaceTheme::warmQuartz, light},
        {InterfaceTheme::crystal, light},
    };
    for (const auto& [theme, colour] : cases)
        EXPECT_EQ(PublishingMigrationBanner::textColor(theme), colour) << interfaceThemeRawValue(theme).toStdString();

    NoticeFixture f;
    // The view already exists here, and the palette is read with no event loop turn in between, so
    // the label has to be recoloured during set() itself.
    f.w.defaults.set(QStringLiteral("interfaceTheme"), interfaceThemeRawValue(InterfaceTheme::warmQuartz));
    EXPECT_EQ(f.view->publishingMigrationBanner()->messageLabel()->palette().color(QPalette::WindowText), light);
    f.w.defaults.set(QStringLiteral("interfaceTheme"), interfaceThemeRawValue(InterfaceTheme::sapphireNight));
    EXPECT_EQ(f.view->publishingMigrationBanner()->messageLabel()->palette().color(QPalette::WindowText), dark);
}

} // namespace lumaroo
