/*
 * Drives the preflight panel through its widgets and reads back the cards it shows. The tests with
 * PanelFixture feed it from FakeChecks, which filters its findings by the rule choices kept in the
 * real WorkspacePublishing, so a click on a switch travels through that store and comes back as a
 * different list of cards. One test uses the workspace's own source instead: there the tab is made
 * active and the derived state refreshed before the panel is built, and a second start shows that
 * the choice was kept.
 */
#include "preview/panels/PreflightPanel.h"

#include "preview/support/PreviewTestSupport.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using Card = PreflightPanel::Card;

// Findings by rule; the all-clear entry stands alone when there are none at all, as the checks give it.
struct FakeChecks {
    QList<Card> findings;
    WorkspacePublishing* publishing = nullptr;

    QList<Card> cards() const
    {
        // Looks at the unfiltered findings, so a list whose rules are all switched off comes back
        // empty instead of turning into the all-clear entry.
        if (findings.isEmpty()) {
            return {{"ok", PreflightPanel::Severity::info, "All clear", "Nothing to fix."}};
        }
        QList<Card> kept;
        for (const Card& card : findings) {
            if (!publishing->disabledPreflightRuleIDs().contains(card.id)) {
                kept << card;
            }
        }
        return kept;
    }
};

// Reads the rule from each card's issueID property, in display order, so the tests compare both
// which cards are shown and how they are sorted.
QStringList cardIDs(const PreflightPanel& panel)
{
    QStringList ids;
    for (QWidget* card : panel.cardWidgets()) {
        ids << card->property("issueID").toString();
    }
    return ids;
}

// The panel is the last member and therefore destroyed first, while the workspace and the checks
// that it refers to still exist.
struct PanelFixture {
    test::WorkspaceFixture w;
    FakeChecks checks;
    int runs = 0;
    std::unique_ptr<PreflightPanel> panel;

    explicit PanelFixture(QList<Card> findings)
    {
        checks.findings = std::move(findings);
        checks.publishing = &w.publishing();
        // The callbacks capture this, so each call sees the current findings and rule choices, and
        // the fixture has to stay at the address where it was built.
        PreflightPanel::Source source{[this] { return checks.cards(); },
                                      {{"noH2", "No second-level heading"}, {"codeFence", "Unclosed code fence"}},
                                      [this] { ++runs; }};
        panel = std::make_unique<PreflightPanel>(w.publishing(), w.announcements(), source);
        panel->resize(360, 600);
        panel->show();
    }
};

} // namespace

TEST(PreflightPanel, NoFindingsShowsOnlyTheAllClearCardWithoutASwitch)
{
    PanelFixture f({});
    EXPECT_EQ(cardIDs(*f.panel), QStringList{"ok"});
    EXPECT_EQ(f.panel->ruleSwitches().size(), 2);
    EXPECT_FALSE(f.panel->areRulesExpanded());
}

TEST(PreflightPanel, SwitchingARuleOffRemovesItsCardAtOnce)
{
    PanelFixture f({{"noH2", PreflightPanel::Severity::warning, "No H2", "Add sections."},
                    {"codeFence", PreflightPanel::Severity::error, "Fence", "Close it."}});
    EXPECT_EQ(cardIDs(*f.panel), (QStringList{"noH2", "codeFence"}));
    QCheckBox* noH2 = f.panel->ruleSwitches()[0];
    ASSERT_TRUE(noH2->isChecked());
    noH2->click();
    EXPECT_EQ(cardIDs(*f.panel), QStringList{"codeFence"});
    EXPECT_TRUE(f.w.publishing().disabledPreflightRuleIDs().contains("noH2"));
    f.panel->ruleSwitches()[1]->click();
    EXPECT_TRUE(cardIDs(*f.panel).isEmpty()) << "every finding switched off: no card at all";
    // The finding was filtered out, not deleted, so its card returns as soon as the rule is on
    // again; codeFence stays hidden because its own switch is still off.
    noH2->click();
    EXPECT_EQ(cardIDs(*f.panel), QStringList{"noH2"});
    EXPECT_TRUE(noH2->isChecked());
}

