/*
 * Drives a PreviewPane over a workspace fixture and checks its header, panels, page and source
 * jumps. Tests mostly change the shared workspace objects, such as preferences, publishing choices
 * and derived state, and then look at how the pane's widgets followed. New page content is put
 * into the derived state first and its revision raised afterwards, as the revision is what the
 * pane reacts to. Loading and painting happen asynchronously and are waited for, while delayed
 * work sits on the fixture's runner until advance() moves it. The string table is shared by the
 * whole process, so a test that installs one clears it on leaving.
 */
#include "preview/pane/PreviewPane.h"

#include "platform/localization/Localization.h"
#include "preview/pane/PlatformSegmentedControl.h"
#include "preview/support/PreviewTestSupport.h"
#include "preview/theme/ThemeMenu.h"
#include "preview/web/PreviewWebView.h"
#include "support/TemporaryDirectory.h"
#include "support/WebEngineTestSupport.h"
#include "workspace/core/PublishingChoices.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The values are matched to the fields of Components by position, so the order here has to follow
// its declaration.
PreviewPane::Components paneComponents(test::WorkspaceFixture& w)
{
    return {w.tabs(), w.status(), w.publishing(), w.writingPreferences(), w.derivedState(), w.editing(),
            w.projects(), w.commands(), w.announcements(), w.defaults, w.localization, w.clock, w.runner};
}

struct PaneFixture {
    test::WorkspaceFixture w;
    bool diagnostics = false;
    // Declared last and so destroyed first, while the workspace and the diagnostics flag it uses
    // are still alive.
    std::unique_ptr<PreviewPane> pane;

    explicit PaneFixture(bool publishing, bool chinese = true)
    {
        // The preferences are set before the pane is built, so it starts out in this state and
        // does not get there through a change.
        w.preferences->setPublishingEnabled(publishing);
        w.preferences->setShowsChinesePlatforms(chinese);
        PreviewPane::Hooks hooks;
        // Reads the flag on each call, so a test can switch diagnostics on after the pane exists.
        // The hook holds the fixture's address, which therefore must not move.
        hooks.isScrollDiagnosticsEnabled = [this] { return diagnostics; };
        pane = std::make_unique<PreviewPane>(paneComponents(w), hooks);
        pane->resize(480, 640);
    }

    QStringList menuModes() const
    {
        QStringList modes;
        // The menu is asked for afresh on each call, so the result also holds after the modes
        // offered have changed.
        for (QAction* action : pane->modeButton()->menu()->actions()) {
            modes << action->data().toString();
        }
        return modes;
    }
};

} // namespace

TEST(PreviewPane, PublishingOffOffersTwoModesAndLeavesTheChecks)
{
    PaneFixture f(true);
    EXPECT_EQ(f.menuModes(), (QStringList{"preview", "checks", "export"}));
    // The pane is never shown in this test, and isVisible() would be false for each of its
    // children; isHidden() tells whether the widget itself was hidden.
    EXPECT_FALSE(f.pane->platformControl()->isHidden());
    f.pane->setMode(RightPaneMode::checks);
    f.w.preferences->setPublishingEnabled(false);
    EXPECT_EQ(f.pane->mode(), RightPaneMode::preview);
    EXPECT_EQ(f.menuModes(), (QStringList{"preview", "export"}));
    EXPECT_FALSE(f.pane->markdownPreviewLabel()->isHidden());
    // Export is offered with publishing on or off, so unlike the checks it has to survive the
    // switch being turned on and off again.
    f.pane->setMode(RightPaneMode::export_);
    f.w.preferences->setPublishingEnabled(true);
    f.w.preferences->setPublishingEnabled(false);
    EXPECT_EQ(f.pane->mode(), RightPaneMode::export_);
}

TEST(PreviewPane, PlatformSegmentsFollowTheChinesePlatformsSwitch)
{
    PaneFixture hidden(true, false);
    EXPECT_EQ(hidden.pane->platformControl()->segments().size(), 1);
    PaneFixture shown(true, true);
    ASSERT_EQ(shown.pane->platformControl()->segments().size(), 4);
    EXPECT_EQ(shown.pane->platformControl()->segments()[3]->text(), previewPlatformTitle(PreviewPlatform::wechat));
}

