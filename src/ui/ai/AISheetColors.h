#pragma once

#include "ui/sheets/FileRecoverySheetColors.h"

#include <QColor>
#include <QPalette>

namespace lumaroo {

class UserDefaults;

// The colours the assistant's sheets and settings draw in, by interface theme: the sheets' common roles,
// and the fixed warning orange, success green and removal red, a little brighter on dark themes.
struct AISheetColors {
    QColor background; // the whole sheet, edge to edge
    QColor text;       // the primary text
    QColor secondary;  // captions, notes and titles of columns
    QColor tertiary;   // placeholders
    QColor tint;       // the accent: the action's symbol, prominent buttons
    QColor orange;     // warnings and failures
    QColor green;      // success and added lines
    QColor red;        // removed lines

    static AISheetColors of(InterfaceTheme theme, const UserDefaults& defaults);
    // For the stored theme.
    static AISheetColors of(const UserDefaults& defaults);

    // A widget palette in these colours (fields, buttons, selection), over the base palette.
    QPalette palette(const QPalette& base) const;
    // A prominent button's colours over the button's own palette: the accent filled, its title in white, or
    // in black where the accent is too light for white to read; paler while disabled.
    QPalette prominentButtonPalette(QPalette base) const;
    // The fixed warning orange and success green, a little brighter on a dark background.
    static QColor warningOrange(bool dark);
    static QColor successGreen(bool dark);
    // The colour at this opacity, multiplied with its own.
    static QColor withAlpha(QColor color, double opacity);

private:
    FileRecoverySheetColors m_sheet;
};

} // namespace lumaroo
