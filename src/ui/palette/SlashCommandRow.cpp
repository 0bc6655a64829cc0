#include "ui/palette/SlashCommandRow.h"

#include "platform/symbols/SymbolTable.h"
#include "ui/sidebar/SidebarPalette.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace lumaroo {

namespace {

constexpr int horizontalInset = 10;
constexpr int verticalInset = 8;
constexpr int symbolFrameWidth = 22;
constexpr int symbolSide = 16;
constexpr int symbolSpacing = 10;
constexpr int lineSpacing = 2;
constexpr qreal cornerRadius = 7;
// A row the workspace cannot serve (the image entry without its dialog) stays in its place, faded.
constexpr qreal disabledOpacity = 0.45;
constexpr qreal highlightedDetailOpacity = 0.82;

} // namespace

SlashCommandRow::SlashCommandRow(SlashCommand command, int index, QWidget* parent)
    : QAbstractButton(parent), m_command(command), m_index(index)
{
    setObjectName(QStringLiteral("slashCommandRow.") + slashCommandRawValue(command));
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    retranslate(QString());
}

void SlashCommandRow::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void SlashCommandRow::setColors(const Colors& colors)
{
    if (m_colors == colors && !m_mutedSymbol.isNull())
        return;
    m_colors = colors;
    const QString symbol = slashCommandSystemImageName(m_command);
    m_mutedSymbol = symbolIcon(symbol, colors.muted);
    m_strongSymbol = symbolIcon(symbol, colors.strong);
    update();
}

void SlashCommandRow::retranslate(const QString& help)
{
    m_title = slashCommandTitle(m_command);
    m_detail = slashCommandDetail(m_command);
    setText(m_title);
    setToolTip(help);
    setAccessibleName(m_title);
    setAccessibleDescription(m_detail);
    updateGeometry();
    update();
}

QFont SlashCommandRow::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont SlashCommandRow::detailFont() const
{
    QFont font = this->font();
    font.setPixelSize(11);
    return font;
}

QSize SlashCommandRow::sizeHint() const
{
    const int text = QFontMetrics(titleFont()).height() + lineSpacing + QFontMetrics(detailFont()).height();
    return {horizontalInset * 2 + symbolFrameWidth + symbolSpacing + 120,
            verticalInset * 2 + std::max(text, symbolSide)};
}

void SlashCommandRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    if (m_highlighted) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(fill, m_colors.highlight);
    }

    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics detailMetrics(detailFont());
    const QRect content = rect().adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    // The symbol sits on the title's line, both aligned to the top of the row.
    const QRect symbol(content.left() + (symbolFrameWidth - symbolSide) / 2,
                       content.top() + std::max(0, (titleMetrics.height() - symbolSide) / 2), symbolSide, symbolSide);
    (m_highlighted ? m_strongSymbol : m_mutedSymbol).paint(&painter, symbol);

    const int textLeft = content.left() + symbolFrameWidth + symbolSpacing;
    const int textWidth = std::max(0, content.right() + 1 - textLeft);
    const QRect titleRect(textLeft, content.top(), textWidth, titleMetrics.height());
    const QRect detailRect(textLeft, titleRect.bottom() + 1 + lineSpacing, textWidth, detailMetrics.height());
    painter.setFont(titleFont());
    painter.setPen(m_highlighted ? m_colors.strong : m_colors.rowText);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_title, Qt::ElideRight, textWidth));
    painter.setFont(detailFont());
    painter.setPen(m_highlighted ? withOpacity(m_colors.strong, highlightedDetailOpacity) : m_colors.muted);
    painter.drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
                     detailMetrics.elidedText(m_detail, Qt::ElideRight, textWidth));
}

// Only real movement counts, not the enter event a row gets when the list opens under a resting pointer:
// that would take the highlight away from the first row before the user has done anything. Moves reach
// only rows that are enabled, so a faded row is never highlighted by the pointer.
void SlashCommandRow::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    emit hovered(m_index, event->globalPosition().toPoint());
}

} // namespace lumaroo
