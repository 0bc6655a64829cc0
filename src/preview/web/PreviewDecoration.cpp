/*
 * Prepares an article's HTML page for the preview: it points local media at URLs with a revision,
 * settles colour scheme queries and adds the preview's own CSS. The passes read the unchanged html
 * and record their edits in a PreviewPageEdits, which is applied once at the end, so positions
 * found by one pass stay valid for the next. The ranges of script elements are found first, so
 * that markup quoted in a script is passed over. decoratePreviewPage() does the whole work and
 * returns UTF-8; the two functions before it do one half each.
 */
#include "preview/web/PreviewDecoration.h"

#include "markdown/page/MarkdownDocumentPage.h"
#include "markdown/page/MarkdownLocalImageFile.h"
#include "markdown/page/MarkdownLocalImages.h"
#include "markdown/render/MarkdownHTMLUtilities.h"
#include "platform/regex/RegularExpression.h"
#include "preview/web/PreviewPageEdits.h"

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

const RegularExpressionRange* rangeAround(const QList<RegularExpressionRange>& ranges, qsizetype position)
{
    // Ranges are half open: one from 10 to 20 holds 10 and 19 but not 20. The pointer returned
    // points into the list and is valid as long as the list is unchanged.
    for (const RegularExpressionRange& range : ranges) {
        if (position >= range.start && position < range.end()) {
            return &range;
        }
    }
    return nullptr;
}

bool isInside(const QList<RegularExpressionRange>& ranges, qsizetype position)
{
    return rangeAround(ranges, position) != nullptr;
}

