/*
 * Finds inline images in Markdown with a reader of two levels. The outer level walks the text line
 * by line, strips quote markers and updates one BlockScan, which decides whether a line is
 * ordinary text or part of a code block. Ordinary lines go to an InlineLineScan, which steps over
 * code spans and reads label and destination. Lines must be visited in order, because the block
 * state comes from the lines before. The file collector at the end runs this scan and turns each
 * destination into at most two local file URLs, dropping paths already seen.
 */
#include "markdown/syntax/MarkdownImageDestinations.h"

#include "markdown/projection/InlinePieceScanner.h"
#include "markdown/syntax/StringControlCharacters.h"

#include <QDir>

#include <algorithm>
#include <vector>

namespace lumaroo {

namespace {

constexpr int maximumParenthesisDepth = 32;

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Counts the backslashes directly before the position: an odd number leaves one that escapes it,
// an even number is only escaped backslashes. In "\![" the "!" is escaped, in "\\![" it is not.
bool isEscapedAt(QStringView line, qsizetype position)
{
    qsizetype backslashes = 0;
    for (qsizetype i = position - 1; i >= 0 && line[i] == u'\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

qsizetype backtickRunEnd(QStringView line, qsizetype start, qsizetype end)
{
    qsizetype i = start;
    while (i < end && line[i] == u'`')
        ++i;
    return i;
}

// One line's inline scan: its backtick runs indexed by length once, so that an unmatched run never sends the
// scan over the rest of the line again, and the label ends already found, so that "![" after "![" without a
// "]" does not walk to the line's end each time.
class InlineLineScan final {
public:
    explicit InlineLineScan(QStringView line) : m_line(line) {}

    // Where a code span opened by the backtick run at `start` ends (after its closing run), the opening
    // run's end when it closes nowhere, or -1 when the run reaches `end`.
    qsizetype codeSpanEnd(qsizetype start, qsizetype end)
    {
        const qsizetype runEnd = backtickRunEnd(m_line, start, end);
        if (runEnd >= end)
            return -1;
        const qsizetype length = runEnd - start;
        indexBacktickRuns();
        // With the order by length and then position, the first entry not below this key is the
        // nearest later run of equal length. In "`a``b`" the run at 0 gives the key {1, 1}; the
        // entries are {1, 0}, {1, 5}, {2, 2}, so {1, 5} closes the span and 6 is returned.
        const auto next = std::lower_bound(m_runs.begin(), m_runs.end(), BacktickRun{length, runEnd});
        if (next == m_runs.end() || next->length != length || next->start + length > end)
            return runEnd;
        return next->start + length;
    }

    // The first unescaped "]" outside a code span ends the label; inner brackets are not balanced.
    // A walk depends only on its position and `end`, so its outcome holds for each position it
    // stepped on and is stored for all of them. This is valid only while one scan object is used
    // with a single `end`, as the callers here do.
    std::optional<qsizetype> labelEnd(qsizetype start, qsizetype end)
    {
        if (m_labelEnds.empty())
            m_labelEnds.assign(m_line.size() + 1, unknown);
        std::vector<qsizetype>& visited = m_visited;
        visited.clear();
        qsizetype found = failed;
        qsizetype i = start;
        while (true) {
            if (i >= end) {
                found = failed;
                break;
            }
            // An earlier walk passed here, so the rest of this one would be the same. Taking its
            // result keeps a line with many "![" from being walked again for each.
            if (m_labelEnds[i] != unknown) {
                found = m_labelEnds[i];
                break;
            }
            visited.push_back(i);
            const QChar c = m_line[i];
            // An escaped "]" or backtick is stepped over as a pair, so it neither ends the label
            // nor opens a span.
            if (c == u'\\' && i + 1 < end && isAsciiPunctuation(m_line[i + 1])) {
                i += 2;
            } else if (c == u'`') {
                const qsizetype spanEnd = codeSpanEnd(i, end);
                if (spanEnd < 0) {
                    found = failed;
                    break;
                }
                i = spanEnd;
            } else if (c == u']') {
                found = i;
                break;
            } else if (c == QChar(0) || c == u'\n' || c == u'\r') {
                found = failed;
                break;
            } else {
                ++i;
            }
        }
        for (qsizetype position : visited)
            m_labelEnds[position] = found;
        if (found == failed)
            return std::nullopt;
        return found;
    }

    std::optional<std::pair<QString, qsizetype>> image(qsizetype bang, qsizetype end);

private:
    static constexpr qsizetype unknown = -2;
    static constexpr qsizetype failed = -1;

    QStringView m_line;
    struct BacktickRun {
        // Length is declared first because the defaulted comparison goes in declaration order, and
        // the search in codeSpanEnd needs equal lengths side by side.
        qsizetype length;
        qsizetype start;
        auto operator<=>(const BacktickRun&) const = default;
    };

    // Every maximal run of the line, by length and then position, built when the first backtick is met.
    void indexBacktickRuns()
    {
        if (m_runsIndexed)
            return;
        m_runsIndexed = true;
        for (qsizetype i = 0; i < m_line.size();) {
            if (m_line[i] != u'`') {
                ++i;
                continue;
            }
            const qsizetype end = backtickRunEnd(m_line, i, m_line.size());
            m_runs.push_back({end - i, i});
            i = end;
        }
        std::sort(m_runs.begin(), m_runs.end());
    }

    bool m_runsIndexed = false;
    std::vector<BacktickRun> m_runs;
    std::vector<qsizetype> m_labelEnds;
    std::vector<qsizetype> m_visited;
};

// Drops each backslash that escapes punctuation and keeps the others: "a\_b\c" becomes "a_b\c".
// The character after a dropped backslash is copied without being examined, so "\\" gives one
// backslash.
QString unescaped(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1]))
            ++i;
        result += text[i];
    }
    return result;
}

