#include "preview/web/PreviewDecoration.h"

#include "markdown/page/MarkdownDocumentPage.h"
#include "markdown/page/MarkdownLocalImageFile.h"
#include "markdown/page/MarkdownLocalImages.h"
#include "markdown/render/MarkdownHTMLUtilities.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>
#include <cstdio>

namespace lumaroo {

namespace {

QString selectionTextHex(InterfaceTheme theme)
{
    switch (theme) {
    case InterfaceTheme::obsidianJade:
    case InterfaceTheme::sapphireNight:
        return QStringLiteral("#F2F1EC");
    case InterfaceTheme::arcticFrost:
    case InterfaceTheme::warmQuartz:
    case InterfaceTheme::crystal:
        return QStringLiteral("#24272A");
    }
    return QStringLiteral("#24272A");
}

bool isInside(const QList<RegularExpressionRange>& ranges, qsizetype position)
{
    for (const RegularExpressionRange& range : ranges) {
        if (position >= range.start && position < range.end()) {
            return true;
        }
    }
    return false;
}

QString colorSchemeName(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

QString previewStyleSheet(const PreviewDecorationColors& colors, PreviewPlatform platform, double previewFontSize)
{
    const QString background =
        platform == PreviewPlatform::wechat ? QStringLiteral("#ffffff") : cssRGBAColor(colors.editorBackground);
    const QString expanded = QString::fromLatin1(previewExpandedImageClass);
    return QStringLiteral("html, body { background: ") + background +
           QStringLiteral("; overflow-x: hidden; }\n"
                          "body { -webkit-font-smoothing: antialiased; text-rendering: optimizeLegibility; }\n"
                          "::selection { background: ") +
           cssRGBAColor(colors.selection) + QStringLiteral("; color: ") + cssRGBAColor(colors.selectionText) +
           QStringLiteral("; }\n") + MarkdownRenderer::articleFontSizeCSS(previewFontSize) +
           QStringLiteral("\n@media screen {\n"
                          "  .article img[data-lumaroo-preview-image] { width: auto !important; height: auto "
                          "!important; max-width: 100% !important; max-height: 75vh !important; object-fit: contain; "
                          "cursor: zoom-in; }\n"
                          "  .article img[data-lumaroo-preview-image]:focus-visible { outline: 2px solid "
                          "currentColor; outline-offset: 3px; }\n"
                          "  .article img[data-lumaroo-preview-image][data-lumaroo-preview-expanded=\"true\"] { "
                          "max-width: none !important; max-height: none !important; cursor: zoom-out; }\n"
                          "  html.") +
           expanded + QStringLiteral(" { overflow-x: auto; }\n  html.") + expanded +
           QStringLiteral(" body { overflow-x: visible; }\n"
                          "}\n"
                          "input[type=\"checkbox\"] { width: 1em; height: 1em; margin-right: 0.38em; "
                          "vertical-align: -0.12em; }\n"
                          ":root { color-scheme: ") +
           colorSchemeName(previewPageColorScheme(colors, platform)) + QStringLiteral("; }\n");
}

// Points every style rule that asks for the preferred colour scheme alone ("@media (prefers-color-scheme:
// dark) {") at the page's own scheme instead, inside style elements only: the same text in the article or
// in a script is content.
QString answerColorSchemeQueries(const QString& html, ColorScheme scheme)
{
    static const QRegularExpression query(
        QStringLiteral("@media\\s*\\(\\s*prefers-color-scheme\\s*:\\s*(dark|light)\\s*\\)\\s*\\{"),
        QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(QLatin1String("prefers-color-scheme"), Qt::CaseInsensitive)) {
        return html;
    }
    const QList<RegularExpressionRange> scripts = MarkdownRenderer::scriptElementRanges(html);
    const QString wanted = colorSchemeName(scheme);
    QString result;
    result.reserve(html.size());
    qsizetype copiedUpTo = 0;
    // A "<style" inside a script is text of the script; the search goes on after it.
    for (qsizetype open = html.indexOf(QLatin1String("<style"), 0, Qt::CaseInsensitive); open >= 0;
         open = html.indexOf(QLatin1String("<style"), open + 6, Qt::CaseInsensitive)) {
        if (isInside(scripts, open)) {
            continue;
        }
        const qsizetype rulesStart = html.indexOf(QLatin1Char('>'), open);
        const qsizetype close =
            rulesStart < 0 ? -1 : html.indexOf(QLatin1String("</style"), rulesStart, Qt::CaseInsensitive);
        if (close < 0) {
            break;
        }
        const QStringView rules = QStringView(html).mid(rulesStart + 1, close - rulesStart - 1);
        for (const QRegularExpressionMatch& match : query.globalMatch(rules)) {
            const qsizetype start = rulesStart + 1 + match.capturedStart();
            result += QStringView(html).mid(copiedUpTo, start - copiedUpTo);
            result += match.captured(1).compare(wanted, Qt::CaseInsensitive) == 0 ? QStringLiteral("@media all {")
                                                                                  : QStringLiteral("@media not all {");
            copiedUpTo = start + match.capturedLength();
        }
        open = close;
    }
    if (copiedUpTo == 0) {
        return html;
    }
    result += QStringView(html).mid(copiedUpTo);
    return result;
}

} // namespace

PreviewDecorationColors previewDecorationColors(InterfaceTheme theme, const UserDefaults& defaults)
{
    return {interfaceThemeEditorBackgroundColor(theme, defaults), interfaceThemeSelectionColor(theme),
            colorFromHex(selectionTextHex(theme), 1.0), interfaceThemeColorScheme(theme)};
}

ColorScheme previewPageColorScheme(const PreviewDecorationColors& colors, PreviewPlatform platform)
{
    return platform == PreviewPlatform::wechat ? ColorScheme::light : colors.colorScheme;
}

QString cssRGBAColor(const QColor& color)
{
    const QColor srgb = color.spec() == QColor::Invalid ? QColor(Qt::black) : color.toRgb();
    char alpha[32];
    std::snprintf(alpha, sizeof alpha, "%.3f", srgb.alphaF());
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRound(srgb.redF() * 255))
        .arg(qRound(srgb.greenF() * 255))
        .arg(qRound(srgb.blueF() * 255))
        .arg(QString::fromLatin1(alpha));
}

QString decoratePreviewHTML(const QString& html, const PreviewDecorationColors& colors, PreviewPlatform platform,
                            double previewFontSize)
{
    const QString css = previewStyleSheet(colors, platform, previewFontSize);
    QString page = answerColorSchemeQueries(html, previewPageColorScheme(colors, platform));
    const qsizetype styleEnd = page.indexOf(QStringLiteral("</style>"), 0, Qt::CaseInsensitive);
    if (styleEnd >= 0) {
        page.insert(styleEnd, css + QStringLiteral("\n"));
        return page;
    }
    const QString headEnd = QStringLiteral("</head>");
    if (page.contains(headEnd, Qt::CaseInsensitive)) {
        const QString replacement = QStringLiteral("<style>") + css + QStringLiteral("</style>\n</head>");
        QString result;
        qsizetype copiedUpTo = 0;
        for (qsizetype at = page.indexOf(headEnd, 0, Qt::CaseInsensitive); at >= 0;
             at = page.indexOf(headEnd, copiedUpTo, Qt::CaseInsensitive)) {
            result += QStringView(page).mid(copiedUpTo, at - copiedUpTo);
            result += replacement;
            copiedUpTo = at + headEnd.size();
        }
        result += QStringView(page).mid(copiedUpTo);
        return result;
    }
    return QStringLiteral("<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style>") + css +
           QStringLiteral("</style>\n</head>\n<body>\n") + page + QStringLiteral("\n</body>\n</html>");
}

QString rewriteLocalMediaSources(const QString& html, const std::optional<QString>& baseDirectory, qint64 revision)
{
    static const QRegularExpression source(
        QStringLiteral("(<(?:img|source|video|audio)\\b[^>]*?\\ssrc\\s*=\\s*\")([^\"]*)(\")"),
        QRegularExpression::CaseInsensitiveOption);
    const QList<RegularExpressionRange> scripts = MarkdownRenderer::scriptElementRanges(html);
    QString result;
    result.reserve(html.size());
    qsizetype copiedUpTo = 0;
    for (const QRegularExpressionMatch& match : source.globalMatch(html)) {
        const QString written = MarkdownRenderer::decodeBasicEntities(match.captured(2));
        if (isInside(scripts, match.capturedStart()) || !MarkdownRenderer::isLocalImageSource(written)) {
            continue;
        }
        std::optional<QUrl> url = MarkdownRenderer::resolveLocalImageURL(written, baseDirectory);
        if (!url) {
            continue;
        }
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("lumarooRevision"), QString::number(revision));
        url->setQuery(query);
        // Images come through the page's own scheme and its checked read; the engine never opens them.
        if (match.captured(1).startsWith(QLatin1String("<img"), Qt::CaseInsensitive) &&
            MarkdownRenderer::localPath(*url)) {
            url = MarkdownRenderer::pageSchemeImageURL(MarkdownRenderer::previewPageScheme, *url);
        }
        result += QStringView(html).mid(copiedUpTo, match.capturedStart(2) - copiedUpTo);
        result += MarkdownRenderer::escapeHTML(url->toString(QUrl::FullyEncoded));
        copiedUpTo = match.capturedEnd(2);
    }
    result += QStringView(html).mid(copiedUpTo);
    return result;
}

} // namespace lumaroo
