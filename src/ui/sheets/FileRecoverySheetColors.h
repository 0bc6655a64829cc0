#pragma once

#include "workspace/core/InterfaceTheme.h"

#include <QColor>
#include <QPalette>

namespace lumaroo {

class UserDefaults;

// The colours the file recovery sheet draws in, by interface theme. The crystal theme's washes follow
// "crystalOpacityScale", so they are read anew whenever the sheet redraws.
struct FileRecoverySheetColors {
    QColor background; // the whole sheet, edge to edge
    QColor text;       // the default text colour
    ColorScheme scheme = ColorScheme::light;
    QColor tint;      // the controls' accent and the selected row
    QColor secondary; // captions, the summary and the placeholders
    QColor panel;     // the detail panel's fill, already at its 40 % opacity
    QColor orange;    // the busy line and the error banner

    static FileRecoverySheetColors of(InterfaceTheme theme, const UserDefaults& defaults);

    // A widget palette for the sheet's scheme: its controls, lists and text views in the sheet's text
    // colour and tint. The background is painted by the sheet itself, so translucent washes stay visible.
    QPalette palette(const QPalette& base) const;
};

} // namespace lumaroo
