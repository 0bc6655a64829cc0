/*
 * Derives a file name from a document's text. The text is walked line by line, past front matter
 * and code, to the first level-1 heading; its title is then cleaned of special characters, cut to
 * the byte limit and given the extension. Each step may leave nothing, in which case the caller's
 * default stem is used.
 */
#include "workspace/files/SuggestedFileName.h"

#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownLineSyntax.h"

#include <QTextBoundaryFinder>

namespace lumaroo {

namespace {

const QString extension = QStringLiteral(".md");

bool isLineTerminator(QChar c)
{
    // Besides CR and LF these are next line, line separator and paragraph separator.
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringView trimmedOfSpacesAndTabs(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(start, end - start);
}

// The title of the first level-1 heading that is neither in front matter nor in code.
std::optional<QString> firstTitle(const QString& text)
{
    const auto frontMatter = parseFrontMatter(text);
    // The offset just after the front matter, or 0 without any.
    const qsizetype bodyStart = frontMatter ? frontMatter->range.location + frontMatter->range.length : 0;
    CodeFenceState fence;
    qsizetype lineStart = 0;
    while (lineStart < text.size()) {
        qsizetype contentsEnd = lineStart;
        while (contentsEnd < text.size() && !isLineTerminator(text[contentsEnd]))
            ++contentsEnd;
        qsizetype next = contentsEnd;
        // CR followed by LF is one terminator, so the next line starts two units on, not at an
        // empty line between them.
        if (next < text.size())
            next += (text[next] == u'\r' && next + 1 < text.size() && text[next + 1] == u'\n') ? 2 : 1;
        const QStringView line = QStringView(text).mid(lineStart, contentsEnd - lineStart);
        const qsizetype start = lineStart;
        lineStart = next;
        // Skipped before the fence scanner sees the line, so that backticks in front matter cannot
        // open a fence.
        if (start < bodyStart)
            continue;
        const QStringView trimmed = trimmedOfSpacesAndTabs(line);
        const bool indentedCode = leadingIndentWidth(line) >= 4;
        // An indented line cannot open a fence, but inside an open one it still goes to the
        // scanner, which keeps the state up to date.
        if (fence.isOpen() || !indentedCode) {
            // The first test drops the fence's own lines, the second the code between them.
            if (scanCodeFenceLine(trimmed, fence) || fence.isOpen())
                continue;
        }
        if (indentedCode)
            continue;
        // The first level-1 heading ends the search even when its text is empty; a later one is
        // not tried.
        if (const auto heading = parseATXHeadingLine(trimmed); heading && heading->level == 1)
            return heading->text;
    }
    return std::nullopt;
}

QString withSeparatorsReplaced(QString title)
{
    // "a/b: c" becomes "a-b- c".
    for (const QChar c : {u'/', u'\\', u':', u'?', u'%', u'*', u'|', u'"', u'<', u'>'})
        title.replace(c, QLatin1Char('-'));
    return title;
}

// The longest prefix of whole characters that fits in `bytes` UTF-8 bytes.
QString cutToUtf8Bytes(const QString& stem, qsizetype bytes)
{
    if (stem.toUtf8().size() <= bytes)
        return stem;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    qsizetype kept = 0;
    qsizetype used = 0;
    // toNextBoundary() answers -1 at the end of the text, which stops the loop.
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        // Counts just the character between the last boundary and this one. With 252 bytes allowed
        // and three bytes per character, the 85th would make 255, so 84 are kept.
        used += QStringView(stem).mid(kept, next - kept).toUtf8().size();
        if (used > bytes)
            break;
        kept = next;
    }
    return stem.left(kept);
}

} // namespace

QString suggestedFileName(const QString& text, const QString& defaultStem)
{
    const std::optional<QString> title = firstTitle(text);
    QString stem = title && !title->isEmpty() ? withSeparatorsReplaced(*title).trimmed() : QString();
    // The extension takes 3 of the 255 bytes, leaving 252. Trimmed again because the cut can fall
    // right after a space.
    stem = cutToUtf8Bytes(stem, maximumFileNameBytes - extension.size()).trimmed();
    if (stem.isEmpty())
        stem = defaultStem;
    return stem + extension;
}

} // namespace lumaroo
