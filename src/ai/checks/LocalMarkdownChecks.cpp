#include "ai/checks/LocalMarkdownChecks.h"

#include "ai/text/AILocalizedText.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace lumaroo {

namespace {

// The regular-expression engine's "\s": Unicode White_Space.
bool isPatternSpace(char16_t c)
{
    return u_isUWhiteSpace(c);
}

// The engine's line terminators, where "(?m)^" and "$" match and "." stops.
bool isLineTerminator(char16_t c)
{
    return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The first `target` at or after a position, remembered between calls whose positions only grow, so that a whole
// scan costs one pass.
class NextIndex {
public:
    NextIndex(QStringView text, char16_t target) : m_text(text), m_target(target) {}

    qsizetype from(qsizetype position)
    {
        if (m_found < position) {
            m_found = position;
            const char16_t* data = m_text.utf16();
            while (m_found < m_text.size() && data[m_found] != m_target)
                ++m_found;
        }
        return m_found;
    }

private:
    QStringView m_text;
    char16_t m_target;
    qsizetype m_found = -1;
};

qsizetype skipPatternSpaces(QStringView text, qsizetype position)
{
    while (position < text.size() && isPatternSpace(text[position].unicode()))
        ++position;
    return position;
}

// \[[^\]]+\]\(\s*\): "[^\]]+" cannot pass a "]", so a match starting at "[" must close at the first "]" after it.
// Every "[" before one "]" shares what follows that "]", so that part is examined once per "]".
qsizetype countEmptyLinks(QStringView text)
{
    NextIndex nextClose(text, u']');
    qsizetype examinedClose = -1;
    qsizetype endAfterExamined = -1;
    const auto matchEndAfter = [&](qsizetype close) {
        if (close != examinedClose) {
            examinedClose = close;
            endAfterExamined = -1;
            if (close + 1 < text.size() && text[close + 1] == u'(') {
                const qsizetype afterSpaces = skipPatternSpaces(text, close + 2);
                if (afterSpaces < text.size() && text[afterSpaces] == u')')
                    endAfterExamined = afterSpaces + 1;
            }
        }
        return endAfterExamined;
    };
    qsizetype count = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'[') {
            const qsizetype close = nextClose.from(i + 1);
            if (close < text.size() && close > i + 1) {
                const qsizetype end = matchEndAfter(close);
                if (end >= 0) {
                    ++count;
                    i = end;
                    continue;
                }
            }
        }
        ++i;
    }
    return count;
}