// Positions in the line as written, backslashes included. Reading goes on at `after`, which equals
// `end` for a bare destination; `escaped` tells whether there is a backslash to remove.
struct DestinationSpan {
    qsizetype start = 0;
    qsizetype end = 0;   // exclusive
    qsizetype after = 0; // past the closing ">" in angle brackets
    bool escaped = false;
};

std::optional<DestinationSpan> angleDestination(QStringView line, qsizetype open, qsizetype end)
{
    DestinationSpan span{open + 1, open + 1, open + 1, false};
    for (qsizetype i = open + 1; i < end;) {
        const QChar c = line[i];
        if (c == u'\\' && i + 1 < end && isAsciiPunctuation(line[i + 1])) {
            span.escaped = true;
            i += 2;
            continue;
        }
        if (c == u'<')
            return std::nullopt;
        if (c == u'>') {
            span.end = i;
            span.after = i + 1;
            return span;
        }
        ++i;
    }
    return std::nullopt;
}

// Reads up to a blank, a line break or the ")" that closes the image. Parentheses inside must
// balance: in "a(b)c)" from 0 the depth goes to 1 and back to 0, and the ")" at 5 then stops the
// loop, leaving "a(b)c". The span may be empty; image() rejects that.
std::optional<DestinationSpan> bareDestination(QStringView line, qsizetype start, qsizetype end)
{
    DestinationSpan span{start, start, start, false};
    int depth = 0;
    qsizetype i = start;
    for (; i < end; ++i) {
        const QChar c = line[i];
        if (c == u'\\' && i + 1 < end && isAsciiPunctuation(line[i + 1])) {
            span.escaped = true;
            ++i;
            continue;
        }
        if (c == u'(') {
            if (depth == maximumParenthesisDepth)
                return std::nullopt;
            ++depth;
        } else if (c == u')') {
            if (depth == 0)
                break;
            --depth;
        } else if (isSpaceOrTab(c) || c == u'\n' || c == u'\r') {
            if (depth > 0)
                return std::nullopt;
            break;
        }
    }
    if (depth > 0)
        return std::nullopt;
    span.end = i;
    span.after = i;
    return span;
}