QString colorSchemeName(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

QString previewStyleSheet(const PreviewDecorationColors& colors, PreviewPlatform platform, double previewFontSize)
{
    // WeChat pages get a white background whatever the theme, in keeping with the light scheme
    // previewPageColorScheme() returns for them.
    const QString background =
        platform == PreviewPlatform::wechat ? QStringLiteral("#ffffff") : cssRGBAColor(colors.editorBackground);
    const QString expanded = QString::fromLatin1(previewExpandedImageClass);
    // The image limits stand in a screen block, so they do not apply in print, and are marked
    // important to win over sizes written on the image. The page hides horizontal overflow until
    // the expanded class is set on the html element, since an enlarged image can be wider than the
    // window and has to be scrolled.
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
void answerColorSchemeQueries(PreviewPageEdits& edits, const QString& html,
                              const QList<RegularExpressionRange>& scripts, ColorScheme scheme)
{
    // White space as style sheets know it, not every space Unicode has.
    static const RegularExpression query = makeRegularExpression(
        QStringLiteral("@media[\\t\\n\\f\\r ]*\\([\\t\\n\\f\\r ]*prefers-color-scheme[\\t\\n\\f\\r ]*:[\\t\\n\\f\\r ]*"
                       "(dark|light)[\\t\\n\\f\\r ]*\\)[\\t\\n\\f\\r ]*\\{"),
        {.caseInsensitive = true});
    // On a light page a query for dark becomes "@media not all {", which never applies, and one
    // for light becomes "@media all {". The replacement ends with the same opening brace, so the
    // rule's closing brace still pairs. A query with a further condition does not match and stays
    // as written.
    const QString wanted = colorSchemeName(scheme);
    // A "<style" inside a script is text of the script; the search goes on after it.
    for (qsizetype open = html.indexOf(QLatin1String("<style"), 0, Qt::CaseInsensitive); open >= 0;
         open = html.indexOf(QLatin1String("<style"), open + 6, Qt::CaseInsensitive)) {
        if (isInside(scripts, open)) {
            continue;
        }
        const qsizetype rulesStart = html.indexOf(QLatin1Char('>'), open);
        const qsizetype close =
            rulesStart < 0 ? -1 : html.indexOf(QLatin1String("</style"), rulesStart, Qt::CaseInsensitive);
        // Without an end to this element there is none further on either, so the search stops.
        if (close < 0) {
            break;
        }
        const QStringView rules = QStringView(html).mid(rulesStart + 1, close - rulesStart - 1);
        if (rules.contains(QLatin1String("prefers-color-scheme"), Qt::CaseInsensitive)) {
            for (const RegularExpressionMatch& match : query.allMatches(html, rulesStart + 1, close)) {
                edits.replace(match.start(), match.end(),
                              match.capturedView(html, 1).compare(wanted, Qt::CaseInsensitive) == 0
                                  ? QStringLiteral("@media all {")
                                  : QStringLiteral("@media not all {"));
            }
        }
        // The loop's step adds 6 to this, so the search goes on past the rules just read.
        open = close;
    }
}

// The first occurrence of the text that no edit takes out, from `from` on.
qsizetype indexOfKept(const QString& html, const PreviewPageEdits& edits, QLatin1String text, qsizetype from)
{
    qsizetype at = html.indexOf(text, from, Qt::CaseInsensitive);
    while (at >= 0 && edits.isReplaced(at)) {
        at = html.indexOf(text, at + 1, Qt::CaseInsensitive);
    }
    return at;
}

// The page's CSS goes at the end of its first style element, else before every "</head>", else the page is
// wrapped into a whole document around it.
void addStyleSheet(PreviewPageEdits& edits, const QString& html, const QString& css)
{
    const qsizetype styleEnd = indexOfKept(html, edits, QLatin1String("</style>"), 0);
    if (styleEnd >= 0) {
        // At the end of the element the added rules follow the page's own there, and the later
        // rule wins among equals.
        edits.insert(styleEnd, css + QStringLiteral("\n"));
        return;
    }
    const QLatin1String headEnd("</head>");
    qsizetype at = indexOfKept(html, edits, headEnd, 0);
    if (at < 0) {
        // Neither tag was found, so html is taken as a fragment and becomes the body of a new
        // document.
        edits.wrap(QStringLiteral("<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style>") + css +
                       QStringLiteral("</style>\n</head>\n<body>\n"),
                   QStringLiteral("\n</body>\n</html>"));
        return;
    }
    const QString replacement = QStringLiteral("<style>") + css + QStringLiteral("</style>\n</head>");
    for (; at >= 0; at = indexOfKept(html, edits, headEnd, at + headEnd.size())) {
        // The replacement ends in the tag it replaces, so the head is still closed; the search
        // resumes 7 characters on, in the original text.
        edits.replace(at, at + headEnd.size(), replacement);
    }
}

// Whether the markup at `open` ("<" and a name) starts an element whose source may be local media.
bool startsMediaElement(QStringView html, qsizetype open)
{
    for (QLatin1String name :
         {QLatin1String("img"), QLatin1String("source"), QLatin1String("video"), QLatin1String("audio")}) {
        const QStringView candidate = html.mid(open + 1, name.size());
        if (candidate.compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const qsizetype after = open + 1 + name.size();
        // The name must end here: img followed by s is refused, while img followed by a space or a
        // hyphen passes, as at the word boundary in the expression of rewriteLocalMediaSources().
        if (after >= html.size() || !(html[after].isLetterOrNumber() || html[after] == u'_')) {
            return true;
        }
    }
    return false;
}

// Records edits for src values in double quotes. Group 1 runs from the tag's start to the opening
// quote and cannot cross a closing angle bracket, group 2 is the value and group 3 the closing
// quote. White space is required before src, so data-src is not taken for it.
void rewriteLocalMediaSources(PreviewPageEdits& edits, const QString& html,
                              const QList<RegularExpressionRange>& scripts, const std::optional<QString>& baseDirectory,
                              qint64 revision)
{
    // White space as HTML knows it, not every space Unicode has.
    static const RegularExpression source = makeRegularExpression(
        QStringLiteral(
            "(<(?:img|source|video|audio)\\b[^>]*?[\\t\\n\\f\\r ]src[\\t\\n\\f\\r ]*=[\\t\\n\\f\\r ]*\")([^\"]*)(\")"),
        {.caseInsensitive = true});
    // The expression is only tried where a media element starts, rather than run over the whole page. Scripts
    // are passed over whole: a match inside one ends inside it, and an inlined library is megabytes of text.
    for (qsizetype open = html.indexOf(QLatin1Char('<')); open >= 0; open = html.indexOf(QLatin1Char('<'), open + 1)) {
        if (const RegularExpressionRange* script = rangeAround(scripts, open)) {
            // The loop's search starts one further: for a script that ends at 500 this sets 499
            // and the search goes on at 500.
            open = script->end() - 1;
            continue;
        }
        if (!startsMediaElement(html, open)) {
            continue;
        }
        // Anchored at open, the expression either matches this tag or fails, without searching on
        // through the page.
        const std::optional<RegularExpressionMatch> match =
            source.firstMatch(html, open, -1, {.anchored = true, .withTransparentBounds = true});
        if (!match) {
            continue;
        }
        // The next search starts right after the closing quote, so an angle bracket inside the
        // value does not start another match.
        open = match->end() - 1;
        // The value is HTML text, so an ampersand written as an entity has to become the plain
        // character before the path is resolved. The new URL is escaped again when it is put back.
        const QString written = MarkdownRenderer::decodeBasicEntities(match->captured(html, 2));
        if (!MarkdownRenderer::isLocalImageSource(written)) {
            continue;
        }
        std::optional<QUrl> url = MarkdownRenderer::resolveLocalImageURL(written, baseDirectory);
        if (!url) {
            continue;
        }
        // The query replaces whatever the URL carried: revision 7 gives lumarooRevision=7, and the
        // same file gets a different URL at the next revision. It is set before the scheme
        // changes, so pageSchemeImageURL() receives it.
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("lumarooRevision"), QString::number(revision));
        url->setQuery(query);
        // Images come through the page's own scheme and its checked read; the engine never opens them.
        if (match->capturedView(html, 1).startsWith(QLatin1String("<img"), Qt::CaseInsensitive) &&
            MarkdownRenderer::localPath(*url)) {
            url = MarkdownRenderer::pageSchemeImageURL(MarkdownRenderer::previewPageScheme, *url);
        }
        edits.replace(match->range(2).start, match->range(2).end(),
                      MarkdownRenderer::escapeHTML(url->toString(QUrl::FullyEncoded)));
    }
}

void decorate(PreviewPageEdits& edits, const QString& html, const QList<RegularExpressionRange>& scripts,
              const PreviewDecorationColors& colors, PreviewPlatform platform, double previewFontSize)
{
    // Both steps take the scheme from previewPageColorScheme(), so the answered queries agree with
    // the color-scheme property in the added CSS. That CSS exists as an edit and is not searched
    // for queries.
    answerColorSchemeQueries(edits, html, scripts, previewPageColorScheme(colors, platform));
    addStyleSheet(edits, html, previewStyleSheet(colors, platform, previewFontSize));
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
    // An invalid colour comes out as opaque black. Alpha is a fraction with three decimals:
    // half-transparent white gives rgba(255, 255, 255, 0.500).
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
    PreviewPageEdits edits;
    decorate(edits, html, MarkdownRenderer::scriptElementRanges(html), colors, platform, previewFontSize);
    return edits.applyTo(html);
}

QString rewriteLocalMediaSources(const QString& html, const std::optional<QString>& baseDirectory, qint64 revision)
{
    PreviewPageEdits edits;
    // The arguments select the overload in the unnamed namespace, which records the edits that are
    // applied here.
    rewriteLocalMediaSources(edits, html, MarkdownRenderer::scriptElementRanges(html), baseDirectory, revision);
    return edits.applyTo(html);
}

QByteArray decoratePreviewPage(const QString& html, const PreviewDecorationColors& colors, PreviewPlatform platform,
                               double previewFontSize, const std::optional<QString>& baseDirectory, qint64 revision)
{
    const QList<RegularExpressionRange> scripts = MarkdownRenderer::scriptElementRanges(html);
    PreviewPageEdits edits;
    // This pass goes first: addStyleSheet() asks the edits what has been replaced, so a closing
    // style or head tag inside a rewritten src value is not taken for the page's own.
    rewriteLocalMediaSources(edits, html, scripts, baseDirectory, revision);
    decorate(edits, html, scripts, colors, platform, previewFontSize);
    return edits.applyToUTF8(html);
}

} // namespace lumaroo
