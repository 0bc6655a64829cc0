/*
 * Drives the coordinator with a clock and task queue moved by hand and a page that only records
 * calls, then checks which updates load a page, which send a scroll script, and which late results
 * are dropped. Tests built on Fixture begin with one load already finished, so their expected
 * counts include it unless they clear the list. The decoration tests instead hand the coordinator
 * a runner of their own, either one that holds work until told or a real worker thread. Time never
 * passes by itself for the coordinator, so each throttle or quiet period is crossed by an explicit
 * advance.
 */
#include "preview/web/WebPreviewCoordinator.h"

#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "preview/web/PreviewDecorationWorker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QVariantMap>

using namespace lumaroo;

namespace {

// Stands in for the web view. Nothing here reports a load as finished, so a test that needs the
// page ready has to call pageDidFinishLoad itself.
struct RecordingPage final : WebPreviewCoordinator::Page {
    QStringList loads;
    QStringList scripts;
    int cacheClears = 0;
    void load(const QString& html, const std::optional<QUrl>&) override { loads.append(html); }
    void evaluate(const QString& script) override { scripts.append(script); }
    void clearCachedResources() override { ++cacheClears; }
};

// Puts the coordinator in the state after a first successful load. Member order matters: queue
// holds on to clock, and coordinator to page, clock and queue, so those must be built before it
// and destroyed after it.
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
        // Drops whatever the finished load sent, so script counts in the tests start at zero. The
        // load itself stays in page.loads, which is why a test's first reload gives a size of 2.
        page.scripts.clear();
        // Moves a full second past the load, so the first moveTo of a test is not held back by the
        // scroll throttle.
        clock.advance(1);
    }

    // Sends the whole preview again with only the cursor changed. If a test altered a reload key
    // beforehand, this same call also starts the reload.
    void moveTo(int line, double progress)
    {
        preview.scrollLine = line;
        preview.scrollProgress = progress;
        coordinator.update(preview);
    }
};

// Holds every decoration until the test lets it run, in any order, on the test's thread.
struct HeldDecorations final : PreviewDecorationRunner {
    struct Held {
        std::function<std::optional<DecoratedPreviewPage>()> work;
        std::function<void(std::optional<DecoratedPreviewPage>)> done;
    };
    // Entries are kept after they run, so an index is the order of asking, from 0, for the whole
    // test.
    QList<Held> held;
    int worked = 0;

    void run(std::function<std::optional<DecoratedPreviewPage>()> work,
             std::function<void(std::optional<DecoratedPreviewPage>)> done) override
    {
        held.append({std::move(work), std::move(done)});
    }
    // Runs the work of one decoration; its answer waits for `answer`.
    std::optional<DecoratedPreviewPage> work(int index)
    {
        ++worked;
        return held[index].work();
    }
    void answer(int index, std::optional<DecoratedPreviewPage> page) { held[index].done(std::move(page)); }
};

// The text goes into the paragraph unescaped, so a caller can pass markup such as an img tag.
WebPreview pageWithText(const QString& text, qint64 revision)
{
    WebPreview preview;
    preview.html = QStringLiteral("<p data-source-line=\"1\">") + text + QStringLiteral("</p>");
    preview.contentRevision = revision;
    return preview;
}

} // namespace

