/*
 * Turns Markdown into the HTML and plain text of a rich-text copy, and words the result for the
 * status message. The Markdown is rendered once into body HTML, and the platform then picks one of
 * four routes that differ in whether images are embedded, links are moved and which wrapper goes
 * around the body. The order within a route matters, since a later step reads the exact markup an
 * earlier one leaves. The plain text comes from a chain of string passes over HTML, in which
 * structural tags become separators before the remaining tags are dropped. No state is carried
 * from one copy to the next.
 */
#include "markdown/publish/MarkdownClipboardPayload.h"

#include "markdown/page/MarkdownDocumentPage.h"
#include "markdown/publish/MarkdownHTMLScanning.h"
#include "markdown/publish/MarkdownWeChatStyling.h"
#include "markdown/render/MarkdownBlockRenderer.h"
#include "markdown/render/MarkdownHTMLUtilities.h"

#include <QVariantList>

#include <algorithm>
#include <string_view>

namespace lumaroo::MarkdownRenderer {

namespace {

// `style` is written as it stands into a double-quoted attribute, so a quote inside it must
// already be "&quot;", as in the font lists of the callers below.
QString articleHTML(const QString& style, const QString& body)
{
    // Appended into one buffer: the body can be tens of megabytes, and each "+" would copy it again.
    const QLatin1StringView head("<meta charset=\"utf-8\">\n<article style=\"");
    const QLatin1StringView bodyStart("\">\n");
    const QLatin1StringView tail("\n</article>");
    QString article;
    // The exact final size, so that the five appends fit without the buffer growing.
    article.reserve(head.size() + style.size() + bodyStart.size() + body.size() + tail.size());
    article += head;
    article += style;
    article += bodyStart;
    article += body;
    article += tail;
    return article;
}

// Keeps the stretches between the scripts. The ranges must be in ascending order without overlap,
// because each stretch runs from the end of one script to the start of the next.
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

// Compared exactly, so only lower-case names count. "td" and "th" are absent because the end of a
// cell separates columns, not lines; the "tr" around them ends the line.
bool isClosingBlockName(QStringView name)
{
    static constexpr std::u16string_view names[] = {u"p",  u"div",        u"h1",    u"h2",     u"h3",
                                                    u"h4", u"h5",         u"h6",    u"li",     u"pre",
                                                    u"tr", u"blockquote", u"table", u"figure", u"section"};
    return std::any_of(std::begin(names), std::end(names), [name](std::u16string_view known) {
        return name == QStringView(known.data(), qsizetype(known.size()));
    });
}

// "<\s*br\s*/?\s*>" becomes a line break.
QString breakingLineBreakTags(const QString& html)
{
    const QStringView text(html);
    return rewriteTags(html, [text](qsizetype at, QString& replacement) -> qsizetype {
        qsizetype i = skipPatternWhitespace(text, at + 1);
        if (!text.sliced(i).startsWith(u"br")) {
            return -1;
        }
        // Whatever follows "br" other than white space or one "/" must be the ">", so "<br>" and
        // "<br / >" match while "<brx>" stays.
        i = skipPatternWhitespace(text, i + 2);
        if (i < text.size() && text[i] == u'/') {
            i = skipPatternWhitespace(text, i + 1);
        }
        // Set before the match is certain, which does no harm: `rewriteTags` ignores the
        // replacement when -1 is returned.
        replacement = QStringLiteral("\n");
        return i < text.size() && text[i] == u'>' ? i + 1 : -1;
    });
}

// "<\s*hr\b[^>]*>" becomes a line break.
QString breakingRuleTags(const QString& html)
{
    const QStringView text(html);
    // Lives outside the callback so that its last answer survives from one "<" to the next; the
    // positions asked for only grow, as the pass runs forward.
    NextOccurrence greater(text, u'>');
    return rewriteTags(html, [text, &greater](qsizetype at, QString& replacement) -> qsizetype {
        const qsizetype i = skipPatternWhitespace(text, at + 1);
        // The boundary test accepts "<hr>", "<hr/>" and "<hr class=...>" but turns down a longer
        // name such as "<hrx>".
        if (!text.sliced(i).startsWith(u"hr") || !isWordBoundaryAfterWord(text, i + 2)) {
            return -1;
        }
        const qsizetype end = greater.from(i + 2);
        replacement = QStringLiteral("\n");
        return end < 0 ? -1 : end + 1;
    });
}

// The end of "</\s*NAME\s*>" at `at`, with NAME what `acceptsName` accepts (a name ends at white space or ">");
// -1 when there is none.
template <typename AcceptsName> qsizetype endTagEnd(QStringView text, qsizetype at, AcceptsName acceptsName)
{
    // In "</td >" the name runs from 2 to 4, the white space is skipped to the ">" at 5, and 6 is
    // returned, the position just after the tag.
    if (at + 1 >= text.size() || text[at + 1] != u'/') {
        return -1;
    }
    const qsizetype nameStart = skipPatternWhitespace(text, at + 2);
    qsizetype nameEnd = nameStart;
    while (nameEnd < text.size() && text[nameEnd] != u'>' && !isPatternWhitespace(text[nameEnd])) {
        ++nameEnd;
    }
    if (!acceptsName(text.sliced(nameStart, nameEnd - nameStart))) {
        return -1;
    }
    const qsizetype end = skipPatternWhitespace(text, nameEnd);
    return end < text.size() && text[end] == u'>' ? end + 1 : -1;
}

// Both names have two letters, and `followingCellStart` relies on that when it tests a slice of
// length two.
bool isCellName(QStringView name)
{
    return name == u"td" || name == u"th";
}

// Where the start tag of a cell ("<td" or "<th", then white space, "/" or ">") begins after the white space at
// `at`; -1 when no cell starts there.
qsizetype followingCellStart(QStringView text, qsizetype at)
{
    const qsizetype start = skipPatternWhitespace(text, at);
    if (start >= text.size() || text[start] != u'<') {
        return -1;
    }
    qsizetype i = skipPatternWhitespace(text, start + 1);
    if (i + 2 > text.size() || !isCellName(text.sliced(i, 2))) {
        return -1;
    }
    i += 2;
    // Without this test "<thead>" would pass for a "<th" cell, since only its first two letters
    // have been compared.
    const bool nameEnds = i >= text.size() || text[i] == u'>' || text[i] == u'/' || isPatternWhitespace(text[i]);
    return nameEnds ? start : -1;
}

// "</\s*(p|div|h[1-6]|li|blockquote|pre|tr|table|figure|section)\s*>" becomes a line break, and the end of a cell
// that another cell follows becomes the cell separator, with the white space up to the next cell.
QString breakingBlockEndTags(const QString& html, QChar cellSeparator)
{
    // "<td>a</td> <td>b</td></tr>" becomes "<td>a", the separator, "<td>b</td>" and a line break.
    // The last "</td>" has no cell after it, so it is left for `removingTags`.
    const QStringView text(html);
    return rewriteTags(html, [text, cellSeparator](qsizetype at, QString& replacement) -> qsizetype {
        const qsizetype end = endTagEnd(text, at, isClosingBlockName);
        if (end >= 0) {
            replacement = QStringLiteral("\n");
            return end;
        }
        const qsizetype cellEnd = endTagEnd(text, at, isCellName);
        const qsizetype nextCell = cellEnd < 0 ? -1 : followingCellStart(text, cellEnd);
        if (nextCell >= 0) {
            replacement = QString(cellSeparator);
        }
        // The start of the next cell, not its end: the scan goes on from there, and the white
        // space between the two cells is swallowed by the replacement.
        return nextCell;
    });
}

// "<[^>]+>" removed.
QString removingTags(const QString& html)
{
    NextOccurrence greater(html, u'>');
    return rewriteTags(html, [&greater](qsizetype at, QString& replacement) -> qsizetype {
        const qsizetype end = greater.from(at + 1);
        replacement.clear();
        // At least one character must stand between the brackets, so "<>" stays, as does a "<"
        // with no ">" after it.
        return end > at + 1 ? end + 1 : -1;
    });
}

// A character that stands for the tab between two table cells until the lines are trimmed: a noncharacter that the
// text does not hold, so that the trimming cannot take a separator for white space. A text holding all of them
// gets real tabs, and then loses its leading empty cells.
QChar cellSeparatorFor(QStringView html)
{
    // Tries 32 code points, U+FDD0 to U+FDEF, and takes the first one absent from the HTML.
    for (char16_t candidate = 0xFDD0; candidate <= 0xFDEF; ++candidate) {
        if (!html.contains(QChar(candidate))) {
            return QChar(candidate);
        }
    }
    return QChar(u'\t');
}

// Line feed, vertical tab, form feed, carriage return, next line, and the line and paragraph
// separators. "\r\n" counts as two breaks; the empty line between them is dropped by
// `plainTextFromHTML`.
bool isNewlineCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// The embedded images come as a number, but the skipped ones as three lists of sources, whose
// sizes are added here.
int skippedImages(const LocalImageInliningOutcome& outcome)
{
    return int(outcome.unreadableSources.size() + outcome.permissionDeniedSources.size() +
               outcome.budgetOmittedSources.size());
}

// Leaves `externalLinkCount` at 0; the WeChat route sets it afterwards.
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
    // Scripts go and the light appearance is forced before images are embedded, so neither step
    // has to work through embedded image data.
    page = forceLightAppearance(removingScriptElements(page), exportTemplate);
    const LocalImageInliningOutcome outcome = inlineLocalImages(page, baseDirectory, OutputPurpose::clipboard);
    // From the body alone: the page's style sheet is no text of the article.
    return payloadWithImages(outcome.html, plainTextFromHTML(body), outcome);
}

// No inlining takes place, so both image counts stay 0. The plain text may be read from the
// wrapped article because the wrapper adds tags but no text.
ClipboardHTMLPayload zhihuPayload(const QString& body)
{
    ClipboardHTMLPayload payload;
    payload.html = zhihuArticleHTML(body);
    payload.plainText = plainTextFromHTML(payload.html);
    payload.imageOutcome = emptyLocalImageInliningOutcome();
    return payload;
}

// Images are embedded in the bare body first and the wrapper is added after, so `outcome.html`
// holds the body alone.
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
    // Links must move before the styles are applied: the link pattern accepts an "<a" whose only
    // attribute is `href`, and the styling adds a `style` attribute to it.
    const ExternalLinkReferences references = moveExternalLinksToReferences(outcome.html, theme);
    const QString html = weChatArticleHTML(applyWeChatInlineStyles(references.html, theme));
    // Before the styling, which fills paragraph gaps with "&nbsp;"; the reference list is part of the text.
    ClipboardHTMLPayload payload = payloadWithImages(html, plainTextFromHTML(references.html), outcome);
    // Counts distinct addresses, so an address linked twice counts once.
    payload.externalLinkCount = references.referenceCount;
    return payload;
}

} // namespace

