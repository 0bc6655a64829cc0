// A language or a theme chosen in the real window: the choice itself only schedules the derived state (the
// page, the findings), which arrives afterwards in the new language or theme.

#include "app/window/MainWindow.h"
#include "markdown/page/ArticlePreflight.h"
#include "markdown/page/PublishingTheme.h"
#include "platform/defaults/UserDefaults.h"
#include "preview/pane/PreviewPane.h"
#include "preview/panels/PreflightPanel.h"
#include "preview/theme/ThemeMenu.h"
#include "preview/web/PreviewWebView.h"
#include "support/AppFixture.h"
#include "support/WebEngineTestSupport.h"
#include "ui/content/ContentView.h"
#include "workspace/core/AppLanguage.h"
#include "workspace/core/InterfaceTheme.h"
#include "workspace/core/InterfaceThemeTextColors.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/core/WorkspaceLanguage.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/derived/MarkdownDerivedState.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/projects/WorkspaceProjects.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::waitFor;

// Each test opens this text in a real window, triggers a menu action and checks two moments: what
// holds when `trigger()` returns, and what the panel or the web page shows after a wait.
// `prepareWindow` first waits for a current derived state, and `ChoiceRecord` is made only after
// that, so its counts begin with the choice under test. Expected findings and HTML are computed
// directly from this same constant, so the opened text and the expected text can't drift apart.
const QString documentText = QStringLiteral("# Notes\n\nA paragraph with [a link](https://a.example).\n");

// The window at its default size with the preview beside the editor, a document open and its derived
// state applied.
void prepareWindow(AppFixture& f)
{
    f.window().resize(1280, 820);
    f.openFile(QStringLiteral("notes.md"), documentText.toUtf8());
    // The ASSERT macros return without a value on failure, so this helper must stay `void`.
    ASSERT_TRUE(waitFor([&] { return f.content().previewPane()->isVisible(); }));
    // Compares with a state computed afresh from the inputs in force now: text, platform, theme,
    // template and folder. Waiting for just any derived state could accept one made for earlier
    // inputs.
    ASSERT_TRUE(waitFor([&] {
        return f.derivedState().isDerivedStateCurrent(computeDerivedState(
            documentText, f.publishing().effectivePublishingPlatform(), f.publishing().effectivePublishingTheme(),
            f.publishing().selectedExportTemplate(), f.projects().activeDocumentDirectoryURL()));
    }));
}

// The menu bar's item of this selector that stands for `value`.
QAction* menuItem(AppFixture& f, const QString& selector, const QString& value)
{
    // The selector is the action's object name, shared by all choices of one kind; the raw value
    // in `data()` tells them apart. The search is recursive, so items inside submenus are found
    // too.
    for (QAction* action : f.window().menuWidget()->findChildren<QAction*>(selector)) {
        if (action->data().toString() == value)
            return action;
    }
    // Null means no item carries the value, which lets a test stop at ASSERT_NE before it triggers
    // the action.
    return nullptr;
}

// What the choice did before it returned, for the derived state.
struct ChoiceRecord {
    // A spy records from its construction on. Make the record after `prepareWindow` and just
    // before the trigger, or the refreshes of the setup are counted as well.
    QSignalSpy requests;
    QSignalSpy changes;
    explicit ChoiceRecord(AppFixture& f)
        : requests(&f.announcements(), &WorkspaceAnnouncements::derivedStateRefreshRequested),
          changes(&f.announcements(), &WorkspaceAnnouncements::derivedStateChanged)
    {
    }
};

// Reads the titles from the cards on screen, in card order, so it can lag behind the cached
// findings; callers poll it with `waitFor`. Without a panel the list is empty.
QStringList cardTitles(AppFixture& f)
{
    QStringList titles;
    auto* panel = f.content().previewPane()->findChild<PreflightPanel*>();
    for (QWidget* card : panel ? panel->cardWidgets() : QList<QWidget*>()) {
        if (auto* title = card->findChild<QLabel*>(QStringLiteral("title")))
            titles.append(title->text());
    }
    return titles;
}

// Keeps order and duplicates, so comparing two lists also checks the number and the sequence of
// the findings.
QStringList issueTitles(const QList<PreflightIssue>& issues)
{
    QStringList titles;
    for (const PreflightIssue& issue : issues)
        titles.append(issue.title);
    return titles;
}

} // namespace

