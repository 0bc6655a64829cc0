#include "export/page/ExportPage.h"

#include "markdown/page/MarkdownDocumentPage.h"
#include "markdown/publish/MarkdownClipboardPayload.h"
#include "markdown/publish/MarkdownWeChatStyling.h"
#include "markdown/render/MarkdownBlockRenderer.h"

namespace lumaroo {

using namespace MarkdownRenderer;

ExportPage weChatArticle(const QString& markdown, PublishingTheme theme, const std::optional<QString>& baseDirectory)
{
    const LocalImageInliningOutcome outcome =
        inlineLocalImages(renderBodyHTML(markdown), baseDirectory, OutputPurpose::export_);
    const ExternalLinkReferences references = moveExternalLinksToReferences(outcome.html, theme);
    QString article = weChatArticleHTML(applyWeChatInlineStyles(references.html, theme));
    // The page wrapper writes its own charset.
    article.remove(QStringLiteral("<meta charset=\"utf-8\">"));
    return {article, outcome};
}

ExportPage renderExportPage(const QString& markdown, PreviewPlatform platform, PublishingTheme theme,
                            ExportTemplate exportTemplate, const std::optional<QString>& baseDirectory)
{
    if (platform == PreviewPlatform::wechat) {
        const ExportPage article = weChatArticle(markdown, theme, baseDirectory);
        return {forceLightAppearance(wrapBarePageHTML(article.html), ExportTemplate::clean), article.imageOutcome};
    }
    const QString page = renderDocumentHTML(markdown, platform, theme, exportTemplate, OutputPurpose::export_);
    const LocalImageInliningOutcome outcome = inlineLocalImages(page, baseDirectory, OutputPurpose::export_);
    return {forceLightAppearance(outcome.html, exportTemplate), outcome};
}

} // namespace lumaroo
