/*
 * Turns one Markdown text and its publishing choices into the page, outline, findings and counts
 * the views show. computeDerivedState first copies its inputs into the result, so that a caller
 * can later compare them with what is current. Everything after that is derived from the same
 * text, and nothing is kept between calls.
 */
#include "workspace/derived/MarkdownDerivedState.h"

#include "document/session/MarkdownFileURL.h"
#include "markdown/page/ArticleOutline.h"
#include "markdown/page/ArticlePreflight.h"
#include "markdown/page/MarkdownDocumentPage.h"
#include "markdown/page/MarkdownLocalImages.h"
#include "markdown/publish/MarkdownWeChatArticle.h"
#include "markdown/render/MarkdownBlockRenderer.h"
#include "workspace/core/TextPositions.h"

namespace lumaroo {

// A surrogate pair counts once, and a lone surrogate falls through to the tests below and counts
// as one too. The text "a b" followed by a line feed gives 2.
qint64 countNonWhitespaceScalars(QStringView text)
{
    qint64 count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // No character outside the Basic Multilingual Plane is white space.
            ++count;
            ++i;
            continue;
        }
        const char32_t u = c.unicode();
        const bool isLineBreak =
            u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
        // The category is looked up from U+0080 on, which catches spaces such as the no-break
        // space U+00A0.
        const bool isSpace = u == u' ' || u == u'\t' || (u >= 0x80 && c.category() == QChar::Separator_Space);
        if (!isLineBreak && !isSpace)
            ++count;
    }
    return count;
}

MarkdownDerivedState computeDerivedState(const QString& text, PreviewPlatform platform, PublishingTheme theme,
                                         ExportTemplate exportTemplate, const std::optional<QUrl>& documentFolder)
{
    using namespace MarkdownRenderer;
    MarkdownDerivedState state;
    state.text = text;
    state.platform = platform;
    state.theme = theme;
    state.exportTemplate = exportTemplate;
    if (documentFolder)
        state.documentDirectoryPath = standardizedFileURL(*documentFolder).path();

    // The WeChat renderer takes the folder path itself; the other pages are rendered first and get
    // their local images inlined afterwards.
    if (platform == PreviewPlatform::wechat) {
        state.html = wrapBarePageHTML(
            renderWeChatArticle(text, theme, state.documentDirectoryPath, OutputPurpose::preview).html);
    } else {
        const QString page = renderDocumentHTML(text, platform, theme, exportTemplate, OutputPurpose::preview);
        state.html = inlineLocalImages(page, state.documentDirectoryPath, OutputPurpose::preview).html;
    }
    state.outlineItems = buildOutlineItems(text);
    state.preflightIssues = runArticlePreflight(text, platform);
    state.lineCount = countTextLines(text);
    state.characterCount = countNonWhitespaceScalars(text);
    state.textMetrics = MarkdownTextMetrics(text);
    return state;
}

} // namespace lumaroo