// Reads label, "(" directly after the "]", blanks, destination, blanks and ")" in this order.
// Anything else before the ")", such as a title, means no image. The caller must have checked that
// "![" stands at `bang`.
std::optional<std::pair<QString, qsizetype>> InlineLineScan::image(qsizetype bang, qsizetype end)
{
    const std::optional<qsizetype> label = labelEnd(bang + 2, end);
    if (!label || *label + 1 >= end || m_line[*label + 1] != u'(')
        return std::nullopt;
    qsizetype i = *label + 2;
    while (i < end && isSpaceOrTab(m_line[i]))
        ++i;
    const bool angle = i < end && m_line[i] == u'<';
    const std::optional<DestinationSpan> span =
        angle ? angleDestination(m_line, i, end) : bareDestination(m_line, i, end);
    if (!span)
        return std::nullopt;
    const QStringView raw = m_line.mid(span->start, span->end - span->start);
    const QString destination = span->escaped ? unescaped(raw) : raw.toString();
    // The test runs on the unescaped text, so a "<" or a quote written with a backslash is
    // rejected too.
    if (destination.isEmpty() || destination.startsWith(QStringLiteral("//")) ||
        containsInvalidDestinationCharacter(destination, angle))
        return std::nullopt;
    i = span->after;
    while (i < end && isSpaceOrTab(m_line[i]))
        ++i;
    if (i >= end || m_line[i] != u')')
        return std::nullopt;
    return std::pair{destination, i + 1};
}

// Walks the line from left to right, and the order decides what wins: a code span that opens
// before an image hides it, while a complete image is passed over up to its ")", backticks
// included.
QStringList imageDestinationsOfLine(QStringView line)
{
    QStringList destinations;
    if (line.size() < 5)
        return destinations;
    InlineLineScan scan(line);
    const qsizetype end = line.size();
    for (qsizetype i = 0; i < end;) {
        const QChar c = line[i];
        if (c == u'!' && i + 1 < end && line[i + 1] == u'[' && !isEscapedAt(line, i)) {
            if (const auto found = scan.image(i, end)) {
                destinations.append(found->first);
                i = found->second;
            } else {
                // Only the "!" is skipped, since another image may start inside the text that
                // failed: "![a](b ![c](d)" still gives "d".
                ++i;
            }
        } else if (c == u'`' && !isEscapedAt(line, i)) {
            const qsizetype spanEnd = scan.codeSpanEnd(i, end);
            if (spanEnd < 0)
                break;
            i = spanEnd;
        } else {
            ++i;
        }
    }
    return destinations;
}

// Block-level state carried from line to line.
struct BlockScan {
    bool inFence = false;
    QChar fenceCharacter;
    qsizetype fenceLength = 0;
    int fenceDepth = 0;
    bool paragraph = false;
    // An open list outside quotes. It outlasts blank lines, so that the indented content of an
    // item is not taken for code.
    bool list = false;
};

struct QuotedLine {
    int depth = 0;
    qsizetype contentStart = 0;
};

// Strips up to three spaces, a ">" and one optional space for each level. "> > a" gives depth 2
// and content at 4. Spaces that lead to no ">" stay in the content, where they count as
// indentation.
QuotedLine quoteMarkers(QStringView text, qsizetype start, qsizetype end)
{
    QuotedLine quoted{0, start};
    qsizetype i = start;
    while (true) {
        qsizetype j = i;
        while (j < end && j - i < 3 && text[j] == u' ')
            ++j;
        if (j >= end || text[j] != u'>')
            break;
        ++j;
        if (j < end && text[j] == u' ')
            ++j;
        ++quoted.depth;
        i = j;
    }
    quoted.contentStart = i;
    return quoted;
}

