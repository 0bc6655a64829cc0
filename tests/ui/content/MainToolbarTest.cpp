/*
 * Checks the main toolbar against a real content view and workspace. Actions are looked up by key
 * and triggered directly, and the outcome is read from the view, the workspace or the action's own
 * state. Enabled states have to follow tabs and focus mode without a call from the test, whereas
 * the menu tests call refillMenus before they read rows. Those rows are turned into short strings
 * so that a whole menu section can be compared at once.
 */
#include "ui/content/MainToolbar.h"

#include "ui/content/ContentView.h"
#include "ui/sidebar/SidebarView.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/WorkspaceFixture.h"

#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The toolbar is built on the content view, and both use the workspace, so the order of the
// members makes sure that each is destroyed before what it depends on.
struct ToolbarFixture {
    test::WorkspaceFixture w;
    std::unique_ptr<ContentView> content;
    std::unique_ptr<MainToolbar> toolbar;

    ToolbarFixture()
    {
        MarkdownTextView::Services editor;
        editor.clock = &w.clock;
        editor.runner = &w.runner;
        editor.defaults = &w.defaults;
        content = std::make_unique<ContentView>(*w, ContentView::Services{editor, {}, {}});
        content->resize(1200, 700);
        content->show();
        toolbar = std::make_unique<MainToolbar>(
            MainToolbar::Components{w.tabs(), w.sheets(), w.commands(), w.documentSaves(), w.find(), w.publishing(),
                                    w.copies(), w.exporting(), w.formattedEdits(), w.editorContent(), w.language(),
                                    w.writingPreferences(), w.announcements(), w.defaults, w.localization},
            *content);
    }

    bool enabled(const char* key) const { return toolbar->action(key)->isEnabled(); }
};

} // namespace

// The same button has two effects depending on width. At 1200 pixels it flips the preview's stored
// visibility; at 800 the view is in its compact layout and the button switches which pane is
// shown.
TEST(MainToolbar, PreviewButtonFlipsThePreviewOrTheCompactPane)
{
    ToolbarFixture f;
    ASSERT_TRUE(f.enabled("toolbar.previewPane"));
    f.toolbar->action("toolbar.previewPane")->trigger();
    EXPECT_FALSE(f.content->isPreviewVisible());
    EXPECT_TRUE(f.content->previewPane()->isHidden());
    f.toolbar->action("toolbar.previewPane")->trigger();
    EXPECT_TRUE(f.content->isPreviewVisible());

    // The preview was turned back on just above, so a button that still flipped the stored choice
    // would turn it off here and fail the last check.
    f.content->resize(800, 700);
    f.toolbar->action("toolbar.previewPane")->trigger();
    EXPECT_EQ(f.content->compactMode(), ContentView::CompactMode::preview);
    EXPECT_TRUE(f.content->isPreviewVisible()); // the stored choice is left alone in the compact layout
}

TEST(MainToolbar, SidebarButtonShowsAndHidesTheColumn)
{
    ToolbarFixture f;
    ASSERT_TRUE(f.content->isSidebarVisible());
    ASSERT_FALSE(f.content->sidebar()->isHidden());
    f.toolbar->action("toolbar.sidebar")->trigger();
    EXPECT_FALSE(f.content->isSidebarVisible());
    EXPECT_TRUE(f.content->sidebar()->isHidden());
    f.toolbar->action("toolbar.sidebar")->trigger();
    EXPECT_FALSE(f.content->sidebar()->isHidden());
}

TEST(MainToolbar, WithoutATabOrInFocusModeThePreviewButtonIsDisabled)
{
    ToolbarFixture f;
    f.w.sheets().setIsFocusMode(true);
    EXPECT_FALSE(f.enabled("toolbar.previewPane"));
    f.w.sheets().setIsFocusMode(false);
    EXPECT_TRUE(f.enabled("toolbar.previewPane"));

    // Clears the active identity along with the sessions, so that it does not name a tab that is
    // gone.
    f.w.tabs().setSessions({});
    f.w.tabs().setActiveSessionID(std::nullopt);
    EXPECT_FALSE(f.enabled("toolbar.previewPane"));
    EXPECT_TRUE(f.enabled("toolbar.new"));
    // Creating a document through the toolbar is enough to bring the preview button back, with no
    // active tab set by the test.
    f.toolbar->action("toolbar.new")->trigger();
    EXPECT_EQ(f.w.tabs().sessions().size(), 1);
    EXPECT_TRUE(f.enabled("toolbar.previewPane"));
}

} // namespace lumaroo

