/*
 * Checks where the source editor scrolls for preview navigations, selections, reading holds, a
 * preserved viewport and typewriter mode. The fixture builds an editor over 2000 numbered lines,
 * and its navigate() and select() put a request into the workspace and call update(). Screen
 * positions are a line's place in the document minus the scroll offset, compared with a fraction
 * of the viewport's height. Follow-up scrolls run on the editor's runner and expiry is tested with
 * its clock, so the tests step time by hand and can look both before and after a follow-up.
 */
#include "editor/source/MarkdownTextView.h"

#include "editor/source/ScrollDiagnosticsLog.h"
#include "editor/source/SourceEditorHarness.h"
#include "support/TemporaryDirectory.h"
#include "workspace/visual/MacEditorRouteController.h"

#include <QFile>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::SourceEditorHarness;

constexpr int kLines = 2000;

// The tests use this controller for its document id and effective route. A review would throw and
// a completion would return false, so no source navigation can go through it.
class SourceRoute final : public MacEditorRouteController {
public:
    SourceNavigationReview routeMakeSourceNavigationReview() override
    {
        throw MacEditorRouteError(MacEditorRouteError::Case::unavailable);
    }
    bool routeCompleteSourceNavigation(const SourceNavigationReview&) override { return false; }
    std::optional<SourceRegistration> routeSourceRegistration() override { return std::nullopt; }
};

class MarkdownTextViewScrollingTest : public ::testing::Test {
protected:
    MarkdownTextViewScrollingTest()
        : route(std::make_shared<SourceRoute>()),
          editor(test::numberedLines(kLines), QSize(800, 600), [this](MarkdownTextView::Fields& fields) {
              route->documentID = fields.documentID;
              fields.experimentalRouteController = route;
          })
    {
    }

    MarkdownTextView::Coordinator& coordinator() { return editor.coordinator(); }
    MarkdownNSTextView& view() { return editor.view(); }
    qreal height() { return view().viewport()->height(); }
    qsizetype start(int line) { return test::lineStart(editor.workspace.text, line); }
    // Where a line's top sits in the visible area, as a fraction of its height.
    qreal lineTopOnScreen(int line) { return coordinator().lineRectForCharacter(start(line), false)->top() - offset(); }
    // In document coordinates, like the line rectangles, so the two can be subtracted.
    qreal offset() { return view().verticalScrollOffset(); }

    void update()
    {
        editor.update([this](MarkdownTextView::Fields& fields) { fields.experimentalRouteController = route; });
    }

    // Each call makes a new request id, so the editor takes it as a new navigation. Both ranges
    // are the same empty one at the line's start, which is where the caret is expected.
    void navigate(int line, double alignment)
    {
        editor.workspace.previewNavigationRequest = PreviewSourceNavigationRequest{
            QUuid::createUuid(), DocumentTextRange{start(line), 0}, DocumentTextRange{start(line), 0}, line, alignment};
        update();
    }

    void select(int line, std::optional<double> alignment, TextSelectionScrollBehavior behavior)
    {
        TextSelectionRequest request = TextSelectionRequest::make(DocumentTextRange{start(line), 0}, true);
        // Callers pass the same alignment here and inside align(); with preserveViewport they pass
        // none.
        request.verticalAlignment = alignment;
        request.scrollBehavior = behavior;
        // Keeping the viewport and scrolling to the selection contradict each other, so the scroll
        // is switched off for this behavior.
        if (behavior.kind() == TextSelectionScrollBehavior::Kind::preserveViewport)
            request.scrollsToSelection = false;
        editor.workspace.selectionRequest = request;
        update();
    }

    // Declared before the editor, whose setup lambda reads it during construction.
    std::shared_ptr<SourceRoute> route;
    SourceEditorHarness editor;
};

