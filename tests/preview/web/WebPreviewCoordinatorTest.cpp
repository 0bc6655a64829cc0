#include "preview/web/WebPreviewCoordinator.h"

#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"

#include <gtest/gtest.h>

#include <QVariantMap>

using namespace lumaroo;

namespace {

struct RecordingPage final : WebPreviewCoordinator::Page {
    QStringList loads;
    QStringList scripts;
    int cacheClears = 0;
    void load(const QString& html, const std::optional<QUrl>&) override { loads.append(html); }
    void evaluate(const QString& script) override { scripts.append(script); }
    void clearCachedResources() override { ++cacheClears; }
};

struct Fixture {
    ManualClock clock;
    ManualTaskRunner queue{clock};
    RecordingPage page;
    WebPreviewCoordinator coordinator{page, clock, queue};
    WebPreview preview;

    Fixture()
    {
        preview.html = QStringLiteral("<p data-source-line=\"1\">x</p>");
        preview.contentRevision = 1;
        coordinator.update(preview);
        coordinator.pageDidFinishLoad(true);
        page.scripts.clear();
        clock.advance(1);
    }

    void moveTo(int line, double progress)
    {
        preview.scrollLine = line;
        preview.scrollProgress = progress;
        coordinator.update(preview);
    }
};

} // namespace

