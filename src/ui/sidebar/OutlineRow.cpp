#include "ui/sidebar/OutlineRow.h"

namespace lumaroo {

OutlineRow::OutlineRow(QWidget* parent) : QAbstractButton(parent) {}

void OutlineRow::setValues(const Values& values)
{
    m_values = values;
}

void OutlineRow::setSidebarPalette(const SidebarPalette& palette)
{
    m_palette = palette;
}

int OutlineRow::leadingIndent() const
{
    return std::max(m_values.item.level - 1, 0) * 12;
}

QSize OutlineRow::sizeHint() const
{
    return {200, 26};
}

void OutlineRow::paintEvent(QPaintEvent*) {}

} // namespace lumaroo
