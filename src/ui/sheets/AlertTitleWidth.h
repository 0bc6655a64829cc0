#pragma once

class QMessageBox;

namespace lumaroo {

// A window manager cuts a title to the window's width, and a short alert is narrower than its title ("Luma… down",
// "Repair I… erences?"). Makes the box wide enough for its title in a title bar's larger, bolder type, with room
// for the bar's buttons.
void keepAlertTitleWhole(QMessageBox& box);

} // namespace lumaroo
