/*
 * Checks the CSS strings the page code builds for a platform and an export template. Most
 * expectations come from golden files read through pageGolden, with accent, size and width filled
 * into the base sheet. The font scale and the alert colours are compared with literals instead.
 * The locale test changes process-wide state and puts it back at its end; the other tests only
 * compare return values.
 */
#include "markdown/page/MarkdownPageStyleSheets.h"

#include "markdown/page/PageGolden.h"

#include <QLocale>

#include <clocale>

using namespace lumaroo;
using namespace lumaroo::MarkdownRenderer;
using lumaroo::test::pageGolden;

TEST(MarkdownPageStyleSheets, BaseSheetIsTheGoldenTextForEveryPlatformAndTemplate)
{
    const std::pair<PreviewPlatform, QString> accents[] = {{PreviewPlatform::standard, "#2f6fed"},
                                                           {PreviewPlatform::zhihu, "#1772f6"},
                                                           {PreviewPlatform::toutiao, "#df2f2f"},
                                                           {PreviewPlatform::wechat, "#16a36a"}};
    for (const auto& [platform, accent] : accents) {
        for (ExportTemplate exportTemplate : exportTemplateAllCases) {
            // Compact changes only the size and print only the width, so compact expects 15px with
            // 760px and print expects 16px with 720px.
            const QString fontSize = exportTemplate == ExportTemplate::compact ? "15px" : "16px";
            const QString maxWidth = exportTemplate == ExportTemplate::print ? "720px" : "760px";
            const QString expected =
                pageGolden("base.css", {{"accent", accent}, {"fontSize", fontSize}, {"maxWidth", maxWidth}});
            EXPECT_EQ(baseStyleSheet(platform, exportTemplate), expected)
                << previewPlatformRawValue(platform).toStdString() << " "
                << exportTemplateRawValue(exportTemplate).toStdString();
        }
    }
}

TEST(MarkdownPageStyleSheets, PlatformBlocksAreTheGoldenTexts)
{
    for (PreviewPlatform platform : previewPlatformAllCases) {
        // The raw value forms part of the golden file's name, so a new platform needs its own
        // platform-<name>.css; pageGolden reports a failure when it cannot open one.
        const QString name = previewPlatformRawValue(platform);
        EXPECT_EQ(platformStyleSheet(platform), pageGolden("platform-" + name + ".css")) << name.toStdString();
    }
}

TEST(MarkdownPageStyleSheets, TemplateBlocksAreTheGoldenTexts)
{
    // Qt compares a null and an empty string as equal, so either passes here.
    EXPECT_EQ(templateStyleSheet(ExportTemplate::clean), QString());
    EXPECT_EQ(templateStyleSheet(ExportTemplate::compact), pageGolden("template-compact.css"));
    EXPECT_EQ(templateStyleSheet(ExportTemplate::print),
              pageGolden("template-print.css", {{"textHex", "#1f2328"}, {"mutedHex", "#5d6673"}}));
    EXPECT_EQ(templateStyleSheet(ExportTemplate::spacious), pageGolden("template-spacious.css"));
    EXPECT_EQ(templateStyleSheet(ExportTemplate::newsletter), pageGolden("template-newsletter.css"));
}

TEST(MarkdownPageStyleSheets, FontScaleIsTheShortestDecimalAndIgnoresTheUserLocale)
{
    // A German user's decimal comma must never reach the style sheet, through Qt's or C's locale.
    const QLocale previousLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a std::string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    // 0.9375 and 1.0625 are exact in binary (15/16 and 17/16), but 1.0125 is not, so that row
    // shows whether surplus digits are printed.
    const std::pair<ExportTemplate, QString> cases[] = {
        {ExportTemplate::clean, ""},
        {ExportTemplate::compact, ":root { --template-font-scale: 0.9375; }"},
        {ExportTemplate::print, ""},
        {ExportTemplate::spacious, ":root { --template-font-scale: 1.0625; }"},
        {ExportTemplate::newsletter, ":root { --template-font-scale: 1.0125; }"},
    };
    for (const auto& [exportTemplate, expected] : cases) {
        EXPECT_EQ(templateFontScaleStyleSheet(exportTemplate), expected)
            << exportTemplateRawValue(exportTemplate).toStdString();
    }

    // Both locales are process-wide and would leak into later tests. The checks above are EXPECTs,
    // which do not return early, so a mismatch still reaches these two lines.
    std::setlocale(LC_NUMERIC, previousNumeric.c_str());
    QLocale::setDefault(previousLocale);
}

TEST(MarkdownPageStyleSheets, AlertColoursDoNotFollowThePlatformAccent)
{
    for (PreviewPlatform platform : previewPlatformAllCases) {
        const QString sheet = baseStyleSheet(platform, ExportTemplate::clean);
        // This colour equals the standard platform's accent, so the other platforms are the ones
        // that would reveal an alert tied to the accent: zhihu would show #1772f6.
        EXPECT_TRUE(sheet.contains(".markdown-alert-note {\n  --alert-color: #2f6fed;\n}"));
        EXPECT_TRUE(
            sheet.contains(".markdown-alert-warning,\n.markdown-alert-caution {\n  --alert-color: #b86e18;\n}"));
    }
}
