#include "markdown/publish/MarkdownClipboardPayload.h"

#include "markdown/render/MarkdownBlockRenderer.h"
#include "markdown/page/MarkdownDocumentPage.h"
#include "markdown/render/MarkdownHTMLUtilities.h"
#include "markdown/syntax/MarkdownRegexCache.h"
#include "markdown/publish/MarkdownWeChatStyling.h"

#include <QVariantList>

namespace lumaroo::MarkdownRenderer {

namespace {

QString articleHTML(const QString& style, const QString& body)
{
    return QStringLiteral("<meta charset=\"utf-8\">\n<article style=\"") + style + QStringLiteral("\">\n") + body +
           QStringLiteral("\n</article>");
}

QString removingScriptElements(const QString& page)
{
    const QList<RegularExpressionRange> scripts = scriptElementRanges(page);
    if (scripts.isEmpty()) {
        return page;
    }
    QString cleaned;
    cleaned.reserve(page.size());
    qsizetype copied = 0;
    for (const RegularExpressionRange& script : scripts) {
        cleaned += QStringView(page).sliced(copied, script.start - copied);
        copied = script.end();
    }
    cleaned += QStringView(page).sliced(copied);
    return cleaned;
}

QString replacingAll(const QString& text, const QString& pattern, const QString& replacement)
{
    const std::optional<RegularExpression> expression = RegexCache::shared().regex(pattern);
    if (!expression) {
        return text;
    }
    try {
        return expression->replaceAll(text, [&replacement](const RegularExpressionMatch&) { return replacement; });
    } catch (const RegularExpressionError&) {
        return text;
    }
}

bool isNewlineCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

int skippedImages(const LocalImageInliningOutcome& outcome)
{
    return int(outcome.unreadableSources.size() + outcome.permissionDeniedSources.size() +
               outcome.budgetOmittedSources.size());
}

ClipboardHTMLPayload payloadWithImages(QString html, QString plainText, const LocalImageInliningOutcome& outcome)
{
    ClipboardHTMLPayload payload;
    payload.html = std::move(html);
    payload.plainText = std::move(plainText);
    payload.inlinedImageCount = outcome.inlined;
    payload.skippedImageCount = skippedImages(outcome);
    payload.imageOutcome = outcome;
    return payload;
}

ClipboardHTMLPayload standardPayload(const QString& body, ExportTemplate exportTemplate,
                                     const std::optional<QString>& baseDirectory)
{
    // The theme has no effect on the standard page; the first one stands in.
    QString page = renderDocumentPage({body, QString()}, PreviewPlatform::standard, publishingThemeAllCases.front(),
                                      exportTemplate, OutputPurpose::clipboard);
    page = forceLightAppearance(removingScriptElements(page), exportTemplate);
    const LocalImageInliningOutcome outcome = inlineLocalImages(page, baseDirectory, OutputPurpose::clipboard);
    // From the body alone: the page's style sheet is no text of the article.
    return payloadWithImages(outcome.html, plainTextFromHTML(body), outcome);
}

ClipboardHTMLPayload zhihuPayload(const QString& body)
{
    ClipboardHTMLPayload payload;
    payload.html = zhihuArticleHTML(body);
    payload.plainText = plainTextFromHTML(payload.html);
    payload.imageOutcome = emptyLocalImageInliningOutcome();
    return payload;
}

ClipboardHTMLPayload toutiaoPayload(const QString& body, const std::optional<QString>& baseDirectory)
{
    const LocalImageInliningOutcome outcome = inlineLocalImages(body, baseDirectory, OutputPurpose::clipboard);
    const QString html = toutiaoArticleHTML(outcome.html);
    return payloadWithImages(html, plainTextFromHTML(html), outcome);
}

ClipboardHTMLPayload weChatPayload(const QString& body, PublishingTheme theme,
                                   const std::optional<QString>& baseDirectory)
{
    const LocalImageInliningOutcome outcome = inlineLocalImages(body, baseDirectory, OutputPurpose::clipboard);
    const ExternalLinkReferences references = moveExternalLinksToReferences(outcome.html, theme);
    const QString html = weChatArticleHTML(applyWeChatInlineStyles(references.html, theme));
    ClipboardHTMLPayload payload = payloadWithImages(html, plainTextFromHTML(html), outcome);
    payload.externalLinkCount = references.referenceCount;
    return payload;
}

} // namespace

ClipboardHTMLPayload makeClipboardHTMLPayload(const QString& markdown, PreviewPlatform platform, PublishingTheme theme,
                                              ExportTemplate exportTemplate,
                                              const std::optional<QString>& baseDirectory)
{
    const QString body = renderBodyHTML(markdown);
    switch (platform) {
    case PreviewPlatform::zhihu:
        return zhihuPayload(body);
    case PreviewPlatform::toutiao:
        return toutiaoPayload(body, baseDirectory);
    case PreviewPlatform::wechat:
        return weChatPayload(body, theme, baseDirectory);
    case PreviewPlatform::standard:
        break;
    }
    return standardPayload(body, exportTemplate, baseDirectory);
}

QString plainTextFromHTML(const QString& html)
{
    QString text = replacingAll(html, QStringLiteral("<\\s*br\\s*/?\\s*>"), QStringLiteral("\n"));
    text = replacingAll(text, QStringLiteral("<\\s*hr\\b[^>]*>"), QStringLiteral("\n"));
    text = replacingAll(text, QStringLiteral("</\\s*(p|div|h[1-6]|li|blockquote|pre|tr|table|figure|section)\\s*>"),
                        QStringLiteral("\n"));
    text = replacingAll(text, QStringLiteral("<[^>]+>"), QString());
    text = decodeBasicEntities(text);

    QStringList lines;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isNewlineCharacter(text[i])) {
            continue;
        }
        const QStringView line = QStringView(text).sliced(lineStart, i - lineStart).trimmed();
        if (!line.isEmpty()) {
            lines.append(line.toString());
        }
        lineStart = i + 1;
    }
    return lines.join(u'\n');
}

