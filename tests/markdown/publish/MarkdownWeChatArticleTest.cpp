/*
 * Checks that renderWeChatArticle wraps its styled body in one article element for use inside
 * another page.
 */
#include "markdown/publish/MarkdownWeChatArticle.h"

#include "markdown/publish/MarkdownClipboardPayload.h"

#include <gtest/gtest.h>

namespace lumaroo::MarkdownRenderer {

TEST(MarkdownWeChatArticle, WrapsTheStyledBodyWithoutACharsetLine)
{
    const WeChatArticle article = renderWeChatArticle("# Hi\n\nSee [site](https://example.org).",
                                                      PublishingTheme::qingyu, std::nullopt, OutputPurpose::export_);
    // The leading line feed stands where the clipboard copy has its charset line before the break.
    EXPECT_TRUE(article.html.startsWith(QStringLiteral("\n<article style=\"") + weChatArticleStyle() + "\">\n"));
    EXPECT_TRUE(article.html.endsWith("\n</article>"));
    EXPECT_FALSE(article.html.contains("<meta charset")) << "the page around it writes its own";
    EXPECT_TRUE(article.html.contains("[1]")) << "the external link moved to the reference list";
    // The image outcome keeps the body from before links were moved.
    EXPECT_TRUE(article.imageOutcome.html.contains("href=\"https://example.org\"")) << "the body before the move";
}

} // namespace lumaroo::MarkdownRenderer
