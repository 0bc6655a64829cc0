#include "editor/source/MarkdownHighlightOverlayView.h"

#include "editor/common/MarkdownPlatformTextView.h"
#include "editor/source/MarkdownSourceTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace lumaroo {

namespace {

std::optional<TextRange> intersection(TextRange a, TextRange b)
{
    const qsizetype start = std::max(a.location, b.location);
    const qsizetype end = std::min(a.end(), b.end());
    if (end <= start)
        return std::nullopt;
    return TextRange{start, end - start};
}

QPointF documentToViewport(const MarkdownPlatformTextView& view)
{
    return QPointF(-view.horizontalScrollBar()->value(), -view.verticalScrollBar()->value());
}

// The block whose box holds a document y, found by halving over block numbers: the layout's own hit test walks
// every block before it, which costs more than the repaint itself in a long text. A block the layout has not
// reached yet lies below anything painted (Qt lays out from the top, and the painted part first); asking for its
// box would lay out everything above it, half a long text on the first probe.
QTextBlock blockAtY(const QTextDocument& document, qreal y)
{
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    // The source editor's own layout knows every block's place, laid out or estimated.
    if (const auto* own = qobject_cast<const MarkdownSourceTextLayout*>(layout))
        return document.findBlockByNumber(own->blockNumberAt(y));
    const auto laidOutAbove = [&](const QTextBlock& block) {
        return block.layout() && block.layout()->lineCount() > 0 && layout->blockBoundingRect(block).top() <= y;
    };
    int low = 0;
    int high = document.blockCount() - 1;
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (laidOutAbove(document.findBlockByNumber(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    return document.findBlockByNumber(low);
}

// The characters laid out within a viewport rectangle, from the first block it meets to the end of the last.
TextRange visibleCharacters(const MarkdownPlatformTextView& view, const QRectF& area)
{
    const QTextDocument& document = *view.document();
    const qreal offset = -documentToViewport(view).y();
    const QTextBlock firstBlock = blockAtY(document, area.top() + offset);
    const QTextBlock lastBlock = blockAtY(document, area.bottom() + offset);
    const qsizetype start = firstBlock.position();
    const qsizetype end = lastBlock.position() + lastBlock.length();
    return TextRange{start, end - start};
}

} // namespace

bool MarkdownHighlightOverlayView::updateHighlights(const QList<TextRange>& searchRanges,
                                                    std::optional<TextRange> currentRange,
                                                    std::optional<TextRange> activeLineRange)
{
    if (searchRanges == m_searchRanges && currentRange == m_currentRange && activeLineRange == m_activeLineRange)
        return false;
    m_searchRanges = searchRanges;
    m_currentRange = currentRange;
    m_activeLineRange = activeLineRange;
    return true;
}

std::optional<TextRange> MarkdownHighlightOverlayView::activeLineRangeForCaret(const MarkdownPlatformTextView& view)
{
    const QString& text = view.rawText();
    if (text.isEmpty())
        return std::nullopt;
    // A caret after a final line break marks the line that break ends, not the empty line after it.
    const qsizetype caret = std::clamp<qsizetype>(view.selectedRange().location, 0, text.size() - 1);
    const qsizetype start = caret == 0 ? 0 : text.lastIndexOf(u'\n', caret - 1) + 1;
    const qsizetype lineBreak = text.indexOf(u'\n', caret);
    const qsizetype end = lineBreak < 0 ? text.size() : lineBreak + 1;
    return TextRange{start, end - start};
}

MarkdownHighlightOverlayView::Mark MarkdownHighlightOverlayView::activeLineMark(const MarkdownPlatformTextView& view)
{
    QColor accent = view.palette().color(QPalette::Highlight);
    accent.setAlphaF(0.1f);
    return {accent, 5};
}

MarkdownHighlightOverlayView::Mark MarkdownHighlightOverlayView::searchMark()
{
    QColor yellow(255, 204, 0);
    yellow.setAlphaF(0.24f);
    return {yellow, 4};
}

MarkdownHighlightOverlayView::Mark MarkdownHighlightOverlayView::currentMark()
{
    QColor orange(255, 149, 0);
    orange.setAlphaF(0.3f);
    return {orange, 4};
}

QList<QRectF> MarkdownHighlightOverlayView::rectangles(const MarkdownPlatformTextView& view, TextRange range)
{
    const qsizetype length = view.textLength();
    if (range.length < 1 || range.location < 0 || range.location >= length)
        return {};
    const TextRange clamped{range.location, std::min(length - range.location, range.length)};
    const QTextDocument& document = *view.document();
    const qreal fixedLineHeight = view.typography().lineHeight;
    const QPointF offset = documentToViewport(view);
    QList<QRectF> result;
    for (QTextBlock block = document.findBlock(int(clamped.location));
         block.isValid() && block.position() < clamped.end(); block = block.next()) {
        // The box first: it lays the block out when it has not been yet.
        const QRectF blockRect = document.documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        if (!layout)
            continue;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const qsizetype lineStart = block.position() + line.textStart();
            // The line's own characters plus, on the block's last line, the line break after it.
            const qsizetype lineEnd = lineStart + line.textLength() + (i == layout->lineCount() - 1 ? 1 : 0);
            const std::optional<TextRange> covered = intersection(clamped, TextRange{lineStart, lineEnd - lineStart});
            if (!covered)
                continue;
            qreal left = line.cursorToX(int(covered->location - block.position()));
            qreal right =
                line.cursorToX(int(std::min(covered->end(), lineStart + line.textLength()) - block.position()));
            if (covered->end() > lineStart + line.textLength())
                right = std::max(right, line.x() + line.naturalTextWidth());
            const qreal top = fixedLineHeight > 0 ? blockRect.top() + i * fixedLineHeight : blockRect.top() + line.y();
            const qreal height = fixedLineHeight > 0 ? fixedLineHeight : line.height();
            QRectF rect(blockRect.left() + left, top, std::max<qreal>(right - left, 0), height);
            result.append(rect.translated(offset).adjusted(-2.5, -1.5, 2.5, 1.5));
        }
    }
    return result;
}

void MarkdownHighlightOverlayView::paint(QPainter& painter, const MarkdownPlatformTextView& view,
                                         const QRectF& dirty) const
{
    if (view.rawText().isEmpty())
        return;
    const TextRange visible = visibleCharacters(view, dirty.adjusted(-8, -4, 8, 4));
    painter.save();
    // Antialiased rounded corners made a keystroke with a screen full of hits cost tens of milliseconds; at these
    // radii and alphas the aliased corners look the same. Each mark is filled on its own: one path for all
    // of them spans the viewport and sends the raster engine to its thread pool on every keystroke.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    const auto paintRanges = [&](const auto& ranges, const Mark& mark) {
        painter.setBrush(mark.fill);
        for (const TextRange& range : ranges) {
            // A hit partly in view is painted whole: visibility decides whether, its own lines decide where.
            if (!intersection(range, visible))
                continue;
            for (const QRectF& rect : rectangles(view, range)) {
                if (rect.intersects(dirty))
                    painter.drawRoundedRect(rect, mark.radius, mark.radius);
            }
        }
    };
    if (m_activeLineRange)
        paintRanges(QList<TextRange>{*m_activeLineRange}, activeLineMark(view));
    paintRanges(m_searchRanges, searchMark());
    if (m_currentRange)
        paintRanges(QList<TextRange>{*m_currentRange}, currentMark());
    painter.restore();
}

} // namespace lumaroo
