/*
 * Rewrites rendered HTML so that its look sits in `style` attributes, and turns external links
 * into a numbered reference list. `applyWeChatInlineStyles` drives the styling: it handles
 * paragraph gaps and code blocks, applies a table of tag rules and one of class rules, corrects
 * code blocks and quotes, and removes the classes last. Styles are merged by appending, so a later
 * step overrides an earlier one. The link step must come before the styling, whose attributes
 * would hide links from its pattern. Most passes visit only "<" positions and hand back an
 * unchanged text when nothing matches.
 */
#include "markdown/publish/MarkdownWeChatStyling.h"

#include "markdown/publish/MarkdownHTMLScanning.h"
#include "markdown/render/MarkdownHTMLUtilities.h"
#include "markdown/render/MarkdownLinkNormalizer.h"
#include "markdown/syntax/MarkdownRegexCache.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace lumaroo::MarkdownRenderer {

namespace {

using Replacement = std::function<QString(const RegularExpressionMatch&)>;

RegularExpressionOptions caseInsensitive()
{
    RegularExpressionOptions options;
    options.caseInsensitive = true;
    return options;
}

// Lets "." cross line breaks, which the quote pattern needs for a quote that spans several lines.
RegularExpressionOptions caseInsensitiveDotAll()
{
    RegularExpressionOptions options = caseInsensitive();
    options.dotMatchesLineSeparators = true;
    return options;
}

// Whether a match may start at the "<" at `at`: every match starts with "<" and the letters of `start`, compared
// without regard to case for a case-insensitive expression, where a character outside ASCII may fold to a letter
// and so is left to the expression.
bool mayStartAt(QStringView text, qsizetype at, QStringView start, bool caseInsensitive)
{
    for (qsizetype i = 0; i < start.size(); ++i) {
        const qsizetype position = at + 1 + i;
        if (position >= text.size()) {
            return false;
        }
        const char16_t c = text[position].unicode();
        // U+212A, the Kelvin sign, folds to "k", for example. Answering true here only means that
        // the expression is tried; it still decides.
        if (c >= 0x80) {
            return caseInsensitive;
        }
        const char16_t wanted = start[i].unicode();
        const bool same = c == wanted || (caseInsensitive && QChar::toLower(c) == QChar::toLower(wanted));
        if (!same) {
            return false;
        }
    }
    return true;
}

// Every match of an expression whose matches all start with "<" and the letters of `start`, in order, the expression
// tried (anchored) only at a "<" where a match may start. Throws RegularExpressionError as the engine's search would.
QList<RegularExpressionMatch> matchesAtTags(const QString& text, const RegularExpression& expression, QStringView start)
{
    const QStringView view(text);
    RegularExpressionMatchOptions anchored;
    anchored.anchored = true;
    anchored.withTransparentBounds = true;
    QList<RegularExpressionMatch> matches;
    // Each round moves on by at least one character, since a match starts with "<" and so is never
    // empty. That guarantees an end to the loop.
    for (qsizetype at = view.indexOf(u'<'); at >= 0;) {
        std::optional<RegularExpressionMatch> match;
        if (mayStartAt(view, at, start, expression.options().caseInsensitive)) {
            match = expression.firstMatch(view, at, -1, anchored);
        }
        if (!match) {
            at = view.indexOf(u'<', at + 1);
            continue;
        }
        // The end is read before the match is moved away in the next line. Searching from there
        // keeps the matches in order and free of overlap.
        at = view.indexOf(u'<', match->end());
        matches.append(std::move(*match));
    }
    return matches;
}

// Every match of an expression whose matches all start with "<" and the letters of `start`, replaced in one pass.
// The expression is tried, anchored, only at a "<" where a match may start: the engine's own search would try it at
// every position of the text, which a case-insensitive expression makes costly. A text without a match is returned
// without a copy; a pattern that does not compile, or a search the engine gives up on, leaves the text as it was.
QString rewriteTagsMatching(const QString& text, const QString& pattern, QStringView start,
                            const Replacement& replacement, RegularExpressionOptions options = {})
{
    // An expression that does not compile gives no value here, and the text goes back untouched.
    const std::optional<RegularExpression> expression = RegexCache::shared().regex(pattern, options);
    if (!expression) {
        return text;
    }
    const QStringView view(text);
    RegularExpressionMatchOptions anchored;
    anchored.anchored = true;
    anchored.withTransparentBounds = true;
    // An exception leaves `rewriteTags` midway and its partial result is discarded, so the caller
    // gets either every replacement or none.
    try {
        return rewriteTags(text, [&](qsizetype at, QString& replaced) -> qsizetype {
            if (!mayStartAt(view, at, start, options.caseInsensitive)) {
                return -1;
            }
            const std::optional<RegularExpressionMatch> match = expression->firstMatch(view, at, -1, anchored);
            if (!match) {
                return -1;
            }
            // The ranges in the match refer to `text`, so a callback must read its groups from the
            // string that was passed in.
            replaced = replacement(*match);
            return match->end();
        });
    } catch (const RegularExpressionError&) {
        return text;
    }
}

// A search and not a full match, so a pattern that must cover the whole text needs its own "^" and
// "$". A failed compilation or an aborted search counts as not found.
bool searchFinds(const QString& pattern, const QString& text, RegularExpressionOptions options = {})
{
    const std::optional<RegularExpression> expression = RegexCache::shared().regex(pattern, options);
    try {
        return expression && expression->hasMatch(text);
    } catch (const RegularExpressionError&) {
        return false;
    }
}

QString hostOf(QStringView urlPrefix)
{
    QStringView host = urlPrefix;
    const qsizetype scheme = host.indexOf(u"://");
    if (scheme >= 0) {
        host = host.sliced(scheme + 3);
    }
    while (host.endsWith(u'/')) {
        host.chop(1);
    }
    return host.toString();
}

// An unescaped "." in a pattern would match any character, and so accept other hosts.
QString escapedDots(const QString& host)
{
    QString escaped = host;
    return escaped.replace(QStringLiteral("."), QStringLiteral("\\."));
}

// The end of a match of "<NAME(\s[^>]*)?>" at `at`, or -1.
qsizetype elementTagEnd(QStringView text, qsizetype at, QStringView name, NextOccurrence& greater)
{
    // At least one character must follow the name. For "<p>" at 0 the name ends at 2, the ">" is
    // found there, and 3 is returned.
    const qsizetype nameEnd = at + 1 + name.size();
    if (nameEnd >= text.size() || !text.sliced(at + 1).startsWith(name)) {
        return -1;
    }
    if (text[nameEnd] == u'>') {
        return nameEnd + 1;
    }
    // Keeps a short name from matching a longer one: for "p" against "<pre>" the character here is
    // "r", and the tag is turned down.
    if (!isPatternWhitespace(text[nameEnd])) {
        return -1;
    }
    const qsizetype end = greater.from(nameEnd + 1);
    return end < 0 ? -1 : end + 1;
}

// The end of a match of "<NAME\b(?=[^>]*\bclass="[^"]*CLASS[^"]*")[^>]*>" at `at`, or -1.
qsizetype classedTagEnd(QStringView text, qsizetype at, QStringView name, QStringView className,
                        NextOccurrence& greater, NextOccurrence& quote)
{
    const qsizetype nameEnd = at + 1 + name.size();
    if (nameEnd > text.size() || !text.sliced(at + 1).startsWith(name) || !isWordBoundaryAfterWord(text, nameEnd)) {
        return -1;
    }
    const qsizetype end = greater.from(nameEnd);
    if (end < 0) {
        return -1;
    }
    // Only the start of the attribute has to lie before the ">"; its value is read up to the next
    // quote, wherever that is, as the expression would.
    static constexpr QStringView classStart = u"class=\"";
    for (qsizetype attribute = text.sliced(0, end).indexOf(classStart, nameEnd); attribute >= 0;
         attribute = text.sliced(0, end).indexOf(classStart, attribute + 1)) {
        // Passes over a longer name that ends in "class", such as "subclass", and looks for
        // another attribute in the same tag.
        if (!isWordBoundaryBeforeWord(text, attribute)) {
            continue;
        }
        const qsizetype valueStart = attribute + classStart.size();
        const qsizetype valueEnd = quote.from(valueStart);
        // No quote after this point means none after a later attribute either, so the search can
        // stop.
        if (valueEnd < 0) {
            return -1;
        }
        // A plain substring test: "markdown-alert" also selects "markdown-alert-title". The class
        // table keeps those two apart by tag name, "aside" against "p".
        if (text.sliced(valueStart, valueEnd - valueStart).contains(className)) {
            return end + 1;
        }
    }
    return -1;
}

// `name` points at a string literal and is read up to its terminating null. `style` is a run of
// declarations without a semicolon at the end and without double quotes, as it goes straight into
// an attribute.
struct StyledElement {
    const char16_t* name;
    QString style;
};

// As above, with `className` being a piece of the class value and not necessarily a whole class.
struct ClassStyledElement {
    const char16_t* name;
    const char16_t* className;
    QString style;
};

// The run of ASCII letters and digits after the "<" at `at`.
QStringView asciiNameAfter(QStringView text, qsizetype at)
{
    // Digits are included for names like "h2". For a closing tag the run stops at the "/" at once,
    // and the empty name matches no rule.
    qsizetype end = at + 1;
    while (end < text.size() && text[end].unicode() < 0x80 && text[end].isLetterOrNumber()) {
        ++end;
    }
    return text.sliced(at + 1, end - at - 1);
}

// The tag table and then the class table, in one pass over the opening tags. An opening tag has one name, so at
// most one row of the tag table applies to it; then every row of the class table that selects it merges its style,
// in table order. One pass per row gives the same: a merged style leaves the tag's name, its class and its end as
// they were.
QString styleElementsByTagsAndClasses(const QString& html, const QList<StyledElement>& tagRules,
                                      const QList<ClassStyledElement>& classRules)
{
    const QStringView text(html);
    NextOccurrence greater(text, u'>');
    // Both lookups are shared by all tags and rules of the pass. A rule that asks again from an
    // earlier position merely causes a new search.
    NextOccurrence quote(text, u'"');
    return rewriteTags(html, [&](qsizetype at, QString& tag) -> qsizetype {
        // A rule can only select a tag whose name, as far as it runs in ASCII letters and digits, is the rule's.
        const QStringView name = asciiNameAfter(text, at);
        // Stays -1 until a rule applies; returned like that, it tells `rewriteTags` to leave the
        // tag alone.
        qsizetype end = -1;
        for (const StyledElement& rule : tagRules) {
            // Comparing names first spares the search for ">" for every rule that cannot apply.
            if (name != QStringView(rule.name)) {
                continue;
            }
            end = elementTagEnd(text, at, QStringView(rule.name), greater);
            if (end >= 0) {
                tag = mergeStyleAttribute(text.sliced(at, end - at).toString(), rule.style);
                break;
            }
        }
        for (const ClassStyledElement& rule : classRules) {
            if (name != QStringView(rule.name)) {
                continue;
            }
            // Selection reads the original text and not the merged `tag`, so a style added by one
            // rule has no influence on whether the next applies.
            const qsizetype ruleEnd =
                classedTagEnd(text, at, QStringView(rule.name), QStringView(rule.className), greater, quote);
            if (ruleEnd < 0) {
                continue;
            }
            // Taken for elements without a row in the tag table, such as "nav", "aside" or "div".
            // When a tag rule has applied already, both ends are the first ">" after the name and
            // therefore equal.
            if (end < 0) {
                end = ruleEnd;
                tag = text.sliced(at, end - at).toString();
            }
            // Appended after the tag style, so the class wins where both set a property: a
            // "table-of-contents-title" paragraph ends with `text-align: left` although the "p"
            // row says `justify`.
            tag = mergeStyleAttribute(tag, rule.style);
        }
        return end;
    });
}

bool isDOILink(const QString& address)
{
    // After the host must come "10." or its encoded form, four to nine digits, a slash or "%2f",
    // and at least one more character: "10.1234/abc" fits, "10.12/abc" does not. The pattern is
    // put together once, on first use.
    static const QString pattern = QStringLiteral("^https?://(dx\\.)?") +
                                   escapedDots(hostOf(MarkdownLinkNormalizer::doiResolverURLPrefix)) +
                                   QStringLiteral("/(10\\.|10%2e)\\d{4,9}(/|%2f).+");
    return searchFinds(pattern, address, caseInsensitive());
}

bool isPubMedLink(const QString& address)
{
    // One to twelve digits and at most one slash may follow the host. With a query or a further
    // path the address is treated as an ordinary external link.
    static const QString pattern = QStringLiteral("^https?://") +
                                   escapedDots(hostOf(MarkdownLinkNormalizer::pubMedURLPrefix)) +
                                   QStringLiteral("/\\d{1,12}/?$");
    return searchFinds(pattern, address, caseInsensitive());
}

// Carries its whole style itself, as "sup" has no row in the tables applied later.
QString referenceMark(PublishingTheme theme, int number)
{
    return QStringLiteral("<sup style=\"color: ") + publishingThemeAccentHex(theme) +
           QStringLiteral("; font-size: 12px; margin-left: 2px;\">[") + QString::number(number) +
           QStringLiteral("]</sup>");
}

// The section has no class, so the "footnotes" rule passes it by and its own style stays as
// written. Its paragraphs, however, are picked up by the "p" rule when the styling runs
// afterwards.
QString referenceSection(PublishingTheme theme, const QString& items)
{
    return QStringLiteral("<section style=\"margin: 2.2em 0 0; padding-top: 1em; border-top: 1px dashed ") +
           publishingThemeBorderHex(theme) +
           QStringLiteral("; color: #667b7c; font-size: 13px; line-height: 1.65;\">\n"
                          "<p style=\"margin: 0 0 0.65em; color: ") +
           publishingThemePrimaryDarkHex(theme) + QStringLiteral("; font-weight: bold;\">参考链接</p>\n") + items +
           QStringLiteral("\n</section>");
}

// Each name has a single row, so the order of the rows does not affect the result. "pre" has none:
// code blocks and diagrams get their style from `weChatBlockStyle` before this table is applied.
QList<StyledElement> tagTable(PublishingTheme theme)
{
    const QString accent = publishingThemeAccentHex(theme);
    const QString dark = publishingThemePrimaryDarkHex(theme);
    const QString soft = publishingThemeSoftHex(theme);
    const QString border = publishingThemeBorderHex(theme);
    // Nine parts accent to ninety-one parts white, a pale tint: an accent channel of 0 becomes
    // 0.91 * 255 = 232, or E8.
    const QString codeBackground = mixHexColors(accent, QStringLiteral("#ffffff"), 0.91);
    const QString minorHeading = "color: " + accent + "; font-weight: bold; line-height: 1.45";
    const QString list = QStringLiteral("margin: 1.1em 0; padding-left: 1.35em; color: #2f3a3c; line-height: 1.85");
    return {
        {u"h1", "display: table; margin: 1.9em auto 1.2em; padding: 0 1em 0.45em; border-bottom: 2px solid " + accent +
                    "; color: #2f3a3c; font-size: 23px; font-weight: bold; text-align: center; line-height: 1.45"},
        {u"h2", "display: table; max-width: 92%; margin: 2.8em auto 1.55em; padding: 0.28em 0.78em; border-radius: "
                "3px; background-color: " +
                    dark +
                    "; color: #ffffff; font-size: 18px; font-weight: bold; line-height: 1.5; text-align: center; "
                    "white-space: normal; word-break: normal; overflow-wrap: break-word; box-sizing: border-box"},
        {u"h3", "display: block; margin: 2em 0 0.95em; padding: 0.1em 0 0.1em 10px; border-left: 3px solid " + accent +
                    "; color: #2f3a3c; font-size: 17px; font-weight: bold; line-height: 1.4"},
        {u"h4", minorHeading},
        {u"h5", minorHeading},
        {u"h6", minorHeading},
        {u"p", QStringLiteral("margin: 1.18em 0; color: #2f3a3c; line-height: 1.88; letter-spacing: 0; text-align: "
                              "justify; word-break: normal; overflow-wrap: break-word")},
        {u"blockquote", "margin: 1.55em 0.2em; padding: 1em 1.08em; border-left: 4px solid " + accent +
                            "; border-radius: 6px; background-color: #f7f8fa; color: #2f3a3c; font-size: 15.5px; "
                            "line-height: 1.86"},
        {u"hr", "border: 0; border-top: 1px solid " + border +
                    "; margin: 1.5em 0; width: 100%; height: 0.4em; box-sizing: "
                    "border-box"},
        {u"strong", "color: " + dark + "; font-weight: bold"},
        {u"em", QStringLiteral("color: #667b7c; font-style: italic")},
        {u"del", QStringLiteral("color: #667b7c; text-decoration: line-through")},
        {u"a", QStringLiteral("color: #576b95; text-decoration: none; border-bottom: 1px solid #576b95")},
        {u"code", "font-family: Menlo, Consolas, Monaco, monospace; font-size: 14px; color: " + dark +
                      "; background-color: " + codeBackground + "; border-radius: 4px; padding: 2px 6px"},
        {u"ul", list},
        {u"ol", list},
        {u"li", QStringLiteral("margin: 0.38em 0; line-height: 1.85")},
        {u"span", QStringLiteral("box-sizing: border-box")},
        {u"figure", QStringLiteral("margin: 1.5em 0; text-align: center")},
        {u"img",
         QStringLiteral("display: block; max-width: 100%; height: auto; margin: 1.4em auto; border-radius: 4px")},
        {u"figcaption",
         QStringLiteral("margin: 0.55em 0 0; color: #667b7c; font-size: 13px; line-height: 1.6; text-align: center")},
        {u"table", QStringLiteral("width: 100%; border-collapse: collapse; table-layout: auto; margin: 1.4em auto")},
        {u"th", "border: 1px solid " + border + "; padding: 8px 12px; background-color: " + soft + "; color: " + dark +
                    "; font-weight: bold; line-height: 1.65"},
        {u"td", "border: 1px solid " + border + "; padding: 8px 12px; line-height: 1.65; color: #2f3a3c"},
    };
}

// Unlike in the tag table, every row that selects a tag applies, and a later row overrides an
// earlier one. The rules need the class attributes in place, so they must run before
// `removingClassAttributes`.
QList<ClassStyledElement> classTable(PublishingTheme theme)
{
    const QString accent = publishingThemeAccentHex(theme);
    const QString dark = publishingThemePrimaryDarkHex(theme);
    const QString border = publishingThemeBorderHex(theme);
    return {
        {u"nav", u"table-of-contents",
         "margin: 1.6em 0; padding: 1em 1.08em; border: 1px solid " + border +
             "; border-radius: 8px; background-color: #fbfdfc; box-sizing: border-box"},
        {u"p", u"table-of-contents-title",
         "margin: 0 0 0.6em; color: " + dark + "; font-weight: bold; text-align: left"},
        {u"aside", u"markdown-alert",
         "margin: 1.4em 0; padding: 0.9em 1.05em; border-left: 4px solid " + accent +
             "; border-radius: 6px; background-color: #f7f8fa; color: #2f3a3c; box-sizing: border-box"},
        {u"p", u"markdown-alert-title", "margin: 0 0 0.55em; color: " + dark + "; font-weight: bold; text-align: left"},
        {u"section", u"footnotes",
         "margin: 2.2em 0 0; padding-top: 1em; border-top: 1px solid " + border +
             "; color: #667b7c; font-size: 13px; line-height: 1.65"},
        {u"span", u"math-inline",
         "display: inline-block; margin: 0 0.08em; padding: 0.08em 0.32em; border-radius: 4px; background-color: "
         "#f3f7f6; color: " +
             dark + "; font-family: Menlo, Consolas, Monaco, monospace; font-size: 0.92em"},
        {u"div", u"math-block",
         "margin: 1.35em 0; padding: 0.95em 1em; border: 1px solid " + border +
             "; border-radius: 8px; background-color: #f7fbfa; overflow-x: auto; box-sizing: border-box"},
    };
}

// Every " class=\"[^\"]*\"" removed, in one pass.
QString removingClassAttributes(const QString& html)
{
    // The leading space belongs to the match, so `<p class="x">` becomes "<p>" with no gap left
    // behind, and a name such as "data-class" is not touched.
    static constexpr QStringView classStart = u" class=\"";
    const QStringView text(html);
    qsizetype attribute = text.indexOf(classStart);
    if (attribute < 0) {
        return html;
    }
    QString result;
    result.reserve(html.size());
    qsizetype copied = 0;
    while (attribute >= 0) {
        const qsizetype valueEnd = text.indexOf(u'"', attribute + classStart.size());
        // A value that never closes ends the pass, and the rest is copied as it is.
        if (valueEnd < 0) {
            break;
        }
        result += text.sliced(copied, attribute - copied);
        copied = valueEnd + 1;
        attribute = text.indexOf(classStart, copied);
    }
    result += text.sliced(copied);
    return result;
}

} // namespace

