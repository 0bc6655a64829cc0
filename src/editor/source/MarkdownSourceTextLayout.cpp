/*
 * Lays out a text document block by block and only where needed. Each block starts with a height
 * estimated from its character count; `settle` replaces it with real lines when painting, a hit
 * test, a rectangle query or a background slice reaches the block. `m_heights` turns these heights
 * into block tops and finds the block at a y, and the per-block vectors beside it must keep the
 * same count and order. A change to the whole text only marks the estimates as pending, so
 * `ensureEstimated` has to run before per-block state is read. Height changes are gathered, and
 * `report` sends the new size first and then the shift of the text above the view.
 */
#include "editor/source/MarkdownSourceTextLayout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

// Qt's layouts work in 1/64 px; positions added up from such values stay exact.
qreal toLayoutUnit(qreal pixels)
{
    // Rounds to the nearest step: 17.3 becomes 1107 / 64 = 17.296875.
    return std::round(pixels * 64.0) / 64.0;
}

// Leading and trailing alignments follow the paragraph's direction unless they are absolute.
Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    if (direction != Qt::RightToLeft || (alignment & Qt::AlignAbsolute))
        return alignment;
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    if (horizontal == Qt::AlignLeft)
        return (alignment & ~Qt::AlignHorizontal_Mask) | Qt::AlignRight;
    if (horizontal == Qt::AlignRight)
        return (alignment & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
    // Centred and justified text has no side to swap.
    return alignment;
}

// A line of fixed height carries its baseline at four fifths of the height, as in Qt's own layout, so that the
// text sits where it sat before; the line's glyph box is moved down from the top of its slot by the difference.
qreal fixedHeightShift(qreal lineHeight, const QTextLine& line)
{
    // Works in whole 1/64 px. A height of 24 over an ascent of 14 without leading gives 1536 * 4 /
    // 5 = 1228, less 896 is 332, so the glyphs move down 5.1875 px. With glyphs too tall for the
    // slot the result is negative and they move up.
    const qint64 height = qRound64(lineHeight * 64);
    const qint64 baseline = qRound64((line.ascent() + std::max<qreal>(line.leading(), 0)) * 64);
    return qreal(height * 4 / 5 - baseline) / 64.0;
}

} // namespace

// `documentChanged` uses this to tell a real change from a setting given again. A new field that
// affects line breaks or heights must be compared here as well, or its change would leave old
// lines standing.
bool MarkdownSourceTextLayout::Geometry::operator==(const Geometry& other) const
{
    return pageWidth == other.pageWidth && left == other.left && top == other.top && right == other.right &&
           bottom == other.bottom && font == other.font && indentWidth == other.indentWidth &&
           option.textDirection() == other.option.textDirection() && option.wrapMode() == other.option.wrapMode() &&
           option.tabStopDistance() == other.option.tabStopDistance() && option.flags() == other.option.flags() &&
           option.alignment() == other.option.alignment();
}

MarkdownSourceTextLayout::MarkdownSourceTextLayout(QTextDocument* document) : QAbstractTextDocumentLayout(document)
{
    m_reportTimer.setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop, so requests made during one
    // call are answered together afterwards.
    m_reportTimer.setInterval(0);
    connect(&m_reportTimer, &QTimer::timeout, this, &MarkdownSourceTextLayout::report);
    m_backgroundTimer.setSingleShot(true);
    m_backgroundTimer.setInterval(0);
    connect(&m_backgroundTimer, &QTimer::timeout, this, &MarkdownSourceTextLayout::runBackgroundSlice);
}

MarkdownSourceTextLayout::~MarkdownSourceTextLayout() = default;

// ---------------------------------------------------------------------------------------------------------
// Estimates

MarkdownSourceTextLayout::Geometry MarkdownSourceTextLayout::currentGeometry() const
{
    const QTextDocument& text = *document();
    const QTextFrameFormat frame = text.rootFrame()->frameFormat();
    // Border and padding take room on all four sides, so they are added to each margin, and the
    // rest of the code deals with one inset per side.
    const qreal edge = frame.border() + frame.padding();
    Geometry geometry;
    geometry.pageWidth = text.pageSize().width();
    geometry.left = frame.leftMargin() + edge;
    geometry.top = frame.topMargin() + edge;
    geometry.right = frame.rightMargin() + edge;
    geometry.bottom = frame.bottomMargin() + edge;
    geometry.font = text.defaultFont();
    geometry.option = text.defaultTextOption();
    geometry.indentWidth = text.indentWidth();
    return geometry;
}