TEST_F(MarkdownTextViewScrollingTest, APreviewNavigationPutsTheLineAtItsAlignmentHeldBetween12And30Percent)
{
    struct Case {
        int line;
        double alignment;
        double placed;
    };
    // 0.2 lies inside the band and is kept, 0.5 is cut to 0.30 and 0.05 is raised to 0.12. The
    // last line of the text has no line below it and must still reach 0.2.
    for (const Case& c : {Case{500, 0.2, 0.2}, Case{900, 0.5, 0.30}, Case{1300, 0.05, 0.12}, Case{kLines, 0.2, 0.2}}) {
        SCOPED_TRACE(c.line);
        navigate(c.line, c.alignment);
        EXPECT_EQ(view().selectedRange(), (TextRange{start(c.line), 0}));
        EXPECT_NEAR(lineTopOnScreen(c.line), c.placed * height(), 1);
        // Follow-ups that are due at once must leave the line where the first scroll put it.
        editor.runner.advance(0);
        EXPECT_NEAR(lineTopOnScreen(c.line), c.placed * height(), 1);
    }
}

TEST_F(MarkdownTextViewScrollingTest, AnAlignedSelectionPutsTheLineBetween16And78Percent)
{
    struct Case {
        int line;
        double alignment;
        double placed;
    };
    // The band is wider than for a preview navigation: 0.9 is cut to 0.78, 0.1 is raised to 0.16,
    // and 0.4 stays.
    for (const Case& c : {Case{700, 0.9, 0.78}, Case{1100, 0.1, 0.16}, Case{1500, 0.4, 0.4}}) {
        SCOPED_TRACE(c.line);
        select(c.line, c.alignment, TextSelectionScrollBehavior::align(c.alignment));
        EXPECT_NEAR(lineTopOnScreen(c.line), c.placed * height(), 1);
        editor.runner.advance(0.2);
        EXPECT_NEAR(lineTopOnScreen(c.line), c.placed * height(), 1);
    }
}

TEST_F(MarkdownTextViewScrollingTest, ANewerGenerationSilencesTheFollowUpsOfAnOlderOne)
{
    select(800, 0.3, TextSelectionScrollBehavior::align(0.3));
    // The user scrolls away (no new generation): the follow-ups bring the line back.
    view().setVerticalScrollOffset(100);
    editor.runner.advance(0);
    EXPECT_NEAR(lineTopOnScreen(800), 0.3 * height(), 1);

    select(900, 0.3, TextSelectionScrollBehavior::align(0.3));
    coordinator().beginProgrammaticScroll();
    view().setVerticalScrollOffset(100);
    editor.runner.advance(1);
    EXPECT_EQ(offset(), 100);
}

TEST_F(MarkdownTextViewScrollingTest, TheComfortBandMovesOnlyACaretNearTheEdges)
{
    view().setVerticalScrollOffset(int(coordinator().lineRectForCharacter(start(1000), true)->top()));
    const qreal top = offset();
    // Gives the character at a fraction of the visible height, so a case can place the caret by
    // its position on screen.
    const auto caretOnScreen = [&](qreal fraction) {
        const int point = int(fraction * height());
        return view().positionAtViewportPoint(QPoint(100, point));
    };
    struct Case {
        double caretAt;
        std::optional<double> edgeAt; // the line's bottom (below the middle) or top goes there
    };
    // With a height of 600, a caret at 300 moves nothing. One at 540 brings its line's bottom to
    // 396, and one at 30 brings its line's top to 132.
    for (const Case& c : {Case{0.5, std::nullopt}, Case{0.9, 0.66}, Case{0.05, 0.22}}) {
        SCOPED_TRACE(c.caretAt);
        // The case before may have scrolled, so each one starts again from the same offset.
        view().setVerticalScrollOffset(int(top));
        const qsizetype caret = caretOnScreen(c.caretAt);
        view().setSelectedRange(TextRange{caret, 0}, true);
        coordinator().applyComfortScroll();
        // The rectangle is in document coordinates and does not change with scrolling; the offset
        // is taken off in the checks.
        const QRectF line = *coordinator().lineRectForCharacter(caret, false);
        if (!c.edgeAt)
            EXPECT_EQ(offset(), top);
        else if (*c.edgeAt > 0.5)
            EXPECT_NEAR(line.bottom() - offset(), *c.edgeAt * height(), 1);
        else
            EXPECT_NEAR(line.top() - offset(), *c.edgeAt * height(), 1);
    }
}

