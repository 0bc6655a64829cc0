#pragma once

#include "markdown/page/ExportTemplate.h"
#include "markdown/page/MarkdownOutputPurpose.h"
#include "markdown/page/MarkdownWebAssets.h"
#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"

#include <QString>
#include <QStringList>

namespace lumaroo::MarkdownRenderer {

// The styles and scripts one library adds to the page: `html` is written into the page as it is,
// `scriptTexts` are the contents of its inline scripts in page order (what the policy hashes).
struct ScriptBlock {
    QString html;
    QStringList scriptTexts;

    bool isEmpty() const { return html.isEmpty() && scriptTexts.isEmpty(); }
    bool operator==(const ScriptBlock&) const = default;
};

// The shared absent block.
const ScriptBlock& emptyScriptBlock();

// What the page puts around a rendered body.
struct DocumentPageContent {
    QString body;             // the rendered body HTML
    QString frontMatterTable; // already rendered; written only for the standard platform's preview
};

// The full page of a Markdown document: its body, and on the standard platform's preview the table of
// its front matter, inside renderDocumentPage.
QString renderDocumentHTML(const QString& markdown, PreviewPlatform platform, PublishingTheme theme,
                           ExportTemplate exportTemplate, OutputPurpose purpose);

// The full, self-contained page around an already rendered body: strict content-security policy
// (except for the clipboard), one style sheet, and the math, diagram and highlight libraries only when
// the body contains their trigger text and their assets are there.
QString renderDocumentPage(const DocumentPageContent& content, PreviewPlatform platform, PublishingTheme theme,
                           ExportTemplate exportTemplate, OutputPurpose purpose,
                           const WebAssets& assets = WebAssets::bundled());

// A minimal page around an HTML body that allows no scripts at all.
QString wrapBarePageHTML(const QString& body);

// The page with light-only colour rules added: at the end of the first style element, else in a new
// style element before </head>, else around the fragment in a new document.
QString forceLightAppearance(const QString& html, ExportTemplate exportTemplate);

// One CSS rule for the article's font size, multiplied by the template's font scale. The number is
// always written with a full stop, whatever the user's locale.
QString articleFontSizeCSS(double fontSize);

// The page's policy: scripts only by the hashes of `scriptTexts` ("'none'" without any), fonts only
// from data: URLs, nothing from the network but images and media.
QString contentSecurityPolicy(const QStringList& scriptTexts);
// "sha256-" and the Base64 SHA-256 of the text's UTF-8 bytes.
QString scriptHashSource(const QString& text);

ScriptBlock mathScriptBlock(const QString& body, const WebAssets& assets = WebAssets::bundled());
ScriptBlock mermaidScriptBlock(const QString& body, const WebAssets& assets = WebAssets::bundled());
ScriptBlock highlightScriptBlock(const QString& body, const WebAssets& assets = WebAssets::bundled());

} // namespace lumaroo::MarkdownRenderer