TEST(RealWindowAppearanceRefresh, ALanguageFromTheMenuReachesTheChecksAfterTheMenuReturns)
{
    AppFixture f;
    // The checks panel is made when it is first chosen, which needs the publishing tools.
    f.writingPreferences().setPublishingEnabled(true);
    prepareWindow(f);
    f.content().previewPane()->setMode(RightPaneMode::checks);
    const QStringList englishTitles = issueTitles(f.derivedState().cachedPreflightIssues());
    // The panel must have caught up before the language changes; otherwise a late first fill could
    // be mistaken for an effect of the choice.
    ASSERT_TRUE(waitFor([&] { return cardTitles(f) == englishTitles; }));
    QAction* japanese = menuItem(f, QStringLiteral("selectLanguage:"), appLanguageRawValue(AppLanguage::japanese));
    ASSERT_NE(japanese, nullptr);

    ChoiceRecord record(f);
    japanese->trigger();
    EXPECT_EQ(f.language().appLanguage(), AppLanguage::japanese);
    // One refresh without a pause and without a new page revision, and nothing computed on the spot.
    ASSERT_EQ(record.requests.count(), 1);
    EXPECT_EQ(record.requests.first(), (QList<QVariant>{false, false}));
    // No events are processed between the trigger and these checks, so work left to a timer or a
    // queued call can't have run yet.
    EXPECT_EQ(record.changes.count(), 0);
    EXPECT_EQ(issueTitles(f.derivedState().cachedPreflightIssues()), englishTitles);

    // The findings, and the checks panel that shows them, follow in Japanese.
    const QStringList japaneseTitles = issueTitles(runArticlePreflight(documentText, PreviewPlatform::standard));
    // The preflight takes no language argument, so it must run after the switch to give Japanese
    // titles. If both lists were equal, the wait below would be met by the old cards.
    ASSERT_NE(japaneseTitles, englishTitles);
    EXPECT_TRUE(waitFor([&] { return cardTitles(f) == japaneseTitles; })) << cardTitles(f).join(", ").toStdString();
    EXPECT_EQ(issueTitles(f.derivedState().cachedPreflightIssues()), japaneseTitles);

    // Sets the language back, since the preflight reads it from somewhere other than its arguments
    // and a later test could otherwise start in Japanese.
    menuItem(f, QStringLiteral("selectLanguage:"), appLanguageRawValue(AppLanguage::system))->trigger();
}

TEST(RealWindowAppearanceRefresh, ALanguageFromTheMenuReachesThePreviewHeadersWords)
{
    AppFixture f;
    prepareWindow(f);
    PreviewPane& pane = *f.content().previewPane();
    QAction* japanese = menuItem(f, QStringLiteral("selectLanguage:"), appLanguageRawValue(AppLanguage::japanese));
    ASSERT_NE(japanese, nullptr);
    japanese->trigger();
    ASSERT_EQ(f.language().appLanguage(), AppLanguage::japanese);
    // Checked without a wait: unlike the findings, this label must have changed by the time the
    // trigger returns.
    EXPECT_EQ(pane.markdownPreviewLabel()->text(), QStringLiteral("Markdown プレビュー"));

    // With the publishing tools on, the captions over the platform and the theme speak the language too.
    f.writingPreferences().setPublishingEnabled(true);
    QStringList captions;
    for (QLabel* label : pane.findChildren<QLabel*>(QStringLiteral("caption")))
        captions << label->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("プラットフォーム")))
        << captions.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(captions.contains(QStringLiteral("テーマ")));
    // `findChildren` returns hidden labels too, so a caption left behind in English is caught even
    // when it isn't showing.
    EXPECT_FALSE(captions.contains(QStringLiteral("Platform")));

    menuItem(f, QStringLiteral("selectLanguage:"), appLanguageRawValue(AppLanguage::system))->trigger();
}

