#pragma once

#include "editor/visual/images/MacVisualImagePresentation.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QTextObjectInterface>

#include <memory>
#include <optional>

class QTextDocument;

namespace lumaroo {

// Draws each image of the visual display, one object character each: the thumbnail from the presentation's cache,
// fitted into the line and never enlarged, or a grey box saying why there is none. The size an image takes is
// remembered per source, so that a reload keeps the room of the image shown before.
class VisualImageObject final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // What the layout is told of one image: the room it takes, and what is drawn when no thumbnail is shown.
    struct Cell {
        std::optional<QSizeF> naturalSize; // the size of the image last shown
        QSizeF measuredSize{240, 64};
        QString label;
        std::optional<MacVisualImagePlaceholder> placeholderReason = MacVisualImagePlaceholder::loading;
        bool operator==(const Cell&) const = default;
    };

    // The cell for a result (none: still loading), from the cell shown before.
    static Cell configureImageCell(const Cell& previous, const MacVisualImageResult* result, const QString& altText,
                                   const QSizeF& bounds, qreal displayScale);

    explicit VisualImageObject(MacVisualImagePresentation* presentation, QObject* parent = nullptr);
    static VisualImageObject* registerOn(QTextDocument* document, MacVisualImagePresentation* presentation);

    // The box an image at `position` may fill: the line's width, and three quarters of the visible height.
    QSizeF samplingBounds(const QTextDocument* document, int position) const;
    void setVisibleHeight(qreal height) { m_visibleHeight = height; }

    // The cell the image at `position` has now; whether that changed from what the layout last measured.
    Cell cellFor(QTextDocument* document, int position, const QTextFormat& format);
    bool needsRemeasure(QTextDocument* document, int position, const QTextFormat& format);

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int positionInDocument,
                    const QTextFormat& format) override;

private:
    QPointer<MacVisualImagePresentation> m_presentation;
    QHash<QString, Cell> m_cells;      // by resource key: the cell last configured
    QHash<QString, QSizeF> m_measured; // by resource key: the size last given to the layout
    // By resource key: the cache entry the image's line was last laid out with. The size above is no proof of
    // that: the engine may ask for an object's size again without breaking its lines anew, so a thumbnail that
    // arrived could be measured and yet leave the line at the placeholder's height.
    QHash<QString, std::weak_ptr<const MacVisualImagePresentation::CachedImage>> m_laidOutEntry;
    qreal m_visibleHeight = 400;
};

} // namespace lumaroo