// Blocks with the same format share one cached entry. The entries contain widths derived from the
// geometry, which is why `estimateAll` empties the cache when it takes a new geometry.
const MarkdownSourceTextLayout::FormatMetrics& MarkdownSourceTextLayout::metricsFor(const QTextBlock& block) const
{
    const int key = block.blockFormatIndex();
    if (const auto found = m_formats.constFind(key); found != m_formats.constEnd())
        return *found;
    const QTextBlockFormat format = block.blockFormat();
    FormatMetrics metrics;
    metrics.topMargin = format.topMargin();
    metrics.bottomMargin = format.bottomMargin();
    // The indent is a number of levels: a left margin of 10 with two levels of 40 starts the lines
    // at 90.
    metrics.leftOffset = format.leftMargin() + format.indent() * m_geometry.indentWidth;
    // Margins wider than the page would give a negative width, so it stops at 0.
    metrics.lineWidth = std::max<qreal>(0, m_geometry.textWidth() - metrics.leftOffset - format.rightMargin());
    metrics.firstLineIndent = format.textIndent();
    metrics.lineHeightType = format.lineHeightType();
    metrics.lineHeight = format.lineHeight();
    metrics.wraps =
        m_geometry.wraps() && !format.nonBreakableLines() && m_geometry.option.wrapMode() != QTextOption::NoWrap;
    return *m_formats.insert(key, metrics);
}

// The distance from the top of one line to the top of the next. Estimates and real lines both go
// through here, so a block whose line count was guessed right differs by no more than its font's
// real height.
qreal MarkdownSourceTextLayout::lineAdvance(const FormatMetrics& format, qreal naturalHeight) const
{
    switch (format.lineHeightType) {
    case QTextBlockFormat::FixedHeight:
        // A fixed or proportional height of 0 or less would stack the lines on each other or run
        // upwards, so the natural height is used instead.
        return format.lineHeight > 0 ? format.lineHeight : naturalHeight;
    case QTextBlockFormat::ProportionalHeight:
        // The value is a percentage: 150 on a natural height of 17 gives 25.5.
        return format.lineHeight > 0 ? toLayoutUnit(naturalHeight * format.lineHeight / 100) : naturalHeight;
    case QTextBlockFormat::MinimumHeight:
        return std::max(naturalHeight, format.lineHeight);
    case QTextBlockFormat::LineDistanceHeight:
        return naturalHeight + format.lineHeight;
    default:
        return naturalHeight;
    }
}

qreal MarkdownSourceTextLayout::estimatedHeight(const QTextBlock& block) const
{
    const FormatMetrics& format = metricsFor(block);
    // The block's length includes its separator, which takes no room on a line.
    const int characters = block.length() - 1;
    qreal lines = 1;
    if (format.wraps && format.lineWidth > 0 && characters > 0)
        lines = std::max<qreal>(1, std::ceil(characters * m_averageCharacterWidth / format.lineWidth));
    return lines * lineAdvance(format, m_fontHeight);
}

// Between two blocks lies the larger of the upper one's bottom margin and the lower one's top margin; each block
// carries its own bottom margin, so a top margin counts only by what it exceeds the margin above. The first
// block's top margin is taken up by the frame's, as in Qt's layout.
qreal MarkdownSourceTextLayout::topGap(const FormatMetrics& format, int index) const
{
    if (index == 0)
        return 0;
    const QTextBlock previous = document()->findBlockByNumber(index - 1);
    // A top margin of 12 below a bottom margin of 8 adds 4; a top margin of 6 adds nothing.
    return std::max<qreal>(0, format.topMargin - metricsFor(previous).bottomMargin);
}

// The gate for every reader of per-block state: after a change to the whole text the vectors and
// heights may still describe the old blocks until this has run.
void MarkdownSourceTextLayout::ensureEstimated() const
{
    if (m_wholeTextPending)
        estimateAll();
}

