#include "editor/common/ReadingAnchor.h"

#include "editor/common/MarkdownPlatformTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

// The line holding a character, in document coordinates. Lines of a fixed height sit whole line heights below
// their block's top (the layout's own positions of them are rounded apart); other lines where the layout put them.
QRectF lineRect(const MarkdownPlatformTextView& view, const QTextBlock& block, qint64 index)
{
    const QRectF box = view.blockBoundingRect(block.blockNumber());
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return QRectF(box.left(), box.top(), box.width(), 0);
    QTextLine line = layout->lineForTextPosition(int(index - block.position()));
    if (!line.isValid())
        line = layout->lineAt(layout->lineCount() - 1);
    const QTextBlockFormat format = block.blockFormat();
    if (format.lineHeightType() == QTextBlockFormat::FixedHeight && format.lineHeight() > 0)
        return QRectF(box.left(), box.top() + line.lineNumber() * format.lineHeight(), box.width(),
                      format.lineHeight());
    return QRectF(box.left(), layout->position().y() - view.layoutOffset() + line.y(), box.width(), line.height());
}

} // namespace

std::optional<qint64> readingAnchorCharacterIndex(const MarkdownPlatformTextView& view)
{
    if (view.textLength() == 0)
        return 0;
    const QTextDocument& document = *view.document();
    // A point inside the text column: in the margins around it the layout's fuzzy hit is no guide.
    const QMarginsF insets = view.typography().insets;
    // The scrollable extent rather than the text's full height, which would lay out all of a long text.
    const qreal extent = view.scrollMaximum() + view.viewport()->height();
    const qreal bottom = std::max(insets.top(), extent - insets.bottom() - 1);
    const QPointF top(insets.left() + 1, std::clamp<qreal>(view.verticalScrollOffset(), insets.top(), bottom));
    const QPointF inside = view.pointInsideText(top) + QPointF(0, view.layoutOffset());
    const int hit = document.documentLayout()->hitTest(inside, Qt::FuzzyHit);
    const qint64 position = std::clamp<qint64>(hit, 0, view.textLength());
    const QTextBlock block = document.findBlock(int(position));
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return block.position();
    const QTextLine line = layout->lineForTextPosition(int(position - block.position()));
    if (!line.isValid())
        return block.position();
    // A line with more than half of it above the top edge shows the writer no more than its descenders: the
    // reading goes on from the line that comes next.
    if (top.y() > lineRect(view, block, position).center().y()) {
        if (line.lineNumber() + 1 < layout->lineCount())
            return block.position() + layout->lineAt(line.lineNumber() + 1).textStart();
        if (const QTextBlock next = block.next(); next.isValid())
            return next.position();
    }
    return block.position() + line.textStart();
}

void scrollTextViewToCharacter(qint64 index, MarkdownPlatformTextView& view)
{
    if (view.textLength() == 0) {
        view.setVerticalScrollOffset(0);
        return;
    }
    const qint64 clamped = std::clamp<qint64>(index, 0, view.textLength());
    const QTextBlock block = view.document()->findBlock(int(clamped));
    const QRectF line = lineRect(view, block, clamped);
    // The layout reaches only as far as it was asked: lay out a screen below the line too, or the scroll range
    // would end before the line can reach the top.
    const qreal viewport = std::max(view.viewport()->height(), 1);
    view.layOutThrough(line.top() + viewport + 2 * std::max<qreal>(line.height(), 1));
    // The scroll range follows the layout only on the next turn of the event loop; bring it up to date first.
    view.refreshScrollRange();
    view.setVerticalScrollOffset(int(std::lround(std::max<qreal>(line.top(), 0))));
}

} // namespace lumaroo
