/*
 * Paints the drop hint from scratch at every paint: paintEvent looks up the theme's colours, tints
 * the whole widget, then draws the card, the page symbol and the text on top, in that order.
 * cardRect sizes the card from the same font, text and spacing constants that paintEvent uses to
 * place its contents, so a change to one of them must reach both methods. Apart from the reference
 * to the defaults, the overlay holds no state of its own.
 */
#include "ui/content/DropOverlay.h"

#include "platform/localization/Localization.h"

#include <QPainter>
#include <QPainterPath>

namespace lumaroo {

namespace {

constexpr int cardPadding = 28;
constexpr int cardSpacing = 12;
constexpr int symbolSize = 42;

QColor white(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

// A page with a downward arrow, drawn in the symbol's square.
void drawDocumentSymbol(QPainter& painter, const QRectF& square, const QColor& color)
{
    // Pen width and coordinates are fractions of the square's side, so the symbol scales as a
    // whole. At 42 pixels the pen is 2.52 wide and the page is 25.2 by 36.96.
    QPen pen(color, square.width() * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal w = square.width();
    const QRectF page(square.left() + w * 0.2, square.top() + w * 0.06, w * 0.6, w * 0.88);
    // The outline skips the top right corner by this much on both sides, 7.56 at a side of 42,
    // which gives the page its cut corner.
    const qreal fold = w * 0.18;
    QPainterPath outline;
    outline.moveTo(page.left(), page.top());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.right(), page.bottom());
    outline.lineTo(page.left(), page.bottom());
    outline.closeSubpath();
    painter.drawPath(outline);
    const qreal x = page.center().x();
    painter.drawLine(QPointF(x, page.top() + w * 0.28), QPointF(x, page.bottom() - w * 0.2));
    // The two strokes of the arrow head end at the shaft's lower end, so the 0.2 here, in the next
    // line and in the shaft must stay equal.
    painter.drawLine(QPointF(x - w * 0.12, page.bottom() - w * 0.32), QPointF(x, page.bottom() - w * 0.2));
    painter.drawLine(QPointF(x + w * 0.12, page.bottom() - w * 0.32), QPointF(x, page.bottom() - w * 0.2));
}

} // namespace

DropOverlay::DropOverlay(const UserDefaults& defaults, QWidget* parent) : QWidget(parent), m_defaults(defaults)
{
    setObjectName(QStringLiteral("dropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

DropOverlay::Colors DropOverlay::colors(InterfaceTheme theme, const UserDefaults& defaults)
{
    Colors colors;
    switch (theme) {
    case InterfaceTheme::obsidianJade:
        colors = {colorFromHex(QStringLiteral("#00A887")), colorFromHex(QStringLiteral("#30332D")), {}};
        break;
    case InterfaceTheme::arcticFrost:
        colors = {colorFromHex(QStringLiteral("#2F7FDB")), white(0.78), {}};
        break;
    case InterfaceTheme::sapphireNight:
        colors = {colorFromHex(QStringLiteral("#75D6F0")), colorFromHex(QStringLiteral("#232B3D")), {}};
        break;
    case InterfaceTheme::warmQuartz:
        colors = {colorFromHex(QStringLiteral("#B96076")), white(0.74), {}};
        break;
    case InterfaceTheme::crystal:
        // Unlike the other translucent fills, this opacity passes through crystalOpacity together
        // with the defaults, which is why the method needs them at all.
        colors = {colorFromHex(QStringLiteral("#36A3C9")), white(crystalOpacity(0.58, defaults)), {}};
        break;
    }
    // The cases leave the outline empty because it comes from one shared lookup for every theme.
    colors.outline = interfaceThemeBorderColor(theme);
    return colors;
}

QFont DropOverlay::textFont() const
{
    QFont text = font();
    // Set in pixels because the card's padding, spacing and symbol size are pixels too.
    text.setPixelSize(15);
    text.setWeight(QFont::DemiBold);
    return text;
}

QRect DropOverlay::cardRect() const
{
    const QFontMetrics metrics(textFont());
    const QString text = localizedString(QStringLiteral("drop.openMarkdown"));
    // The wider of symbol and text decides, so a very short translation still leaves room for the
    // symbol. A text 180 wide and 18 high gives a card of 180 + 56 = 236 by 42 + 12 + 18 + 56 =
    // 128.
    const int contentWidth = std::max(symbolSize, metrics.horizontalAdvance(text));
    const int contentHeight = symbolSize + cardSpacing + metrics.height();
    QRect card(0, 0, contentWidth + 2 * cardPadding, contentHeight + 2 * cardPadding);
    card.moveCenter(rect().center());
    return card;
}

void DropOverlay::paintEvent(QPaintEvent*)
{
    const Colors palette = colors(storedInterfaceTheme(m_defaults), m_defaults);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = palette.accent;
    tint.setAlphaF(0.14f);
    painter.fillRect(rect(), tint);

    const QRect card = cardRect();
    QPainterPath shape;
    // The half pixel inset puts the one pixel outline on pixel centres, so its straight edges stay
    // sharp under antialiasing and inside the card.
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, palette.cardFill);
    QPen outline(palette.outline, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.strokePath(shape, outline);

    // Takes off the padding that cardRect added, so what remains below the symbol and the spacing
    // is exactly one line of text high.
    const QRect content = card.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
    const QRectF symbol(content.center().x() - symbolSize / 2.0, content.top(), symbolSize, symbolSize);
    drawDocumentSymbol(painter, symbol, palette.accent);
    painter.setPen(palette.accent);
    painter.setFont(textFont());
    painter.drawText(QRect(content.left(), content.top() + symbolSize + cardSpacing, content.width(),
                           content.height() - symbolSize - cardSpacing),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                     localizedString(QStringLiteral("drop.openMarkdown")));
}

} // namespace lumaroo
