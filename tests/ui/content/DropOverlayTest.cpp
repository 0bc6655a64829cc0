/*
 * Checks the drop overlay's colours in two ways: as values computed for a theme, and as pixels of
 * a shown overlay whose theme changes through the shared defaults. The second way also checks
 * where the card sits and that it stays narrower than the overlay.
 */
#include "ui/content/DropOverlay.h"

#include "platform/defaults/UserDefaults.h"

#include <QImage>

#include <gtest/gtest.h>

namespace lumaroo {

TEST(DropOverlay, ColoursFollowTheTheme)
{
    UserDefaults defaults;
    struct Case {
        InterfaceTheme theme;
        const char* accent;
        QColor cardFill;
    };
    // Crystal is the one case whose card opacity is computed from the defaults, so its expected
    // value uses the same defaults object that is passed to colors.
    const Case cases[] = {
        {InterfaceTheme::obsidianJade, "#00A887", QColor(0x30, 0x33, 0x2D)},
        {InterfaceTheme::arcticFrost, "#2F7FDB", QColor::fromRgbF(1, 1, 1, 0.78f)},
        {InterfaceTheme::sapphireNight, "#75D6F0", QColor(0x23, 0x2B, 0x3D)},
        {InterfaceTheme::warmQuartz, "#B96076", QColor::fromRgbF(1, 1, 1, 0.74f)},
        {InterfaceTheme::crystal, "#36A3C9", QColor::fromRgbF(1, 1, 1, float(crystalOpacity(0.58, defaults)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(interfaceThemeRawValue(c.theme).toStdString());
        const DropOverlay::Colors colors = DropOverlay::colors(c.theme, defaults);
        EXPECT_EQ(colors.accent, QColor(QString::fromLatin1(c.accent)));
        // Comparing rgba() brings both colours to 8 bits per channel, where an opacity of 0.78
        // becomes 199 of 255, so finer rounding differences do not count.
        EXPECT_EQ(colors.cardFill.rgba(), c.cardFill.rgba());
        EXPECT_EQ(colors.outline, interfaceThemeBorderColor(c.theme));
    }
}

// Shown while the theme changes, the overlay draws the new theme's tint and card at its next paint.
TEST(DropOverlay, RecoloursWithTheThemeWhileShown)
{
    UserDefaults defaults;
    DropOverlay overlay(defaults);
    overlay.resize(600, 400);
    overlay.show();
    // Each call grabs the overlay again, so the pixel reflects the theme set at that moment. It is
    // taken 6 pixels in from the card's top left corner.
    const auto cardPixel = [&] {
        const QImage picture = overlay.grab().toImage();
        const QRect card = overlay.cardRect();
        return picture.pixelColor(card.left() + 6, card.top() + 6);
    };
    const auto tintPixel = [&] { return overlay.grab().toImage().pixelColor(4, 4); };
    // The first theme is set explicitly, so the dark samples do not depend on what the defaults
    // held before.
    defaults.set(QStringLiteral("interfaceTheme"),
                 UserDefaultsValue(interfaceThemeRawValue(InterfaceTheme::obsidianJade)));
    const QColor darkCard = cardPixel();
    const QColor darkTint = tintPixel();
    defaults.set(QStringLiteral("interfaceTheme"),
                 UserDefaultsValue(interfaceThemeRawValue(InterfaceTheme::arcticFrost)));
    EXPECT_NE(cardPixel(), darkCard);
    EXPECT_NE(tintPixel(), darkTint);
    // The card is as large as its content and centred.
    EXPECT_EQ(overlay.cardRect().center(), overlay.rect().center());
    EXPECT_LT(overlay.cardRect().width(), overlay.width());
}

} // namespace lumaroo
