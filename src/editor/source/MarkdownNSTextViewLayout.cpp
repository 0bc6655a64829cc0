// The source text view's side of its own layout: giving each document the layout, reading it, and keeping the
// text still on screen while the layout learns the real heights of blocks above the view.
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/MarkdownSourceTextLayout.h"

#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace lumaroo {

MarkdownSourceTextLayout* MarkdownNSTextView::sourceLayout() const
{
    return qobject_cast<MarkdownSourceTextLayout*>(document()->documentLayout());
}

void MarkdownNSTextView::prepareDocumentLayout(QTextDocument& target) const
{
    target.setDocumentLayout(new MarkdownSourceTextLayout(&target));
}

void MarkdownNSTextView::documentInstalled()
{
    MarkdownSourceTextLayout* layout = sourceLayout();
    if (!layout)
        return;
    m_contentShiftRemainder = 0;
    layout->setViewTop(verticalScrollBar()->value());
    connect(layout, &MarkdownSourceTextLayout::contentShifted, this, &MarkdownNSTextView::followContentShift,
            Qt::UniqueConnection);
}

// The layout reports the shift after the new size, so the scroll range already holds the moved position.
void MarkdownNSTextView::followContentShift(qreal delta)
{
    QScrollBar* bar = verticalScrollBar();
    // A writer dragging the scroll bar decides the position; the text moves under the thumb as it would anyway.
    if (bar->isSliderDown())
        return;
    m_contentShiftRemainder += delta;
    const int whole = int(std::lround(m_contentShiftRemainder));
    if (whole == 0)
        return;
    m_contentShiftRemainder -= whole;
    m_followingContentShift = true;
    bar->setValue(bar->value() + whole);
    m_followingContentShift = false;
    if (MarkdownSourceTextLayout* layout = sourceLayout())
        layout->setViewTop(bar->value() + m_contentShiftRemainder);
}

// A scroll that follows the text moving in the layout leaves the picture as it is: moving the pixels would show
// the text displaced by the very distance the layout moved it.
void MarkdownNSTextView::scrollContentsBy(int dx, int dy)
{
    if (m_followingContentShift) {
        viewport()->update();
        return;
    }
    MarkdownPlatformTextView::scrollContentsBy(dx, dy);
}

qsizetype MarkdownNSTextView::layOutThrough(qreal documentY) const
{
    const MarkdownSourceTextLayout* layout = sourceLayout();
    if (!layout)
        return MarkdownPlatformTextView::layOutThrough(documentY);
    const qreal bottom = documentY + layoutOffset();
    layout->layOutBetween(bottom - std::max(viewport()->height(), 1), bottom);
    return layout->laidOutLength();
}

bool MarkdownNSTextView::isLaidOutCompletely() const
{
    const MarkdownSourceTextLayout* layout = sourceLayout();
    return layout ? layout->isLaidOutCompletely() : MarkdownPlatformTextView::isLaidOutCompletely();
}

qsizetype MarkdownNSTextView::laidOutLength() const
{
    const MarkdownSourceTextLayout* layout = sourceLayout();
    return layout ? layout->laidOutLength() : MarkdownPlatformTextView::laidOutLength();
}

QPointF MarkdownNSTextView::pointInsideText(QPointF documentPoint) const
{
    if (!sourceLayout())
        return MarkdownPlatformTextView::pointInsideText(documentPoint);
    return documentPoint;
}

} // namespace lumaroo
