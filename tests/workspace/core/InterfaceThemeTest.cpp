/*
 * Pins down the numbers behind the interface themes: how hex text becomes a colour, how a stored
 * scale changes the opacity of the crystal theme, and which theme, scheme and colours a stored
 * name leads to. The opacity cases each get fresh UserDefaults, so no scale carries over from one
 * to the next.
 */
#include "workspace/core/InterfaceTheme.h"

#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// The tolerance of 0.001 is below one step of an eight-bit channel, 1/255 or about 0.0039.
// Rounding inside QColor passes, while a neighbouring channel value still fails.
void expectRGB(const QColor& color, double red, double green, double blue, const std::string& what)
{
    EXPECT_NEAR(color.redF(), red, 1e-3) << what;
    EXPECT_NEAR(color.greenF(), green, 1e-3) << what;
    EXPECT_NEAR(color.blueF(), blue, 1e-3) << what;
}

} // namespace

TEST(InterfaceTheme, HexColoursTrimReadAndFallBack)
{
    struct Case {
        QString hex;
        double red, green, blue;
    };
    // Three digits are not expanded: #FFF gives the fallback (0.18, 0.44, 0.84), not white. In
    // #12GG34 reading stops after 0x12, and as a whole number that fills the lowest byte, which is
    // blue.
    const Case cases[] = {
        {"#1D2535", 0x1D / 255.0, 0x25 / 255.0, 0x35 / 255.0},
        {"1D2535", 0x1D / 255.0, 0x25 / 255.0, 0x35 / 255.0},
        {" #1d2535;\n", 0x1D / 255.0, 0x25 / 255.0, 0x35 / 255.0},
        {"#FFF", 0.18, 0.44, 0.84},
        {"", 0.18, 0.44, 0.84},
        {"#GGGGGG", 0, 0, 0},            // six characters that are not hex: black, not the fallback
        {"#12GG34", 0, 0, 0x12 / 255.0}, // read as far as the digits go
    };
    for (const Case& c : cases) {
        const QColor color = colorFromHex(c.hex);
        expectRGB(color, c.red, c.green, c.blue, c.hex.toStdString());
        EXPECT_EQ(color.alphaF(), 1.0f);
    }
    EXPECT_NEAR(colorFromHex("#00A887", 0.34).alphaF(), 0.34, 1e-3);
}

TEST(InterfaceTheme, CrystalOpacityScalesWithinItsLimits)
{
    struct Case {
        std::optional<UserDefaultsValue> scale;
        double base;
        double expected;
    };
    // The scale is held between 0.6 and 1.4 and the result is capped at 0.92. So 2.0 acts as 1.4
    // and 0.46 becomes 0.644; 0.1 acts as 0.6 and gives 0.276; 0.8 times 1.4 would be 1.12 and
    // ends at 0.92. A negative scale leaves the base as it is, and a number stored as text still
    // counts.
    const Case cases[] = {
        {std::nullopt, 0.46, 0.46},
        {UserDefaultsValue(2.0), 0.46, 0.644},
        {UserDefaultsValue(0.1), 0.46, 0.276},
        {UserDefaultsValue(3.0), 0.8, 0.92},
        {UserDefaultsValue(-1.0), 0.46, 0.46},
        {UserDefaultsValue(1.0), 0.95, 0.92},
        {UserDefaultsValue("1.2"), 0.5, 0.6},
    };
    for (const Case& c : cases) {
        UserDefaults defaults;
        if (c.scale)
            defaults.set("crystalOpacityScale", *c.scale);
        EXPECT_NEAR(crystalOpacity(c.base, defaults), c.expected, 1e-9) << c.base;
    }
    UserDefaults defaults;
    defaults.set("crystalOpacityScale", 2.0);
    EXPECT_NEAR(interfaceThemeEditorBackgroundColor(InterfaceTheme::crystal, defaults).alphaF(), 0.644, 1e-3);
    EXPECT_NEAR(interfaceThemeSurfaceColor(InterfaceTheme::crystal, defaults).alphaF(), 0.34 * 1.4, 1e-3);
    // Warm quartz keeps its 0.64 although a scale of 2.0 is stored; the scale does not reach this
    // theme.
    EXPECT_NEAR(interfaceThemeSurfaceColor(InterfaceTheme::warmQuartz, defaults).alphaF(), 0.64, 1e-3);
}

TEST(InterfaceTheme, StoredChoiceAndTable)
{
    UserDefaults defaults;
    EXPECT_EQ(storedInterfaceTheme(defaults), InterfaceTheme::obsidianJade);
    defaults.set("interfaceTheme", "neon");
    // An unknown name gives the same theme as no stored name at all.
    EXPECT_EQ(storedInterfaceTheme(defaults), InterfaceTheme::obsidianJade);
    defaults.set("interfaceTheme", "sapphireNight");
    EXPECT_EQ(storedInterfaceTheme(defaults), InterfaceTheme::sapphireNight);

    EXPECT_EQ(interfaceThemeColorScheme(InterfaceTheme::obsidianJade), ColorScheme::dark);
    EXPECT_EQ(interfaceThemeColorScheme(InterfaceTheme::crystal), ColorScheme::light);
    const QColor border = interfaceThemeBorderColor(InterfaceTheme::obsidianJade);
    expectRGB(border, 1, 1, 1, "white border");
    EXPECT_NEAR(border.alphaF(), 0.11, 1e-3);
    expectRGB(interfaceThemeSelectionColor(InterfaceTheme::arcticFrost), 0x2F / 255.0, 0x7F / 255.0, 0xDB / 255.0,
              "selection");
    EXPECT_EQ(interfaceThemeSubtitleKey(InterfaceTheme::crystal), "interfaceTheme.crystal.subtitle");
}

} // namespace lumaroo