struct Indentation {
    int columns = 0;
    qsizetype firstNonBlank = 0;
};

Indentation indentationOf(QStringView text, qsizetype start, qsizetype end)
{
    Indentation indentation{0, start};
    qsizetype i = start;
    // A tab moves on to the next multiple of four, counted from `start`: a space and a tab give 1,
    // then (1 / 4 + 1) * 4 = 4.
    for (; i < end && isSpaceOrTab(text[i]); ++i)
        indentation.columns = text[i] == u'\t' ? (indentation.columns / 4 + 1) * 4 : indentation.columns + 1;
    indentation.firstNonBlank = i;
    return indentation;
}

// A closing fence has at most three columns of indentation, at least as many fence characters as
// the opening one and only blanks after them. A "```" therefore leaves a fence opened with "````"
// open.
bool closesFence(QStringView text, qsizetype start, qsizetype end, const BlockScan& scan)
{
    const Indentation indentation = indentationOf(text, start, end);
    if (indentation.columns > 3)
        return false;
    qsizetype i = indentation.firstNonBlank;
    while (i < end && text[i] == scan.fenceCharacter)
        ++i;
    if (i - indentation.firstNonBlank < scan.fenceLength)
        return false;
    for (; i < end; ++i) {
        if (!isSpaceOrTab(text[i]))
            return false;
    }
    return true;
}

// The fence a line opens: its character and run length.
std::optional<std::pair<QChar, qsizetype>> openedFence(QStringView text, qsizetype start, qsizetype end)
{
    if (start >= end || (text[start] != u'`' && text[start] != u'~'))
        return std::nullopt;
    const QChar character = text[start];
    qsizetype i = start;
    while (i < end && text[i] == character)
        ++i;
    if (i - start < 3)
        return std::nullopt;
    // Backticks later in the line make this a code span, as in "```a```", not a fence. A tilde
    // fence has no such limit.
    if (character == u'`' && text.mid(i, end - i).contains(u'`'))
        return std::nullopt;
    return std::pair{character, i - start};
}

bool isBlankFrom(QStringView text, qsizetype start, qsizetype end)
{
    for (qsizetype i = start; i < end; ++i) {
        if (!isSpaceOrTab(text[i]))
            return false;
    }
    return true;
}

// Whether an ordinary line at `start` is scanned, updating the block state; fences opened here are remembered.
bool scansOrdinaryLine(QStringView text, qsizetype start, qsizetype end, int depth, BlockScan& scan)
{
    if (isBlankFrom(text, start, end)) {
        scan.paragraph = false;
        // Outside quotes the list stays open here: after "- a" and an empty line, "    ![x](y)" is
        // still scanned.
        if (depth > 0)
            scan.list = false;
        return false;
    }
    const Indentation indentation = indentationOf(text, start, end);
    if (indentation.columns >= 4) {
        // Indented lines inside quotes are scanned as text; no indented code is recognised there.
        if (depth > 0) {
            scan.list = false;
            scan.paragraph = true;
            return true;
        }
        if (!scan.paragraph && !scan.list)
            return false; // indented code
        scan.paragraph = true;
        return true;
    }
    if (const auto fence = openedFence(text, indentation.firstNonBlank, end)) {
        scan.inFence = true;
        scan.fenceCharacter = fence->first;
        scan.fenceLength = fence->second;
        scan.fenceDepth = depth;
        scan.list = false;
        scan.paragraph = false;
        return false;
    }
    const QStringView content = text.mid(indentation.firstNonBlank, end - indentation.firstNonBlank);
    if (depth > 0) {
        scan.list = false;
        scan.paragraph = true;
    } else if (isHeadingOrThematicBreak(content)) {
        // Tested before the list, because "* * *" and "- - -" would also pass as list items.
        scan.list = false;
        scan.paragraph = false;
    } else {
        // A list goes on through lines that continue its paragraph. After a blank line `paragraph`
        // is false, so an unindented line that starts no item ends the list.
        scan.list = (scan.paragraph && scan.list) || isListItemStart(content, scan.paragraph);
        scan.paragraph = true;
    }
    return true;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A list marker's rest: content, or (only when not interrupting a paragraph) nothing but blanks.
bool isItemRest(QStringView line, qsizetype afterMarker, bool interruptsParagraph)
{
    if (afterMarker >= line.size())
        return !interruptsParagraph;
    if (!isSpaceOrTab(line[afterMarker]))
        return false;
    return !isBlankFrom(line, afterMarker, line.size()) || !interruptsParagraph;
}

} // namespace

