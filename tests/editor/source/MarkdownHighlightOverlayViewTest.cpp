/*
 * Checks where highlight marks lie over the text and what colour they paint. The static functions
 * turn a range into rectangles in viewport coordinates and the caret into its line, while
 * updateHighlights stores the ranges to paint and tells whether they changed. The fixture gives
 * the view a white ground and a fixed font, line height and insets; markColour finds a range's
 * first rectangle and reads one pixel of it from a grab of the viewport.
 */
#include "editor/source/MarkdownHighlightOverlayView.h"

#include "editor/source/MarkdownNSTextView.h"
#include "platform/time/Clock.h"

#include <QApplication>
#include <QPalette>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

class MarkdownHighlightOverlayViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QPalette palette = view.palette();
        palette.setColor(QPalette::Base, Qt::white);
        view.setPalette(palette);
        MarkdownPlatformTextView::Typography look;
        look.font = QFont(QStringLiteral("DejaVu Sans"), 12);
        look.lineHeight = 22;
        look.insets = QMarginsF(12, 12, 12, 12);
        view.setTypography(look);
        view.resize(400, 200);
        view.show();
    }

    void load(const QString& text) { ASSERT_TRUE(view.setRawText(text)); }

    // The colour just inside the left margin of a range's first mark, where no glyph is drawn.
    QColor markColour(TextRange range)
    {
        const QList<QRectF> rects = MarkdownHighlightOverlayView::rectangles(view, range);
        // An invalid colour, so a range without a mark cannot pass for white.
        if (rects.isEmpty())
            return QColor();
        const QImage image = view.viewport()->grab().toImage();
        const QPointF probe(rects.first().left() + 1.5, rects.first().center().y());
        return image.pixelColor(probe.toPoint());
    }

    // Comes before the view, which takes it when built, and so outlives it.
    ManualClock clock;
    MarkdownNSTextView view{clock};
};

TEST_F(MarkdownHighlightOverlayViewTest, RangesAreClampedToTheText)
{
    load("first line\nsecond");
    // The text has 10 + 1 + 6 = 17 units, so 17 is its end and leaves nothing to mark. A negative
    // start gives nothing instead of being moved to 0, while {14, 40} is cut to the 3 units left.
    EXPECT_TRUE(MarkdownHighlightOverlayView::rectangles(view, {17, 1}).isEmpty());
    EXPECT_TRUE(MarkdownHighlightOverlayView::rectangles(view, {20, 3}).isEmpty());
    EXPECT_TRUE(MarkdownHighlightOverlayView::rectangles(view, {-1, 3}).isEmpty());
    EXPECT_TRUE(MarkdownHighlightOverlayView::rectangles(view, {2, 0}).isEmpty());
    EXPECT_EQ(MarkdownHighlightOverlayView::rectangles(view, {14, 40}),
              MarkdownHighlightOverlayView::rectangles(view, {14, 3}));
    // A range across a line break has a mark on each line, the lower one below the upper one.
    const QList<QRectF> across = MarkdownHighlightOverlayView::rectangles(view, {6, 8});
    ASSERT_EQ(across.size(), 2);
    EXPECT_LT(across.at(0).top(), across.at(1).top());

    load("");
    EXPECT_TRUE(MarkdownHighlightOverlayView::rectangles(view, {0, 1}).isEmpty());
}

TEST_F(MarkdownHighlightOverlayViewTest, MarksArePaintedInOrderCurrentHitOverSearchHit)
{
    load("alpha beta gamma");
    const TextRange alpha{0, 5};
    const TextRange beta{6, 4};
    const TextRange gamma{11, 5};
    view.updateHighlights({alpha, beta}, beta, std::nullopt);
    const QColor plain = markColour(gamma);
    const QColor hit = markColour(alpha);
    const QColor current = markColour(beta);
    EXPECT_EQ(plain, QColor(Qt::white));
    // Yellow at 0.24 over white, then orange at 0.3 over that.
    EXPECT_NEAR(hit.blue(), 194, 6);
    EXPECT_NEAR(hit.red(), 255, 2);
    // Yellow keeps 0.76 of the white's blue, about 194, and orange keeps 0.7 of that, about 136.
    // Without the search hit below it, orange over white would give about 178.
    EXPECT_NEAR(current.blue(), 136, 6);
    EXPECT_NEAR(current.green(), 215, 6);

    // An empty document shows nothing, whatever is stored.
    load("");
    view.updateHighlights({alpha}, alpha, alpha);
    const QImage image = view.viewport()->grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
}

TEST_F(MarkdownHighlightOverlayViewTest, TheSameValuesCauseNoRepaint)
{
    MarkdownHighlightOverlayView overlay;
    EXPECT_FALSE(overlay.updateHighlights({}, std::nullopt, std::nullopt));
    EXPECT_TRUE(overlay.updateHighlights({{1, 2}}, std::nullopt, std::nullopt));
    EXPECT_FALSE(overlay.updateHighlights({{1, 2}}, std::nullopt, std::nullopt));
    EXPECT_TRUE(overlay.updateHighlights({{1, 2}}, TextRange{1, 2}, std::nullopt));
    // An empty range differs from no range, so setting it counts as a change.
    EXPECT_TRUE(overlay.updateHighlights({{1, 2}}, TextRange{1, 2}, TextRange{0, 0}));
    EXPECT_TRUE(overlay.updateHighlights({{1, 3}}, TextRange{1, 2}, TextRange{0, 0}));
}

TEST_F(MarkdownHighlightOverlayViewTest, TheActiveLineIsTheCaretsLineWithItsBreak)
{
    struct Case {
        QString text;
        qsizetype caret;
        std::optional<TextRange> line;
    };
    // In ab, break, cd, break, the second line starts at 3 and takes its break along: length 3.
    // Without the final break it is 2.
    const QList<Case> cases = {
        {"", 0, std::nullopt},
        {"ab\ncd\n", 6, TextRange{3, 3}}, // after the final break: the line that break ends
        {"ab\ncd\n", 3, TextRange{3, 3}},
        {"ab\ncd\n", 2, TextRange{0, 3}},
        {"ab\ncd", 5, TextRange{3, 2}},
        {"\n\n", 1, TextRange{1, 1}},
    };
    for (const Case& c : cases) {
        load(c.text);
        view.setSelectedRange({c.caret, 0});
        EXPECT_EQ(MarkdownHighlightOverlayView::activeLineRangeForCaret(view), c.line)
            << c.text.toStdString() << " @" << c.caret;
    }
}

TEST_F(MarkdownHighlightOverlayViewTest, MarksFollowTheTextWhenItScrolls)
{
    QStringList lines;
    for (int i = 0; i < 60; ++i)
        lines << QStringLiteral("line %1").arg(i, 2, 10, QChar(u'0'));
    load(lines.join(u'\n'));
    const TextRange hit{QStringLiteral("line 00\n").size() * 6, 7};
    const QRectF before = MarkdownHighlightOverlayView::rectangles(view, hit).first();
    // Sixty lines of 22 are far taller than the 200 high view, so there is room to scroll by 100,
    // and the marks move up by as much.
    view.verticalScrollBar()->setValue(100);
    const QRectF after = MarkdownHighlightOverlayView::rectangles(view, hit).first();
    EXPECT_DOUBLE_EQ(after.top(), before.top() - 100);
    view.updateHighlights({hit}, std::nullopt, std::nullopt);
    EXPECT_NEAR(markColour(hit).blue(), 194, 6);
}

} // namespace
} // namespace lumaroo
