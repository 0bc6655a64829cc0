#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace lumaroo {

// One line of a text as the system's line enumeration sees it: a line ends at LF, CR, CR LF, U+0085, U+2028 or
// U+2029, and its content excludes the terminator. Offsets are UTF-16 offsets into the enumerated text.
struct TextLine {
    qsizetype start = 0;
    qsizetype contentEnd = 0; // end of the content, before the terminator
    qsizetype end = 0;        // after the terminator (equal to contentEnd for a last line without one)

    qsizetype contentLength() const { return contentEnd - start; }
    QStringView content(QStringView text) const { return text.mid(start, contentEnd - start); }
    bool operator==(const TextLine&) const = default;
};

bool isLineTerminator(QChar c);

// The line that starts at `start` (which must be below the text's length).
TextLine textLineAt(QStringView text, qsizetype start);

// Every line of the text in order. An empty text has no lines, and a final terminator starts no further line.
QList<TextLine> enumerateTextLines(QStringView text);

// White space in the renderer's sense: the Unicode space separators (general category Zs) and the tab; no line
// breaks. Characters outside the Basic Multilingual Plane are never space separators, so a UTF-16 unit test is exact.
inline bool isWhiteSpaceCharacter(QChar c)
{
    return c == u'\t' || c == u' ' || (c.unicode() >= 0x80 && c.category() == QChar::Separator_Space);
}

inline bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimmedWhiteSpace(QStringView text);
QStringView trimmedSpacesAndTabs(QStringView text);
QStringView trimmedTrailingSpacesAndTabs(QStringView text);

// Trimmed of white space and line breaks (the "whitespaces and newlines" set: space separators, tab, LF, VT, FF, CR,
// U+0085, U+2028 and U+2029).
QStringView trimmedWhiteSpaceAndLineBreaks(QStringView text);

// Whether a grapheme-cluster boundary lies at `position`, when the unit before it is ASCII. Such a unit joins a cluster
// only with a following combining mark, joiner or spacing mark, so the test looks at a few units around `position`.
bool isClusterBoundaryAfterASCII(QStringView text, qsizetype position);

} // namespace lumaroo