bool containsImageOpener(QStringView text)
{
    // Called once per line: a plain walk costs less than setting up a string search each time.
    for (qsizetype i = text.indexOf(u'!'); i >= 0 && i + 1 < text.size(); i = text.indexOf(u'!', i + 1)) {
        if (text[i + 1] == u'[')
            return true;
    }
    return false;
}

// Expects the line without its indentation. A heading needs a space after one to six "#", so "#x"
// is none. A break is at least three of one marker with only spaces and tabs between: "- - -"
// counts 3.
bool isHeadingOrThematicBreak(QStringView line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    if (hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == u' ')
        return true;
    if (line.isEmpty() || (line[0] != u'*' && line[0] != u'-' && line[0] != u'_'))
        return false;
    const QChar marker = line[0];
    int count = 0;
    for (const QChar c : line) {
        if (c == marker)
            ++count;
        else if (!isSpaceOrTab(c))
            return false;
    }
    return count >= 3;
}

bool isListItemStart(QStringView line, bool interruptsParagraph)
{
    if (line.isEmpty())
        return false;
    if (line[0] == u'-' || line[0] == u'+' || line[0] == u'*')
        return isItemRest(line, 1, interruptsParagraph);
    qsizetype digits = 0;
    while (digits < line.size() && isAsciiDigit(line[digits]))
        ++digits;
    if (digits < 1 || digits > 9 || digits >= line.size() || (line[digits] != u'.' && line[digits] != u')'))
        return false;
    // Only a list that starts at 1 interrupts a paragraph, so a wrapped sentence whose next line
    // begins with "14. " stays text.
    if (interruptsParagraph && line.left(digits).toULongLong() != 1)
        return false;
    return isItemRest(line, digits + 1, interruptsParagraph);
}

bool containsInvalidDestinationCharacter(QStringView destination, bool inAngleBrackets)
{
    for (const QChar c : destination) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u'<' || u == u'>' || u == u'"' || u == u'\'' || u == u'`')
            return true;
        if (c.isSpace() && !(inAngleBrackets && u == u' '))
            return true;
    }
    return false;
}

// Does not look at what stands before `bang`, so whether the "!" is escaped or inside a code span
// is for the caller to know.
std::optional<std::pair<QString, qsizetype>> parseInlineImageDestination(QStringView line, qsizetype bang,
                                                                         qsizetype lineEnd)
{
    if (bang < 0 || bang + 1 >= lineEnd || lineEnd > line.size() || line[bang] != u'!' || line[bang + 1] != u'[')
        return std::nullopt;
    InlineLineScan scan(line.left(lineEnd));
    return scan.image(bang, lineEnd);
}

QStringList inlineImageDestinations(QStringView line)
{
    return imageDestinationsOfLine(line);
}

