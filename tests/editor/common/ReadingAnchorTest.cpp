#include "editor/common/ReadingAnchor.h"

#include "editor/common/MarkdownPlatformTextView.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

class ReadingAnchorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MarkdownPlatformTextView::Typography look;
        look.font = QFont(QStringLiteral("DejaVu Sans"), 12);
        look.lineHeight = 20;
        look.paragraphSpacing = 4;
        look.insets = QMarginsF(10, 30, 10, 30);
        view.setTypography(look);
        view.resize(400, 300);
        view.show();
        QStringList lines;
        for (int i = 0; i < 300; ++i)
            lines << QStringLiteral("line %1").arg(i, 3, 10, QChar(u'0'));
        ASSERT_TRUE(view.setRawText(lines.join(u'\n')));
    }

    static qint64 lineStart(int line) { return qint64(line) * 9; }

    MarkdownPlatformTextView view;
};

TEST_F(ReadingAnchorTest, ALineScrolledToTheTopIsTheAnchor)
{
    EXPECT_EQ(readingAnchorCharacterIndex(view), 0);
    for (const int line : {50, 120, 251}) {
        scrollTextViewToCharacter(lineStart(line) + 4, view);
        EXPECT_EQ(view.verticalScrollOffset(), 30 + line * 24) << line;
        EXPECT_EQ(readingAnchorCharacterIndex(view), lineStart(line)) << line;
    }
    // Near the end the scroll range holds the text back; the anchor is whatever line then leads.
    scrollTextViewToCharacter(view.textLength(), view);
    EXPECT_EQ(view.verticalScrollOffset(), view.verticalScrollBar()->maximum());
}

TEST_F(ReadingAnchorTest, AnEmptyTextReadsFromItsStart)
{
    view.setVerticalScrollOffset(200);
    ASSERT_TRUE(view.setRawText(QString()));
    EXPECT_EQ(readingAnchorCharacterIndex(view), 0);
    scrollTextViewToCharacter(5, view);
    EXPECT_EQ(view.verticalScrollOffset(), 0);
}

// A long text is laid out only as far as it is read: scrolling far down must still bring the line to the top, and
// to the very end of the text.
TEST_F(ReadingAnchorTest, ALongTextScrollsToAnyLine)
{
    QString text;
    const int lineCount = 100000;
    for (int i = 0; i < lineCount; ++i)
        text += QStringLiteral("%1\n").arg(i, 9, 10, QChar(u'0'));
    text.chop(1);
    ASSERT_EQ(text.size(), 1000000 - 1);
    ASSERT_TRUE(view.setRawText(text));
    for (const int line : {12345, 99990}) {
        const qint64 start = qint64(line) * 10;
        scrollTextViewToCharacter(start + 7, view);
        EXPECT_NEAR(view.verticalScrollOffset(), std::min(30 + line * 24, view.verticalScrollBar()->maximum()), 1)
            << line;
        if (view.verticalScrollOffset() == 30 + line * 24) {
            EXPECT_EQ(readingAnchorCharacterIndex(view), start) << line;
        }
    }
    scrollTextViewToCharacter(view.textLength() - 1, view);
    const int lastLineTop = 30 + (lineCount - 1) * 24;
    EXPECT_EQ(view.verticalScrollOffset(), view.verticalScrollBar()->maximum());
    EXPECT_LE(view.verticalScrollOffset(), lastLineTop);
    EXPECT_GE(view.verticalScrollOffset() + view.viewport()->height(), lastLineTop + 20) << "the last line is in view";
    // The line whose box holds the top of the view; a top past a line's middle or in a paragraph's spacing reads
    // from the next line.
    const int intoText = view.verticalScrollOffset() - 30;
    const qint64 topLine = intoText / 24 + (intoText % 24 > 10 ? 1 : 0);
    EXPECT_EQ(readingAnchorCharacterIndex(view), topLine * 10);
}

} // namespace
} // namespace lumaroo