// Used for a "pre" with code inside and for a "mermaid" one alike. `pre-wrap` keeps the line
// breaks of the source while letting long lines wrap.
QString weChatBlockStyle(PublishingTheme theme)
{
    return "margin: 1.4em 0; padding: 14px 16px; border: 1px solid " + publishingThemeBorderHex(theme) +
           "; border-radius: 10px; background-color: #f7fbfa; color: #2f3a3c; font-size: 13.5px; line-height: 1.65; "
           "white-space: pre-wrap; word-break: break-word; overflow-wrap: break-word; box-sizing: border-box";
}

// Undoes the look of inline code, its tint, padding, colour and size, so that code in a block
// takes its appearance from the "pre" around it.
QString weChatBlockCodeStyle()
{
    return QStringLiteral("font-family: Menlo, Consolas, Monaco, monospace; font-size: inherit; color: inherit; "
                          "background-color: transparent; padding: 0; border-radius: 0");
}

ExternalLinkReferences moveExternalLinksToReferences(const QString& html, PublishingTheme theme)
{
    // Matches only a link whose sole attribute is `href` and whose content is plain text; a link
    // around an image or other markup is left without a number.
    const std::optional<RegularExpression> link =
        RegexCache::shared().regex(QStringLiteral("<a\\s+href=\"(https?://[^\"]+)\">([^<]+)</a>"), caseInsensitive());
    if (!link) {
        return {html, 0};
    }
    QList<RegularExpressionMatch> matches;
    try {
        matches = matchesAtTags(html, *link, u"a");
    } catch (const RegularExpressionError&) {
        return {html, 0};
    }

    // The first loop hands out the numbers and the second writes the marks. The key is the address
    // as the HTML spells it, entities included, so both loops look up the same string.
    QHash<QString, int> numbers;
    QList<WeChatLinkReference> references;
    for (const RegularExpressionMatch& match : matches) {
        const QString address = match.captured(html, 1);
        // DOI and PubMed links stay ordinary links. A repeated address keeps its first number and
        // first label: links to A, B and A are marked 1, 2 and 1, with two entries in the list.
        if (isDOILink(address) || isPubMedLink(address) || numbers.contains(address)) {
            continue;
        }
        const int number = int(references.size()) + 1;
        numbers.insert(address, number);
        // Decoded here because `referenceListItem` escapes both again; otherwise "&amp;" would
        // reach the list as "&amp;amp;".
        references.append({number, decodeBasicEntities(match.captured(html, 2)), decodeBasicEntities(address)});
    }
    if (references.isEmpty()) {
        // With nothing to list there is no empty section, and the HTML is returned as it came.
        return {html, 0};
    }

    QString marked;
    marked.reserve(html.size() + 96 * matches.size());
    qsizetype copied = 0;
    for (const RegularExpressionMatch& match : matches) {
        const auto number = numbers.constFind(match.captured(html, 1));
        // A link without a number is one of those left out above; it is copied along with the text
        // that follows.
        if (number == numbers.constEnd()) {
            continue;
        }
        // Copies up to and including the "</a>", so the link itself stays and its mark follows
        // directly.
        marked += QStringView(html).sliced(copied, match.end() - copied);
        marked += referenceMark(theme, *number);
        copied = match.end();
    }
    marked += QStringView(html).sliced(copied);

    QStringList items;
    for (const WeChatLinkReference& reference : references) {
        items.append(referenceListItem(reference));
    }
    marked += u'\n';
    marked += referenceSection(theme, items.join(u'\n'));
    // The number of list entries, not of links marked.
    return {marked, int(references.size())};
}

