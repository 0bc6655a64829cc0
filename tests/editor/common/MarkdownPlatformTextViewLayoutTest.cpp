// What a change of insets or typography costs the layout of a long text, and that the text still sits where the
// writer expects it: insets move the text on screen without the layout starting over, and a new look lays out
// what is in view at once and the rest in Qt's later steps.

#include "editor/common/MarkdownPlatformTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using View = MarkdownPlatformTextView;

class AcceptingDelegate final : public View::Delegate {
public:
    bool shouldChangeText(View&, const TextChange&) override { return true; }
    void didChangeText(View&, const TextChange&) override {}
};

View::Typography look(qreal lineHeight, qreal spacing, QMarginsF insets)
{
    View::Typography result;
    result.font = QFont(QStringLiteral("DejaVu Sans"), 12);
    result.lineHeight = lineHeight;
    result.paragraphSpacing = spacing;
    result.insets = insets;
    return result;
}

QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1 of a text long enough to need its layout").arg(i);
    return lines.join(u'\n');
}

class MarkdownPlatformTextViewLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.resize(600, 400);
        view.setDelegate(&delegate);
        view.setTypography(look(26, 8, QMarginsF(24, 56, 24, 56)));
        view.show();
        QCoreApplication::processEvents();
    }

    // Where the caret before `position` sits in the viewport.
    QRect caretAt(qsizetype position)
    {
        QTextCursor cursor(view.document());
        cursor.setPosition(int(position));
        return view.cursorRect(cursor);
    }

    qsizetype blockStart(int number) { return view.document()->findBlockByNumber(number).position(); }

    AcceptingDelegate delegate;
    View view;
};

TEST_F(MarkdownPlatformTextViewLayoutTest, NewInsetsMoveTheTextOnScreenWithoutTheLayoutStartingOver)
{
    const int blocks = 3000;
    ASSERT_TRUE(view.setRawText(numberedLines(blocks)));
    view.layOutThrough(1e9);
    ASSERT_TRUE(view.isLaidOutCompletely());
    // QTextEdit takes the layout's new size on the next turn of the event loop.
    QCoreApplication::processEvents();
    const qreal step = 26 + 8;
    // Where the caret sits below its block's top, measured with the first insets.
    const int caretBelowTop = caretAt(0).top() - 56;
    const QTextFrameFormat frame = view.document()->rootFrame()->frameFormat();
    const QTextLayout* farLayout = view.document()->findBlockByNumber(2500).layout();
    const QPointF farPosition = farLayout->position();

    struct Case {
        QMarginsF insets;
    };
    for (const Case& c : {Case{{24, 96, 24, 96}}, Case{{24, 40, 24, 70}}, Case{{36, 56, 12, 56}}}) {
        SCOPED_TRACE(c.insets.top());
        view.setVerticalScrollOffset(0);
        view.setTextInsets(c.insets);
        // The layout keeps its margins and the lines where it put them.
        EXPECT_EQ(view.document()->rootFrame()->frameFormat(), frame);
        EXPECT_EQ(farLayout->position(), farPosition);
        EXPECT_GT(farLayout->lineCount(), 0);

        // At the top the first line sits below the new top inset, in document coordinates and on screen.
        EXPECT_EQ(view.verticalScrollOffset(), 0);
        EXPECT_EQ(view.blockBoundingRect(0).top(), c.insets.top());
        EXPECT_EQ(view.blockBoundingRect(10).top(), c.insets.top() + 10 * step);
        EXPECT_EQ(caretAt(0).top(), c.insets.top() + caretBelowTop);
        EXPECT_EQ(view.viewportMargins().left() + view.blockBoundingRect(0).left(), c.insets.left());

        // At the end the bottom inset follows the last line, and the scroll range ends there.
        const qreal lastBottom = view.blockBoundingRect(blocks - 1).bottom() - 8;
        EXPECT_EQ(view.documentHeight(), lastBottom + c.insets.bottom());
        view.setVerticalScrollOffset(int(1e8));
        EXPECT_EQ(view.verticalScrollOffset(), view.scrollMaximum());
        EXPECT_NEAR(view.scrollMaximum(), view.documentHeight() - view.viewport()->height(), 1);

        // A click on a far line puts the caret on that line.
        const qsizetype far = blockStart(blocks - 5) + 3;
        const QPoint point = caretAt(far).center();
        ASSERT_TRUE(view.viewport()->rect().contains(point));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, point);
        EXPECT_EQ(view.selectedRange(), (TextRange{far, 0}));
        EXPECT_EQ(view.positionAtViewportPoint(point), far);
    }
}

TEST_F(MarkdownPlatformTextViewLayoutTest, AScrolledTextStaysAtItsOffsetAndMovesByTheChangeOfTheTopInset)
{
    ASSERT_TRUE(view.setRawText(numberedLines(2000)));
    view.layOutThrough(1e9);
    view.setVerticalScrollOffset(5000);
    const qsizetype shown = view.positionAtViewportPoint(QPoint(10, 100));
    const int before = caretAt(shown).top();

    view.setTextInsets(QMarginsF(24, 90, 24, 90));
    EXPECT_EQ(view.verticalScrollOffset(), 5000);
    EXPECT_EQ(caretAt(shown).top(), before + 90 - 56);
    view.setTextInsets(QMarginsF(24, 56, 24, 56));
    EXPECT_EQ(caretAt(shown).top(), before);
}

TEST_F(MarkdownPlatformTextViewLayoutTest, ANewLookLaysOutWhatIsInViewAtOnceAndTheRestInLaterSteps)
{
    const int blocks = 20000;
    ASSERT_TRUE(view.setRawText(numberedLines(blocks)));
    view.layOutThrough(1e9);
    ASSERT_TRUE(view.isLaidOutCompletely());
    QCoreApplication::processEvents();
    view.setTextInsets(QMarginsF(24, 80, 24, 80));
    view.setVerticalScrollOffset(3000);

    view.setTypography(look(30, 10, QMarginsF(24, 80, 24, 80)));
    // Not all of it on the spot: a long text is laid out from the top in Qt's steps.
    EXPECT_FALSE(view.isLaidOutCompletely());
    // What the viewport shows is laid out, in the new look, where the offset says.
    EXPECT_EQ(view.verticalScrollOffset(), 3000);
    const int shownBlock = int((3000 + view.viewport()->height() - 80) / 40);
    EXPECT_GE(view.laidOutLength(), blockStart(shownBlock));
    const qsizetype shown = view.positionAtViewportPoint(QPoint(10, 5));
    EXPECT_NEAR(view.blockBoundingRectAt(shown).top() - 3000, 0, 40);
    for (const int number : {0, blocks / 2, blocks - 1})
        EXPECT_EQ(view.document()->findBlockByNumber(number).blockFormat().lineHeight(), 30) << number;

    // The background steps reach the end, with every block in the new look.
    for (int turn = 0; turn < 100000 && !view.isLaidOutCompletely(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(view.isLaidOutCompletely());
    EXPECT_EQ(view.blockBoundingRect(blocks - 1).top(), 80 + (blocks - 1) * 40.0);
    EXPECT_EQ(view.documentHeight(), 80 + blocks * 40.0 - 10 + 80);
}

} // namespace
} // namespace lumaroo
