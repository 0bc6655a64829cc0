/*
 * Checks the banner that asks about an external change, inside a whole content view with two open
 * tabs. The workspace status holds the identity of the document the prompt is for, and the banner
 * shows while that document is also the active tab. The tests change only the status, the active
 * tab or the language and then read the view, so the view has to react on its own.
 */
#include "ui/content/ExternalChangeBanner.h"

#include "platform/localization/Localization.h"
#include "ui/content/ContentView.h"
#include "ui/pane/EditorContentRecoveryBar.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The workspace comes before the view because the view's editor services hold pointers to its
// clock, runner and defaults. Members are destroyed in reverse order, so the view goes first.
struct BannerFixture {
    test::WorkspaceFixture w;
    std::unique_ptr<ContentView> view;
    QUuid first;
    QUuid second;

    BannerFixture()
    {
        DocumentSession a(QStringLiteral("# A\n"));
        DocumentSession b(QStringLiteral("# B\n"));
        first = a.id;
        second = b.id;
        w.tabs().setSessions({a, b});
        w.tabs().setActiveSessionID(first);
        MarkdownTextView::Services editor;
        editor.clock = &w.clock;
        editor.runner = &w.runner;
        editor.defaults = &w.defaults;
        view = std::make_unique<ContentView>(*w, ContentView::Services{editor, {}, {}});
        view->resize(1200, 700);
        view->show();
    }

    // Asks the view for the banner each time, since a language change replaces the widget and a
    // stored pointer would go stale.
    bool bannerShown() const { return !view->externalChangeBanner()->isHidden(); }
};

} // namespace

TEST(ExternalChangeBanner, ShowsOnlyWhileItsDocumentIsTheActiveTab)
{
    BannerFixture f;
    EXPECT_FALSE(f.bannerShown());

    // A prompt for a background tab waits unseen.
    f.w.status().setExternalChangePromptDocumentID(f.second);
    EXPECT_FALSE(f.bannerShown());

    f.w.tabs().setActiveSessionID(f.second);
    ASSERT_TRUE(f.bannerShown());
    ExternalChangeBanner* banner = f.view->externalChangeBanner();
    const QList<QPushButton*> buttons = banner->findChildren<QPushButton*>();
    QStringList titles;
    for (QPushButton* button : buttons)
        titles.append(button->text());
    // Comparing whole lists fixes the order of the three choices as well as their texts, and fails
    // if another button is added.
    EXPECT_EQ(titles,
              (QStringList{localizedString("externalChange.loadExternal"), localizedString("externalChange.keepMine"),
                           localizedString("externalChange.saveMine")}));
    EXPECT_EQ(banner->promptLabel()->text(), localizedString("externalChange.prompt"));

    // Switching away hides it again while the prompt stays pending.
    f.w.tabs().setActiveSessionID(f.first);
    EXPECT_FALSE(f.bannerShown());
    // Hiding is only a matter of display: the status still names the second document, which lets
    // the banner return below without a new prompt.
    EXPECT_EQ(f.w.status().externalChangePromptDocumentID(), f.second);

    f.w.tabs().setActiveSessionID(f.second);
    EXPECT_TRUE(f.bannerShown());
    // The workspace clearing the prompt takes the banner away.
    f.w.status().setExternalChangePromptDocumentID(std::nullopt);
    EXPECT_FALSE(f.bannerShown());
}

TEST(ExternalChangeBanner, SitsBelowTheRecoveryBarAndSurvivesALanguageChange)
{
    BannerFixture f;
    f.w.status().setExternalChangePromptDocumentID(f.first);
    QWidget* banner = f.view->externalChangeBanner();
    QWidget* bars = banner->parentWidget();
    ASSERT_EQ(bars, f.view->recoveryBar()->parentWidget());
    // Positions can be compared only because both bars share one parent layout, as asserted above.
    EXPECT_GT(bars->layout()->indexOf(banner), bars->layout()->indexOf(f.view->recoveryBar()));

    // The table has to be in place before the new refresh identity is set, because that is what
    // makes the view build its texts again.
    installLocalizedStringTable({{"externalChange.keepMine", "Garder"}});
    f.w.language().setLocalizationRefreshID(QUuid::createUuid());
    // The old pointer is only compared and must not be dereferenced from here on, as its widget
    // has been replaced.
    EXPECT_NE(f.view->externalChangeBanner(), banner);
    EXPECT_FALSE(f.view->externalChangeBanner()->isHidden());
    EXPECT_EQ(f.view->externalChangeBanner()->keepMineButton()->text(), "Garder");
    // Takes the replaced text out again so that it does not reach tests that run later in the same
    // process.
    installLocalizedStringTable({});
}

} // namespace lumaroo
