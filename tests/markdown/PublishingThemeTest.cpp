/*
 * Pins the publishing themes to fixed names, colours and style text. Raw values are checked in
 * both directions against the list of all cases, colours by samples and by pattern, and the WeChat
 * style sheet by its exact text. A reordered case or a different line of CSS therefore fails here.
 */
#include "markdown/PublishingTheme.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

using namespace lumaroo;

TEST(PublishingTheme, RawValuesRoundTripInCaseOrder)
{
    const QStringList rawValues{"qingyu", "inkBlue", "orangeGold", "warmRose", "graphite",
                                "lotus",  "journal", "academic",   "mint",     "midnight"};
    // Fatal on purpose: the loop uses one index for both lists, so their lengths have to agree
    // first.
    ASSERT_EQ(publishingThemeAllCases.size(), 10u);
    for (size_t index = 0; index < publishingThemeAllCases.size(); ++index) {
        EXPECT_EQ(publishingThemeRawValue(publishingThemeAllCases[index]), rawValues[index]);
        EXPECT_EQ(publishingThemeFromRawValue(rawValues[index]), publishingThemeAllCases[index]);
    }
    // Lookup is case-sensitive, and an unknown name yields no theme rather than a default.
    EXPECT_EQ(publishingThemeFromRawValue("InkBlue"), std::nullopt);
    EXPECT_EQ(publishingThemeTitleKey(PublishingTheme::inkBlue), "publishingTheme.inkBlue");
}

TEST(PublishingTheme, ColoursAreUpperCaseHexFromTheTable)
{
    // One sample per colour function shows that each reads its own column.
    EXPECT_EQ(publishingThemeAccentHex(PublishingTheme::midnight), "#5567D8");
    EXPECT_EQ(publishingThemePrimaryDarkHex(PublishingTheme::journal), "#5E3A24");
    EXPECT_EQ(publishingThemeSoftHex(PublishingTheme::mint), "#EAF8F4");
    EXPECT_EQ(publishingThemeBorderHex(PublishingTheme::warmRose), "#F2CBD5");
    EXPECT_EQ(publishingThemeWashHex(PublishingTheme::graphite), "#F8F9FA");
    // The anchors and the count of six reject lower case, three-digit short forms and added alpha
    // digits.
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
    // #16816D serves as both accent and primary, and #EAF6F2 as quote background, soft tone and
    // table head. The text ends at the last brace, without a line break.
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
