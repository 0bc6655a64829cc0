#pragma once

#include "workspace/core/InterfaceTheme.h"

#include <QColor>

namespace lumaroo {

// The colour roles the views share, by interface theme: primary text ("#F2F1EC" on the dark themes,
// "#24272A" on the light ones), muted text ("#C8C6BD", "#64707A") and the theme's accent.
QColor interfaceThemePrimaryTextColor(InterfaceTheme theme);
QColor interfaceThemeMutedTextColor(InterfaceTheme theme);
QColor interfaceThemeAccentColor(InterfaceTheme theme);

} // namespace lumaroo