TEST_F(MarkdownTextViewScrollingTest, TypewriterModeKeepsTheCaretLineAt46Percent)
{
    view().setSelectedRange(TextRange{start(1200), 0}, true);
    update();
    editor.update([this](MarkdownTextView::Fields& fields) {
        fields.experimentalRouteController = route;
        fields.isTypewriterMode = true;
    });
    const QRectF line = *coordinator().lineRectForCharacter(start(1200), false);
    // Typewriter mode is measured at the line's center, unlike the alignments above, which go by
    // its top.
    EXPECT_NEAR(line.center().y() - offset(), 0.46 * height(), 1);
}

TEST_F(MarkdownTextViewScrollingTest, ThePreservedViewportIsLockedAgainstDriftsOfMoreThanOnePixel)
{
    view().setVerticalScrollOffset(5000);
    select(10, std::nullopt, TextSelectionScrollBehavior::preserveViewport());
    EXPECT_EQ(view().selectedRange(), (TextRange{start(10), 0}));
    EXPECT_EQ(offset(), 5000);
    // The drift counts from the locked origin 5000: 5001 is one pixel off and stays, while 5003 is
    // three off and is put back before the call returns.
    view().setVerticalScrollOffset(5001);
    EXPECT_EQ(offset(), 5001);
    view().setVerticalScrollOffset(5003);
    EXPECT_EQ(offset(), 5000);

    // After 0.9 s a drift stays and the lock is gone.
    editor.clock.advance(0.91);
    view().setVerticalScrollOffset(5200);
    EXPECT_EQ(offset(), 5200);
    EXPECT_FALSE(coordinator().viewportLockOrigin.has_value());
}

TEST_F(MarkdownTextViewScrollingTest, AGenerationStepClearsTheLockAsStale)
{
    view().setVerticalScrollOffset(5000);
    select(10, std::nullopt, TextSelectionScrollBehavior::preserveViewport());
    // The lock belongs to the generation it was made in. A new one ends it before its time is up,
    // so the 100 pixel drift below stays.
    coordinator().beginProgrammaticScroll();
    EXPECT_FALSE(coordinator().viewportLockOrigin.has_value());
    view().setVerticalScrollOffset(5100);
    EXPECT_EQ(offset(), 5100);
}

