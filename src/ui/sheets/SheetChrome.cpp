/*
 * Makes one-pixel divider lines and paints a sheet's background, both in the colours given to
 * setColors. Each divider is remembered, so a later setColors recolours those already made, while
 * a new one takes the current border colour at once. The pointers are kept for that, so the
 * dividers must still exist whenever setColors is called.
 */
#include "ui/sheets/SheetChrome.h"

#include <QFrame>
#include <QPainter>

namespace lumaroo {

namespace {

// The line has no frame shape: what shows is its automatically filled background, hence the Window
// role.
void tint(QFrame* line, const QColor& border)
{
    QPalette colors = line->palette();
    colors.setColor(QPalette::Window, border);
    line->setPalette(colors);
}

} // namespace

SheetChrome::SheetChrome(QString dividerName) : m_dividerName(std::move(dividerName)) {}

QFrame* SheetChrome::divider(QWidget* parent, Qt::Orientation orientation)
{
    auto* line = new QFrame(parent);
    line->setObjectName(m_dividerName);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    // Before the first setColors the border is an invalid colour, and the line keeps its inherited
    // palette.
    if (m_border.isValid())
        tint(line, m_border);
    m_dividers.append(line);
    return line;
}

void SheetChrome::setColors(const QColor& background, const QColor& border)
{
    m_background = background;
    m_border = border;
    for (QFrame* line : std::as_const(m_dividers))
        tint(line, border);
}

void SheetChrome::paintBackground(QWidget& sheet) const
{
    QPainter painter(&sheet);
    // A translucent wash shows over the plain window colour of its scheme, as over a window behind it.
    if (m_background.alpha() < 255)
        painter.fillRect(sheet.rect(), sheet.palette().color(QPalette::Window));
    painter.fillRect(sheet.rect(), m_background);
}

} // namespace lumaroo
