/*
 * Checks what renderExportPage returns, which is an HTML page together with a record of how its
 * images were handled. One test compares whole pages across platforms and templates, the other
 * renders against a folder that holds one of the two pictures named in the Markdown.
 */
#include "export/page/ExportPage.h"

#include "markdown/page/MarkdownDocumentPage.h"
#include "support/TemporaryDirectory.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace lumaroo;

TEST(ExportPage, WeChatPagesAreForcedLightWithTheCleanTemplateWhateverIsChosen)
{
    const QString markdown = QStringLiteral("# Title\n\nSee [site](https://example.org).");
    // The two requests differ only in their template, so comparing the whole results shows that
    // the template has no effect on the WeChat platform.
    const ExportPage newsletter =
        renderExportPage(markdown, PreviewPlatform::wechat, PublishingTheme::qingyu, ExportTemplate::newsletter, {});
    const ExportPage clean =
        renderExportPage(markdown, PreviewPlatform::wechat, PublishingTheme::qingyu, ExportTemplate::clean, {});
    EXPECT_EQ(newsletter, clean);
    EXPECT_EQ(newsletter.html.count(QStringLiteral("<meta charset=\"utf-8\">")), 1);
    EXPECT_TRUE(newsletter.html.contains(QStringLiteral("<article style=\"max-width: 677px; margin: 0 auto;")));
    // The external link moved to the numbered reference list.
    EXPECT_TRUE(newsletter.html.contains(QStringLiteral("[1]")));

    // The standard platform must still tell the templates apart. Without this, a renderer that
    // ignored the template altogether would pass the comparison above.
    const ExportPage standardNewsletter =
        renderExportPage(markdown, PreviewPlatform::standard, PublishingTheme::qingyu, ExportTemplate::newsletter, {});
    const ExportPage standardClean =
        renderExportPage(markdown, PreviewPlatform::standard, PublishingTheme::qingyu, ExportTemplate::clean, {});
    EXPECT_NE(standardNewsletter.html, standardClean.html);
}

TEST(ExportPage, LocalImagesAreInlinedAndMissingOnesReported)
{
    test::TemporaryDirectory folder;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(folder.filePath(QStringLiteral("dot.png")), "png"));
    for (PreviewPlatform platform : {PreviewPlatform::standard, PreviewPlatform::wechat}) {
        const ExportPage page = renderExportPage(QStringLiteral("![dot](dot.png) ![gone](gone.png)"), platform,
                                                 PublishingTheme::qingyu, ExportTemplate::clean, folder.path());
        EXPECT_EQ(page.imageOutcome.inlined, 1);
        // The missing picture is reported by its source as written in the Markdown, not as a path
        // resolved against the folder.
        EXPECT_EQ(page.imageOutcome.unreadableSources, QStringList{QStringLiteral("gone.png")});
        EXPECT_TRUE(page.html.contains(QStringLiteral("data:image/png;base64,")));
    }
}
