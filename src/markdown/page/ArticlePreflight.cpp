/*
 * Checks an article before publishing and returns the issues found, or a single "ok" entry.
 * runArticlePreflight removes the front matter, takes the headings from buildOutlineItems and then
 * runs its checks in a fixed order, which is also the order of the issues. The pattern counters
 * are hand-written scans that do the work of regular expressions: each moves forward through the
 * text, jumps behind a match and stops at a given limit. They see plain characters and take no
 * account of code fences.
 */
#include "markdown/page/ArticlePreflight.h"

#include "markdown/page/ArticleOutline.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownTextLines.h"
#include "platform/localization/Localization.h"

#include <QTextBoundaryFinder>

namespace lumaroo {

namespace ArticlePreflightPatterns {

namespace {

// The first position at or after `from` holding `target`, for queries whose `from` never decreases,
// so that all queries of one scan together cost one pass over the text.
class ForwardFinder {
public:
    ForwardFinder(QStringView text, QChar target) : m_text(text), m_target(target) {}

    // -1 when there is none.
    qsizetype find(qsizetype from)
    {
        // A target found earlier that lies at or after `from` is still the first one, so the scan
        // resumes only once `from` has passed it. With no target left, the position rests at the
        // text's end and later queries answer -1 without another search.
        if (m_position < 0 || from > m_position) {
            m_position = from;
            while (m_position < m_text.size() && m_text[m_position] != m_target)
                ++m_position;
        }
        return m_position < m_text.size() ? m_position : -1;
    }

private:
    QStringView m_text;
    QChar m_target;
    qsizetype m_position = -1; // the first target at or after the last query, or the text's end
};

// "\s" of the regular-expression engine: the Unicode White_Space property (tab to CR, U+0085 and the
// space, line and paragraph separators), which is what QChar::isSpace tests. None of those lies
// outside the Basic Multilingual Plane, so testing single UTF-16 units is exact.
bool isPatternSpace(QChar c)
{
    return c.isSpace();
}

bool isEngineLineTerminator(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Where "^" matches in multi-line mode: the text's start and after a line terminator, but not between
// the CR and LF of one pair.
bool isLineStart(QStringView text, qsizetype i)
{
    // `i` may equal the text's size, which is why the CR LF test below checks the bound before
    // reading text[i].
    if (i == 0)
        return true;
    const QChar before = text[i - 1];
    if (!isEngineLineTerminator(before))
        return false;
    return !(before == u'\r' && i < text.size() && text[i] == u'\n');
}

bool hasPrefixAt(QStringView text, qsizetype at, QLatin1StringView prefix)
{
    return at + prefix.size() <= text.size() && text.mid(at, prefix.size()) == prefix;
}

bool reached(qsizetype count, qsizetype limit)
{
    // A negative limit means counting to the end of the text; 0 stops before the first match.
    return limit >= 0 && count >= limit;
}

} // namespace

qsizetype countLocalImages(QStringView text, qsizetype limit)
{
    ForwardFinder closeBracket(text, u']');
    ForwardFinder closeParen(text, u')');
    qsizetype count = 0;
    qsizetype i = 0;
    while (i + 1 < text.size() && !reached(count, limit)) {
        if (text[i] != u'!' || text[i + 1] != u'[') {
            ++i;
            continue;
        }
        const qsizetype bracket = closeBracket.find(i + 2);
        if (bracket < 0)
            break; // no later "![" can find a "]" either
        const qsizetype target = bracket + 2;
        // In "![a](b.png)" the scan starts at 0, finds the bracket at 3, sets the target to 5 and
        // finds the parenthesis at 10, so it counts one image and goes on at 11. The parenthesis
        // must lie behind the target: "![a]()" names no file and is not counted.
        if (bracket + 1 < text.size() && text[bracket + 1] == u'(' &&
            !hasPrefixAt(text, target, QLatin1StringView("http://")) &&
            !hasPrefixAt(text, target, QLatin1StringView("https://")) &&
            !hasPrefixAt(text, target, QLatin1StringView("file://"))) {
            const qsizetype paren = closeParen.find(target);
            if (paren > target) {
                ++count;
                i = paren + 1;
                continue;
            }
        }
        ++i;
    }
    return count;
}

qsizetype countImagesWithoutAlt(QStringView text, qsizetype limit)
{
    ForwardFinder closeParen(text, u')');
    qsizetype count = 0;
    qsizetype i = 0;
    while (i + 1 < text.size() && !reached(count, limit)) {
        if (text[i] != u'!' || text[i + 1] != u'[') {
            ++i;
            continue;
        }
        qsizetype j = i + 2;
        // Alt text of white space alone counts as none, line breaks included. In "![ ](x)" j stops
        // at 3 on the bracket, and the parenthesis at 6 lies behind j + 2 = 5, so the image is
        // counted.
        while (j < text.size() && isPatternSpace(text[j]))
            ++j;
        if (j + 1 < text.size() && text[j] == u']' && text[j + 1] == u'(') {
            const qsizetype paren = closeParen.find(j + 2);
            if (paren > j + 2) {
                ++count;
                i = paren + 1;
                continue;
            }
        }
        i = std::max(i + 1, j); // the blank run holds no "!"
    }
    return count;
}

qsizetype countDashTaskItems(QStringView text, qsizetype limit)
{
    qsizetype count = 0;
    // Whether a line start lies at or before i with only white space between it and i.
    bool afterLineStart = true;
    qsizetype i = 0;
    while (i < text.size() && !reached(count, limit)) {
        const QChar c = text[i];
        if (c == u'-' && afterLineStart) {
            qsizetype j = i + 1;
            while (j < text.size() && isPatternSpace(text[j]))
                ++j;
            // At least one blank must separate the dash from the box, so "-[x]" is no task. For "-
            // [x]" at 0, j is 2, the box ends at 4 and the scan resumes at 5.
            if (j > i + 1 && j + 2 < text.size() && text[j] == u'[' &&
                (text[j + 1] == u' ' || text[j + 1] == u'x' || text[j + 1] == u'X') && text[j + 2] == u']') {
                ++count;
                i = j + 3;
                afterLineStart = isLineStart(text, i);
                continue;
            }
        }
        // Prepares the flag for position i + 1, so it has to run before `i` advances. Leading
        // white space keeps it set, which lets indented dashes count; other characters clear it
        // until the next line start.
        afterLineStart = (afterLineStart && isPatternSpace(c)) || isLineStart(text, i + 1);
        ++i;
    }
    return count;
}

qsizetype countWebLinks(QStringView text, qsizetype limit)
{
    ForwardFinder closeBracket(text, u']');
    ForwardFinder closeParen(text, u')');
    qsizetype count = 0;
    qsizetype i = 0;
    while (i < text.size() && !reached(count, limit)) {
        if (text[i] != u'[') {
            ++i;
            continue;
        }
        const qsizetype bracket = closeBracket.find(i + 1);
        if (bracket < 0)
            break;
        if (bracket > i + 1 && bracket + 1 < text.size() && text[bracket + 1] == u'(') {
            qsizetype target = -1;
            if (hasPrefixAt(text, bracket + 2, QLatin1StringView("https://")))
                target = bracket + 2 + 8;
            else if (hasPrefixAt(text, bracket + 2, QLatin1StringView("http://")))
                target = bracket + 2 + 7;
            if (target >= 0) {
                const qsizetype paren = closeParen.find(target);
                if (paren > target) {
                    ++count;
                    i = paren + 1;
                    continue;
                }
            }
        }
        ++i;
    }
    return count;
}

} // namespace ArticlePreflightPatterns

namespace {

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

PreflightIssue makeIssue(const QString& id, PreflightSeverity severity, const QString& titleKey,
                         const QString& detailKey)
{
    return PreflightIssue{id, severity, localizedString(titleKey), localizedString(detailKey)};
}

PreflightIssue ruleIssue(PreflightRule rule)
{
    return makeIssue(preflightRuleRawValue(rule), preflightRuleSeverity(rule), preflightRuleTitleKey(rule),
                     preflightRuleDetailKey(rule));
}

} // namespace

QList<PreflightIssue> runArticlePreflight(QStringView text, PreviewPlatform platform)
{
    using namespace ArticlePreflightPatterns;
    QString body = text.toString();
    if (const std::optional<FrontMatter> frontMatter = parseFrontMatter(text))
        body.remove(frontMatter->range.location, frontMatter->range.length);

    const QList<OutlineItem> headings = buildOutlineItems(body);
    // These point into `headings`, which must stay unchanged for as long as they are used.
    QList<const OutlineItem*> titles;
    bool hasSection = false;
    for (const OutlineItem& heading : headings) {
        if (heading.level == 1)
            titles.append(&heading);
        else if (heading.level == 2)
            hasSection = true;
    }

    QList<PreflightIssue> issues;
    const auto check = [&](bool fires, PreflightRule rule) {
        if (fires)
            issues.append(ruleIssue(rule));
    };
    // The checks are independent of each other: an empty body reports `empty` and also
    // `missingTitle`.
    check(trimmedWhiteSpaceAndLineBreaks(body).isEmpty(), PreflightRule::empty);
    check(titles.isEmpty(), PreflightRule::missingTitle);
    check(titles.size() >= 2, PreflightRule::multipleTitle);
    // Only the first title is measured, in visible characters: 64 pass and 65 fire. The emptiness
    // test must come first, because first() needs an entry.
    check(!titles.isEmpty() && graphemeCount(titles.first()->title) > 64, PreflightRule::longTitle);
    // This length is in UTF-16 units and covers the whole body, markup included; 600 units without
    // a level 2 heading still pass.
    check(!hasSection && body.size() >= 601, PreflightRule::noH2);
    check(hasUnclosedCodeFence(body), PreflightRule::codeFence);
    // The limit equals the threshold, so each scan ends as soon as the answer is known: at the
    // first hit here, at the ninth link below. Raising a threshold means raising its limit too, or
    // the check could not fire.
    check(countLocalImages(body, 1) >= 1, PreflightRule::localImages);
    check(countImagesWithoutAlt(body, 1) >= 1, PreflightRule::imageAlt);
    check(platform != PreviewPlatform::standard && countDashTaskItems(body, 1) >= 1, PreflightRule::taskList);
    check(countWebLinks(body, 9) >= 9, PreflightRule::manyLinks);
    // Must stay behind the checks, since "ok" is reported only when none of them fired.
    if (issues.isEmpty())
        issues.append(makeIssue(QStringLiteral("ok"), PreflightSeverity::info, QStringLiteral("preflight.ok.title"),
                                QStringLiteral("preflight.ok.detail")));
    return issues;
}

} // namespace lumaroo
