// Every theme's widget palette keeps its control states apart: a disabled control reads dimmer than an
// enabled one, a checked or selected one stands out, and an unchecked box shows on the window.

#include "app/window/ThemePalette.h"
#include "workspace/core/InterfaceTheme.h"

#include <QApplication>

#include "support/ColorContrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

using test::contrast;
using test::luminance;

QColor color(const QPalette& palette, QPalette::ColorGroup group, QPalette::ColorRole role)
{
    return palette.color(group, role);
}

// Restores the application's palette a test replaces.
struct ApplicationPaletteScope {
    QPalette before = QApplication::palette();
    ~ApplicationPaletteScope() { QApplication::setPalette(before); }
};

} // namespace

TEST(ThemePalette, DisabledTextReadsDimmerThanEnabledButStaysLegible)
{
    struct Pair {
        const char* name;
        QPalette::ColorRole ink;
        QPalette::ColorRole ground;
    };
    const Pair pairs[] = {{"window text", QPalette::WindowText, QPalette::Window},
                          {"button text", QPalette::ButtonText, QPalette::Button},
                          {"field text", QPalette::Text, QPalette::Base},
                          {"menu text", QPalette::Text, QPalette::Window}};
    for (const InterfaceTheme theme : interfaceThemeAllCases) {
        const QPalette palette = themePalette(theme);
        for (const Pair& pair : pairs) {
            const double enabled =
                contrast(color(palette, QPalette::Active, pair.ink), color(palette, QPalette::Active, pair.ground));
            const double disabled =
                contrast(color(palette, QPalette::Disabled, pair.ink), color(palette, QPalette::Disabled, pair.ground));
            const std::string where = interfaceThemeRawValue(theme).toStdString() + ", " + pair.name;
            EXPECT_LE(disabled, 0.6 * enabled) << where << ": enabled " << enabled << ", disabled " << disabled;
            EXPECT_GE(disabled, 2.5) << where;
            // A disabled item's etched shadow never outshines its own text.
            EXPECT_LE(contrast(color(palette, QPalette::Disabled, QPalette::Light),
                               color(palette, QPalette::Disabled, pair.ground)),
                      disabled)
                << where;
        }
    }
}

TEST(ThemePalette, CheckedSelectedAndUncheckedStatesStandApart)
{
    for (const InterfaceTheme theme : interfaceThemeAllCases) {
        const QPalette palette = themePalette(theme);
        const std::string name = interfaceThemeRawValue(theme).toStdString();
        const QColor window = palette.color(QPalette::Window);
        // A checked segment or selected row wears the accent on the button colour it replaces.
        EXPECT_GE(contrast(palette.color(QPalette::Highlight), palette.color(QPalette::Button)), 1.8) << name;
        // Selected text reads on the accent in every theme, the glass theme's light accent too.
        EXPECT_GE(contrast(palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText)), 3.0) << name;
        // Fusion fills a box with Base and rings it in Window darkened by 40%: one of them has to show.
        const double fill = contrast(palette.color(QPalette::Base), window);
        const double ring = contrast(window.darker(140), window);
        EXPECT_GE(std::max(fill, ring), 1.4) << name << ": fill " << fill << ", ring " << ring;
    }
}

TEST(ThemePalette, ThemeLooksTheSameWhicheverThemeCameBefore)
{
    ApplicationPaletteScope scope;
    for (const InterfaceTheme theme : interfaceThemeAllCases) {
        QApplication::setPalette(scope.before);
        const QPalette fresh = themePalette(theme);
        for (const InterfaceTheme before : interfaceThemeAllCases) {
            QApplication::setPalette(themePalette(before));
            const QPalette after = themePalette(theme);
            for (int group = 0; group < QPalette::NColorGroups; ++group) {
                for (int role = 0; role < QPalette::NColorRoles; ++role) {
                    const auto g = QPalette::ColorGroup(group);
                    const auto r = QPalette::ColorRole(role);
                    EXPECT_EQ(after.color(g, r), fresh.color(g, r))
                        << interfaceThemeRawValue(theme).toStdString() << " after "
                        << interfaceThemeRawValue(before).toStdString() << ", group " << group << ", role " << role;
                }
            }
        }
    }
}

} // namespace lumaroo
