/*
 * Turns Markdown into the finished export HTML along one of two paths, WeChat article or document
 * page, and forces the light appearance as the last step on both.
 */
#include "export/page/ExportPage.h"

#include "markdown/page/MarkdownDocumentPage.h"
#include "markdown/publish/MarkdownWeChatArticle.h"

namespace lumaroo {

using namespace MarkdownRenderer;

ExportPage renderExportPage(const QString& markdown, PreviewPlatform platform, PublishingTheme theme,
                            ExportTemplate exportTemplate, const std::optional<QString>& baseDirectory)
{
    if (platform == PreviewPlatform::wechat) {
        const WeChatArticle article = renderWeChatArticle(markdown, theme, baseDirectory, OutputPurpose::export_);
        // The article arrives with its own image outcome, so inlineLocalImages is not run here.
        // The chosen template is ignored.
        return {forceLightAppearance(wrapBarePageHTML(article.html), ExportTemplate::clean), article.imageOutcome};
    }
    const QString page = renderDocumentHTML(markdown, platform, theme, exportTemplate, OutputPurpose::export_);
    const LocalImageInliningOutcome outcome = inlineLocalImages(page, baseDirectory, OutputPurpose::export_);
    return {forceLightAppearance(outcome.html, exportTemplate), outcome};
}

} // namespace lumaroo