TEST(RealWindowAppearanceRefresh, AnInterfaceThemeFromTheMenuRecoloursThePageWithoutRecomputing)
{
    AppFixture f;
    // Stored before the window is prepared, so that the later choice is a real change from a known
    // theme.
    f.app->defaults().set(QStringLiteral("interfaceTheme"), interfaceThemeRawValue(InterfaceTheme::arcticFrost));
    prepareWindow(f);
    PreviewWebView& view = *f.content().previewPane()->webView();
    // The script may run before the document has a body, hence the guard; `!!` turns the element
    // into a plain boolean.
    ASSERT_TRUE(test::waitUntil(
        *view.page(), QStringLiteral("!!document.body && document.body.innerText.indexOf('A paragraph') >= 0")));
    QAction* dark =
        menuItem(f, QStringLiteral("selectInterfaceTheme:"), interfaceThemeRawValue(InterfaceTheme::sapphireNight));
    ASSERT_NE(dark, nullptr);

    ChoiceRecord record(f);
    dark->trigger();
    // Read before the wait for the page, so it covers what the choice did before returning.
    EXPECT_EQ(record.changes.count(), 0);
    const QColor background = interfaceThemeEditorBackgroundColor(InterfaceTheme::sapphireNight, f.app->defaults());
    // The page itself takes the dark theme's background.
    const QString script =
        QStringLiteral("!!document.body && getComputedStyle(document.body).backgroundColor === 'rgb(%1, %2, %3)'")
            .arg(background.red())
            .arg(background.green())
            .arg(background.blue());
    // The browser reports an opaque colour with a space after each comma, so red 16, green 24,
    // blue 32 must be written exactly as 'rgb(16, 24, 32)'.
    EXPECT_TRUE(test::waitUntil(*view.page(), script));
    // The web page object's own background is separate from the style of the document's body, so
    // both are checked.
    EXPECT_EQ(view.page()->backgroundColor(), background);
}

TEST(RealWindowAppearanceRefresh, APublishingThemeFromThePreviewsMenuArrivesOnThePageAfterTheClick)
{
    AppFixture f;
    f.writingPreferences().setPublishingEnabled(true);
    f.writingPreferences().setShowsChinesePlatforms(true);
    // Platform and theme are set before `prepareWindow`, so the first page is already built with
    // them and midnight is a change.
    f.publishing().setSelectedPlatform(PreviewPlatform::wechat);
    f.publishing().setSelectedTheme(PublishingTheme::qingyu);
    prepareWindow(f);
    PreviewWebView& view = *f.content().previewPane()->webView();
    ASSERT_TRUE(test::waitUntil(
        *view.page(), QStringLiteral("!!document.body && document.body.innerText.indexOf('A paragraph') >= 0")));
    auto* themeMenu = f.content().previewPane()->findChild<ThemeMenu*>();
    ASSERT_NE(themeMenu, nullptr);
    QAction* midnight = nullptr;
    // This menu belongs to the preview pane, not the menu bar, so `menuItem` doesn't search it.
    for (QAction* action : themeMenu->menu()->actions()) {
        if (action->data().toString() == publishingThemeRawValue(PublishingTheme::midnight))
            midnight = action;
    }
    ASSERT_NE(midnight, nullptr);
    // A copy of the old page, needed later to show that the cache is untouched at first and that
    // the accent is new.
    const QString html = f.derivedState().cachedPreviewHTML();

    ChoiceRecord record(f);
    midnight->trigger();
    EXPECT_EQ(f.publishing().selectedTheme(), PublishingTheme::midnight);
    ASSERT_EQ(record.requests.count(), 1);
    EXPECT_EQ(record.requests.first(), (QList<QVariant>{false, false}));
    EXPECT_EQ(record.changes.count(), 0);
    EXPECT_EQ(f.derivedState().cachedPreviewHTML(), html);

    // The page that arrives is midnight's: its accent colour is in the article's styles.
    const QString accent = publishingThemeAccentHex(PublishingTheme::midnight);
    // If the old page already held the accent, the wait below would succeed at once and prove
    // nothing. Case is ignored here, and both sides are lowercased in the script, so #AB12CD
    // matches #ab12cd.
    ASSERT_FALSE(html.contains(accent, Qt::CaseInsensitive));
    EXPECT_TRUE(test::waitUntil(
        *view.page(),
        QStringLiteral("document.documentElement.outerHTML.toLowerCase().indexOf('%1') >= 0").arg(accent.toLower())));
    // Names the platform and theme outright instead of asking for the effective ones, so a
    // fallback to another platform would show as a difference.
    EXPECT_EQ(f.derivedState().cachedPreviewHTML(),
              computeDerivedState(documentText, PreviewPlatform::wechat, PublishingTheme::midnight,
                                  f.publishing().selectedExportTemplate(), f.projects().activeDocumentDirectoryURL())
                  .html);
}

} // namespace lumaroo
