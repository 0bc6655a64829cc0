/*
 * Lays out a 12-pixel symbol and a title in one row as the heading of a sidebar section. The
 * constructor leaves the symbol's label empty, because the icon is drawn in a palette colour; the
 * first setSidebarPalette call draws it, and each later call draws it again.
 */
#include "ui/sidebar/SidebarSectionTitle.h"

#include "platform/symbols/SymbolTable.h"

#include <QHBoxLayout>
#include <QLabel>

namespace lumaroo {

namespace {

constexpr int symbolSize = 12;

} // namespace

SidebarSectionTitle::SidebarSectionTitle(const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent), m_title(title), m_symbol(symbol), m_icon(new QLabel(this)), m_text(new QLabel(title, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    m_icon->setFixedSize(symbolSize, symbolSize);
    m_text->setTextFormat(Qt::PlainText);
    // Capitals are the font's doing, so the label and its help keep the title as it was given.
    QFont font = m_text->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    font.setCapitalization(QFont::AllUppercase);
    m_text->setFont(font);
    m_text->setMinimumWidth(0);
    // The layout ignores the text's own width, so a long title is cut instead of widening the
    // column; the tool tip still holds it whole.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(title);
    setAccessibleName(title);
}

void SidebarSectionTitle::setSidebarPalette(const SidebarPalette& palette)
{
    m_icon->setPixmap(
        symbolIcon(m_symbol, palette.secondary).pixmap(QSize(symbolSize, symbolSize), devicePixelRatioF()));
    QPalette colors = m_text->palette();
    colors.setColor(QPalette::WindowText, palette.secondary);
    m_text->setPalette(colors);
}

} // namespace lumaroo
