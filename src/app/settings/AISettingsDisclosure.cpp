#include "app/settings/AISettingsDisclosure.h"

#include "platform/symbols/SymbolTable.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumaroo {

AISettingsDisclosure::AISettingsDisclosure(const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent), m_header(new QToolButton(this)), m_body(new QWidget(this)),
      m_bodyLayout(new QVBoxLayout(m_body)), m_symbol(symbol)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_header->setText(title);
    // Not checkable: a checked tool button is drawn pressed in, which reads as a switch rather than a heading.
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    column->addWidget(m_header, 0, Qt::AlignLeft);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body);
    m_body->setVisible(false);
    connect(m_header, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    refreshHeaderIcon();
}

void AISettingsDisclosure::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_body->setVisible(expanded);
    refreshHeaderIcon();
}

void AISettingsDisclosure::setHeaderFont(const QFont& font)
{
    m_header->setFont(font);
    refreshHeaderIcon();
}

void AISettingsDisclosure::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshHeaderIcon();
}

// A tool button shows either an arrow or an icon, so the arrow and the group's symbol are painted into one icon.
void AISettingsDisclosure::refreshHeaderIcon()
{
    const int side = std::max(10, QFontMetrics(m_header->font()).ascent());
    const int width = m_symbol.isEmpty() ? side : side * 2 + 4;
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(width, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        QStyleOption arrow;
        // The group's own palette: when the application's palette changes, the header may hear of it later.
        arrow.initFrom(m_header);
        arrow.palette = palette();
        arrow.rect = QRect(0, 0, side, side);
        arrow.state |= QStyle::State_Enabled;
        style()->drawPrimitive(m_expanded ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &arrow,
                               &painter, m_header);
        if (!m_symbol.isEmpty()) {
            const QIcon symbol = symbolIcon(m_symbol, palette().color(QPalette::ButtonText));
            symbol.paint(&painter, QRect(side + 4, 0, side, side));
        }
    }
    m_header->setIconSize(QSize(width, side));
    m_header->setIcon(QIcon(pixmap));
}

} // namespace lumaroo
