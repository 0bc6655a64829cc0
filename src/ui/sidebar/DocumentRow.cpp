/*
 * Draws a two-line row with an icon, a title, an optional unsaved mark and a subtitle, and reports
 * the size it needs. look turns the values and palette into colours, symbol and weight, and the
 * static paint lays these out in any rectangle. The widget only stores values and palette, asks
 * for a repaint when either differs, and passes them to paint. paint and sizeHint share the
 * constants and fonts below, so a change to the layout in one has to be followed in the other.
 */
#include "ui/sidebar/DocumentRow.h"

#include "platform/symbols/SymbolTable.h"
#include "ui/sidebar/SidebarFonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lumaroo {

namespace {

constexpr int verticalPadding = 7;
constexpr int horizontalPadding = 8;
constexpr int iconFrameWidth = 18;
constexpr int symbolSize = 15;
constexpr int iconSpacing = 10;
constexpr int lineSpacing = 3;
constexpr int dirtyMarkSpacing = 4;
constexpr int dirtyMarkSize = 6;
constexpr double cornerRadius = 6;

} // namespace

DocumentRow::DocumentRow(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DocumentRow::setValues(const Values& values)
{
    if (values == m_values)
        return;
    m_values = values;
    // The title is painted by hand and never set as the button's text, so assistive tools get it
    // from here.
    setAccessibleName(values.title);
    update();
}

void DocumentRow::setSidebarPalette(const SidebarPalette& palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    update();
}

DocumentRow::Look DocumentRow::look(const Values& values, const SidebarPalette& palette)
{
    if (values.isActive)
        return {palette.highlight,
                QStringLiteral("doc.text.fill"),
                palette.deep,
                palette.deep,
                true,
                withOpacity(palette.deep, 0.72)};
    // The transparent fill has an alpha of 0, which makes paint skip the background.
    return {Qt::transparent, QStringLiteral("doc.text"), palette.secondary, palette.primary, false, palette.secondary};
}

void DocumentRow::paint(QPainter& painter, const QRect& rect, const Values& values, const SidebarPalette& palette,
                        const QFont& font)
{
    const Look colors = look(values, palette);
    // The painter belongs to the caller and may draw more rows after this one, so its pen, brush,
    // font and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (colors.fill.alpha() > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect), cornerRadius, cornerRadius);
        painter.fillPath(fill, colors.fill);
    }

    const QRect content = rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    const QRect iconFrame(content.left(), content.top(), iconFrameWidth, content.height());
    // Integer division gives (18 - 15) / 2 = 1, so the symbol has 1 pixel free on its left and 2
    // on its right.
    const QRect iconRect(iconFrame.left() + (iconFrameWidth - symbolSize) / 2,
                         iconFrame.top() + (iconFrame.height() - symbolSize) / 2, symbolSize, symbolSize);
    symbolIcon(colors.iconSymbol, colors.icon).paint(&painter, iconRect);

    const QFont title = sidebarFonts::title(font, colors.isTitleSemibold);
    const QFont caption = sidebarFonts::caption(font);
    const QFontMetrics titleMetrics(title);
    const QFontMetrics captionMetrics(caption);
    // QRect::right() is the last pixel inside, hence the + 1. For a row starting at x = 0 the icon
    // frame covers 8 to 25, and the text begins at 25 + 1 + 10 = 36.
    const int textLeft = iconFrame.right() + 1 + iconSpacing;
    // In a row 200 wide this gives 192 - 36 = 156 pixels; in a very narrow one the difference
    // turns negative and is held at 0.
    const int textWidth = std::max(content.right() + 1 - textLeft, 0);
    // Title and subtitle are centred as one block, so both move together when the rectangle is
    // taller than needed.
    const int blockHeight = titleMetrics.height() + lineSpacing + captionMetrics.height();
    const int titleTop = content.top() + (content.height() - blockHeight) / 2;

    // The unsaved mark follows the title, so a long title gives up its own room for it.
    const int markRoom = values.isDirty ? dirtyMarkSpacing + dirtyMarkSize : 0;
    // With the mark shown, a title in 156 pixels of text width is cut at 146: 4 for the gap and 6
    // for the dot.
    const QString shownTitle = titleMetrics.elidedText(values.title, Qt::ElideRight, std::max(textWidth - markRoom, 0));
    const int titleWidth = titleMetrics.horizontalAdvance(shownTitle);
    painter.setFont(title);
    painter.setPen(colors.title);
    painter.drawText(QRect(textLeft, titleTop, titleWidth + 1, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle);
    if (values.isDirty) {
        // Placed from the width of the shortened title: after 90 pixels of text starting at 36,
        // the dot begins at 130. Dividing by 2.0 keeps half pixels, so it stays centred on the
        // title line.
        const QRectF mark(textLeft + titleWidth + dirtyMarkSpacing,
                          titleTop + (titleMetrics.height() - dirtyMarkSize) / 2.0, dirtyMarkSize, dirtyMarkSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent);
        painter.drawEllipse(mark);
    }

    const int subtitleTop = titleTop + titleMetrics.height() + lineSpacing;
    painter.setFont(caption);
    painter.setPen(colors.subtitle);
    // The mark sits on the title's line, so the subtitle may use the full text width.
    painter.drawText(QRect(textLeft, subtitleTop, textWidth, captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     captionMetrics.elidedText(values.subtitle, Qt::ElideRight, textWidth));
    painter.restore();
}

QSize DocumentRow::sizeHint(const QFont& font)
{
    // Measured with the semibold title whatever the row's state, so becoming active does not
    // change its height.
    const int text = QFontMetrics(sidebarFonts::title(font, true)).height() + lineSpacing +
                     QFontMetrics(sidebarFonts::caption(font)).height();
    // The symbol sets a floor of 15 + 14 = 29 pixels for very small fonts.
    return {200, std::max(text, symbolSize) + 2 * verticalPadding};
}

QSize DocumentRow::sizeHint() const
{
    return sizeHint(font());
}

// The width comes to 16 + 18 = 34 pixels, enough for the icon; paint then has a text width of 0.
QSize DocumentRow::minimumSizeHint() const
{
    // The texts are cut to fit, so the row never asks the column for more width.
    return {2 * horizontalPadding + iconFrameWidth, sizeHint().height()};
}

void DocumentRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), m_values, m_palette, font());
}

} // namespace lumaroo