void MarkdownSourceTextLayout::estimateAll() const
{
    m_wholeTextPending = false;
    const QTextDocument& text = *document();
    // `metricsFor` and `estimatedHeight` read the geometry, the format cache and the two font
    // measures, so all of them are renewed before the loop.
    m_geometry = currentGeometry();
    m_formats.clear();
    const QFontMetricsF metrics(m_geometry.font);
    // Both measures are kept at 1 or more, so a font that reports nothing still gives blocks a
    // height.
    m_averageCharacterWidth = std::max<qreal>(1, metrics.averageCharWidth());
    m_fontHeight = std::max<qreal>(1, std::ceil(metrics.ascent() + metrics.descent()));

    const int count = text.blockCount();
    // Lines laid out for the old geometry would mislead whoever reads a block's layout before asking for it.
    const bool sameBlocks = int(m_exact.size()) == count;
    std::vector<double> heights(size_t(count), 0);
    m_linesHeights.assign(size_t(count), 0);
    m_topGaps.assign(size_t(count), 0);
    m_lengths.assign(size_t(count), 0);
    std::vector<std::uint8_t> wasExact(size_t(count), 0);
    // The old flags are matched to blocks by index, which makes sense only while the count is the
    // same. Otherwise `wasExact` stays all zero.
    if (sameBlocks)
        wasExact.swap(m_exact);
    m_exact.assign(size_t(count), 0);
    qreal previousBottom = 0;
    int index = 0;
    for (QTextBlock block = text.begin(); block.isValid() && index < count; block = block.next(), ++index) {
        if (wasExact[size_t(index)])
            block.layout()->clearLayout();
        const FormatMetrics& format = metricsFor(block);
        // The rule of `topGap`, with the margin of the block above carried along instead of looked
        // up for each block.
        const qreal gap = index == 0 ? 0 : std::max<qreal>(0, format.topMargin - previousBottom);
        const qreal lines = estimatedHeight(block);
        m_linesHeights[size_t(index)] = lines;
        m_topGaps[size_t(index)] = gap;
        // A block's full height is its gap, its lines and its bottom margin: 4 + 3 lines of 20 + 8
        // = 72.
        heights[size_t(index)] = gap + lines + format.bottomMargin;
        m_lengths[size_t(index)] = block.length();
        previousBottom = format.bottomMargin;
    }
    m_heights.assign(std::move(heights));
    // The accounts start over: every block is an estimate, no character is laid out, and the
    // background begins at the top.
    m_estimatedCount = count;
    m_laidOutCharacters = 0;
    m_characterCount = text.characterCount();
    m_nextBackgroundBlock = 0;
    scheduleBackground();
}

// Exchanges the records of `oldCount` blocks for estimates of the `newCount` blocks now in the
// document. The document has already changed while the vectors still describe the old blocks, and
// the caller has checked that the old range lies within them.
void MarkdownSourceTextLayout::replaceBlocks(int first, int oldCount, int newCount) const
{
    // The old blocks leave the accounts first, because this needs the flags and lengths that the
    // splices below overwrite.
    for (int index = first; index < first + oldCount; ++index) {
        if (m_exact[size_t(index)])
            m_laidOutCharacters -= m_lengths[size_t(index)];
        else
            --m_estimatedCount;
    }
    const auto splice = [&](auto& values, auto filler) {
        const auto begin = values.begin() + first;
        // An edit within paragraphs keeps the count, so the entries are overwritten in place and
        // nothing behind them has to move.
        if (oldCount == newCount) {
            std::fill(begin, begin + newCount, filler);
            return;
        }
        values.erase(begin, begin + oldCount);
        // The position is computed again because the erase has invalidated `begin`.
        values.insert(values.begin() + first, size_t(newCount), filler);
    };
    splice(m_exact, std::uint8_t(0));
    splice(m_lengths, 0);
    splice(m_linesHeights, qreal(0));
    splice(m_topGaps, qreal(0));
    std::vector<double> heights(size_t(newCount), 0);
    QTextBlock block = document()->findBlockByNumber(first);
    for (int offset = 0; offset < newCount && block.isValid(); ++offset, block = block.next()) {
        const int index = first + offset;
        const FormatMetrics& format = metricsFor(block);
        const qreal lines = estimatedHeight(block);
        m_linesHeights[size_t(index)] = lines;
        // Needs the bottom margin of the block above, which comes from the document and not from
        // the vectors.
        m_topGaps[size_t(index)] = topGap(format, index);
        m_lengths[size_t(index)] = block.length();
        heights[size_t(offset)] = m_topGaps[size_t(index)] + lines + format.bottomMargin;
    }
    m_heights.replace(first, oldCount, heights);
    m_estimatedCount += newCount;
    // The background search moves back to the first new block, so that it does not start behind
    // fresh estimates.
    m_nextBackgroundBlock = std::min(m_nextBackgroundBlock, first);
}

