#pragma once

#include "editor/common/TextChange.h"

#include <QColor>
#include <QList>
#include <QRectF>

#include <optional>

class QPainter;

namespace lumaroo {

class MarkdownPlatformTextView;

// The translucent marks laid over the source editor's text: the active line, every find hit and the current
// hit. The text carries no highlight formats, so the marks never touch the document. The text view paints them
// after its text, within the region being repainted; they are no widget, so clicks and scrolling reach the text
// and nothing moves with a viewport scroll.
class MarkdownHighlightOverlayView final {
public:
    struct Mark {
        QColor fill;
        qreal radius = 0;
    };

    // Stores the three values; false (and nothing to repaint) when they equal the stored ones.
    bool updateHighlights(const QList<TextRange>& searchRanges, std::optional<TextRange> currentRange,
                          std::optional<TextRange> activeLineRange);

    const QList<TextRange>& searchRanges() const { return m_searchRanges; }
    const std::optional<TextRange>& currentRange() const { return m_currentRange; }
    const std::optional<TextRange>& activeLineRange() const { return m_activeLineRange; }

    // The line holding the caret, with its line break, for the typewriter mode's mark; none for an empty text.
    static std::optional<TextRange> activeLineRangeForCaret(const MarkdownPlatformTextView& view);

    // Paints the marks that meet `dirty` (viewport coordinates) in order: active line, hits, current hit.
    void paint(QPainter& painter, const MarkdownPlatformTextView& view, const QRectF& dirty) const;

    // The rounded rectangles of one range in viewport coordinates, one per line it covers, already grown by
    // the mark's margin; none for a range that starts outside the text.
    static QList<QRectF> rectangles(const MarkdownPlatformTextView& view, TextRange range);

    static Mark activeLineMark(const MarkdownPlatformTextView& view);
    static Mark searchMark();
    static Mark currentMark();

private:
    QList<TextRange> m_searchRanges;
    std::optional<TextRange> m_currentRange;
    std::optional<TextRange> m_activeLineRange;
};

} // namespace lumaroo
