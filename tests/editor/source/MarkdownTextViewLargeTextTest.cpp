// A text far longer than the view: the editor lays it out down to what it shows or scrolls to, and leaves the
// rest to Qt's layout in the background. Laying out all of it on the main thread costs seconds at a few
// megabytes, so the checks here are on how far the layout went, never on time.

#include "editor/source/MarkdownTextView.h"

#include "editor/source/MarkdownTextViewCoordinator.h"
#include "editor/source/SourceEditorHarness.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace lumaroo {
namespace {

using test::SourceEditorHarness;

constexpr int kLines = 150'000;

class MarkdownTextViewLargeTextTest : public ::testing::Test {
public:
    MarkdownTextViewLargeTextTest() : editor(test::numberedLines(kLines)) {}

    MarkdownTextView::Coordinator& coordinator() { return editor.coordinator(); }
    MarkdownNSTextView& view() { return editor.view(); }
    qsizetype start(int line) { return test::lineStart(editor.workspace.text, line); }
    qreal lineTopOnScreen(int line)
    {
        return coordinator().lineRectForCharacter(start(line), false)->top() - view().verticalScrollOffset();
    }

    // Qt lays out in steps of up to 200,000 characters, whatever it was asked for.
    static constexpr qsizetype layoutStep = 200'000;

    SourceEditorHarness editor;
};

TEST_F(MarkdownTextViewLargeTextTest, TheFirstShowingAndTypingLayOutOnlyWhatShows)
{
    view().repaint();
    EXPECT_FALSE(view().isLaidOutCompletely());
    // Near the bottom edge, where the comfort band scrolls the caret's line up after a keystroke.
    const int line = 17;
    view().setSelectedRange(TextRange{start(line), 0}, true);
    ASSERT_GT(coordinator().lineRectForCharacter(start(line), false)->bottom(), 0.72 * view().viewport()->height());
    editor.type(QStringLiteral("typed "));
    editor.runner.advance(3);
    ASSERT_EQ(editor.workspace.text.mid(start(line), 6), QStringLiteral("typed "));
    editor.update();
    const qreal before = view().verticalScrollOffset();
    coordinator().applyComfortScroll();
    EXPECT_GT(view().verticalScrollOffset(), before) << "the comfort band did not move the caret's line";
    view().repaint();
    EXPECT_FALSE(view().isLaidOutCompletely());
    EXPECT_LE(coordinator().furthestLayoutDemand, start(40) + layoutStep);
    EXPECT_LE(view().laidOutLength(), start(40) + layoutStep);
}

// A far target is reached exactly, with the text laid out down to it and one view below (in Qt's steps), not to
// the end.
TEST_F(MarkdownTextViewLargeTextTest, AFarTargetIsPlacedWithTheTextLaidOutOnlyDownToIt)
{
    struct Case {
        const char* name;
        int line;
        double placed;
        std::function<void(MarkdownTextViewLargeTextTest&, int line)> act;
    };
    const Case cases[] = {
        {"preview navigation", 30'000, 0.2,
         [](MarkdownTextViewLargeTextTest& t, int line) {
             t.editor.workspace.previewNavigationRequest =
                 PreviewSourceNavigationRequest{QUuid::createUuid(), DocumentTextRange{t.start(line), 0},
                                                DocumentTextRange{t.start(line), 0}, line, 0.2};
             t.editor.update();
         }},
        {"aligned selection", 45'000, 0.5,
         [](MarkdownTextViewLargeTextTest& t, int line) {
             TextSelectionRequest request = TextSelectionRequest::make(DocumentTextRange{t.start(line), 0}, true);
             request.verticalAlignment = 0.5;
             request.scrollBehavior = TextSelectionScrollBehavior::align(0.5);
             t.editor.workspace.selectionRequest = request;
             t.editor.update();
         }},
        {"restored origin", 60'000, 0,
         [](MarkdownTextViewLargeTextTest& t, int line) {
             const qreal top = t.coordinator().lineRectForCharacter(t.start(line), false)->top();
             t.coordinator().restoreViewportOrigin(QPointF(0, top));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What Qt's background layout has done so far is no part of the request.
        const qsizetype bound = std::max(view().laidOutLength(), start(c.line + 40)) + layoutStep;
        c.act(*this, c.line);
        EXPECT_NEAR(lineTopOnScreen(c.line), c.placed * view().viewport()->height(), 1);
        editor.runner.advance(1);
        EXPECT_NEAR(lineTopOnScreen(c.line), c.placed * view().viewport()->height(), 1);
        EXPECT_FALSE(view().isLaidOutCompletely());
        EXPECT_LE(coordinator().furthestLayoutDemand, bound);
        EXPECT_LE(view().laidOutLength(), bound);
    }
}

// Qt's own hit test walks on past the laid-out blocks for a point outside every block's lines, and the blocks it
// has not laid out yet send it to the end of the text: a press in the top inset or between two paragraphs must
// still land there.
TEST_F(MarkdownTextViewLargeTextTest, APressOutsideTheLinesLandsNearbyWhileTheTextIsBeingLaidOut)
{
    view().repaint();
    ASSERT_FALSE(view().isLaidOutCompletely());
    const qreal belowFifth = coordinator().lineRectForCharacter(start(5), false)->bottom() + 3;
    struct Case {
        const char* name;
        qreal y;
        qsizetype expected;
    };
    for (const Case& c : {Case{"top inset", 3, start(1)}, Case{"between two paragraphs", belowFifth, start(6)}}) {
        SCOPED_TRACE(c.name);
        const QPoint point(4, int(c.y - view().verticalScrollOffset()));
        EXPECT_EQ(view().positionAtViewportPoint(point), c.expected);
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, point);
        EXPECT_EQ(view().selectedRange(), (TextRange{c.expected, 0}));
        EXPECT_FALSE(view().isLaidOutCompletely());
    }
}

} // namespace
} // namespace lumaroo