// !\[\s*\]\([^)]+\): the spaces after "![" of two candidates never overlap, and "[^)]+" ends at the first ")".
qsizetype countMissingAlt(QStringView text)
{
    NextIndex nextParen(text, u')');
    qsizetype count = 0;
    qsizetype i = 0;
    while (i + 1 < text.size()) {
        if (text[i] == u'!' && text[i + 1] == u'[') {
            const qsizetype close = skipPatternSpaces(text, i + 2);
            if (close + 1 < text.size() && text[close] == u']' && text[close + 1] == u'(') {
                const qsizetype paren = nextParen.from(close + 2);
                if (paren < text.size() && paren > close + 2) {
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

bool isLineStart(QStringView text, qsizetype position)
{
    return position == 0 || (position < text.size() && isLineTerminator(text[position - 1].unicode()));
}

// (?m)^#{1,6}\s+(.+?)\s*$: "\s+" may cross line ends, so the heading text starts at the first character after the
// hashes that is not white space, on whatever line that is, and runs to the last such character of that line.
// When only white space follows the hashes up to the end, any match captures white space only, which is skipped,
// and it ends the text.
QStringList headingTexts(QStringView text)
{
    QStringList headings;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype next = lineStart;
        qsizetype hashes = 0;
        while (lineStart + hashes < text.size() && text[lineStart + hashes] == u'#')
            ++hashes;
        const qsizetype afterHashes = lineStart + hashes;
        if (hashes >= 1 && hashes <= 6 && afterHashes < text.size() && isPatternSpace(text[afterHashes].unicode())) {
            const qsizetype first = skipPatternSpaces(text, afterHashes);
            if (first == text.size())
                break;
            qsizetype lineEnd = first;
            qsizetype lastVisible = first;
            while (lineEnd < text.size() && !isLineTerminator(text[lineEnd].unicode())) {
                if (!isPatternSpace(text[lineEnd].unicode()))
                    lastVisible = lineEnd;
                ++lineEnd;
            }
            headings.append(text.mid(first, lastVisible + 1 - first).toString());
            next = lineEnd;
        }
        while (next < text.size() && !isLineTerminator(text[next].unicode()))
            ++next;
        lineStart = next + 1;
    }
    return headings;
}

QStringList duplicateHeadings(QStringView text)
{
    QSet<QString> seen;
    QStringList repeated;
    for (const QString& heading : headingTexts(text)) {
        const QString trimmed = heading.trimmed();
        const QString key = trimmed.toLower();
        if (key.isEmpty())
            continue;
        if (seen.contains(key)) {
            if (!repeated.contains(trimmed))
                repeated.append(trimmed);
        } else {
            seen.insert(key);
        }
    }
    return repeated;
}

// Whether the text has more than `limit` user-perceived characters; counting stops there.
bool hasMoreCharactersThan(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return false; // a character is at least one UTF-16 unit
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count > limit)
            return true;
    }
    return false;
}

qsizetype countLongParagraphs(const QString& text)
{
    constexpr qsizetype limit = 500;
    qsizetype count = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype separator = text.indexOf(QStringLiteral("\n\n"), start);
        if (separator < 0)
            separator = text.size();
        const QString piece = text.mid(start, separator - start).trimmed();
        if (!piece.startsWith(QLatin1Char('|')) && hasMoreCharactersThan(piece, limit))
            ++count;
        start = separator + 2;
    }
    return count;
}

qsizetype countFenceLines(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == u'`' && text[i + 1] == u'`' && text[i + 2] == u'`' && isLineStart(text, i)) {
            ++count;
            i += 2;
        }
    }
    return count;
}

} // namespace

LocalMarkdownCheckCounts localMarkdownCheckCounts(const QString& text)
{
    LocalMarkdownCheckCounts counts;
    counts.emptyLinks = countEmptyLinks(text);
    counts.missingAlt = countMissingAlt(text);
    counts.duplicateHeadings = duplicateHeadings(text);
    counts.longParagraphs = countLongParagraphs(text);
    counts.fenceLines = countFenceLines(text);
    return counts;
}

QStringList localMarkdownFindings(const QString& text)
{
    const LocalMarkdownCheckCounts counts = localMarkdownCheckCounts(text);
    QStringList findings;
    if (counts.emptyLinks > 0)
        findings.append(
            aiLocalizedFormat(QStringLiteral("ai.localCheck.emptyLinks"), {QString::number(counts.emptyLinks)}));
    if (counts.missingAlt > 0)
        findings.append(
            aiLocalizedFormat(QStringLiteral("ai.localCheck.missingAlt"), {QString::number(counts.missingAlt)}));
    if (!counts.duplicateHeadings.isEmpty())
        findings.append(aiLocalizedFormat(QStringLiteral("ai.localCheck.duplicateHeadings"),
                                          {counts.duplicateHeadings.mid(0, 3).join(QStringLiteral(", "))}));
    if (counts.longParagraphs > 0)
        findings.append(aiLocalizedFormat(QStringLiteral("ai.localCheck.longParagraphs"),
                                          {QString::number(counts.longParagraphs)}));
    if (counts.fenceLines % 2 == 1)
        findings.append(aiLocalized(QStringLiteral("ai.localCheck.unclosedFence")));
    if (text.isEmpty())
        findings.append(aiLocalized(QStringLiteral("ai.localCheck.emptySelection")));
    else if (findings.isEmpty())
        findings.append(aiLocalized(QStringLiteral("ai.localCheck.noIssue")));
    return findings;
}

} // namespace lumaroo