// The body is rendered the same way for every platform; only what is done to it afterwards
// differs.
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
    // Leaves the switch for the return below, which also gives a value outside the listed cases
    // the standard page.
    case PreviewPlatform::standard:
        break;
    }
    return standardPayload(body, exportTemplate, baseDirectory);
}

QString plainTextFromHTML(const QString& html)
{
    // Each pass reads the result of the one before, as the tag expressions would, but in one forward pass.
    const QChar cellSeparator = cellSeparatorFor(html);
    QString text = breakingLineBreakTags(html);
    text = breakingRuleTags(text);
    text = breakingBlockEndTags(text, cellSeparator);
    // Entities are decoded last. Decoded earlier, "&lt;b&gt;" in the text would turn into "<b>"
    // and be removed as a tag.
    text = decodeBasicEntities(removingTags(text));

    QString plain;
    plain.reserve(text.size());
    qsizetype lineStart = 0;
    // Runs one step past the last character, so that a final line without a line break is written
    // too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isNewlineCharacter(text[i])) {
            continue;
        }
        // The separator is not white space, so trimming keeps an empty first cell: a row of an
        // empty cell and "b" comes out as a tab and "b".
        const QStringView line = QStringView(text).sliced(lineStart, i - lineStart).trimmed();
        lineStart = i + 1;
        // Drops lines made up of separators and white space, such as a row of empty cells. An
        // empty line passes the test as well, since `all_of` is true for no characters.
        if (std::all_of(line.begin(), line.end(),
                        [cellSeparator](QChar c) { return c == cellSeparator || c.isSpace(); })) {
            continue;
        }
        // The break goes before every line but the first, so the text never ends in one.
        if (!plain.isEmpty()) {
            plain += u'\n';
        }
        // Marks where this line starts, so that only the new part is searched for separators and
        // not the whole text again.
        const qsizetype written = plain.size();
        plain += line;
        if (cellSeparator != u'\t') {
            std::replace(plain.begin() + written, plain.end(), cellSeparator, QChar(u'\t'));
        }
    }
    return plain;
}

