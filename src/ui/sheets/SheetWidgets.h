#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace lumaroo {

// A label that shows its text as it stands (never as rich text), named for the tests that look it up.
QLabel* sheetPlainLabel(QWidget* parent, const QString& name, bool wraps = false);

// A push button named for the tests that look it up, which Return never presses, whatever has the focus:
// the sheets that use it have no default action (Remove least of all), and Escape, the dialog's own key,
// still closes them.
QPushButton* sheetButton(QWidget* parent, const QString& name);

// Sets the widget's text colour, for the active and inactive window (and, asked for, the disabled state, which
// otherwise keeps the palette's own dimmed colour).
void setSheetTextColor(QWidget* widget, const QColor& color, bool includingDisabled = false);

// A button palette filled with the tint, its title black or white, whichever reads better on it: the prominent
// look of a default or selected button.
QPalette prominentButtonPalette(QPalette base, const QColor& tint);

} // namespace lumaroo
