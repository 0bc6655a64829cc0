/*
 * Checks the fixed tables behind the export formats and preview platforms: raw values, file
 * extensions, file dialog filters and the keys of their titles. Raw values are mapped in both
 * directions for the formats, and near misses must be refused. Titles go through a lookup function
 * given by the caller, so the tests pass small lambdas that reveal which key was asked for.
 */
#include "markdown/page/ExportFormat.h"
#include "markdown/page/PreviewPlatform.h"

#include <gtest/gtest.h>

using namespace lumaroo;

TEST(ExportFormat, RawValuesAreMatchedExactly)
{
    // Checked first with ASSERT, because the loop uses the same index for the list of four names.
    ASSERT_EQ(exportFormatAllCases.size(), 4u);
    const QStringList order{"html", "pdf", "longImage", "docx"};
    for (size_t index = 0; index < exportFormatAllCases.size(); ++index) {
        EXPECT_EQ(exportFormatRawValue(exportFormatAllCases[index]), order[int(index)]);
        EXPECT_EQ(exportFormatFromRawValue(order[int(index)]), exportFormatAllCases[index]);
    }
    // Matching neither folds case nor trims. "png" is refused too, since it is the file extension
    // of longImage and not its raw value.
    for (const char* refused : {"longimage", "HTML", "", " pdf", "png"}) {
        EXPECT_EQ(exportFormatFromRawValue(QString::fromUtf8(refused)), std::nullopt) << refused;
    }
}

TEST(ExportFormat, LongImageIsSavedAsPngAndEveryFormatOffersOneFileType)
{
    EXPECT_EQ(exportFormatFileExtension(ExportFormat::longImage), "png");
    EXPECT_EQ(exportFormatFileExtension(ExportFormat::docx), "docx");
    EXPECT_EQ(exportFormatTitleKey(ExportFormat::longImage), "export.longImage");
    for (ExportFormat format : exportFormatAllCases) {
        const QStringList filters = exportFormatContentTypes(format);
        ASSERT_EQ(filters.size(), 1);
        // The filter must hold the pattern of the format's own extension, for example "*.png" for
        // longImage, so the two tables cannot drift apart.
        EXPECT_TRUE(filters.first().contains("*." + exportFormatFileExtension(format)))
            << filters.first().toStdString();
    }
}

TEST(ExportFormat, TitleFallsBackToTheKey)
{
    // The title is whatever the lookup returns for "export.pdf": the key itself when the lookup
    // echoes it, or the translation in the next line.
    EXPECT_EQ(exportFormatTitle(ExportFormat::pdf, [](const QString& key) { return key; }), "export.pdf");
    EXPECT_EQ(exportFormatTitle(ExportFormat::pdf, [](const QString&) { return QStringLiteral("PDF"); }), "PDF");
}

TEST(PreviewPlatform, RawValuesAreMatchedExactly)
{
    EXPECT_EQ(previewPlatformFromRawValue("wechat"), PreviewPlatform::wechat);
    for (const char* refused : {"WeChat", " wechat", "wechat ", ""}) {
        EXPECT_EQ(previewPlatformFromRawValue(QString::fromUtf8(refused)), std::nullopt) << refused;
    }
}

TEST(PreviewPlatform, TitlesAndCopyCommandsUseTheirKeys)
{
    struct Row {
        PreviewPlatform platform;
        const char* title;
        const char* copyTitle;
        const char* copyHelp;
    };
    // The keys are written out in full because they follow no single pattern: the help key for
    // toutiao ends in RichText and the one for wechat in HTML, while their command keys do not.
    const Row rows[] = {
        {PreviewPlatform::standard, "preview.standard", "command.copyStandardMarkdown", "help.copyStandardMarkdown"},
        {PreviewPlatform::zhihu, "preview.zhihu", "command.copyZhihuMarkdown", "help.copyZhihuMarkdown"},
        {PreviewPlatform::toutiao, "preview.toutiao", "command.copyToutiao", "help.copyToutiaoRichText"},
        {PreviewPlatform::wechat, "preview.wechat", "command.copyWechat", "help.copyWechatHTML"},
    };
    // The angle brackets prove that the key went through the lookup; a function returning the bare
    // key would fail.
    const auto echo = [](const QString& key) { return "<" + key + ">"; };
    for (const Row& row : rows) {
        EXPECT_EQ(previewPlatformTitle(row.platform, echo), QString("<%1>").arg(row.title));
        EXPECT_EQ(previewPlatformCopyTitle(row.platform, echo), QString("<%1>").arg(row.copyTitle));
        EXPECT_EQ(previewPlatformCopyHelp(row.platform, echo), QString("<%1>").arg(row.copyHelp));
    }
}
