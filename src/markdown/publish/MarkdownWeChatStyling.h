#pragma once

#include "markdown/page/PublishingTheme.h"

#include <QString>

namespace lumaroo::MarkdownRenderer {

// The WeChat article editor keeps only inline styles and drops external links, so its HTML carries every look in
// `style` attributes and lists each external address under a numbered mark in a reference section. Both functions
// work on a rendered body after its local images are embedded: first the references, then the styles.

struct ExternalLinkReferences {
    QString html;
    int referenceCount = 0;

    bool operator==(const ExternalLinkReferences&) const = default;
};

// One entry of the reference section. `label` and `url` hold plain text (entities decoded).
struct WeChatLinkReference {
    int number = 0;
    QString label;
    QString url;

    bool operator==(const WeChatLinkReference&) const = default;
};

// Every external link (one href, http or https, plain link text) gets a mark "[n]" after it, the same number for
// the same address; the addresses are listed in a section appended to the HTML. DOI and PubMed links are left
// alone: their addresses are canonical and citable as they stand.
ExternalLinkReferences moveExternalLinksToReferences(const QString& html, PublishingTheme theme);

// Every element gets its look as an inline style in the theme's colours, and no class attribute is left.
QString applyWeChatInlineStyles(const QString& html, PublishingTheme theme);

// The parts of the two functions above.

// One opening tag with `style` merged in after any style it already has (so the new declarations win).
QString mergeStyleAttribute(const QString& tag, const QString& style);
// Every opening tag of that element name (exactly: `p` is not `pre`).
QString styleElementsByTag(const QString& tagName, const QString& html, const QString& style);
// Every opening tag of that name whose class attribute contains `className` anywhere.
QString styleElementsWithClass(const QString& tagName, const QString& className, const QString& html,
                               const QString& style);
// Gives a code block's `code` element back its block style after the tag pass gave it the inline-code style.
QString restoreBlockCodeStyle(const QString& html);
// Paragraphs inside quotes: tighter margins, left aligned.
QString styleQuoteParagraphs(const QString& html, const QString& textColor);

struct HexColorComponents {
    int red = 0;
    int green = 0;
    int blue = 0;

    bool operator==(const HexColorComponents&) const = default;
};
HexColorComponents hexColorComponents(const QString& hex);
// The colour `fraction` of the way from `first` to `second`, as "#RRGGBB" with upper-case digits.
QString mixHexColors(const QString& first, const QString& second, double fraction);

QString referenceListItem(const WeChatLinkReference& reference);

// The styles of code and diagram blocks and of a code block's `code` element.
QString weChatBlockStyle(PublishingTheme theme);
QString weChatBlockCodeStyle();

} // namespace lumaroo::MarkdownRenderer