QString copyDetailSummary(const ClipboardHTMLPayload& payload, const LocalizedFormatFunction& localizedFormat)
{
    const LocalImageInliningOutcome& outcome = payload.imageOutcome;
    const std::pair<qsizetype, const char*> details[] = {
        {payload.inlinedImageCount, "status.copyDetailImagesInlined"},
        {outcome.unreadableSources.size(), "status.copyDetailImagesUnreadable"},
        {outcome.permissionDeniedSources.size(), "status.copyDetailImagesNeedAccess"},
        {outcome.budgetOmittedSources.size(), "status.copyDetailImagesOverBudget"},
        {payload.externalLinkCount, "status.copyDetailExternalLinks"},
    };
    QStringList parts;
    for (const auto& [count, key] : details) {
        if (count < 1) {
            continue;
        }
        const QString keyText = QString::fromLatin1(key);
        const QVariantList arguments{QVariant::fromValue(qlonglong(count))};
        parts.append(localizedFormat ? localizedFormat(keyText, arguments) : keyText);
    }
    if (parts.isEmpty()) {
        return QString();
    }
    return QStringLiteral("（") + parts.join(QStringLiteral("，")) + QStringLiteral("）");
}

void throwImagePackagingError(const QStringList& unreadableSources, const QStringList& permissionDeniedSources,
                              const QStringList& budgetOmittedSources)
{
    // Images the export may not read are as missing from it as unreadable ones.
    const QStringList unreadable = unreadableSources + permissionDeniedSources;
    if (!unreadable.isEmpty()) {
        throw ExportImagePackagingError::unreadable(unreadable);
    }
    if (!budgetOmittedSources.isEmpty()) {
        throw ExportImagePackagingError::budgetExceeded(budgetOmittedSources);
    }
}

const LocalImageInliningOutcome& emptyLocalImageInliningOutcome()
{
    static const LocalImageInliningOutcome empty;
    return empty;
}

QString zhihuArticleHTML(const QString& body)
{
    return articleHTML(QStringLiteral("max-width: 760px; margin: 0 auto; color: #202124; font-size: 16px; line-height: "
                                      "1.78; font-family: -apple-system, BlinkMacSystemFont, &quot;PingFang SC&quot;, "
                                      "&quot;Microsoft YaHei&quot;, Arial, sans-serif;"),
                       body);
}

QString toutiaoArticleHTML(const QString& body)
{
    return articleHTML(
        QStringLiteral("max-width: 700px; margin: 0 auto; color: #202124; font-size: 16.5px; "
                       "line-height: 1.86; font-family: -apple-system, BlinkMacSystemFont, &quot;PingFang "
                       "SC&quot;, &quot;Microsoft YaHei&quot;, Arial, sans-serif;"),
        body);
}

QString weChatArticleStyle()
{
    return QStringList{
        QStringLiteral("max-width: 677px"),
        QStringLiteral("margin: 0 auto"),
        QStringLiteral("padding: 24px 18px 38px"),
        QStringLiteral("color: #2f3a3c"),
        QStringLiteral("font-size: 16px"),
        QStringLiteral("line-height: 1.88"),
        QStringLiteral("letter-spacing: 0"),
        QStringLiteral("font-family: -apple-system-font, BlinkMacSystemFont, &quot;PingFang SC&quot;, &quot;Hiragino "
                       "Sans GB&quot;, &quot;Microsoft YaHei&quot;, Arial, sans-serif"),
        QStringLiteral("box-sizing: border-box"),
    }
        .join(QStringLiteral("; "));
}

QString weChatArticleHTML(const QString& body)
{
    return articleHTML(weChatArticleStyle(), body);
}

} // namespace lumaroo::MarkdownRenderer