// Expects the label and the address as plain text, since it escapes both.
QString referenceListItem(const WeChatLinkReference& reference)
{
    return QStringLiteral("<p style=\"margin: 0.4em 0; word-break: break-all; overflow-wrap: anywhere;\">[") +
           QString::number(reference.number) + QStringLiteral("] ") + escapeHTML(reference.label) +
           QStringLiteral(": ") + escapeHTML(reference.url) + QStringLiteral("</p>");
}

QString applyWeChatInlineStyles(const QString& html, PublishingTheme theme)
{
    const QString blockStyle = weChatBlockStyle(theme);
    // Has to run while the class is still there, and needs the attributes in exactly this order.
    // Two gap lines give calc(0.96em * 2), which at the 16px set on the same element is 30.72px.
    QString styled =
        rewriteTagsMatching(html, QStringLiteral("<div class=\"paragraph-gap\" style=\"--gap-lines: ([0-9]+)\"></div>"),
                            u"div", [&html](const RegularExpressionMatch& match) {
                                return "<div style=\"height: calc(0.96em * " + match.captured(html, 1) +
                                       "); line-height: 1; font-size: 16px;\">&nbsp;</div>";
                            });
    // The attributes of "pre" are kept in front of the new style, those of "code" are dropped. The
    // callback reads `styled` by reference, which is sound because the assignment happens after
    // the whole pass has returned.
    styled = rewriteTagsMatching(styled, QStringLiteral("<pre(\\s[^>]*)?><code(\\s[^>]*)?>"), u"pre",
                                 [&styled, &blockStyle](const RegularExpressionMatch& match) {
                                     return "<pre" + match.captured(styled, 1) + " style=\"" + blockStyle +
                                            "\"><code style=\"" + weChatBlockCodeStyle() + "\">";
                                 });
    // Reaches diagrams whose "pre" has no "<code" directly after it, which the pass above does not
    // match.
    styled = styleElementsWithClass(QStringLiteral("pre"), QStringLiteral("mermaid"), styled, blockStyle);
    // The "code" row also lands on code inside blocks, giving it the look of inline code until
    // `restoreBlockCodeStyle` replaces that style.
    styled = styleElementsByTagsAndClasses(styled, tagTable(theme), classTable(theme));
    // After both tables rather than between the `code` and `ul` rows of the tag table: no row after `code` (and no
    // class row) touches a `pre` or a `code` tag, so the result is the same.
    styled = restoreBlockCodeStyle(styled);
    // After the tables, so that these declarations stand behind those of the "p" row and win
    // inside a quote.
    styled = styleQuoteParagraphs(styled, QStringLiteral("#2f3a3c"));
    // Last, because the diagram pass and the class table select by class.
    return removingClassAttributes(styled);
}