TEST(WebPreviewCoordinator, ReloadsOnlyWhenAReloadKeyChanged)
{
    struct Case {
        const char* name;
        std::function<void(WebPreview&)> change;
        bool reloads;
    };
    // Each row changes one thing on a fresh Fixture. The font rows sit on both sides of the
    // tolerance: a change of 0.1 is ignored, 0.11 reloads. The last row shows that changed HTML is
    // noticed through contentRevision, not by comparing the text.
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

// An unchanged HTML under a new revision means something the page refers to may have changed, so
// cached resources are cleared. Revision 3 brings new HTML and leaves the count at 1. The three
// loads are the Fixture's, revision 2 and revision 3.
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
    // Whitespace alone counts as blank. contentRevision stays at 1 throughout, so the reloads
    // below come from the Markdown text, and the last update, with the same text, loads nothing.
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
    // Time is no obstacle here, a full second having passed. The line is the same and progress
    // moved by only 0.01, so nothing is sent.
    f.moveTo(11, 0.12);
    EXPECT_EQ(f.page.scripts.size(), 2);
    // Out-of-range input is clamped before it reaches the script: line -4 becomes 1 and progress
    // 1.7 becomes 1.00000.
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
    // Runs the tasks already due without moving time on, which is what delivers the click.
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
    // Now 0.5 s after the click, the quiet period is over. Progress 0.405 is too close to the 0.4
    // sent earlier, while 0.5 is far enough to send a second script.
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
    // A failed load makes the coordinator forget what it last sent. The identical position then
    // goes out again, even though the clock has not moved since the previous script.
    f.coordinator.pageDidFinishLoad(false);
    f.moveTo(25, 0.3);
    EXPECT_EQ(f.page.scripts.size(), 2);
}

TEST(WebPreviewCoordinator, TerminatedRenderProcessReloadsOnTheNextUpdate)
{
    Fixture f;
    // The preview passed next is unchanged, so the second load comes from the termination alone.
    f.coordinator.renderProcessTerminated();
    f.coordinator.update(f.preview);
    EXPECT_EQ(f.page.loads.size(), 2);
}

TEST(WebPreviewCoordinator, NoClickReachesTheWorkspaceAfterTheCoordinatorIsGone)
{
    ManualClock clock;
    ManualTaskRunner queue{clock};
    RecordingPage page;
    // Declared outside the block because the handler captures it by reference and the queued task
    // is run only after the coordinator has been destroyed.
    bool clicked = false;
    {
        WebPreviewCoordinator coordinator(page, clock, queue);
        coordinator.setOnSourceLineClick([&](const PreviewSourceLineMessage&) { clicked = true; });
        coordinator.handleSourceLineMessage(3);
    }
    queue.advance(0);
    EXPECT_FALSE(clicked);
}

TEST(WebPreviewCoordinator, OnlyTheNewestReloadsPageIsLoadedWhateverOrderDecorationsFinishIn)
{
    ManualClock clock;
    ManualTaskRunner queue{clock};
    RecordingPage page;
    HeldDecorations decorations;
    WebPreviewCoordinator coordinator(page, clock, queue, decorations);

    coordinator.update(pageWithText("first", 1));
    // Decorating waits; nothing is loaded in the meantime, and the same request is not asked again.
    coordinator.update(pageWithText("first", 1));
    EXPECT_TRUE(coordinator.isDecorating());
    EXPECT_TRUE(page.loads.isEmpty());
    ASSERT_EQ(decorations.held.size(), 1);
    // Worked while it is still the newest request, so it yields a page; the answer is held back
    // until two newer requests exist.
    const std::optional<DecoratedPreviewPage> first = decorations.work(0);
    coordinator.update(pageWithText("second", 2));
    coordinator.update(pageWithText("third", 3));
    ASSERT_EQ(decorations.held.size(), 3);

    // The first one finished after two later reloads were asked for: it is dropped.
    ASSERT_TRUE(first.has_value());
    decorations.answer(0, first);
    EXPECT_TRUE(page.loads.isEmpty());
    // The second had not started when the third was asked for: it skips its work.
    EXPECT_FALSE(decorations.work(1).has_value());
    // The newest lands; the second, answering after it, changes nothing.
    decorations.answer(2, decorations.work(2));
    decorations.answer(1, std::nullopt);
    ASSERT_EQ(page.loads.size(), 1);
    EXPECT_TRUE(page.loads[0].contains("third"));
    EXPECT_FALSE(page.loads[0].contains("second"));
    EXPECT_FALSE(coordinator.isDecorating());
    // Three reloads were asked for but the generation is 1: it advances for a page that is loaded,
    // not for a request.
    EXPECT_EQ(coordinator.loadGeneration(), 1u);
}

