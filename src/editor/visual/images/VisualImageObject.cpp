/*
 * Sizes and paints the images embedded in a text document, or a labelled box while an image is
 * loading or could not be shown. The layout asks `intrinsicSize` for room, which builds a cell
 * from the presentation's cached entry, and `drawObject` later paints into the rectangle the
 * layout settled on. Cells, measured sizes and laid-out entries are kept in maps under the image's
 * resource key, so measuring must come before painting for a placeholder to have its label. On a
 * refresh, `needsRemeasure` compares the current state with those maps to tell whether the line
 * must be laid out again.
 */
#include "editor/visual/images/VisualImageObject.h"

#include "editor/visual/VisualDisplayAttributes.h"
#include "editor/visual/images/MacVisualImageReading.h"
#include "editor/visual/tables/VisualTableObject.h"
#include "platform/localization/Localization.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextDocument>

namespace lumaroo {

namespace {

constexpr qreal placeholderWidth = 480;
constexpr qreal placeholderHeight = 64;

MarkdownVisualProjection::Image imageOf(const QTextFormat& format)
{
    return format.property(VisualDisplayAttributes::imageRecord).value<MarkdownVisualProjection::Image>();
}

// Joins the name and the reason with a dash. The lookup key is built from the reason's raw value,
// so every reason needs a localized string under `visual.image.`.
QString placeholderLabel(const QString& altText, MacVisualImagePlaceholder reason)
{
    const QString name = altText.isEmpty() ? localizedString(QStringLiteral("visual.image.label")) : altText;
    return name + QStringLiteral(" \u2014 ") +
           localizedString(QStringLiteral("visual.image.") + QLatin1String(placeholderRawValue(reason)));
}

} // namespace

// Derives the next cell from the previous one without touching any member. A null result means
// nothing is cached yet and counts as loading. The previous cell matters only for its natural
// size, which lets a reload keep its room.
VisualImageObject::Cell VisualImageObject::configureImageCell(const Cell& previous, const MacVisualImageResult* result,
                                                              const QString& altText, const QSizeF& bounds,
                                                              qreal displayScale)
{
    Cell cell = previous;
    if (const auto* thumbnail = result ? std::get_if<MacVisualImageThumbnail>(result) : nullptr) {
        // Without a logical size, the pixel size of the decoded image stands in for it.
        const QSizeF size = thumbnail->logicalSize.value_or(QSizeF(thumbnail->image.size()));
        cell.naturalSize = size;
        cell.measuredSize = MacVisualImageReading::fitImageSize(size, bounds);
        cell.placeholderReason.reset();
        cell.label = altText;
        return cell;
    }
    const MacVisualImagePlaceholder reason =
        result ? std::get<MacVisualImagePlaceholder>(*result) : MacVisualImagePlaceholder::loading;
    cell.placeholderReason = reason;
    if (!cell.naturalSize || reason != MacVisualImagePlaceholder::loading) {
        // A first load or a failure: a box for the reason. A reload keeps the room of the image it replaces.
        cell.naturalSize.reset();
        // The box shrinks to narrow bounds and never falls below 1 by 1. At scale 1, bounds of 300
        // by 600 give 300 by 64; at scale 2, bounds of 1200 by 600 give 960 by 128.
        cell.measuredSize = QSizeF(std::max(std::min(bounds.width(), placeholderWidth * displayScale), 1.0),
                                   std::max(std::min(bounds.height(), placeholderHeight * displayScale), 1.0));
    } else {
        cell.measuredSize = MacVisualImageReading::fitImageSize(*cell.naturalSize, bounds);
    }
    cell.label = placeholderLabel(altText, reason);
    return cell;
}

VisualImageObject::VisualImageObject(MacVisualImagePresentation* presentation, QObject* parent)
    : QObject(parent), m_presentation(presentation)
{
}

// The document becomes the handler's parent and deletes it, so the caller must not. Registration
// is with the document's current layout; a layout set later would need its own.
VisualImageObject* VisualImageObject::registerOn(QTextDocument* document, MacVisualImagePresentation* presentation)
{
    auto* handler = new VisualImageObject(presentation, document);
    document->documentLayout()->registerHandler(VisualDisplayAttributes::imageObject, handler);
    return handler;
}

// Limits an image to three quarters of the visible height: 800 gives 600. The floor of 1 keeps
// both sides positive before the view has a height.
QSizeF VisualImageObject::samplingBounds(const QTextDocument* document, int position) const
{
    const qreal width = std::max(VisualTableObject::availableWidth(document, position), 1.0);
    return QSizeF(width, std::max(m_visibleHeight * 0.75, 1.0));
}

VisualImageObject::Cell VisualImageObject::cellFor(QTextDocument* document, int position, const QTextFormat& format)
{
    const MarkdownVisualProjection::Image image = imageOf(format);
    if (!m_presentation)
        return configureImageCell({}, nullptr, image.altText, samplingBounds(document, position), 1);
    const QString key = MacVisualImagePresentation::resourceKey(image.destination, m_presentation->context());
    const std::shared_ptr<const MacVisualImagePresentation::CachedImage> cached =
        m_presentation->cachedImage(image.destination);
    // The stored cell goes in as the previous state and is then replaced, which is how the natural
    // size survives from a finished load into a reload. `cached` keeps the entry alive while the
    // pointer into it is used.
    const Cell cell = configureImageCell(m_cells.value(key), cached ? &cached->value : nullptr, image.altText,
                                         samplingBounds(document, position), m_presentation->displayScale);
    m_cells.insert(key, cell);
    return cell;
}

// Answers true when the size or the cache entry differs from what was last laid out. It also
// records the new entry, so a true answer must be followed by a layout: if only the entry changed,
// a second call answers false.
bool VisualImageObject::needsRemeasure(QTextDocument* document, int position, const QTextFormat& format)
{
    const Cell cell = cellFor(document, position, format);
    const MarkdownVisualProjection::Image image = imageOf(format);
    const QString key = MacVisualImagePresentation::resourceKey(
        image.destination, m_presentation ? m_presentation->context() : MacVisualImageResourceContext{});
    const auto measured = m_measured.constFind(key);
    const std::shared_ptr<const MacVisualImagePresentation::CachedImage> entry =
        m_presentation ? m_presentation->cachedImage(image.destination) : nullptr;
    const auto laidOut = m_laidOutEntry.constFind(key);
    // Two pointers share an owner when neither orders before the other. Two empty ones also match,
    // so an image still waiting for its first entry does not force a layout on each refresh. A new
    // entry of equal size does.
    const bool sameEntry =
        laidOut != m_laidOutEntry.constEnd() && !laidOut->owner_before(entry) && !entry.owner_before(*laidOut);
    if (measured != m_measured.constEnd() && *measured == cell.measuredSize && sameEntry)
        return false;
    // The caller lays the line out again now, with this entry.
    m_laidOutEntry.insert(key, entry);
    return true;
}

QSizeF VisualImageObject::intrinsicSize(QTextDocument* document, int positionInDocument, const QTextFormat& format)
{
    const Cell cell = cellFor(document, positionInDocument, format);
    const MarkdownVisualProjection::Image image = imageOf(format);
    const QString key = MacVisualImagePresentation::resourceKey(
        image.destination, m_presentation ? m_presentation->context() : MacVisualImageResourceContext{});
    // Only a real measure writes this, so `needsRemeasure` compares against the size the layout
    // was given.
    m_measured.insert(key, cell.measuredSize);
    // The first measure is the line's first layout; later entries are noted when a refresh lays the line out anew.
    if (!m_laidOutEntry.contains(key))
        m_laidOutEntry.insert(key, m_presentation ? m_presentation->cachedImage(image.destination) : nullptr);
    return cell.measuredSize;
}

void VisualImageObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                   const QTextFormat& format)
{
    const MarkdownVisualProjection::Image image = imageOf(format);
    std::shared_ptr<const MacVisualImagePresentation::CachedImage> cached;
    if (m_presentation)
        cached = m_presentation->cachedImage(image.destination);
    // The picture comes from the cache but the rectangle from the last layout, so a newly arrived
    // image is scaled into the old room until the line is laid out again.
    if (const auto* thumbnail = cached ? std::get_if<MacVisualImageThumbnail>(&cached->value) : nullptr) {
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(rect, thumbnail->image);
        painter->restore();
        return;
    }
    const QString key = MacVisualImagePresentation::resourceKey(
        image.destination, m_presentation ? m_presentation->context() : MacVisualImageResourceContext{});
    // Uses the label stored at the last measure, since painting builds no cell of its own.
    const QString label = m_cells.value(key).label;
    const QPalette palette = QGuiApplication::palette();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = palette.color(QPalette::PlaceholderText);
    fill.setAlphaF(0.22f);
    QPainterPath box;
    box.addRoundedRect(rect, 6, 6);
    painter->fillPath(box, fill);
    QFont font = QGuiApplication::font();
    font.setPixelSize(13);
    painter->setFont(font);
    painter->setPen(palette.color(QPalette::PlaceholderText));
    // In a box 64 high, the insets of 20 leave 24 for the 13-pixel text. A box narrower than 24
    // makes the inner width negative, hence the clamp to zero when eliding.
    const QRectF inner = rect.adjusted(12, 20, -12, -20);
    const QString shown = QFontMetricsF(font).elidedText(label, Qt::ElideRight, std::max(inner.width(), 0.0));
    painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

} // namespace lumaroo
