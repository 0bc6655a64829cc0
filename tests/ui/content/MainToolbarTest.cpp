#include "ui/content/MainToolbar.h"

#include "ui/content/ContentView.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QAction>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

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
        toolbar = std::make_unique<MainToolbar>(*w, *content);
    }

    bool enabled(const char* key) const { return toolbar->action(key)->isEnabled(); }
};

} // namespace

TEST(MainToolbar, PreviewButtonFlipsThePreviewOrTheCompactPane)
{
    ToolbarFixture f;
    ASSERT_TRUE(f.enabled("toolbar.previewPane"));
    f.toolbar->action("toolbar.previewPane")->trigger();
    EXPECT_FALSE(f.content->isPreviewVisible());
    EXPECT_TRUE(f.content->previewPane()->isHidden());
    f.toolbar->action("toolbar.previewPane")->trigger();
    EXPECT_TRUE(f.content->isPreviewVisible());

    f.content->resize(800, 700);
    f.toolbar->action("toolbar.previewPane")->trigger();
    EXPECT_EQ(f.content->compactMode(), ContentView::CompactMode::preview);
    EXPECT_TRUE(f.content->isPreviewVisible()); // the stored choice is left alone in the compact layout
}

TEST(MainToolbar, WithoutATabOrInFocusModeThePreviewButtonIsDisabled)
{
    ToolbarFixture f;
    f.w->setIsFocusMode(true);
    EXPECT_FALSE(f.enabled("toolbar.previewPane"));
    f.w->setIsFocusMode(false);
    EXPECT_TRUE(f.enabled("toolbar.previewPane"));

    f.w->setSessions({});
    f.w->setActiveSessionID(std::nullopt);
    EXPECT_FALSE(f.enabled("toolbar.previewPane"));
    EXPECT_TRUE(f.enabled("toolbar.new"));
    f.toolbar->action("toolbar.new")->trigger();
    EXPECT_EQ(f.w->sessions().size(), 1);
    EXPECT_TRUE(f.enabled("toolbar.previewPane"));
}

} // namespace lumaroo