QString copyDetailSummary(const ClipboardHTMLPayload& payload, const LocalizedFormatFunction& localizedFormat)
{
    const LocalImageInliningOutcome& outcome = payload.imageOutcome;
    // The order here is the order in the message. Skipped images are named by cause, which is why
    // the three lists are read and not `skippedImageCount`.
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
        // Without a format function the key itself stands in. One embedded image and one moved
        // link then give "（status.copyDetailImagesInlined，status.copyDetailExternalLinks）".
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
    // This check comes first, so when both kinds occur the exception names the unreadable images
    // and the ones over the budget go unreported.
    if (!unreadable.isEmpty()) {
        throw ExportImagePackagingError::unreadable(unreadable);
    }
    if (!budgetOmittedSources.isEmpty()) {
        throw ExportImagePackagingError::budgetExceeded(budgetOmittedSources);
    }
}

const LocalImageInliningOutcome& emptyLocalImageInliningOutcome()
{
    // One shared instance that lasts as long as the program, so the returned reference stays
    // valid.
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

// Has no semicolon at the end, so anything added must start with one. `renderWeChatArticle` uses
// the same string for its own wrapper.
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

// Writes the charset line that a clipboard fragment carries; `renderWeChatArticle` builds the same
// element without it.
QString weChatArticleHTML(const QString& body)
{
    return articleHTML(weChatArticleStyle(), body);
}

} // namespace lumaroo::MarkdownRenderer
