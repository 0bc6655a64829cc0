/*
 * Builds the WeChat article for a page that supplies its own head: Markdown is rendered, images
 * are embedded, links are moved to a list, styles are written inline, and the wrapper goes around
 * the result.
 */
#include "markdown/publish/MarkdownWeChatArticle.h"

#include "markdown/publish/MarkdownClipboardPayload.h"
#include "markdown/publish/MarkdownWeChatStyling.h"
#include "markdown/render/MarkdownBlockRenderer.h"

namespace lumaroo::MarkdownRenderer {

WeChatArticle renderWeChatArticle(const QString& markdown, PublishingTheme theme,
                                  const std::optional<QString>& baseDirectory, OutputPurpose purpose)
{
    LocalImageInliningOutcome outcome = inlineLocalImages(renderBodyHTML(markdown), baseDirectory, purpose);
    // The links come first, because a styled "<a" no longer fits the pattern that finds them.
    const QString styled = applyWeChatInlineStyles(moveExternalLinksToReferences(outcome.html, theme).html, theme);
    const QString style = weChatArticleStyle();
    // One buffer: with inlined images the body can run to tens of megabytes.
    const QLatin1StringView head("\n<article style=\"");
    const QLatin1StringView bodyStart("\">\n");
    const QLatin1StringView tail("\n</article>");
    QString article;
    article.reserve(head.size() + style.size() + bodyStart.size() + styled.size() + tail.size());
    article += head;
    article += style;
    article += bodyStart;
    article += styled;
    article += tail;
    // The outcome is moved out whole, which is possible because `styled` is a separate string by
    // now.
    return {std::move(article), std::move(outcome)};
}

} // namespace lumaroo::MarkdownRenderer