QStringList scanMarkdownImageDestinations(QStringView text)
{
    QStringList destinations;
    if (!containsImageOpener(text))
        return destinations;
    BlockScan scan;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
            ++end;
        const qsizetype next =
            end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? end + 2
                                                                                                       : end + 1;
        const QuotedLine quoted = quoteMarkers(text, start, end);
        if (scan.inFence && quoted.depth >= scan.fenceDepth) {
            if (closesFence(text, quoted.contentStart, end, scan))
                scan.inFence = false;
            start = next;
            continue;
        }
        // Reached outside a fence, or on a line with fewer quote markers than the fence had. In
        // the second case the quote is over and its fence with it, and the line is read as
        // ordinary.
        scan.inFence = false;
        // Called even for lines without an image, since it also updates the state for the lines
        // that follow.
        if (scansOrdinaryLine(text, quoted.contentStart, end, quoted.depth, scan)) {
            const qsizetype first = indentationOf(text, quoted.contentStart, end).firstNonBlank;
            const QStringView content = text.mid(first, end - first);
            if (containsImageOpener(content))
                destinations += imageDestinationsOfLine(content);
        }
        start = next;
    }
    return destinations;
}

void appendUniqueStandardizedURL(const QUrl& url, QSet<QString>& seenPaths, QList<QUrl>& result)
{
    // cleanPath works on the text alone: "/a/./b/../c.png" and "/a/c.png" become one path, without
    // a look at the disk or at symbolic links.
    const QUrl standardized = QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
    const QString path = standardized.toLocalFile();
    if (seenPaths.contains(path))
        return;
    seenPaths.insert(path);
    result.append(standardized);
}

QList<QUrl> collectLocalFileReferenceURLs(QStringView markdown, const std::optional<QUrl>& baseFolder,
                                          const std::optional<QString>& onlyDestination,
                                          const std::function<void(const QString&)>& onLocalDestination)
{
    QList<QUrl> result;
    if (markdown.isEmpty())
        return result;
    const std::optional<QString> base =
        baseFolder ? std::optional<QString>(QDir::cleanPath(baseFolder->toLocalFile())) : std::nullopt;
    QSet<QString> seenPaths;
    QSet<QString> announced;
    // Remembers destinations as written, separately from the paths: "a.png" and "./a.png" are
    // announced one by one but give a single URL.
    const auto announce = [&](const QString& destination) {
        if (onLocalDestination && !announced.contains(destination)) {
            announced.insert(destination);
            onLocalDestination(destination);
        }
    };
    for (const QString& destination : scanMarkdownImageDestinations(markdown)) {
        if ((onlyDestination && destination != *onlyDestination) || destination.isEmpty() ||
            destination.startsWith(QStringLiteral("//")) || stringContainsControlCharacter(destination))
            continue;
        const QUrl url(destination, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            if (url.scheme().toLower() != u"file")
                continue;
            // A file URL must be a plain local path: another host, user data, a port, a query or a
            // fragment rules it out.
            const QString host = url.host();
            if ((!host.isEmpty() && host.toLower() != u"localhost") || !url.userName().isEmpty() ||
                !url.password().isEmpty() || url.port() != -1 || url.hasQuery() || url.hasFragment())
                continue;
            announce(destination);
            // Built from the path alone: "localhost" names this machine, as an empty host does.
            appendUniqueStandardizedURL(QUrl::fromLocalFile(url.path()), seenPaths, result);
            continue;
        }
        announce(destination);
        const QString decoded = VisualProjection::strictPercentDecoded(destination).value_or(destination);
        // The file may be named either way, so both forms are listed, decoded first: "a%20b.png"
        // gives "a b.png" and "a%20b.png" under the base folder. When both forms are equal, the
        // second is dropped as already seen.
        for (const QString& form : {decoded, destination}) {
            if (form.isEmpty() || form.startsWith(QStringLiteral("//")))
                continue;
            if (form.startsWith(u'/'))
                appendUniqueStandardizedURL(QUrl::fromLocalFile(form), seenPaths, result);
            else if (base)
                appendUniqueStandardizedURL(QUrl::fromLocalFile(*base + u'/' + form), seenPaths, result);
        }
    }
    return result;
}

} // namespace lumaroo