// Given "color: red", "<p>" becomes `<p style="color: red">`, and `<p style="margin: 0">` becomes
// `<p style="margin: 0; color: red">`. The added part comes last, so it overrides earlier
// declarations of the same property.
QString mergeStyleAttribute(const QString& tag, const QString& style)
{
    // "style\s*=" searched, then every "style=\"([^\"]*)\"" replaced, each written out as one forward pass.
    const QStringView text(tag);
    bool hasStyle = false;
    // The word alone is not enough, as it may be part of a class name; only with an "=" after
    // optional white space does it count as an attribute.
    for (qsizetype at = text.indexOf(u"style"); at >= 0 && !hasStyle; at = text.indexOf(u"style", at + 1)) {
        qsizetype i = at + 5;
        while (i < text.size() && isPatternWhitespace(text[i])) {
            ++i;
        }
        hasStyle = i < text.size() && text[i] == u'=';
    }
    if (!hasStyle) {
        // Without a closing ">" there is no place to insert the attribute, so the text is returned
        // unchanged.
        if (!tag.endsWith(u'>')) {
            return tag;
        }
        return tag.chopped(1) + QStringLiteral(" style=\"") + style + QStringLiteral("\">");
    }
    static constexpr QStringView attributeStart = u"style=\"";
    QString merged;
    qsizetype copied = 0;
    for (qsizetype at = text.indexOf(attributeStart); at >= 0; at = text.indexOf(attributeStart, copied)) {
        const qsizetype valueEnd = text.indexOf(u'"', at + attributeStart.size());
        if (valueEnd < 0) {
            break;
        }
        // Copies up to the closing quote but leaves the quote out; the next line adds the new
        // declarations and then the quote.
        merged += text.sliced(copied, valueEnd - copied);
        merged += QStringLiteral("; ") + style + u'"';
        copied = valueEnd + 1;
    }
    // A `style` in another form, such as one in single quotes, is recognised above but not merged,
    // and the tag stays as it was.
    if (copied == 0) {
        return tag;
    }
    merged += text.sliced(copied);
    return merged;
}

