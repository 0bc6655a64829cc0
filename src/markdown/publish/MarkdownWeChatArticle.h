#pragma once

#include "markdown/page/MarkdownLocalImages.h"
#include "markdown/page/MarkdownOutputPurpose.h"
#include "markdown/page/PublishingTheme.h"

#include <QString>

#include <optional>

namespace lumaroo::MarkdownRenderer {

// The WeChat article as the live preview and the exported page show it.
struct WeChatArticle {
    // The article element after a line break, without a charset line: the page around it writes its own.
    QString html;
    // `imageOutcome.html` is the body with its local images inlined, before the links moved.
    LocalImageInliningOutcome imageOutcome;

    bool operator==(const WeChatArticle&) const = default;
};

// The document's body with its local images inlined for `purpose`, external links moved to a reference
// list, inline WeChat styles, inside the article wrapper.
WeChatArticle renderWeChatArticle(const QString& markdown, PublishingTheme theme,
                                  const std::optional<QString>& baseDirectory, OutputPurpose purpose);

} // namespace lumaroo::MarkdownRenderer
