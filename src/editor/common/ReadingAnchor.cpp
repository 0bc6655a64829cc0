#include "editor/common/ReadingAnchor.h"

#include "editor/common/MarkdownPlatformTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

// The top of the line holding a character, in document coordinates: the block's top plus whole lines, as the
// layout places lines of a fixed height.
qreal lineTop(const MarkdownPlatformTextView& view, const QTextBlock& block, qint64 index)
{
    const qreal blockTop = view.blockBoundingRect(block.blockNumber()).top();
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return blockTop;
    const QTextLine line = layout->lineForTextPosition(int(index - block.position()));
    if (!line.isValid())
        return blockTop;
    const qreal lineHeight = view.typography().lineHeight;
    return lineHeight > 0 ? blockTop + line.lineNumber() * lineHeight : blockTop + line.y();
}

} // namespace

std::optional<qint64> readingAnchorCharacterIndex(const MarkdownPlatformTextView& view)
{
    if (view.textLength() == 0)
        return std::nullopt;
    const QTextDocument& document = *view.document();
    // A point inside the text column: in the margins around it the layout's fuzzy hit is no guide.
    const QMarginsF insets = view.typography().insets;
    // The scrollable extent rather than the text's full height, which would lay out all of a long text.
    const qreal extent = view.verticalScrollBar()->maximum() + view.viewport()->height();
    const qreal bottom = std::max(insets.top(), extent - insets.bottom() - 1);
    const QPointF top(insets.left() + 1, std::clamp<qreal>(view.verticalScrollOffset(), insets.top(), bottom));
    const int hit = document.documentLayout()->hitTest(view.pointInsideText(top), Qt::FuzzyHit);
    const qint64 position = std::clamp<qint64>(hit, 0, view.textLength());
    const QTextBlock block = document.findBlock(int(position));
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return block.position();
    const QTextLine line = layout->lineForTextPosition(int(position - block.position()));
    return line.isValid() ? block.position() + line.textStart() : block.position();
}

void scrollTextViewToCharacter(qint64 index, MarkdownPlatformTextView& view)
{
    const qint64 clamped = std::clamp<qint64>(index, 0, view.textLength());
    const QTextBlock block = view.document()->findBlock(int(clamped));
    const qreal top = lineTop(view, block, clamped);
    // The scroll range follows the layout only on the next turn of the event loop; bring it up to date first.
    view.refreshScrollRange();
    view.setVerticalScrollOffset(int(std::lround(top)));
}

} // namespace lumaroo
