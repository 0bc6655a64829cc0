#include "ui/sidebar/SidebarSectionTitle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace lumaroo {

SidebarSectionTitle::SidebarSectionTitle(const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent), m_title(title), m_symbol(symbol), m_icon(new QLabel(this)), m_text(new QLabel(title, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    setToolTip(title);
}

void SidebarSectionTitle::setSidebarPalette(const SidebarPalette&) {}

} // namespace lumaroo