// ---------------------------------------------------------------------------------------------------------
// Laying out blocks

bool MarkdownSourceTextLayout::settle(const QTextBlock& block, int index) const
{
    // Gives a block its real lines unless it has them already. The result tells whether its height
    // changed, and the caller then has to see that a report follows. The estimates must be in
    // place before this is called.
    if (m_exact[size_t(index)]) {
        if (block.layout()->lineCount() > 0)
            return false;
        // Qt dropped the lines (a change of the block's text or formats arrives right after): lay out anew.
        m_exact[size_t(index)] = 0;
        // Takes the block back out of the accounts, since the steps below count it again.
        m_laidOutCharacters -= m_lengths[size_t(index)];
        ++m_estimatedCount;
    }
    // Read before the new height is stored: the old extent decides whether the block lay above the
    // view.
    const double oldTop = m_heights.top(index);
    const double oldHeight = m_heights.height(index);
    layOutLines(block, index);
    m_exact[size_t(index)] = 1;
    --m_estimatedCount;
    m_laidOutCharacters += m_lengths[size_t(index)];
    const FormatMetrics& format = metricsFor(block);
    const double height = m_topGaps[size_t(index)] + m_linesHeights[size_t(index)] + format.bottomMargin;
    // An estimate that was exactly right moves nothing, so there is no shift and nothing to
    // report.
    if (height == oldHeight)
        return false;
    m_heights.set(index, height);
    // The text in view stays where the writer sees it when a block above it learns its real height.
    if (oldTop + oldHeight <= m_viewTop) {
        // With the view at 500, a block from 100 to 160 that turns out 80 high shifts the text by
        // 20 and the view top to 520. Both move together, so the next block is compared with the
        // moved position. A block that reaches into the view causes no shift.
        m_pendingShift += height - oldHeight;
        m_viewTop += height - oldHeight;
    }
    return true;
}

void MarkdownSourceTextLayout::layOutLines(const QTextBlock& block, int index) const
{
    QTextLayout* layout = block.layout();
    const FormatMetrics& format = metricsFor(block);
    const QTextBlockFormat blockFormat = block.blockFormat();
    // Starts from the document's option, and the block's own direction, alignment, wrapping and
    // tabs replace parts of it.
    QTextOption option = m_geometry.option;
    const Qt::LayoutDirection direction = block.textDirection();
    option.setTextDirection(direction);
    option.setAlignment(visualAlignment(direction, blockFormat.alignment()));
    if (!format.wraps)
        option.setWrapMode(QTextOption::NoWrap);
    if (const QList<QTextOption::Tab> tabs = blockFormat.tabPositions(); !tabs.isEmpty())
        option.setTabs(tabs);
    layout->setTextOption(option);

    qreal y = 0;
    layout->beginLayout();
    for (bool first = true;; first = false) {
        QTextLine line = layout->createLine();
        // No valid line means that the text is used up. An empty block still gets one line, and
        // `settle` relies on that when it takes a layout without lines for one that was dropped.
        if (!line.isValid())
            break;
        // Only the first line of a paragraph is indented, and its width shrinks by the same amount
        // so that the right edge stays in place.
        const qreal indent = first ? format.firstLineIndent : 0;
        line.setLineWidth(format.wraps ? std::max<qreal>(0, format.lineWidth - indent)
                                       : std::max<qreal>(format.lineWidth - indent, 1));
        // The width must be set before this, as the line takes in its text then and has no final
        // height earlier.
        const qreal advance = lineAdvance(format, line.height());
        // Only fixed heights move the glyphs within their slot. Other types leave them at the top,
        // with any extra room below.
        const qreal shift = format.lineHeightType == QTextBlockFormat::FixedHeight && format.lineHeight > 0
                                ? fixedHeightShift(advance, line)
                                : 0;
        line.setPosition(QPointF(indent, y + shift));
        // Steps by the slot and not by the glyph box, so the shift of one line does not add up
        // over the following ones.
        y += advance;
    }
    layout->endLayout();
    // The sum of the slots alone; `settle` adds the gap and the bottom margin.
    m_linesHeights[size_t(index)] = y;
}

