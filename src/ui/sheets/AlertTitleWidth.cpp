/*
 * Widens a message box through its own grid layout, by an invisible item as wide as the measured
 * title.
 */
#include "ui/sheets/AlertTitleWidth.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>

namespace lumaroo {

// The title is read once, so it has to be set before this call.
void keepAlertTitleWhole(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const QString title = box.windowTitle().isEmpty() ? QGuiApplication::applicationDisplayName() : box.windowTitle();
    QFont titleFont = box.font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    constexpr int titleBarButtons = 140;
    const int width = QFontMetrics(titleFont).horizontalAdvance(title) + titleBarButtons;
    // The spacer goes in a new last row across all columns, with no height of its own. A title
    // measuring 200 pixels asks for 340.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

} // namespace lumaroo
