/*
 * Splits text into lines and trims views of it. Lines are pure offsets and trimmed results are
 * views into the caller's text, so both stay usable only while that text lives unchanged.
 * enumerateTextLines walks the text by handing the end of each line to textLineAt as the next
 * start, while the trimming functions differ only in the predicate and the ends they give to one
 * shared template.
 */
#include "markdown/syntax/MarkdownTextLines.h"

#include <QTextBoundaryFinder>

namespace lumaroo {

bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

TextLine textLineAt(QStringView text, qsizetype start)
{
    const qsizetype length = text.size();
    qsizetype position = start;
    while (position < length && !isLineTerminator(text[position])) {
        ++position;
    }
    TextLine line{start, position, position};
    if (position < length) {
        line.end = position + 1;
        // CR LF is one terminator: in "a\r\nb" the line from 0 gets contentEnd 1 and end 3, so no
        // empty line appears between the two units.
        if (text[position] == u'\r' && position + 1 < length && text[position + 1] == u'\n') {
            line.end = position + 2;
        }
    }
    return line;
}

QList<TextLine> enumerateTextLines(QStringView text)
{
    QList<TextLine> lines;
    qsizetype position = 0;
    while (position < text.size()) {
        const TextLine line = textLineAt(text, position);
        lines.append(line);
        // The end lies past the old position, as at least one content unit or terminator was
        // consumed, so the loop makes progress.
        position = line.end;
    }
    return lines;
}

namespace {

template <typename Predicate> QStringView trimmedBy(QStringView text, Predicate isTrimmed, bool leading, bool trailing)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    if (leading) {
        while (begin < end && isTrimmed(text[begin])) {
            ++begin;
        }
    }
    if (trailing) {
        // Stopping at `begin` gives an empty view, not a negative length, when the leading pass
        // has already consumed everything.
        while (end > begin && isTrimmed(text[end - 1])) {
            --end;
        }
    }
    return text.mid(begin, end - begin);
}

bool isWhiteSpaceOrLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return isWhiteSpaceCharacter(c) || (u >= 0x0A && u <= 0x0D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

} // namespace

QStringView trimmedWhiteSpace(QStringView text)
{
    return trimmedBy(text, isWhiteSpaceCharacter, true, true);
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    return trimmedBy(text, isSpaceOrTab, true, true);
}

QStringView trimmedTrailingSpacesAndTabs(QStringView text)
{
    return trimmedBy(text, isSpaceOrTab, false, true);
}

QStringView trimmedWhiteSpaceAndLineBreaks(QStringView text)
{
    return trimmedBy(text, isWhiteSpaceOrLineBreak, true, true);
}

bool isClusterBoundaryAfterASCII(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size() || text[position].unicode() < 0x80) {
        return true;
    }
    // The unit before `position` is ASCII, so only the character at `position` (one or two units) decides.
    const QString window = text.mid(position - 1, 3).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    // Index 1 of the window is `position` in the text, since the window starts one unit earlier.
    finder.setPosition(1);
    return finder.isAtBoundary();
}

} // namespace lumaroo
