#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

namespace lumaroo {

// A label that shows its text as it stands (never as rich text), named for the tests that look it up.
QLabel* sheetPlainLabel(QWidget* parent, const QString& name, bool wraps = false);

// Sets the widget's text colour, for the active and inactive window (and, asked for, the disabled state, which
// otherwise keeps the palette's own dimmed colour).
void setSheetTextColor(QWidget* widget, const QColor& color, bool includingDisabled = false);

// A button palette filled with the tint, its title black or white, whichever reads better on it: the prominent
// look of a default or selected button.
QPalette prominentButtonPalette(QPalette base, const QColor& tint);

} // namespace lumaroo