qreal MarkdownSourceTextLayout::linesTop(int index) const
{
    // A block's entry in the heights begins with its gap, so its lines start below that.
    return m_geometry.top + m_heights.top(index) + m_topGaps[size_t(index)];
}

qreal MarkdownSourceTextLayout::linesHeight(int index) const
{
    return m_linesHeights[size_t(index)];
}

// Line positions are relative to their block, so a block moved by height changes above it needs
// only a new origin and no new lines. The origin goes stale with each such change, so it is set
// again before each use.
void MarkdownSourceTextLayout::placeLayout(const QTextBlock& block, int index) const
{
    const FormatMetrics& format = metricsFor(block);
    block.layout()->setPosition(QPointF(m_geometry.left + format.leftOffset, linesTop(index)));
}

int MarkdownSourceTextLayout::blockNumberAt(qreal y) const
{
    ensureEstimated();
    // The heights count from the first block, the y from the document's edge, so the frame's top
    // inset comes off.
    return m_heights.indexAt(y - m_geometry.top);
}

void MarkdownSourceTextLayout::layOutBetween(qreal top, qreal bottom) const
{
    ensureEstimated();
    int index = blockNumberAt(top);
    bool changed = false;
    // Each top is read anew because settling a block moves all those below it. If blocks turn out
    // shorter than estimated, the loop goes on until the real heights reach `bottom`.
    for (QTextBlock block = document()->findBlockByNumber(index); block.isValid(); block = block.next(), ++index) {
        if (m_geometry.top + m_heights.top(index) > bottom)
            break;
        // The `|=` runs `settle` for each block; a `||` would skip it after the first change.
        changed |= settle(block, index);
    }
    if (changed)
        scheduleReport();
}

bool MarkdownSourceTextLayout::isLaidOutCompletely() const
{
    ensureEstimated();
    return m_estimatedCount == 0;
}

qsizetype MarkdownSourceTextLayout::laidOutLength() const
{
    ensureEstimated();
    // The last block's length counts the document's closing separator, which is no character of the text.
    return std::min<qsizetype>(m_laidOutCharacters, std::max(0, m_characterCount - 1));
}

void MarkdownSourceTextLayout::setViewTop(qreal y)
{
    m_viewTop = y;
    // The shift was counted against the old top. The view has now said where it stands, and
    // applying the shift as well would move it twice.
    m_pendingShift = 0;
}

// ---------------------------------------------------------------------------------------------------------
// QAbstractTextDocumentLayout

QSizeF MarkdownSourceTextLayout::documentSize() const
{
    ensureEstimated();
    const QTextBlock last = document()->lastBlock();
    // The last block's bottom margin is no gap to anything: the frame's own bottom margin ends the text.
    const qreal lastBottom = last.isValid() ? metricsFor(last).bottomMargin : 0;
    // A top inset of 20, heights of 500, a last margin of 8 and a bottom inset of 20 make 532.
    const qreal height = m_geometry.top + m_heights.total() - lastBottom + m_geometry.bottom;
    // Until a page width is set, there are only the side insets to report.
    const qreal width = m_geometry.pageWidth > 0 ? m_geometry.pageWidth : m_geometry.left + m_geometry.right;
    return QSizeF(width, height);
}

