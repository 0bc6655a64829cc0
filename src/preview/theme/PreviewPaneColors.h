#pragma once

#include "workspace/core/InterfaceTheme.h"

#include <QColor>

namespace lumaroo {

class UserDefaults;

// The right pane's colours by interface theme; borders and the header come from the theme itself.
struct PreviewPaneColors {
    QColor paneBackground;
    QColor primaryText;
    QColor secondaryText;
    // Segment track of the platform picker and the fill of the panels' cards (the same values).
    QColor cardFill;
    QColor border;
    QColor headerBackground;

    static PreviewPaneColors forTheme(InterfaceTheme theme, const UserDefaults& defaults);
};

// "#rrggbb" or "rgba(…)" for a style sheet, whatever the locale.
QString styleSheetColor(const QColor& color);

} // namespace lumaroo