namespace lumaroo {

namespace {

// Turns each menu entry into one string. A plain separator becomes "--", a titled one "## " and
// its title, and another entry the text of its data. A chosen entry gains " *" when marks are
// asked for, and a disabled one " (disabled)", so a disabled entry without data reads just "
// (disabled)".
QStringList rows(QMenu* menu, bool withMarks = false)
{
    QStringList out;
    for (QAction* item : menu->actions()) {
        QString row = item->isSeparator() ? (item->text().isEmpty() ? QStringLiteral("--") : "## " + item->text())
                                          : item->data().toString();
        // The mark is recognised by the symbol name stored as a property on the action, not by a
        // checked state.
        if (withMarks && item->property("symbol").toString() == "checkmark.circle.fill")
            row += QStringLiteral(" *");
        if (!item->isSeparator() && !item->isEnabled())
            row += QStringLiteral(" (disabled)");
        out.append(row);
    }
    return out;
}

} // namespace

TEST(MainToolbar, WithoutATabOnlyTheCommandsThatNeedNoDocumentStayEnabled)
{
    ToolbarFixture f;
    // Publishing is switched on so that the missing tab is what disables the publish button, not
    // the preference that hides it.
    f.w.writingPreferences().setPublishingEnabled(true);
    f.w.tabs().setSessions({});
    f.w.tabs().setActiveSessionID(std::nullopt);
    const std::pair<const char*, bool> cases[] = {
        {"toolbar.new", true},
        {"toolbar.open", true},
        {"toolbar.save", false},
        {"toolbar.find", false},
        {"toolbar.publish", false},
        {"rightPane.export", false},
        {"toolbar.previewPane", false},
        {"toolbar.appearance", true},
        {"toolbar.sidebar", true},
        {"toolbar.command", true},
    };
    for (const auto& [key, enabled] : cases)
        EXPECT_EQ(f.enabled(key), enabled) << key;
    f.toolbar->action("toolbar.command")->trigger();
    EXPECT_TRUE(f.w.sheets().isCommandPaletteVisible());
    // A new document must enable exactly those commands again that the table lists as needing one,
    // apart from the preview button, which has its own test.
    f.w.documentOperations().newDocument();
    for (const char* key : {"toolbar.save", "toolbar.find", "toolbar.publish", "rightPane.export"})
        EXPECT_TRUE(f.enabled(key)) << key;
}

TEST(MainToolbar, PublishMenuFollowsTheEffectivePlatformAndTheChosenTheme)
{
    ToolbarFixture f;
    WritingPreferences& preferences = f.w.writingPreferences();
    preferences.setPublishingEnabled(false);
    EXPECT_FALSE(f.toolbar->action("toolbar.publish")->isVisible());
    preferences.setPublishingEnabled(true);
    EXPECT_TRUE(f.toolbar->action("toolbar.publish")->isVisible());

    // WeChat chosen but hidden: the standard platform is the effective one and carries the mark.
    f.w.publishing().setSelectedPlatform(PreviewPlatform::wechat);
    preferences.setShowsChinesePlatforms(false);
    // The menus are never opened here, so they are filled by hand after each change of preference,
    // platform or theme.
    f.toolbar->refillMenus();
    const QStringList hidden = rows(f.toolbar->publishMenu(), true);
    // The first section holds a single platform, so the next header is already at row 2, and row 3
    // is a disabled entry that carries no data.
    EXPECT_EQ(hidden.mid(0, 4), (QStringList{"## " + localizedString("section.previewPlatform"), "standard *",
                                             "## " + localizedString("section.platformStyle"), " (disabled)"}));
    EXPECT_EQ(hidden.mid(hidden.size() - 4), (QStringList{"html", "pdf", "longImage", "docx"}));

    preferences.setShowsChinesePlatforms(true);
    f.w.publishing().setSelectedTheme(PublishingTheme::mint);
    f.toolbar->refillMenus();
    const QStringList shown = rows(f.toolbar->publishMenu(), true);
    // With all four platforms shown they take rows 1 to 4, the theme header row 5, and the themes
    // start at row 6.
    EXPECT_EQ(shown.mid(1, 4), (QStringList{"standard", "zhihu", "toutiao", "wechat *"}));
    EXPECT_EQ(shown[5], "## " + localizedString("section.publishingTheme"));
    // Keeps only the marked rows among the ten from row 6 on, so the check fails if no theme or
    // more than one is marked.
    EXPECT_EQ(shown.mid(6, 10).filter(" *"), QStringList{"mint *"});

    // Choosing a theme stores it in the writing preferences.
    for (QAction* item : f.toolbar->publishMenu()->actions()) {
        if (item->data().toString() == "midnight")
            item->trigger();
    }
    EXPECT_EQ(f.w.publishing().selectedTheme(), PublishingTheme::midnight);
    EXPECT_EQ(preferences.selectedPublishingThemeRawValue(), std::optional<QString>("midnight"));

    // A platform that is hidden is not chosen.
    preferences.setShowsChinesePlatforms(false);
    f.w.publishing().setSelectedPlatform(PreviewPlatform::standard);
    f.toolbar->refillMenus();
    // Skips the first three rows of the export menu; what is left must be exactly the four
    // formats, in the same order as in the publish menu.
    EXPECT_EQ(rows(f.toolbar->exportMenu()).mid(3), (QStringList{"html", "pdf", "longImage", "docx"}));
}

TEST(MainToolbar, ExportMenuCopiesRefuseWithoutADocument)
{
    ToolbarFixture f;
    f.w.tabs().setSessions({});
    f.w.tabs().setActiveSessionID(std::nullopt);
    f.toolbar->refillMenus();
    // The entry can be triggered even without a tab. It answers with a status message instead of
    // being disabled.
    f.toolbar->exportMenu()->actions().first()->trigger();
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("status.noOpenDocument"));
}

} // namespace lumaroo