QRectF MarkdownSourceTextLayout::frameBoundingRect(QTextFrame* frame) const
{
    if (frame != document()->rootFrame())
        return QRectF();
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF MarkdownSourceTextLayout::blockBoundingRect(const QTextBlock& block) const
{
    // Blocks of another document have numbers that mean nothing here, so they get an empty
    // rectangle.
    if (!block.isValid() || block.document() != document())
        return QRectF();
    ensureEstimated();
    const int index = block.blockNumber();
    if (index < 0 || index >= m_heights.count())
        return QRectF();
    if (settle(block, index))
        scheduleReport();
    // Comes after `settle`, so the rectangle is built from real lines at their current place.
    placeLayout(block, index);
    const QTextLayout* layout = block.layout();
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}

QTextBlock MarkdownSourceTextLayout::settledBlockAt(qreal y, int* index) const
{
    *index = blockNumberAt(y);
    QTextBlock block = document()->findBlockByNumber(*index);
    // Settling changes where this block ends but not where it starts, so the index found before
    // stays valid.
    if (settle(block, *index))
        scheduleReport();
    placeLayout(block, *index);
    return block;
}

int MarkdownSourceTextLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    ensureEstimated();
    if (m_heights.count() == 0)
        return -1;
    int index = 0;
    QTextBlock block = settledBlockAt(point.y(), &index);
    // Above the first line a fuzzy hit gives the start of the text and an exact one gives -1,
    // meaning no character.
    if (index == 0 && point.y() < linesTop(0))
        return accuracy == Qt::FuzzyHit ? 0 : -1;
    // A point below a paragraph's glyphs (in the spacing below it, or the lower part of a line of fixed height)
    // belongs to the next paragraph's first line, as Qt's layout answers.
    const QTextLayout* lines = block.layout();
    const qreal glyphsBottom =
        lines->lineCount() > 0
            ? lines->position().y() + lines->lineAt(lines->lineCount() - 1).naturalTextRect().bottom()
            : linesTop(index) + linesHeight(index);
    if (point.y() >= glyphsBottom) {
        const QTextBlock next = block.next();
        if (!next.isValid())
            return accuracy == Qt::FuzzyHit ? document()->characterCount() - 1 : -1;
        block = next;
        ++index;
        if (settle(block, index))
            scheduleReport();
        placeLayout(block, index);
    }
    const int inBlock = positionInBlock(block, point, accuracy);
    // The position within the block becomes one in the document; a miss stays -1.
    return inBlock < 0 ? -1 : block.position() + inBlock;
}

int MarkdownSourceTextLayout::positionInBlock(const QTextBlock& block, QPointF point,
                                              Qt::HitTestAccuracy accuracy) const
{
    const QTextLayout* layout = block.layout();
    const QPointF origin = layout->position();
    // As Qt's layout answers: a point above a line's glyphs goes no further than that line's start, one below
    // them at least to its end, and a point on a line to the character there.
    int offset = 0;
    bool onLine = false;
    // Between lines covering 0 to 40 and 40 to 70, the first raises the offset to 40 and the
    // second keeps it there. Above all lines it stays 0, below all it ends at 70.
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QRectF rect = line.naturalTextRect().translated(origin);
        if (rect.top() > point.y()) {
            offset = std::min(offset, line.textStart());
        } else if (rect.bottom() <= point.y()) {
            offset = std::max(offset, line.textStart() + line.textLength());
        } else {
            // Matters for exact hits only: a fuzzy one left or right of the text takes the nearest
            // cursor position on the line.
            onLine = rect.left() <= point.x() && rect.right() >= point.x();
            offset = line.xToCursor(point.x() - origin.x(), QTextLine::CursorBetweenCharacters);
            break;
        }
    }
    if (accuracy == Qt::ExactHit && !onLine)
        return -1;
    // The input method's pre-edit lies inside the layout's text but is no part of the document.
    const int preeditLength = int(layout->preeditAreaText().size());
    // With 3 pre-edit characters at 5, offset 9 becomes 6, offset 6 falls back to 5 and offset 4
    // stays.
    if (preeditLength > 0) {
        const int preeditAt = layout->preeditAreaPosition();
        if (offset >= preeditAt + preeditLength)
            offset -= preeditLength;
        else if (offset > preeditAt)
            offset = preeditAt;
    }
    return offset;
}

void MarkdownSourceTextLayout::draw(QPainter* painter, const PaintContext& context)
{
    ensureEstimated();
    if (m_heights.count() == 0)
        return;
    // Without a valid clip the whole document is painted, which also settles every block.
    QRectF clip = context.clip.isValid() ? context.clip : frameBoundingRect(document()->rootFrame());
    // A full-width selection runs to the clip's edge; the text column ends at the frame's right margin.
    if (m_geometry.wraps())
        clip.setRight(std::min(clip.right(), m_geometry.pageWidth - m_geometry.right));
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    int index = blockNumberAt(clip.top());
    bool changed = false;
    for (QTextBlock block = document()->findBlockByNumber(index); block.isValid(); block = block.next(), ++index) {
        if (m_geometry.top + m_heights.top(index) > clip.bottom())
            break;
        // The block needs its real lines and its current origin before it is drawn. As in
        // `layOutBetween`, its own settling may move the blocks still to come.
        changed |= settle(block, index);
        placeLayout(block, index);
        drawBlock(painter, context, block, clip);
    }
    painter->restore();
    if (changed)
        scheduleReport();
}