TEST_F(MarkdownTextViewScrollingTest, SixRestorePassesRunWithin072Seconds)
{
    test::TemporaryDirectory folder;
    ScrollDiagnosticsLog log(
        folder.path() + QStringLiteral("/scroll.log"), [] { return true; }, editor.clock);
    MarkdownTextView::Services services;
    editor.view().scrollDiagnostics = &log;
    coordinator().services().diagnostics = &log;
    view().setVerticalScrollOffset(5000);
    select(10, std::nullopt, TextSelectionScrollBehavior::preserveViewport());
    // Counts the log lines that name a restore follow-up that ran. It waits for pending writes
    // first, since the file would otherwise lag behind the runner, and a file that cannot be
    // opened counts as 0.
    const auto runs = [&] {
        log.waitForWrites();
        QFile file(log.logFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return qsizetype(0);
        const QString text = QString::fromUtf8(file.readAll());
        qsizetype count = 0;
        for (const QString& line : text.split(u'\n'))
            count += line.contains(QStringLiteral("restore.followUp")) && line.contains(QStringLiteral(".run "));
        return count;
    };
    editor.runner.advance(0.71);
    EXPECT_EQ(runs(), 5);
    // Five passes by 0.71 s and a sixth by 0.72 s pin the last one between the two times.
    editor.runner.advance(0.01);
    EXPECT_EQ(runs(), 6);
    // The log is a local of this test, while the editor belongs to the fixture and lives longer.
    // Both pointers have to be cleared before the log is destroyed.
    coordinator().services().diagnostics = nullptr;
    editor.view().scrollDiagnostics = nullptr;
}

TEST_F(MarkdownTextViewScrollingTest, RestoringAnOriginBeyondTheEndStopsAtTheLastReachableOne)
{
    // Ten million pixels lie far below the end of 2000 lines, so the offset has to stop at the
    // scroll maximum. That is the document's height plus 24 pixels less the viewport's height.
    coordinator().restoreViewportOrigin(QPointF(0, 1e7));
    EXPECT_EQ(offset(), view().scrollMaximum());
    EXPECT_NEAR(offset(), view().documentHeight() + 24 - height(), 1);
}

TEST_F(MarkdownTextViewScrollingTest, AReadingHoldKeepsItsCharacterAtTheTopUntilTheUserActs)
{
    struct Case {
        const char* name;
        std::function<void(MarkdownNSTextView&)> act;
    };
    const Case cases[] = {
        {"wheel",
         [](MarkdownNSTextView& view) {
             // An angle delta of -120 is one notch of a common mouse wheel, turned to scroll down.
             QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(view.viewport(), &wheel);
         }},
        {"click", [](MarkdownNSTextView& view) { QTest::mouseClick(view.viewport(), Qt::LeftButton); }},
        {"key", [](MarkdownNSTextView& view) { QTest::keyClick(&view, Qt::Key_Right); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype held = start(600 + 100 * int(&c - cases));
        coordinator().holdReadingPosition(held);
        EXPECT_EQ(coordinator().readingAnchor(), held);
        EXPECT_TRUE(view().suppressesProgrammaticSelectionScroll);
        editor.runner.advance(0.2);
        EXPECT_TRUE(coordinator().isReadingHoldActive());
        c.act(view());
        EXPECT_FALSE(coordinator().isReadingHoldActive());
        EXPECT_FALSE(view().suppressesProgrammaticSelectionScroll);
        // With the hold ended, a second of follow-ups must not bring the held line back.
        view().setVerticalScrollOffset(0);
        editor.runner.advance(1);
        EXPECT_EQ(offset(), 0);
    }
}

TEST_F(MarkdownTextViewScrollingTest, AHoldReappliesOnFollowUpsAndEndsWhenInputIsTakenAway)
{
    const qsizetype held = start(1500);
    coordinator().holdReadingPosition(held);
    // A scroll made by code is no user action: the hold survives it, and a follow-up within 0.05 s
    // brings the line back.
    view().setVerticalScrollOffset(0);
    editor.runner.advance(0.05);
    EXPECT_EQ(coordinator().readingAnchor(), held);
    // With the visual route shown, follow-ups leave the hidden source editor alone.
    route->setEffectiveRoute(MacExperimentalEditorRoute::visual);
    view().setVerticalScrollOffset(0);
    editor.runner.advance(0.2);
    EXPECT_EQ(offset(), 0);
    // Back on the source route, so that the check below is about input being turned off and not
    // about the hidden editor.
    route->setEffectiveRoute(MacExperimentalEditorRoute::source);
    coordinator().setRouteInputEnabled(false);
    EXPECT_FALSE(coordinator().readingHoldOffset.has_value());
}

TEST_F(MarkdownTextViewScrollingTest, AnExpiredHoldIsCancelledByTheNextReapply)
{
    coordinator().holdReadingPosition(start(300));
    // The clock moves past one second but the runner does not, so no follow-up notices the expiry
    // first; the reapply is called by hand.
    editor.clock.advance(1.01);
    coordinator().reapplyReadingHold(QStringLiteral("frame"));
    EXPECT_FALSE(coordinator().readingHoldOffset.has_value());
    EXPECT_TRUE(coordinator().routeReadingUserScrolled);
}

TEST_F(MarkdownTextViewScrollingTest, ANavigationDuringAHoldEndsIt)
{
    coordinator().holdReadingPosition(start(300));
    // The hold and the navigation want different offsets; the navigation wins and its line stays
    // at its own alignment.
    navigate(800, 0.2);
    EXPECT_FALSE(coordinator().isReadingHoldActive());
    EXPECT_NEAR(lineTopOnScreen(800), 0.2 * height(), 1);
}

TEST_F(MarkdownTextViewScrollingTest, TheDiagnosticRunKeysReplayOnePreviewClick)
{
    test::TemporaryDirectory folder;
    ScrollDiagnosticsLog log(
        folder.path() + QStringLiteral("/scroll.log"), [] { return true; }, editor.clock);
    coordinator().services().diagnostics = &log;
    // The update reads both keys, acts as a preview click on that line with alignment 0.2, and
    // removes the run id so that it is used up.
    editor.defaults.set(QStringLiteral("LumarooScrollDiagnosticRunID"), UserDefaultsValue(QStringLiteral("run-1")));
    editor.defaults.set(QStringLiteral("LumarooScrollDiagnosticLine"), UserDefaultsValue(qint64(700)));
    update();
    EXPECT_EQ(view().selectedRange(), (TextRange{start(700), 0}));
    EXPECT_NEAR(lineTopOnScreen(700), 0.2 * height(), 1);
    EXPECT_FALSE(editor.defaults.contains(QStringLiteral("LumarooScrollDiagnosticRunID")));
    // The same run does not replay, and a new one is not taken from a stale value.
    view().setSelectedRange(TextRange{0, 0});
    // The line is now 900 instead of 700, so a replay would show as a selection away from 0. The
    // run id alone decides that this is no new run.
    editor.defaults.set(QStringLiteral("LumarooScrollDiagnosticRunID"), UserDefaultsValue(QStringLiteral("run-1")));
    editor.defaults.set(QStringLiteral("LumarooScrollDiagnosticLine"), UserDefaultsValue(qint64(900)));
    update();
    EXPECT_EQ(view().selectedRange(), (TextRange{0, 0}));
    // Writes still under way must finish before the log and its temporary folder are destroyed.
    log.waitForWrites();
    coordinator().services().diagnostics = nullptr;
}

TEST_F(MarkdownTextViewScrollingTest, HighlightsKeepValidHitsClippedToTheTextAndTheActiveLineOnlyInTypewriterMode)
{
    const qsizetype length = view().textLength();
    editor.update([&](MarkdownTextView::Fields& fields) {
        fields.experimentalRouteController = route;
        // The first starts before the text, the second is empty and the third starts at the very
        // end, so these three are dropped. {10, 4} is kept whole, and the last one is cut from 10
        // units to the 2 that remain.
        fields.highlightRanges = {TextRange{-1, 3}, TextRange{5, 0}, TextRange{length, 2}, TextRange{10, 4},
                                  TextRange{length - 2, 10}};
        fields.currentHighlightRange = TextRange{length - 1, 5};
    });
    EXPECT_EQ(coordinator().appliedSearchRanges, (QList<TextRange>{TextRange{10, 4}, TextRange{length - 2, 2}}));
    EXPECT_EQ(coordinator().appliedCurrentRange, (TextRange{length - 1, 1}));
    EXPECT_FALSE(coordinator().appliedActiveLineRange.has_value());
    view().setSelectedRange(TextRange{start(3) + 2, 0});
    editor.update([&](MarkdownTextView::Fields& fields) {
        fields.experimentalRouteController = route;
        fields.isTypewriterMode = true;
    });
    ASSERT_TRUE(coordinator().appliedActiveLineRange.has_value());
    EXPECT_EQ(coordinator().appliedActiveLineRange->location, start(3));
}

} // namespace
} // namespace lumaroo
