/*
 * Checks the publishing themes' raw names, their colours and the WeChat style block built from
 * them. Names are tested in both directions, and colours first through their getters and then as
 * they appear inside the generated CSS. One block is written out literally to fix its layout, and
 * a table then repeats that layout for the ten themes. A changed colour therefore has to be
 * changed in the table, and also in the getter samples or the literal block where it occurs there.
 */
#include "markdown/page/PublishingTheme.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace lumaroo;

TEST(PublishingTheme, RawValuesRoundTripInCaseOrder)
{
    // Compared by index with publishingThemeAllCases, so the order matters as much as the names.
    const QStringList rawValues{"qingyu", "inkBlue", "orangeGold", "warmRose", "graphite",
                                "lotus",  "journal", "academic",   "mint",     "midnight"};
    // An ASSERT, because the loop below uses the same index for rawValues, and an eleventh theme
    // would read past its ten entries.
    ASSERT_EQ(publishingThemeAllCases.size(), 10u);
    for (size_t index = 0; index < publishingThemeAllCases.size(); ++index) {
        EXPECT_EQ(publishingThemeRawValue(publishingThemeAllCases[index]), rawValues[index]);
        EXPECT_EQ(publishingThemeFromRawValue(rawValues[index]), publishingThemeAllCases[index]);
    }
    // The lookup is case-sensitive: only the first letter differs from the valid "inkBlue", and
    // the result is nullopt rather than a default theme.
    EXPECT_EQ(publishingThemeFromRawValue("InkBlue"), std::nullopt);
    EXPECT_EQ(publishingThemeTitleKey(PublishingTheme::inkBlue), "publishingTheme.inkBlue");
}

TEST(PublishingTheme, ColoursAreUpperCaseHexFromTheTable)
{
    // One sample per getter, each from a different theme, so a getter that returned a neighbouring
    // column would be noticed.
    EXPECT_EQ(publishingThemeAccentHex(PublishingTheme::midnight), "#5567D8");
    EXPECT_EQ(publishingThemePrimaryDarkHex(PublishingTheme::journal), "#5E3A24");
    EXPECT_EQ(publishingThemeSoftHex(PublishingTheme::mint), "#EAF8F4");
    EXPECT_EQ(publishingThemeBorderHex(PublishingTheme::warmRose), "#F2CBD5");
    EXPECT_EQ(publishingThemeWashHex(PublishingTheme::graphite), "#F8F9FA");
    // The anchors make the whole string count; without them a longer text that merely contains a
    // colour would match.
    const QRegularExpression upperHex(QStringLiteral("^#[0-9A-F]{6}$"));
    for (PublishingTheme theme : publishingThemeAllCases) {
        for (const QString& colour :
             {publishingThemeAccentHex(theme), publishingThemePrimaryDarkHex(theme), publishingThemeSoftHex(theme),
              publishingThemeBorderHex(theme), publishingThemeWashHex(theme)}) {
            EXPECT_TRUE(upperHex.match(colour).hasMatch()) << colour.toStdString();
        }
    }
}

TEST(PublishingTheme, WeChatThemeBlockIsExact)
{
    // The comparison covers spacing, the blank line between the two rules and the missing line
    // feed after the last brace. The soft colour #EAF6F2 appears three times, the accent twice,
    // and the callout background is not one of the theme's five colours.
    EXPECT_EQ(wechatThemeStyleSheet(PublishingTheme::qingyu), ".article.wechat {\n"
                                                              "  --accent: #16816D;\n"
                                                              "  --quote-bg: #EAF6F2;\n"
                                                              "  --wechat-primary: #16816D;\n"
                                                              "  --wechat-primary-dark: #0B4F49;\n"
                                                              "  --wechat-primary-soft: #EAF6F2;\n"
                                                              "  --wechat-primary-wash: #F5FBF9;\n"
                                                              "  --wechat-callout-bg: #F7F8FA;\n"
                                                              "  --wechat-border: #C9E5DD;\n"
                                                              "}\n"
                                                              "\n"
                                                              ".article.wechat table th {\n"
                                                              "  background: #EAF6F2;\n"
                                                              "}");
}

TEST(PublishingTheme, EveryThemesBlockCarriesItsFiveColours)
{
    // The colour fields stand in the order of the arg() placeholders below: accent is %1, dark %2,
    // soft %3, border %4 and wash %5.
    struct Row {
        PublishingTheme theme;
        const char* accent;
        const char* dark;
        const char* soft;
        const char* border;
        const char* wash;
    };
    const Row table[] = {
        {PublishingTheme::qingyu, "#16816D", "#0B4F49", "#EAF6F2", "#C9E5DD", "#F5FBF9"},
        {PublishingTheme::inkBlue, "#2F5F9E", "#244B7E", "#EEF4FB", "#D2E1F2", "#F7FAFE"},
        {PublishingTheme::orangeGold, "#B86E18", "#7D4910", "#FFF4E4", "#F2D9B6", "#FFF9EF"},
        {PublishingTheme::warmRose, "#B6526D", "#85374D", "#FFF0F3", "#F2CBD5", "#FFF7F9"},
        {PublishingTheme::graphite, "#4E5661", "#303741", "#F1F2F4", "#D9DDE3", "#F8F9FA"},
        {PublishingTheme::lotus, "#7A5BB4", "#553C86", "#F4F0FF", "#DED4F3", "#FAF7FF"},
        {PublishingTheme::journal, "#8A5A3B", "#5E3A24", "#FFF6EC", "#E8D3BE", "#FFF9F2"},
        {PublishingTheme::academic, "#315C8C", "#23456A", "#EEF4FA", "#D2E0EF", "#F7FAFE"},
        {PublishingTheme::mint, "#1B8A72", "#0F5C4B", "#EAF8F4", "#CFE8E1", "#F5FCFA"},
        {PublishingTheme::midnight, "#5567D8", "#3947A5", "#F1F2FF", "#D6DAFA", "#F8F8FF"},
    };
    for (const Row& row : table) {
        // A repeated placeholder is filled at each place it occurs, so inkBlue puts #2F5F9E in
        // both %1 positions and #EEF4FB in all three %3 positions. In the text %5 comes before %4,
        // because the wash line precedes the border line.
        const QString expected =
            QString(".article.wechat {\n  --accent: %1;\n  --quote-bg: %3;\n  --wechat-primary: %1;\n"
                    "  --wechat-primary-dark: %2;\n  --wechat-primary-soft: %3;\n"
                    "  --wechat-primary-wash: %5;\n  --wechat-callout-bg: #F7F8FA;\n"
                    "  --wechat-border: %4;\n}\n\n.article.wechat table th {\n  background: %3;\n}")
                .arg(row.accent, row.dark, row.soft, row.border, row.wash);
        EXPECT_EQ(wechatThemeStyleSheet(row.theme), expected) << publishingThemeRawValue(row.theme).toStdString();
    }
}