// Switching modes rebuilds the header; the segments made then must show, and a title too long for its
// segment is shortened at its end rather than cut off on both sides.
TEST(PreviewPane, PlatformSegmentsStayShownAndReadableInEveryMode)
{
    installLocalizedStringTable(AppLocalization::loadStringTable(QStringLiteral("en")));
    // Runs on every way out, including the early return of a failed ASSERT, so that later tests
    // see the keys again.
    const auto restoreKeys = qScopeGuard([] { installLocalizedStringTable({}); });
    PaneFixture f(true);
    f.pane->show();
    // Preview comes last so that it is entered from another mode and its header is rebuilt as
    // well.
    for (RightPaneMode mode : {RightPaneMode::checks, RightPaneMode::export_, RightPaneMode::preview}) {
        f.pane->setMode(mode);
        PlatformSegmentedControl::selectPlatform(f.w.publishing(), PreviewPlatform::toutiao);
        QApplication::processEvents();
        // Fetched again in each round, because the segments of the mode before may be gone after
        // the rebuild.
        const QList<PlatformSegment*> segments = f.pane->platformControl()->segments();
        ASSERT_EQ(segments.size(), 4);
        for (PlatformSegment* segment : segments) {
            EXPECT_TRUE(segment->isVisible()) << segment->text().toStdString();
            EXPECT_EQ(segment->shownText(), segment->text());
            EXPECT_EQ(segment->isChecked(), segment->platform() == PreviewPlatform::toutiao);
        }
    }
    PlatformSegment* first = f.pane->platformControl()->segments().first();
    first->setText(QStringLiteral("A title far too long for any segment of the picker"));
    EXPECT_TRUE(first->shownText().startsWith(QStringLiteral("A title")));
    EXPECT_TRUE(first->shownText().endsWith(QStringLiteral("…")));
}

// The platform style paints a light bevel under a pointed-at tool button; the theme's light label
// vanished on it.
TEST(PreviewPane, ModeButtonReadsOnEveryThemeAlsoUnderThePointer)
{
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        SCOPED_TRACE(interfaceThemeRawValue(theme).toStdString());
        test::WorkspaceFixture w;
        w.defaults.set(QStringLiteral("interfaceTheme"), UserDefaultsValue(interfaceThemeRawValue(theme)));
        // Built here and not through PaneFixture, whose constructor would make the pane before the
        // theme could be stored.
        PreviewPane pane(paneComponents(w), {});
        pane.resize(480, 640);
        pane.show();
        QToolButton* button = pane.modeButton();
        for (bool pointed : {false, true}) {
            // Sets by hand the attribute Qt uses for a widget under the pointer, so no real
            // pointer has to be moved.
            button->setAttribute(Qt::WA_UnderMouse, pointed);
            // Taken from the pane, so that the header shows behind the button's transparent parts.
            const QImage picture = pane.grab(QRect(button->mapTo(&pane, QPoint()), button->size())).toImage();
            // Keeps to the part where the label stands, leaving out the right third and the upper
            // and lower quarter. A picture of 90 by 28 gives a rectangle at 2, 7 of 60 by 14.
            // Measuring from the picture and not from the button keeps this right on scaled
            // screens.
            const QRect label(2, picture.height() / 4, picture.width() * 2 / 3, picture.height() / 2);
            EXPECT_GE(test::textContrast(picture, label), 3.0) << (pointed ? "pointed at" : "at rest");
        }
    }
}

TEST(PreviewPane, ThemeRowShowsOnlyForWechat)
{
    PaneFixture f(true);
    EXPECT_TRUE(f.pane->themeRow()->isHidden());
    PlatformSegmentedControl::selectPlatform(f.w.publishing(), PreviewPlatform::wechat);
    EXPECT_FALSE(f.pane->themeRow()->isHidden());
    // Zhihu is also one of the Chinese platforms, so this shows that the row depends on WeChat and
    // not on the group.
    PlatformSegmentedControl::selectPlatform(f.w.publishing(), PreviewPlatform::zhihu);
    EXPECT_TRUE(f.pane->themeRow()->isHidden());
}