void MarkdownSourceTextLayout::drawBlock(QPainter* painter, const PaintContext& context, const QTextBlock& block,
                                         const QRectF& clip) const
{
    QTextLayout* layout = block.layout();
    const int start = block.position();
    const int length = block.length();
    QList<QTextLayout::FormatRange> selections;
    for (const Selection& selection : context.selections) {
        const int from = selection.cursor.selectionStart();
        const int to = selection.cursor.selectionEnd();
        // The length includes the separator, so a selection running on into the next paragraph
        // reaches one place past the text. For a block at 100 with length 21, a selection from 110
        // to 130 becomes start 10, length 11.
        if (from < start + length && to > from && to > start) {
            QTextLayout::FormatRange range;
            range.start = std::max(from, start) - start;
            range.length = std::min(to, start + length) - start - range.start;
            range.format = selection.format;
            selections.append(range);
        } else if (!selection.cursor.hasSelection() && selection.format.hasProperty(QTextFormat::FullWidthSelection) &&
                   block.contains(selection.cursor.position())) {
            // A full-width selection marks the line of its cursor.
            const QTextLine line = layout->lineForTextPosition(selection.cursor.position() - start);
            // Without a line at the cursor there is nothing to mark.
            if (!line.isValid())
                continue;
            QTextLayout::FormatRange range;
            range.start = line.textStart();
            range.length = line.textLength();
            // The last line also takes in the separator. On an empty line the range would
            // otherwise have length 0 and mark nothing.
            if (range.start + range.length == length - 1)
                ++range.length;
            range.format = selection.format;
            selections.append(range);
        }
    }
    // The offset is zero because the layout already carries its place in the document, set by
    // `placeLayout`.
    layout->draw(painter, QPointF(), selections, clip);

    int cursor = context.cursorPosition;
    // A position below -1 counts within the pre-edit text, and the block that holds such text is
    // the one meant. A position of -1 is no cursor: it lies before every block and fails the test
    // below.
    const bool inPreedit = cursor < -1 && !layout->preeditAreaText().isEmpty();
    if (!inPreedit && (cursor < start || cursor >= start + length))
        return;
    // With the pre-edit at 4, a position of -5 gives 4 - (-3) = 7, three characters into it.
    cursor = inPreedit ? layout->preeditAreaPosition() - (cursor + 2) : cursor - start;
    // The width is a property set on this layout from outside; without it the cursor is 1 px wide.
    const QVariant width = property("cursorWidth");
    layout->drawCursor(painter, QPointF(), cursor, width.isValid() ? width.toInt() : 1);
}

// ---------------------------------------------------------------------------------------------------------
// Changes and reports

void MarkdownSourceTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    const QTextDocument& text = *document();
    const Geometry geometry = currentGeometry();
    const int characters = text.characterCount();
    const bool sameGeometry = geometry == m_geometry;
    // A page size set again, or the default font given again, asks for the whole text with nothing changed.
    if (!m_wholeTextPending && sameGeometry && charsRemoved == 0 && from == 0 && charsAdded >= characters - 1 &&
        characters == m_characterCount)
        return;
    const int newCount = text.blockCount();
    // Positions are clamped because the end of a change can lie one past the last character, where
    // no block would be found.
    const QTextBlock first = text.findBlock(std::clamp(from, 0, characters - 1));
    const QTextBlock last = text.findBlock(std::clamp(from + charsAdded, 0, characters - 1));
    const int firstIndex = first.isValid() ? first.blockNumber() : 0;
    const int lastIndex = last.isValid() ? last.blockNumber() : newCount - 1;
    const int changedCount = lastIndex - firstIndex + 1;
    // Works back to how many blocks the range had before. With 10 recorded blocks, 12 now and 3 in
    // the range, 3 - 2 = 1: one block became three.
    const int oldCount = changedCount - (newCount - m_heights.count());
    // A document of a single block is left out, so that typing in it takes the short way below.
    const bool wholeText = firstIndex == 0 && lastIndex == newCount - 1 && newCount > 1;
    // A negative count, or a range that reaches past the recorded blocks, means the records do not
    // fit this change, and only a new estimate can put them right.
    if (m_wholeTextPending || !sameGeometry || wholeText || oldCount < 0 || firstIndex + oldCount > m_heights.count()) {
        // Everything is estimated again once, when next asked: a font, margins and block formats set one after
        // the other cost one pass over the blocks.
        m_wholeTextPending = true;
        m_geometry = geometry;
        emit update();
        // The report asks for the document's size, so the postponed estimate runs then at the
        // latest.
        scheduleReport();
        return;
    }
    // Kept from before the exchange, to see below whether the text after the edit has moved.
    const double oldTotal = m_heights.total();
    replaceBlocks(firstIndex, oldCount, changedCount);
    m_characterCount = characters;
    // An edit's own blocks are laid out at once, as the view repaints them right away; a large paste waits for
    // the paint or the background.
    constexpr int laidOutAtOnce = 64;
    if (changedCount <= laidOutAtOnce) {
        QTextBlock block = first;
        for (int index = firstIndex; index <= lastIndex && block.isValid(); ++index, block = block.next())
            settle(block, index);
    }
    const qreal top = m_geometry.top + m_heights.top(firstIndex);
    // With the same number of blocks and the same total, only the strip of the edited blocks is
    // repainted. Otherwise the area runs to the end of the longer of the old and new text, so that
    // nothing of removed text stays on screen. The width is simply larger than any page.
    if (oldCount == changedCount && m_heights.total() == oldTotal)
        emit update(QRectF(0, top, 1e7, m_heights.top(lastIndex + 1) - m_heights.top(firstIndex)));
    else
        emit update(QRectF(0, top, 1e7, std::max(oldTotal, m_heights.total()) + m_geometry.bottom + 1e3));
    // Sent directly and not through the timer, so listeners know the new size before this call
    // returns. It also covers the `settle` results ignored above.
    report();
    scheduleBackground();
}

