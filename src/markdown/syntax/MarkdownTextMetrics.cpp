/*
 * Counts the CJK characters and the other words of a Markdown text and turns the counts into
 * reading minutes. The constructor works on its own copy: it cuts out the front matter, reduces
 * inline links and images to their labels, then scans the result scalar by scalar with one flag
 * for being inside a word. The link pass relies on two forward-only cursors to stay linear.
 */
#include "markdown/syntax/MarkdownTextMetrics.h"

#include "markdown/syntax/FrontMatter.h"

#include <QChar>

#include <cmath>

namespace lumaroo {

namespace {

// The first position at or after a query that holds the character. Queries must not go backwards;
// then every unit is looked at once over all of them, since a found position answers every later
// query up to it (nothing lies between).
class NextOccurrence {
public:
    NextOccurrence(QStringView text, char16_t character) : m_text(text), m_character(character) {}

    qsizetype at(qsizetype position)
    {
        // After a failed search m_found is the text's size, so this also answers later queries
        // without scanning again.
        if (position <= m_found) {
            return m_found;
        }
        m_found = position;
        while (m_found < m_text.size() && m_text[m_found] != m_character) {
            ++m_found;
        }
        return m_found; // the text's size when there is none
    }

private:
    QStringView m_text;
    char16_t m_character;
    // Below every valid position, so that the first query searches even when it is for 0.
    qsizetype m_found = -1;
};

bool isCJK(char32_t scalar)
{
    return (scalar >= 0x4E00 && scalar <= 0x9FFF) || (scalar >= 0x3400 && scalar <= 0x4DBF) ||
           (scalar >= 0x20000 && scalar <= 0x2A6DF) || (scalar >= 0xF900 && scalar <= 0xFAFF) ||
           (scalar >= 0x3040 && scalar <= 0x30FF) || (scalar >= 0xAC00 && scalar <= 0xD7AF);
}

// Unicode general categories L, M and N.
bool isAlphanumeric(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

QString MarkdownTextMetrics::replacingInlineLinksWithLabels(QStringView text)
{
    const qsizetype size = text.size();
    NextOccurrence closingBracket(text, u']');
    NextOccurrence closingParenthesis(text, u')');
    QString result;
    qsizetype copiedUpTo = 0;
    qsizetype start = 0;
    while (start < size) {
        // An image is matched from its "!", so that the mark disappears together with the
        // brackets. `bracket` is the "[" in both cases, and -1 means that no link can start here.
        const qsizetype bracket = text[start] == u'!' && start + 1 < size && text[start + 1] == u'[' ? start + 1
                                  : text[start] == u'['                                              ? start
                                                                                                     : -1;
        if (bracket < 0) {
            ++start;
            continue;
        }
        // The label runs to the first "]", which "(" must follow at once; the target to the first ")".
        const qsizetype labelEnd = closingBracket.at(bracket + 1);
        // A missing "]" gives labelEnd == size and fails here too. Only one unit is skipped, so
        // that a later link is still found: "[a][b](c)" fails at 0, matches at 3 and becomes
        // "[a]b".
        if (labelEnd + 1 >= size || text[labelEnd + 1] != u'(') {
            ++start;
            continue;
        }
        const qsizetype targetEnd = closingParenthesis.at(labelEnd + 2);
        if (targetEnd >= size) {
            ++start;
            continue;
        }
        // In "a ![b](c) d" start is 2, bracket 3, labelEnd 5 and targetEnd 8: "a " and "b" are
        // appended, copying resumes at 9, and the result is "a b d".
        result.append(text.mid(copiedUpTo, start - copiedUpTo));
        result.append(text.mid(bracket + 1, labelEnd - bracket - 1));
        copiedUpTo = start = targetEnd + 1;
    }
    result.append(text.mid(copiedUpTo));
    return result;
}

MarkdownTextMetrics::MarkdownTextMetrics(QStringView text)
{
    QString body = text.toString();
    // This has to come before the link replacement, because the range holds offsets into the
    // unchanged body.
    if (const std::optional<FrontMatter> frontMatter = parseFrontMatter(body)) {
        body.remove(frontMatter->range.location, frontMatter->range.length);
    }
    const QString readable = replacingInlineLinksWithLabels(body);

    bool inWord = false;
    for (qsizetype index = 0; index < readable.size(); ++index) {
        char32_t scalar = readable[index].unicode();
        // A surrogate without its partner is kept as a scalar of its own; it is no letter, mark or
        // number and so ends a word.
        if (QChar::isHighSurrogate(scalar) && index + 1 < readable.size() && readable[index + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(readable[index], readable[index + 1]);
            ++index;
        }
        // Tested before isAlphanumeric, which also accepts these letters and would join a run of
        // them into a single word.
        if (isCJK(scalar)) {
            ++cjkCharacterCount;
            inWord = false;
        } else if (isAlphanumeric(scalar)) {
            if (!inWord) {
                ++latinWordCount;
                inWord = true;
            }
        } else if (!(inWord && (scalar == U'\'' || scalar == U'\u2019'))) {
            // An apostrophe within a word does not get here, so "don't" counts as one word, while
            // "well-known" counts as two.
            inWord = false;
        }
    }
}

qint64 MarkdownTextMetrics::readingMinutes() const
{
    if (cjkCharacterCount == 0 && latinWordCount == 0) {
        return 0;
    }
    // The two shares are added before rounding: 200 characters and 45 words give 0.5 + 0.2 = 0.7
    // and so 1 minute, not 2.
    const double minutes = double(cjkCharacterCount) / 400.0 + double(latinWordCount) / 225.0;
    return std::max<qint64>(1, qint64(std::ceil(minutes)));
}

} // namespace lumaroo