TEST(PreviewPane, ChoosingAPlatformWhilePublishingIsOffChangesNothing)
{
    PaneFixture f(false);
    PlatformSegmentedControl::selectPlatform(f.w.publishing(), PreviewPlatform::zhihu);
    EXPECT_EQ(f.w.publishing().selectedPlatform(), PreviewPlatform::standard);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("publishing.enableInSettings"));

    // With publishing on but the Chinese platforms hidden the choice is refused silently. The
    // message set beforehand makes that visible, as any report would replace it.
    PaneFixture hidden(true, false);
    hidden.w.status().setStatusMessage("unchanged");
    PlatformSegmentedControl::selectPlatform(hidden.w.publishing(), PreviewPlatform::zhihu);
    EXPECT_EQ(hidden.w.publishing().selectedPlatform(), PreviewPlatform::standard);
    EXPECT_EQ(hidden.w.status().statusMessage(), "unchanged");
}

TEST(PreviewPane, PanelsCoverThePageWithoutRebuildingIt)
{
    PaneFixture f(true);
    PreviewWebView* view = f.pane->webView();
    const int loads = view->loadCount();
    // The panel lies over the web view, which stays in place and lets the mouse through; the
    // unchanged load count shows that covering it costs no reload.
    f.pane->setMode(RightPaneMode::export_);
    EXPECT_FALSE(f.pane->exportPanel()->isHidden());
    EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(view->loadCount(), loads);
    // Updates keep reaching the covered page.
    f.w.derivedState().setCachedPreviewHTML("<p>new</p>");
    f.w.derivedState().setCachedPreviewRevision(f.w.derivedState().cachedPreviewRevision() + 1);
    // The page is decorated away from the main thread, then loaded.
    EXPECT_TRUE(test::waitFor([&] { return view->loadCount() > loads; }));
    // Taken while the page is still covered, so that uncovering it can be shown to cause no
    // further load.
    const int coveredLoads = view->loadCount();
    EXPECT_GT(coveredLoads, loads);
    f.pane->setMode(RightPaneMode::preview);
    EXPECT_EQ(f.pane->webView(), view);
    EXPECT_EQ(view->loadCount(), coveredLoads);
    EXPECT_TRUE(f.pane->exportPanel()->isHidden());
    EXPECT_FALSE(view->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(PreviewPane, DiagnosticJumpRunsOnceAfterTheNextRevision)
{
    PaneFixture f(true);
    f.diagnostics = true;
    QStringList log;
    f.w.editing().setScrollDiagnosticsLog([&](const QString& line) { log << line; });
    QString text;
    // The text needs more than 120 lines for the jump to have a target.
    for (int line = 1; line <= 130; ++line) {
        text += QStringLiteral("line %1\n").arg(line);
    }
    DocumentSession session(text);
    f.w.tabs().setSessions({session});
    f.w.tabs().setActiveSessionID(session.id);
    f.w.defaults.set(PreviewPane::diagnosticRunIDKey, UserDefaultsValue(QStringLiteral("run-1")));
    f.w.defaults.set(PreviewPane::diagnosticLineKey, UserDefaultsValue(120));

    // Raising the revision picks up the request. Both keys are gone at once, before the jump has
    // run, so a later revision cannot pick up the same request.
    f.w.derivedState().setCachedPreviewRevision(f.w.derivedState().cachedPreviewRevision() + 1);
    EXPECT_FALSE(f.w.defaults.contains(PreviewPane::diagnosticRunIDKey));
    EXPECT_FALSE(f.w.defaults.contains(PreviewPane::diagnosticLineKey));
    // The jump waits on the runner: nothing has happened after 0.7 seconds, and after 0.75 in
    // total the caret has moved.
    f.w.runner.advance(0.7);
    EXPECT_EQ(f.w.tabs().activeSession().cursorLine, 1);
    f.w.runner.advance(0.05);
    EXPECT_EQ(f.w.tabs().activeSession().cursorLine, 120);
    EXPECT_TRUE(log.contains("previewPane.diagnosticJump.schedule id=run-1 line=120"));
    EXPECT_TRUE(log.contains("previewPane.diagnosticJump.run id=run-1 line=120"));

    // The same identifier written again is not run twice.
    f.w.editing().navigateToSourceLine(1, std::nullopt, std::nullopt);
    f.w.defaults.set(PreviewPane::diagnosticRunIDKey, UserDefaultsValue(QStringLiteral("run-1")));
    f.w.defaults.set(PreviewPane::diagnosticLineKey, UserDefaultsValue(120));
    f.w.derivedState().setCachedPreviewRevision(f.w.derivedState().cachedPreviewRevision() + 1);
    f.w.runner.advance(1);
    EXPECT_EQ(f.w.tabs().activeSession().cursorLine, 1);
}

TEST(PreviewPane, ClickInThePageMovesTheSourceCaret)
{
    PaneFixture f(false);
    f.pane->show();
    DocumentSession session(QStringLiteral("# Title\n\nfirst line\nsecond paragraph text\n"));
    f.w.tabs().setSessions({session});
    f.w.tabs().setActiveSessionID(session.id);
    // Connected before the content is set, so that the end of the load cannot be missed.
    QSignalSpy loaded(f.pane->webView(), &PreviewWebView::previewLoadFinished);
    f.w.derivedState().setCachedPreviewHTML(
        "<div class=\"article\"><h1 data-source-line=\"1\">Title</h1>"
        "<p style=\"display: inline-block\" data-source-line=\"4\">second paragraph text</p></div>");
    f.w.derivedState().setCachedPreviewRevision(f.w.derivedState().cachedPreviewRevision() + 1);
    ASSERT_TRUE(test::waitFor([&] { return !loaded.isEmpty() && loaded.last().first().toBool(); }, 60000));
    QWebEnginePage& page = *f.pane->webView()->page();
    // The page's click handler lives in the application's script world, where the page's own
    // scripts cannot see it. A click sent before it is installed would go unanswered.
    ASSERT_TRUE(
        test::waitUntil(page, "!!window.__lumarooSourceLineHandler", 60000, QWebEngineScript::ApplicationWorld));
    const QVariantList box =
        test::evaluate(page, "(function(){var r=document.querySelector('p').getBoundingClientRect();"
                             "return [r.left + r.width / 2, r.top + r.height / 2];})()")
            .toList();
    ASSERT_EQ(box.size(), 2);
    // Qt WebEngine takes input through a child widget that the view names as its focus proxy; a
    // click sent to the view itself would not reach the page.
    QWidget* target = f.pane->webView()->focusProxy() ? f.pane->webView()->focusProxy() : f.pane->webView();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(int(box[0].toDouble()), int(box[1].toDouble())));
    // The click comes back from the page asynchronously. Advancing by 0 in each round runs what
    // has been queued on the runner by then, without moving its time.
    ASSERT_TRUE(test::waitFor([&] {
        f.w.runner.advance(0);
        return f.w.tabs().activeSession().previewNavigationRequest.has_value();
    }));
    const DocumentSession tab = f.w.tabs().activeSession();
    EXPECT_EQ(tab.previewNavigationRequest->sourceLine, 4);
    EXPECT_EQ(tab.cursorLine, 4);
    // The line has 21 characters, so its columns run from 1 to 22. The exact letter hit depends on
    // the font; the bounds just require a caret inside the line, at neither end.
    EXPECT_GT(tab.cursorColumn, 1);
    EXPECT_LT(tab.cursorColumn, 22);
}

namespace {

// True when the page area of the picture holds more than one colour, so that the engine has painted.
bool showsPaintedPage(const QImage& image, const QRect& area)
{
    // The area must lie within the image and not be empty, as pixel() has no valid answer outside
    // it. The loops look at every third pixel each way, about one in nine.
    const QRgb first = image.pixel(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); y += 3) {
        for (int x = area.left(); x <= area.right(); x += 3) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// The pane over a real workspace and document, kept as pictures for a person to look at.
TEST(PreviewPane, PictureOfThePaneWithARealDocument)
{
    // The pictures show the English texts, as a person sees them; the other tests read the keys.
    installLocalizedStringTable(AppLocalization::loadStringTable(QStringLiteral("en")));
    const auto restoreKeys = qScopeGuard([] { installLocalizedStringTable({}); });
    PaneFixture f(true);
    DocumentSession session(QStringLiteral(
        "# Field notes\n\nA paragraph with **bold**, *italic* and `code`, and a [link](https://example.org).\n\n"
        "## A list\n\n- first item\n- second item\n\n> A quotation that wraps onto more than one line when the "
        "pane is narrow enough to need it.\n\n```cpp\nint main() { return 0; }\n```\n\n| a | b |\n|---|---|\n"
        "| 1 | 2 |\n\n![](missing.png)\n"));
    f.w.tabs().setSessions({session});
    f.w.tabs().setActiveSessionID(session.id);
    f.pane->resize(520, 760);
    f.pane->show();
    QSignalSpy loaded(f.pane->webView(), &PreviewWebView::previewLoadFinished);
    f.w.derivedState().refreshDerivedStateNow(true);
    ASSERT_TRUE(test::waitFor([&] { return !loaded.isEmpty() && loaded.last().first().toBool(); }, 60000));
    ASSERT_TRUE(test::waitUntil(*f.pane->webView()->page(), "document.querySelector('h1') !== null"));

    // The pictures go where LUMAROO_SHOTS_DIR says, for a person to look at; otherwise into the test's own
    // folder, never into the folder the test was started from.
    const test::TemporaryDirectory scratch;
    const QString folder =
        qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR") ? qEnvironmentVariable("LUMAROO_SHOTS_DIR") : scratch.path();
    QDir().mkpath(folder);
    // geometry() is relative to the view's parent, so the parent's position is added to get
    // coordinates in the pane. This holds as long as that parent is a direct child of the pane.
    const QRect pageArea = f.pane->webView()->geometry().translated(f.pane->webView()->parentWidget()->pos());
    QImage picture;
    // A finished load does not mean a painted page, so the pane is grabbed again until the page
    // area shows more than one colour.
    ASSERT_TRUE(test::waitFor([&] {
        picture = f.pane->grab().toImage();
        return showsPaintedPage(picture, pageArea.intersected(picture.rect()));
    }));
    EXPECT_TRUE(picture.save(folder + "/preview-pane.png"));

    // The checks lay the workspace's findings over the page.
    f.pane->setMode(RightPaneMode::checks);
    EXPECT_FALSE(f.pane->preflightPanel()->cardWidgets().isEmpty());
    EXPECT_TRUE(f.pane->grab().save(folder + "/preview-pane-checks.png"));
    f.pane->setMode(RightPaneMode::export_);
    EXPECT_TRUE(f.pane->grab().save(folder + "/preview-pane-export.png"));
}

TEST(PreviewPane, ThemeMenuListsEveryThemeAndChoosesOne)
{
    PaneFixture f(true);
    f.w.publishing().setSelectedPlatform(PreviewPlatform::wechat); // a theme is chosen only for WeChat
    ThemeMenu menu(f.w.publishing(), f.w.defaults, f.w.announcements());
    const QList<QAction*> items = menu.menu()->actions();
    ASSERT_EQ(items.size(), int(publishingThemeAllCases.size()));
    EXPECT_TRUE(items[0]->isChecked());
    // Tied to the order of the themes: the tenth entry has to be midnight, and a theme inserted
    // before it would break this test.
    items[9]->trigger();
    EXPECT_EQ(f.w.publishing().selectedTheme(), PublishingTheme::midnight);
    EXPECT_TRUE(menu.menu()->actions()[9]->isChecked());
    EXPECT_EQ(menu.text(), publishingThemeTitle(PublishingTheme::midnight));
}

} // namespace lumaroo
