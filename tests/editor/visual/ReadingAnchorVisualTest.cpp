/*
 * Checks the two directions between a scroll position and a character in the visual editor's view:
 * scrollTextViewToCharacter puts a character's line at the top, and readingAnchorCharacterIndex
 * names the character being read there. The tests build a view from Markdown, show it and scroll
 * it. Where there is text, they measure against the line positions that lineTopOf reads from the
 * document layout.
 */
#include "editor/common/ReadingAnchor.h"

#include "VisualSurfaceHarness.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace lumaroo {
namespace {

// The top of the line holding a display character, as the layout placed it.
qreal lineTopOf(const MacVisualWorkspaceTextView& view, qint64 character)
{
    const QTextBlock block = view.document()->findBlock(int(character));
    // The result is dropped: the call has the layout place this block before its lines are read,
    // which matters far down a long document.
    view.document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(int(character - block.position()));
    return block.layout()->position().y() + line.y();
}

// Headings, wrapped paragraphs and quotes have lines of different heights; the line still reaches the top.
TEST(ReadingAnchorVisual, ScrollingPutsTheCharactersLineAtTheTop)
{
    QString source;
    for (int i = 0; i < 1500; ++i) {
        source += QStringLiteral("## Section %1\n\n").arg(i);
        source +=
            QStringLiteral("Some **bold** words that run on long enough to wrap inside the view's width, ") +
            QStringLiteral("carried over a second line and perhaps a third one as well, paragraph %1.\n\n").arg(i);
        source += QStringLiteral("> quoted %1\n\n").arg(i);
    }
    const auto harness = VisualSurfaceHarness::make(source);
    MacVisualWorkspaceTextView& view = harness->view();
    view.show();
    const QString display = view.rawText();
    ASSERT_GT(display.size(), 100000);

    const qint64 heading = display.indexOf(QStringLiteral("Section 700"));
    // The phrase is in each paragraph, so the search starts at section 900 to land in that one's
    // text.
    const qint64 wrapped = display.indexOf(QStringLiteral("a third"), display.indexOf(QStringLiteral("Section 900")));
    for (const qint64 character : {heading, wrapped, heading + 3}) {
        scrollTextViewToCharacter(character, view);
        EXPECT_NEAR(view.verticalScrollOffset(), lineTopOf(view, character), 1) << character;
        const std::optional<qint64> anchor = readingAnchorCharacterIndex(view);
        ASSERT_TRUE(anchor);
        // The anchor may be an earlier character than the one asked for, as long as both are on
        // the same line.
        EXPECT_LE(*anchor, character);
        EXPECT_NEAR(lineTopOf(view, *anchor), lineTopOf(view, character), 1) << character;
    }

    scrollTextViewToCharacter(display.size() - 1, view);
    // The last line cannot rise to the top, so the offset stops at its maximum and the line's top
    // only has to lie no lower than the viewport's bottom edge.
    EXPECT_EQ(view.verticalScrollOffset(), view.verticalScrollBar()->maximum());
    EXPECT_GE(view.verticalScrollOffset() + view.viewport()->height(), lineTopOf(view, display.size() - 1));
}

// A wheel leaves the top edge anywhere: inside a line's upper half the line is read first, past its middle (only
// its descenders in sight) or in the spacing under it the next one is.
TEST(ReadingAnchorVisual, ALineMostlyScrolledAwayGivesTheReadingToTheNextOne)
{
    QString source;
    for (int i = 1; i <= 80; ++i)
        source += QStringLiteral("%1. Note %1 of the list.\n").arg(i);
    const auto harness = VisualSurfaceHarness::make(source);
    MacVisualWorkspaceTextView& view = harness->view();
    view.setTextInsets(QMarginsF(22, 22, 22, 22));
    view.show();
    const QString display = view.rawText();
    const qint64 tenth = view.document()->findBlock(int(display.indexOf(QStringLiteral("Note 10 ")))).position();
    const qint64 eleventh = view.document()->findBlock(int(display.indexOf(QStringLiteral("Note 11 ")))).position();
    const QTextLine line = view.document()->findBlock(int(tenth)).layout()->lineAt(0);
    const qreal top = lineTopOf(view, tenth);
    // Without a gap, the case one pixel below the line would already be inside the next item.
    ASSERT_GT(lineTopOf(view, eleventh), top + line.height()) << "the items have no spacing between them";

    const struct {
        qreal offset;
        qint64 anchor;
    } cases[] = {
        {top, tenth},
        {top + line.height() * 0.4, tenth},
        {top + line.height() * 0.6, eleventh},
        {top + line.height() + 1, eleventh},
        {lineTopOf(view, eleventh), eleventh},
    };
    for (const auto& c : cases) {
        scrollTextViewToCharacter(tenth, view);
        view.setVerticalScrollOffset(int(std::lround(c.offset)));
        EXPECT_EQ(readingAnchorCharacterIndex(view), c.anchor)
            << "top edge at " << c.offset - top << " px into the line";
    }
}

TEST(ReadingAnchorVisual, AnEmptyViewReadsFromItsStart)
{
    const auto harness = VisualSurfaceHarness::make(QString());
    MacVisualWorkspaceTextView& view = harness->view();
    view.show();
    EXPECT_EQ(readingAnchorCharacterIndex(view), 0);
    // Character 10 is past the end of the empty text; the view must stay at 0.
    scrollTextViewToCharacter(10, view);
    EXPECT_EQ(view.verticalScrollOffset(), 0);
}

} // namespace
} // namespace lumaroo
