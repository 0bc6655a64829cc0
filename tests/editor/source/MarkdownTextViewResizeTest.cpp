// A resize of the source editor's window gives the text new insets: the text moves to them on screen, and the
// layout of a long text stays as it was, so a window being dragged taller lays nothing out again.

#include "editor/source/EditorTypography.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/source/SourceEditorHarness.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::SourceEditorHarness;

constexpr int kLines = 20'000;

QRect caretRect(MarkdownNSTextView& view, qsizetype position)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(int(position));
    return view.cursorRect(cursor);
}

qreal expectedTopInset(MarkdownNSTextView& view)
{
    return editorContainerGeometry(view.visibleAreaSize().width(), view.visibleAreaSize().height(), 760, false, false)
        .verticalInset;
}

TEST(MarkdownTextViewResize, ATallerWindowMovesTheTextToItsNewInsetWithoutLayingItOutAgain)
{
    SourceEditorHarness editor(test::numberedLines(kLines), QSize(1000, 400));
    MarkdownNSTextView& view = editor.view();
    // The background layout runs to the end of the text.
    for (int turn = 0; turn < 100'000 && !view.isLaidOutCompletely(); ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(view.isLaidOutCompletely());
    const qreal topBefore = view.typography().insets.top();
    const int caretBelowTop = caretRect(view, 0).top() - int(topBefore);
    const QTextFrameFormat frame = view.document()->rootFrame()->frameFormat();
    const QTextLayout* far = view.document()->findBlockByNumber(kLines - 10).layout();
    const QPointF farPosition = far->position();

    for (const int height : {700, 520, 900}) {
        SCOPED_TRACE(height);
        editor.window.resize(1000, height);
        QCoreApplication::processEvents();
        const qreal top = view.typography().insets.top();
        ASSERT_NEAR(top, expectedTopInset(view), 1.0 / 64);
        // The layout keeps its margins and its lines.
        EXPECT_EQ(view.document()->rootFrame()->frameFormat(), frame);
        EXPECT_EQ(far->position(), farPosition);
        EXPECT_TRUE(view.isLaidOutCompletely());
        // At the top the first line sits below the new inset on screen, to the pixel the scroll range allows.
        view.setVerticalScrollOffset(0);
        EXPECT_NEAR(view.blockBoundingRect(0).top(), top, 0.5);
        EXPECT_NEAR(caretRect(view, 0).top(), top + caretBelowTop, 1);
    }

    // The caret goes to the far end, is shown there, and typing lands there.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.selectedRange(), (TextRange{view.textLength(), 0}));
    EXPECT_TRUE(view.viewport()->rect().contains(caretRect(view, view.textLength()).center()));
    editor.type(QStringLiteral("!"));
    EXPECT_TRUE(view.rawText().endsWith(QStringLiteral("line 20000!")));
    const QRect caret = caretRect(view, view.textLength());
    EXPECT_TRUE(view.viewport()->rect().contains(caret.center()));
    EXPECT_EQ(view.positionAtViewportPoint(caret.center()), view.textLength());
}

} // namespace
} // namespace lumaroo