TEST(WebPreviewCoordinator, DecorationsAnsweringAfterTheCoordinatorIsGoneLoadNothing)
{
    ManualClock clock;
    ManualTaskRunner queue{clock};
    RecordingPage page;
    HeldDecorations decorations;
    {
        WebPreviewCoordinator coordinator(page, clock, queue, decorations);
        coordinator.update(pageWithText("gone", 1));
    }
    EXPECT_FALSE(decorations.work(0).has_value()) << "work not started yet is skipped";
    // The skipped work gave no page, so one is made by hand to show that even a real answer is
    // ignored once the coordinator is gone.
    DecoratedPreviewPage late;
    late.utf8 = "<p>late</p>";
    decorations.answer(0, late);
    EXPECT_TRUE(page.loads.isEmpty());
}

TEST(WebPreviewCoordinator, TheWorkerDecoratesOffTheMainThreadAndLoadsTheSamePageAsDecoratingInPlace)
{
    const auto decorate = [](PreviewDecorationRunner& runner, RecordingPage& page) {
        ManualClock clock;
        ManualTaskRunner queue{clock};
        WebPreviewCoordinator coordinator(page, clock, queue, runner);
        WebPreview preview = pageWithText("<img src=\"pic.png\"> text", 7);
        preview.html = QStringLiteral("<html><head><style>@media (prefers-color-scheme: dark) { p { color: red; } }"
                                      "</style></head><body>") +
                       preview.html + QStringLiteral("</body></html>");
        preview.baseURL = QUrl::fromLocalFile(QStringLiteral("/tmp/notes/"));
        preview.colors = {QColor(Qt::black), QColor(Qt::blue), QColor(Qt::white), ColorScheme::dark};
        coordinator.update(preview);
        // Waiting this way keeps the event loop turning, which the worker's answer needs to get
        // back to this thread. The coordinator is local to the lambda, so it must not return
        // before the page arrives.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.loads.isEmpty(); }, 10000));
        EXPECT_FALSE(coordinator.isDecorating());
    };

    // The worker's answer comes back on the thread that owns it, after its work ran on another one.
    struct ThreadRecordingWorker final : PreviewDecorationRunner {
        PreviewDecorationWorker worker;
        QThread* workThread = nullptr;
        QThread* answerThread = nullptr;
        void run(std::function<std::optional<DecoratedPreviewPage>()> work,
                 std::function<void(std::optional<DecoratedPreviewPage>)> done) override
        {
            // Wraps both callbacks to note the thread each one runs on, then passes them through
            // unchanged.
            worker.run(
                [this, work = std::move(work)] {
                    workThread = QThread::currentThread();
                    return work();
                },
                [this, done = std::move(done)](std::optional<DecoratedPreviewPage> page) {
                    answerThread = QThread::currentThread();
                    done(std::move(page));
                });
        }
    } threaded;
    RecordingPage onWorker;
    decorate(threaded, onWorker);
    ASSERT_NE(threaded.workThread, nullptr);
    EXPECT_NE(threaded.workThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(threaded.answerThread, QCoreApplication::instance()->thread());

    RecordingPage inPlace;
    decorate(PreviewDecorationRunner::immediate(), inPlace);
    ASSERT_EQ(onWorker.loads.size(), 1);
    ASSERT_EQ(inPlace.loads.size(), 1);
    EXPECT_EQ(onWorker.loads[0], inPlace.loads[0]);
    // The preview's colours are dark, so the page's dark-scheme media query has been rewritten to
    // apply everywhere.
    EXPECT_TRUE(onWorker.loads[0].contains("@media all {"));
    EXPECT_TRUE(onWorker.loads[0].contains("lumarooRevision=7"));
}

TEST(WebPreviewCoordinator, AWorkerGoneBeforeItsDecorationEndsAnswersNobody)
{
    ManualClock clock;
    ManualTaskRunner queue{clock};
    RecordingPage page;
    {
        // Declared before the coordinator, so at the end of the block the coordinator goes first
        // and the worker after it. The event loop does not run inside the block.
        PreviewDecorationWorker worker;
        WebPreviewCoordinator coordinator(page, clock, queue, worker);
        WebPreview preview = pageWithText(QString(200000, QChar(u'x')), 1);
        coordinator.update(preview);
    }
    // Delivers anything still queued for this thread, so a late answer would show up as a load.
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.loads.isEmpty());
}
