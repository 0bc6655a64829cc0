/*
 * Lays out an icon label and a text label in one row and keeps the icon matched to the text. The
 * icon is a pixmap rendered from the symbol, colour and font, so the setters that change one of
 * these end in refreshSymbol(), while changes of text, wrapping or selectability leave it alone.
 */
#include "ui/ai/AISymbolLabel.h"

#include "platform/symbols/SymbolTable.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace lumaroo {

AISymbolLabel::AISymbolLabel(const QString& symbol, const QString& text, QWidget* parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_text(new QLabel(text, this)), m_symbol(symbol),
      m_color(palette().color(QPalette::WindowText))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_icon->setObjectName(QStringLiteral("symbol"));
    m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    refreshSymbol();
}

void AISymbolLabel::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    refreshSymbol();
}

void AISymbolLabel::setText(const QString& text)
{
    m_text->setText(text);
}

QString AISymbolLabel::text() const
{
    return m_text->text();
}

void AISymbolLabel::setTextFont(const QFont& font)
{
    m_text->setFont(font);
    refreshSymbol();
}

void AISymbolLabel::setColor(const QColor& color)
{
    m_color = color;
    // Set for all three groups so the text keeps this colour when the window is inactive or the
    // label disabled.
    QPalette colors = m_text->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        colors.setColor(group, QPalette::WindowText, color);
    m_text->setPalette(colors);
    refreshSymbol();
}

void AISymbolLabel::setWordWrap(bool wrap)
{
    m_text->setWordWrap(wrap);
}

void AISymbolLabel::setSelectable(bool selectable)
{
    m_text->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                               : Qt::NoTextInteraction);
}

void AISymbolLabel::refreshSymbol()
{
    // An ascent of 14 gives a 14 pixel symbol in a box 16 wide; an ascent of 8 is raised to 10.
    const QFontMetrics metrics(m_text->font());
    // The symbol sits on the first line, as tall as the text's capitals and descenders.
    const int side = std::max(10, metrics.ascent());
    m_icon->setFixedSize(side + 2, metrics.height());
    // Hidden, the icon takes no room in the row, so the text starts at the left edge.
    m_icon->setVisible(!m_symbol.isEmpty());
    const QIcon icon = symbolIcon(m_symbol, m_color);
    // The device pixel ratio keeps the symbol sharp on dense screens; a null icon clears the
    // previous pixmap.
    m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(QSize(side, side), devicePixelRatioF()));
}

} // namespace lumaroo