// Works on the opening tags of a single name; `styleQuoteParagraphs` uses it on the inside of a
// quote.
QString styleElementsByTag(const QString& tagName, const QString& html, const QString& style)
{
    const QStringView text(html);
    NextOccurrence greater(text, u'>');
    return rewriteTags(html, [&](qsizetype at, QString& tag) -> qsizetype {
        const qsizetype end = elementTagEnd(text, at, tagName, greater);
        if (end >= 0) {
            tag = mergeStyleAttribute(text.sliced(at, end - at).toString(), style);
        }
        return end;
    });
}

// `className` may match just part of the class value. Tags whose class does not contain it are
// copied unchanged.
QString styleElementsWithClass(const QString& tagName, const QString& className, const QString& html,
                               const QString& style)
{
    const QStringView text(html);
    NextOccurrence greater(text, u'>');
    NextOccurrence quote(text, u'"');
    return rewriteTags(html, [&](qsizetype at, QString& tag) -> qsizetype {
        const qsizetype end = classedTagEnd(text, at, tagName, className, greater, quote);
        if (end >= 0) {
            tag = mergeStyleAttribute(text.sliced(at, end - at).toString(), style);
        }
        return end;
    });
}

// Replaces the style of "code" instead of merging, which gets rid of the declarations the "code"
// row appended. It fits only a styled "pre" directly followed by a "code" whose sole attribute is
// `style`, the form the earlier pass writes.
QString restoreBlockCodeStyle(const QString& html)
{
    return rewriteTagsMatching(
        html, QStringLiteral("(<pre[^>]*\\bstyle=\"[^\"]*\"[^>]*>)<code style=\"[^\"]*\">"), u"pre",
        [&html](const RegularExpressionMatch& match) {
            return match.captured(html, 1) + "<code style=\"" + weChatBlockCodeStyle() + "\">";
        },
        caseInsensitive());
}

