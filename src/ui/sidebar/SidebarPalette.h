#pragma once

#include "workspace/core/InterfaceTheme.h"

#include <QColor>

namespace lumaroo {

class UserDefaults;

// The colour roles every view of the sidebar and the status bar draws with, one colour per interface
// theme. A view's own few colours stay with that view.
struct SidebarPalette {
    QColor muted;
    QColor secondary;
    QColor deep;
    QColor primary;
    QColor accent;
    // The header buttons' fill and the fill of active outline and document rows.
    QColor highlight;
    // The base fill of tile-like buttons; each use adds its own opacity.
    QColor tile;

    // The crystal theme's translucent colours follow the user's opacity preference.
    static SidebarPalette forTheme(InterfaceTheme theme, const UserDefaults& defaults);

    bool operator==(const SidebarPalette&) const = default;
};

// The colour with its opacity scaled, as the views lay a role over a fill at a lesser strength.
inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace lumaroo
