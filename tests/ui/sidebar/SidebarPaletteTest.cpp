/*
 * Checks the colours that SidebarPalette::forTheme() derives from a theme and the user's defaults.
 * Neutral text colours are compared with one dark and one light reference palette, while deep and
 * accent are collected in sets to show that they differ between themes. The opacity preference is
 * written into a fresh UserDefaults for each case, so no case sees the value of another.
 */
#include "ui/sidebar/SidebarPalette.h"

#include "platform/defaults/UserDefaults.h"

#include <QSet>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

bool isDark(InterfaceTheme theme)
{
    return theme == InterfaceTheme::obsidianJade || theme == InterfaceTheme::sapphireNight;
}

} // namespace

TEST(SidebarPalette, NeutralTextsFollowDarkOrLightWhileDeepAndAccentAreEachThemesOwn)
{
    const UserDefaults defaults;
    // These two serve as references: in the loop each theme must match the one on its own side.
    const SidebarPalette dark = SidebarPalette::forTheme(InterfaceTheme::obsidianJade, defaults);
    const SidebarPalette light = SidebarPalette::forTheme(InterfaceTheme::arcticFrost, defaults);
    EXPECT_NE(dark.muted, light.muted);
    EXPECT_NE(dark.secondary, light.secondary);
    EXPECT_NE(dark.primary, light.primary);

    // A set drops duplicates, so two themes with the same deep or accent would leave it short of
    // the five expected below. A further theme with colours of its own means raising those
    // numbers.
    QSet<QRgb> deeps;
    QSet<QRgb> accents;
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        const SidebarPalette palette = SidebarPalette::forTheme(theme, defaults);
        const SidebarPalette& shared = isDark(theme) ? dark : light;
        const std::string name = interfaceThemeRawValue(theme).toStdString();
        EXPECT_EQ(palette.muted, shared.muted) << name;
        EXPECT_EQ(palette.secondary, shared.secondary) << name;
        EXPECT_EQ(palette.primary, shared.primary) << name;
        deeps.insert(palette.deep.rgba());
        accents.insert(palette.accent.rgba());
        // Every role has a colour in every theme.
        for (const QColor& role : {palette.muted, palette.secondary, palette.deep, palette.primary, palette.accent,
                                   palette.highlight, palette.tile})
            EXPECT_TRUE(role.isValid()) << name;
    }
    EXPECT_EQ(deeps.size(), 5);
    EXPECT_EQ(accents.size(), 5);
}

TEST(SidebarPalette, CrystalIsTranslucentAndItsTilesFollowTheOpacityPreference)
{
    struct Case {
        std::optional<double> scale;
        double tileOpacity;
    };
    // The preference scales the tile, clamped to 0.6…1.4; the highlight keeps its fixed 0.92.
    const Case cases[] = {{std::nullopt, 0.58}, {1.2, 0.696}, {0.2, 0.348}, {3.0, 0.812}};
    // The unscaled tile opacity is 0.58. A scale of 1.2 gives 0.58 × 1.2 = 0.696, 0.2 is raised to
    // 0.6 and gives 0.348, and 3.0 is lowered to 1.4 and gives 0.812.
    for (const Case& c : cases) {
        UserDefaults defaults;
        // Without a value the key stays unset, which must act like a scale of 1.
        if (c.scale)
            defaults.set(QStringLiteral("crystalOpacityScale"), *c.scale);
        const SidebarPalette palette = SidebarPalette::forTheme(InterfaceTheme::crystal, defaults);
        EXPECT_EQ(palette.highlight.rgb(), colorFromHex(QStringLiteral("#D8F1FC")).rgb());
        EXPECT_NEAR(palette.highlight.alphaF(), 0.92, 0.005);
        EXPECT_EQ(palette.tile.rgb(), QColor(Qt::white).rgb());
        EXPECT_NEAR(palette.tile.alphaF(), c.tileOpacity, 0.005) << c.scale.value_or(0);
    }
    // Outside crystal the preference changes nothing.
    UserDefaults scaled;
    scaled.set(QStringLiteral("crystalOpacityScale"), 1.4);
    EXPECT_EQ(SidebarPalette::forTheme(InterfaceTheme::warmQuartz, scaled),
              SidebarPalette::forTheme(InterfaceTheme::warmQuartz, UserDefaults()));
}

} // namespace lumaroo