TEST(WebPreviewCoordinator, ReloadsOnlyWhenAReloadKeyChanged)
{
    struct Case {
        const char* name;
        std::function<void(WebPreview&)> change;
        bool reloads;
    };
    const Case cases[] = {
        {"cursor line", [](WebPreview& p) { p.scrollLine = 30; }, false},
        {"font size by 0.1", [](WebPreview& p) { p.previewFontSize += 0.1; }, false},
        {"font size by 0.11", [](WebPreview& p) { p.previewFontSize += 0.11; }, true},
        {"revision with the same HTML", [](WebPreview& p) { p.contentRevision += 1; }, true},
        {"platform", [](WebPreview& p) { p.platform = PreviewPlatform::toutiao; }, true},
        {"publishing theme", [](WebPreview& p) { p.theme = PublishingTheme::midnight; }, true},
        {"interface theme", [](WebPreview& p) { p.interfaceTheme = InterfaceTheme::crystal; }, true},
        {"folder", [](WebPreview& p) { p.baseURL = QUrl::fromLocalFile("/tmp/elsewhere/"); }, true},
        {"HTML without a new revision", [](WebPreview& p) { p.html += "<p>more</p>"; }, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.page.loads.clear();
        c.change(f.preview);
        f.coordinator.update(f.preview);
        EXPECT_EQ(f.page.loads.size(), c.reloads ? 1 : 0) << c.name;
    }
}

TEST(WebPreviewCoordinator, SameHtmlWithNewRevisionClearsCachesFirst)
{
    Fixture f;
    f.preview.contentRevision = 2;
    f.coordinator.update(f.preview);
    EXPECT_EQ(f.page.cacheClears, 1);
    f.preview.html += "<p>new</p>";
    f.preview.contentRevision = 3;
    f.coordinator.update(f.preview);
    EXPECT_EQ(f.page.cacheClears, 1);
    EXPECT_EQ(f.page.loads.size(), 3);
}

TEST(WebPreviewCoordinator, BlankHtmlRendersTheMarkdownAndReloadsOnEveryTextChange)
{
    Fixture f;
    f.preview.html = " \n ";
    f.preview.markdown = "# One";
    f.coordinator.update(f.preview);
    ASSERT_EQ(f.page.loads.size(), 2);
    EXPECT_TRUE(f.page.loads.last().contains("One"));
    f.preview.markdown = "# Two";
    f.coordinator.update(f.preview);
    ASSERT_EQ(f.page.loads.size(), 3);
    EXPECT_TRUE(f.page.loads.last().contains("Two"));
    f.coordinator.update(f.preview);
    EXPECT_EQ(f.page.loads.size(), 3);
}

TEST(WebPreviewCoordinator, ScrollSyncIsThrottledAndDropsPositionsThatBarelyMoved)
{
    Fixture f;
    f.moveTo(10, 0.1);
    f.clock.advance(0.1);
    f.moveTo(11, 0.11);
    ASSERT_EQ(f.page.scripts.size(), 1);
    EXPECT_TRUE(f.page.scripts[0].contains("var line = 10;"));
    f.clock.advance(0.1);
    f.moveTo(11, 0.11);
    ASSERT_EQ(f.page.scripts.size(), 2);
    EXPECT_TRUE(f.page.scripts[1].contains("var line = 11;"));
    f.clock.advance(1);
    f.moveTo(11, 0.12);
    EXPECT_EQ(f.page.scripts.size(), 2);
    f.moveTo(-4, 1.7);
    ASSERT_EQ(f.page.scripts.size(), 3);
    EXPECT_TRUE(f.page.scripts[2].contains("var line = 1;"));
    EXPECT_TRUE(f.page.scripts[2].contains("var progress = 1.00000;"));
}

TEST(WebPreviewCoordinator, ClickInThePageKeepsItStillForNearbyLines)
{
    Fixture f;
    int clicked = 0;
    f.coordinator.setOnSourceLineClick([&](const PreviewSourceLineMessage& m) {
        clicked = m.line;
        EXPECT_EQ(m.textOffset, 5);
    });
    f.coordinator.handleSourceLineMessage(QVariantMap{{"line", 40}, {"textOffset", 5}, {"textLength", 9}});
    EXPECT_EQ(clicked, 0) << "the workspace hears of the click on a later turn";
    f.queue.advance(0);
    EXPECT_EQ(clicked, 40);
    for (int line : {39, 40, 41}) {
        f.clock.advance(0.1);
        f.moveTo(line, line / 100.0);
    }
    EXPECT_TRUE(f.page.scripts.isEmpty());
    f.clock.advance(0.1);
    f.moveTo(42, 0.42);
    ASSERT_EQ(f.page.scripts.size(), 1);
    EXPECT_TRUE(f.page.scripts[0].contains("var line = 42;"));
}

TEST(WebPreviewCoordinator, AfterTheQuietPeriodTheClickedLineSendsOnlyAChangedProgress)
{
    Fixture f;
    f.moveTo(40, 0.4);
    f.clock.advance(1);
    f.coordinator.handleSourceLineMessage(40);
    f.clock.advance(0.2);
    f.moveTo(41, 0.4);
    f.clock.advance(0.3);
    f.moveTo(41, 0.405);
    EXPECT_EQ(f.page.scripts.size(), 1);
    f.moveTo(41, 0.5);
    EXPECT_EQ(f.page.scripts.size(), 2);
}

TEST(WebPreviewCoordinator, LoadRestoresTheCursorLineAndFailuresResendIt)
{
    Fixture f;
    f.preview.contentRevision = 5;
    f.preview.html = "<p>other</p>";
    f.moveTo(25, 0.3);
    f.coordinator.pageDidFinishLoad(true);
    ASSERT_EQ(f.page.scripts.size(), 1);
    EXPECT_TRUE(f.page.scripts[0].contains("var line = 25;"));
    f.coordinator.pageDidFinishLoad(false);
    f.moveTo(25, 0.3);
    EXPECT_EQ(f.page.scripts.size(), 2);
}

TEST(WebPreviewCoordinator, TerminatedRenderProcessReloadsOnTheNextUpdate)
{
    Fixture f;
    f.coordinator.renderProcessTerminated();
    f.coordinator.update(f.preview);
    EXPECT_EQ(f.page.loads.size(), 2);
}

TEST(WebPreviewCoordinator, NoClickReachesTheWorkspaceAfterTheCoordinatorIsGone)
{
    ManualClock clock;
    ManualTaskRunner queue{clock};
    RecordingPage page;
    bool clicked = false;
    {
        WebPreviewCoordinator coordinator(page, clock, queue);
        coordinator.setOnSourceLineClick([&](const PreviewSourceLineMessage&) { clicked = true; });
        coordinator.handleSourceLineMessage(3);
    }
    queue.advance(0);
    EXPECT_FALSE(clicked);
}