void MarkdownSourceTextLayout::scheduleReport() const
{
    // A report already waiting will cover this request too.
    if (!m_reportTimer.isActive())
        m_reportTimer.start();
}

void MarkdownSourceTextLayout::report()
{
    // A direct call does the work of a report still waiting, which is therefore cancelled.
    m_reportTimer.stop();
    // May run a pending estimate, so the size belongs to the current text.
    const QSizeF size = documentSize();
    // Taken first: the view's answer to the new size may move its top, which starts a new account.
    const qreal shift = m_pendingShift;
    m_pendingShift = 0;
    if (size != m_reportedSize) {
        m_reportedSize = size;
        emit documentSizeChanged(size);
    }
    if (shift != 0)
        emit contentShifted(shift);
}

void MarkdownSourceTextLayout::scheduleBackground() const
{
    // A document no view has given a width yet waits for one.
    if (m_estimatedCount > 0 && m_geometry.wraps() && !m_backgroundTimer.isActive())
        m_backgroundTimer.start();
}

void MarkdownSourceTextLayout::layOutNextSlice()
{
    // Does one slice at once, without waiting for the timer.
    runBackgroundSlice();
}

void MarkdownSourceTextLayout::runBackgroundSlice()
{
    ensureEstimated();
    // Without a width to wrap at, lines made now would have to be made again once one is set.
    if (m_estimatedCount == 0 || !m_geometry.wraps())
        return;
    QElapsedTimer elapsed;
    elapsed.start();
    // Searches from where the last slice stopped; the start is limited because the number of
    // blocks may have shrunk since. If no estimate is left from there on, the walk begins at the
    // first block.
    const auto found = std::find(m_exact.begin() + std::min<qsizetype>(m_nextBackgroundBlock, m_exact.size()),
                                 m_exact.end(), std::uint8_t(0));
    int index = found == m_exact.end() ? 0 : int(found - m_exact.begin());
    QTextBlock block = document()->findBlockByNumber(index);
    // The time is checked between blocks, so one very long block can outlast the slice.
    while (m_estimatedCount > 0 && elapsed.nsecsElapsed() < sliceNanoseconds) {
        // Past the last block the walk wraps round to reach estimates left further up. It ends
        // when none remain or the time is up.
        if (!block.isValid()) {
            index = 0;
            block = document()->begin();
        }
        // Blocks that already have their lines cost no more than a check. The result is not
        // needed, as the slice reports at its end in any case.
        settle(block, index);
        block = block.next();
        ++index;
    }
    m_nextBackgroundBlock = index;
    report();
    // Starts the timer again while estimates remain. Control returns to the event loop between
    // slices, so input and painting get their turn.
    scheduleBackground();
}

} // namespace lumaroo