QString styleQuoteParagraphs(const QString& html, const QString& textColor)
{
    const QString quoteStyle =
        "margin: 0.45em 0; color: " + textColor + "; line-height: 1.86; text-align: left; letter-spacing: 0";
    // The lazy group ends at the first "</blockquote>" after the opening tag.
    return rewriteTagsMatching(
        html, QStringLiteral("<blockquote([^>]*)>(.*?)</blockquote>"), u"blockquote",
        [&html, &quoteStyle](const RegularExpressionMatch& match) {
            const RegularExpressionRange inner = match.range(2);
            // The opening and closing tags are copied by position, exactly as written, and only
            // the part between them is rewritten.
            return QStringView(html).sliced(match.start(), inner.start - match.start()).toString() +
                   styleElementsByTag(QStringLiteral("p"), match.captured(html, 2), quoteStyle) +
                   QStringView(html).sliced(inner.end(), match.end() - inner.end()).toString();
        },
        caseInsensitiveDotAll());
}

// "#2F3A3C" gives 47, 58 and 60. Digits fill from the low end, so a short form is not expanded:
// "#fff" reads as 0, 15 and 255. Text without leading hexadecimal digits gives black.
HexColorComponents hexColorComponents(const QString& hex)
{
    qsizetype start = 0;
    qsizetype end = hex.size();
    while (start < end && !hex[start].isLetterOrNumber()) {
        ++start;
    }
    while (end > start && !hex[end - 1].isLetterOrNumber()) {
        --end;
    }
    // Leading hexadecimal digits only; a value too large for 64 bits reads as the largest one.
    quint64 value = 0;
    auto digitValue = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') {
            return int(u - u'0');
        }
        if (u >= u'a' && u <= u'f') {
            return int(u - u'a' + 10);
        }
        if (u >= u'A' && u <= u'F') {
            return int(u - u'A' + 10);
        }
        return -1;
    };
    for (qsizetype i = start; i < end && digitValue(hex[i]) >= 0; ++i) {
        // Tested before multiplying, since any larger value times 16 would overflow. The capped
        // value has every bit set and so reads as white.
        if (value > (std::numeric_limits<quint64>::max() >> 4)) {
            value = std::numeric_limits<quint64>::max();
            break;
        }
        value = value * 16 + quint64(digitValue(hex[i]));
    }
    // Takes the lowest 24 bits, so of eight digits the last six count.
    return {int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF)};
}

// A fraction of 0 gives the first colour and 1 the second; values outside that range are clamped.
QString mixHexColors(const QString& first, const QString& second, double fraction)
{
    // NaN is handled separately because `std::clamp` would let it through, and converting it to an
    // integer is undefined.
    const double t = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const HexColorComponents a = hexColorComponents(first);
    const HexColorComponents b = hexColorComponents(second);
    // The two weights add up to one, so the result lies between the two channels and always fits
    // in two hexadecimal digits.
    auto channel = [t](int from, int to) { return int(std::round((1.0 - t) * from + t * to)); };
    return QString::asprintf("#%02X%02X%02X", channel(a.red, b.red), channel(a.green, b.green),
                             channel(a.blue, b.blue));
}

} // namespace lumaroo::MarkdownRenderer
