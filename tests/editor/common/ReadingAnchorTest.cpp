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

TEST_F(ReadingAnchorTest, AnEmptyTextHasNoAnchor)
{
    ASSERT_TRUE(view.setRawText(QString()));
    EXPECT_EQ(readingAnchorCharacterIndex(view), std::nullopt);
    scrollTextViewToCharacter(5, view);
    EXPECT_EQ(view.verticalScrollOffset(), 0);
}

} // namespace
} // namespace lumaroo
