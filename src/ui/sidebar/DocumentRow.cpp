#include "ui/sidebar/DocumentRow.h"

namespace lumaroo {

DocumentRow::DocumentRow(QWidget* parent) : QAbstractButton(parent) {}

void DocumentRow::setValues(const Values& values)
{
    m_values = values;
}

void DocumentRow::setSidebarPalette(const SidebarPalette& palette)
{
    m_palette = palette;
}

void DocumentRow::paint(QPainter&, const QRect&, const Values&, const SidebarPalette&, const QFont&) {}

QSize DocumentRow::sizeHint(const QFont&)
{
    return {200, 40};
}

QSize DocumentRow::sizeHint() const
{
    return sizeHint(font());
}

void DocumentRow::paintEvent(QPaintEvent*) {}

} // namespace lumaroo
