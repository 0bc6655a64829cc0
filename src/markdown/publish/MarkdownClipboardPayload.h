#pragma once

#include "markdown/page/ExportTemplate.h"
#include "markdown/page/MarkdownLocalImages.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// What a rich-text copy puts on the clipboard, and what happened on the way.
struct ClipboardHTMLPayload {
    QString html;
    // The same content as plain text: one line per paragraph or list item, no blank lines.
    QString plainText;
    int inlinedImageCount = 0;
    // Local images left as references: unreadable, permission denied or over the budget.
    int skippedImageCount = 0;
    // External links moved to the reference list (WeChat only).
    int externalLinkCount = 0;
    // The whole outcome of the image inlining; for Zhihu, whose editor fetches images itself, the empty outcome.
    LocalImageInliningOutcome imageOutcome;

    bool operator==(const ClipboardHTMLPayload&) const = default;
};

// The HTML for the chosen platform: a complete light page for `standard` (scripts removed), a bare styled
// article for Zhihu and Toutiao, an inline-styled article with link references for WeChat. Local images are
// embedded for every platform but Zhihu. `theme` matters only for WeChat, `exportTemplate` only for `standard`;
// `baseDirectory` is the document's folder. Never fails: images that cannot be embedded are counted.
ClipboardHTMLPayload makeClipboardHTMLPayload(const QString& markdown, PreviewPlatform platform, PublishingTheme theme,
                                              ExportTemplate exportTemplate,
                                              const std::optional<QString>& baseDirectory);

// Plain text of rendered HTML: block ends become line breaks, tags go, the renderer's own entities are decoded,
// and every line is trimmed, with empty lines dropped.
QString plainTextFromHTML(const QString& html);

// "（…，…）" naming the images embedded or skipped and the links moved, for the end of the copy's status message;
// empty when there is nothing to say.
QString copyDetailSummary(const ClipboardHTMLPayload& payload, const LocalizedFormatFunction& localizedFormat);

// For an export that must not go on without its images: throws ExportImagePackagingError::unreadable with the
// unreadable and permission-denied images, else ::budgetExceeded with the ones over the budget, else returns.
void throwImagePackagingError(const QStringList& unreadableSources, const QStringList& permissionDeniedSources,
                              const QStringList& budgetOmittedSources);

// The outcome of inlining nothing.
const LocalImageInliningOutcome& emptyLocalImageInliningOutcome();

// The article wrappers of the three bare platforms, each a charset line and an article element around `body`.
QString zhihuArticleHTML(const QString& body);
QString toutiaoArticleHTML(const QString& body);
QString weChatArticleHTML(const QString& body);
// The WeChat article's style: nine declarations joined by "; ".
QString weChatArticleStyle();

} // namespace lumaroo::MarkdownRenderer