TEST(PreflightPanel, RefreshRunsTheChecksAndLongTextsWrapInsideFullWidthCards)
{
    // 400 characters cannot fit on one line of a 360 pixel panel, so a label that does not wrap
    // would push its card wider than the panel.
    const QString longText = QString("word ").repeated(80);
    PanelFixture f({{"noH2", PreflightPanel::Severity::info, longText, longText}});
    f.panel->refreshButton()->click();
    EXPECT_EQ(f.runs, 1);
    // Lets pending layout work run, so that the widths measured below are the final ones.
    QCoreApplication::processEvents();
    ASSERT_EQ(f.panel->cardWidgets().size(), 1);
    QWidget* card = f.panel->cardWidgets().first();
    for (QLabel* label : card->findChildren<QLabel*>()) {
        if (label->objectName() != "severity") {
            EXPECT_TRUE(label->wordWrap());
        }
    }
    // With the panel at 360 pixels the card must be 300 to 360 wide: no overflow, and at most 60
    // pixels lost to margins and the like.
    EXPECT_LE(card->width(), f.panel->width());
    EXPECT_GE(card->width(), f.panel->width() - 60);
}

TEST(PreflightPanel, ShowsTheWorkspaceFindingsAndRuleSwitchesPersist)
{
    test::WorkspaceFixture w;
    w.preferences->setPublishingEnabled(true);
    // No title, a local image without a description.
    const DocumentSession tab("![](a.png)\n");
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    // The findings come from the derived state of the active tab, so the session is set and
    // activated first, and the refresh is done before the panel reads its cards.
    w.derivedState().refreshDerivedStateNow(false);

    auto panel = std::make_unique<PreflightPanel>(w.publishing(), w.announcements(),
                                                  PreflightPanel::workspaceSource(w.derivedState(), w.commands()));
    panel->show();
    EXPECT_EQ(cardIDs(*panel), (QStringList{"missing-title", "local-images", "image-alt"}));
    QStringList switchIDs;
    for (QCheckBox* toggle : panel->ruleSwitches()) {
        switchIDs << toggle->property("ruleID").toString();
    }
    EXPECT_EQ(switchIDs, (QStringList{"empty", "missing-title", "multiple-title", "long-title", "no-h2", "code-fence",
                                      "local-images", "image-alt", "task-list", "many-links"}));

    // Index 6 is local-images in the list of switches above; a rule inserted before it shifts this
    // index here and in the relaunched panel below.
    panel->ruleSwitches()[6]->click();
    EXPECT_EQ(cardIDs(*panel), (QStringList{"missing-title", "image-alt"})) << "gone without waiting for an edit";
    EXPECT_EQ(w.defaults.stringList(WorkspacePublishing::disabledPreflightRulesKey), QStringList{"local-images"});

    panel->refreshButton()->click();
    EXPECT_EQ(w.status().statusMessage(), "status.preflightWarnings") << "the workspace's checks command";

    // A new launch over the same store keeps the rule off.
    panel.reset();
    // The first panel, built on references to the workspace's objects, is destroyed before the
    // restart. The tab is supplied again by hand, so only the rule choice has to come from the
    // store.
    w.start();
    w.tabs().setSessions({tab});
    w.tabs().setActiveSessionID(tab.id);
    w.derivedState().refreshDerivedStateNow(false);
    PreflightPanel relaunched(w.publishing(), w.announcements(),
                              PreflightPanel::workspaceSource(w.derivedState(), w.commands()));
    EXPECT_EQ(cardIDs(relaunched), (QStringList{"missing-title", "image-alt"}));
    EXPECT_FALSE(relaunched.ruleSwitches()[6]->isChecked());
    relaunched.ruleSwitches()[6]->click();
    EXPECT_EQ(cardIDs(relaunched), (QStringList{"missing-title", "local-images", "image-alt"}));
}

TEST(PreflightPanel, RulesGroupStartsCollapsedEachTime)
{
    PanelFixture f({});
    // Takes the last tool button found in the panel as the one that opens the rules group. A tool
    // button added after it would be clicked in its place.
    auto* toggle = f.panel->findChildren<QToolButton*>().last();
    toggle->click();
    EXPECT_TRUE(f.panel->areRulesExpanded());
    f.panel->collapseRules();
    EXPECT_FALSE(f.panel->areRulesExpanded());
}

// The platform style paints a light bevel; with a dark theme's light text on it the label vanished.
TEST(PreflightPanel, RefreshButtonLabelReadsOnEveryTheme)
{
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        SCOPED_TRACE(interfaceThemeRawValue(theme).toStdString());
        PanelFixture f({});
        f.panel->setColors(PreviewPaneColors::forTheme(theme, f.w.defaults));
        QToolButton* button = f.panel->refreshButton();
        const QImage picture = button->grab().toImage();
        // The label's part of the button, right of the icon and inside the border.
        const QRect label(picture.width() / 3, picture.height() / 4, picture.width() / 2, picture.height() / 2);
        EXPECT_GE(test::textContrast(picture, label), 3.0);
    }
}

} // namespace lumaroo
