#pragma once

#include "editor/source/BlockHeightIndex.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QTextOption>
#include <QTimer>

#include <cstdint>
#include <vector>

class QTextBlockFormat;

namespace lumaroo {

// The source editor's text layout. A block's height is estimated from its length, the wrap width and the font
// until the block is laid out, and exact from then on; a block's top is the sum of the heights above it, kept in
// a BlockHeightIndex, so finding the block at a height or the height of a block never walks the text. Only what
// is asked for is laid out on the spot: the blocks painted, the block of a hit test or a box, the blocks an edit
// touched. The rest follows in slices of a few milliseconds on a timer, so the scroll range becomes exact over
// time while the event loop keeps answering input. A new width, font or margin only re-estimates.
//
// Positions are the root frame's: its margins around the text column, blocks below each other with the larger of
// one block's bottom margin and the next one's top margin between them, as Qt's own layout places them.
class MarkdownSourceTextLayout final : public QAbstractTextDocumentLayout {
    Q_OBJECT

public:
    explicit MarkdownSourceTextLayout(QTextDocument* document);
    ~MarkdownSourceTextLayout() override;

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // Lays out the blocks that meet the span between two heights, as a view showing that span needs.
    void layOutBetween(qreal top, qreal bottom) const;
    // The block whose box (lines and the spacing below them) holds a height.
    int blockNumberAt(qreal y) const;
    bool isLaidOutCompletely() const;
    // The characters of the blocks laid out so far, wherever they lie.
    qsizetype laidOutLength() const;

    // The top of what the view shows. When blocks wholly above it turn from estimated to laid out, the text in
    // view would move by their difference; contentShifted reports it so that the view can follow.
    void setViewTop(qreal y);
    // Runs one background slice now; for owners that wait for the layout to finish.
    void layOutNextSlice();

    // How long one background slice may run.
    static constexpr qint64 sliceNanoseconds = 4'000'000;

signals:
    // Blocks wholly above the view's top changed height by `delta` in all since the last report.
    void contentShifted(qreal delta);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    // What every block's estimate and layout depend on besides its own text and format.
    struct Geometry {
        qreal pageWidth = -1;
        qreal left = 0;
        qreal top = 0;
        qreal right = 0;
        qreal bottom = 0;
        QFont font;
        QTextOption option;
        qreal indentWidth = 0;

        bool wraps() const { return pageWidth > 0; }
        qreal textWidth() const { return std::max<qreal>(0, pageWidth - left - right); }
        bool operator==(const Geometry& other) const;
    };
    // A block format read once per format in use.
    struct FormatMetrics {
        qreal topMargin = 0;
        qreal bottomMargin = 0;
        qreal leftOffset = 0;
        qreal lineWidth = 0;
        qreal firstLineIndent = 0;
        int lineHeightType = 0;
        qreal lineHeight = 0;
        bool wraps = true;
    };

    Geometry currentGeometry() const;
    const FormatMetrics& metricsFor(const QTextBlock& block) const;
    qreal lineAdvance(const FormatMetrics& format, qreal naturalHeight) const;
    qreal topGap(const FormatMetrics& format, int index) const;
    qreal estimatedHeight(const QTextBlock& block) const;
    // Re-estimates every block if a change of the whole text or of its geometry is pending.
    void ensureEstimated() const;
    void estimateAll() const;
    void replaceBlocks(int first, int oldCount, int newCount) const;

    // Lays the block out if it is still estimated; answers whether its height changed.
    bool settle(const QTextBlock& block, int index) const;
    void layOutLines(const QTextBlock& block, int index) const;
    void placeLayout(const QTextBlock& block, int index) const;
    qreal linesTop(int index) const;
    qreal linesHeight(int index) const;
    QTextBlock settledBlockAt(qreal y, int* index) const;
    int positionInBlock(const QTextBlock& block, QPointF point, Qt::HitTestAccuracy accuracy) const;
    void drawBlock(QPainter* painter, const PaintContext& context, const QTextBlock& block, const QRectF& clip) const;

    void scheduleReport() const;
    void report();
    void runBackgroundSlice();
    void scheduleBackground() const;

    mutable Geometry m_geometry;
    mutable QHash<int, FormatMetrics> m_formats;
    mutable BlockHeightIndex m_heights;
    mutable std::vector<qreal> m_linesHeights; // of laid-out blocks; estimated ones hold their estimate
    mutable std::vector<qreal> m_topGaps;
    mutable std::vector<int> m_lengths;
    mutable std::vector<std::uint8_t> m_exact;
    mutable int m_estimatedCount = 0;
    mutable qsizetype m_laidOutCharacters = 0;
    mutable int m_characterCount = 0;
    mutable bool m_wholeTextPending = true;
    mutable int m_nextBackgroundBlock = 0;
    mutable qreal m_viewTop = 0;
    mutable qreal m_pendingShift = 0;
    mutable QSizeF m_reportedSize;
    mutable QTimer m_reportTimer;
    mutable QTimer m_backgroundTimer;
    mutable qreal m_averageCharacterWidth = 8;
    mutable qreal m_fontHeight = 16;
};

} // namespace lumaroo
