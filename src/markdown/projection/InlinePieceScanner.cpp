/*
 * Splits inline Markdown into display pieces and gives none when the text cannot be shown without
 * risking a change of meaning. scanInlinePieces gets an analysis of the body from the oracle
 * session, and the scanner indexes its constructs by start position. walk then goes through the
 * body once, calling itself for styled text and link labels, and each construct it parses must end
 * where the analysis says. The used-construct counters are shared by these nested walks, and scan
 * finally compares them with the analysis, so a scanner is meant for one scan.
 */
#include "markdown/projection/InlinePieceScanner.h"

#include "markdown/projection/LineClassification.h"
#include "markdown/projection/ProjectionPatterns.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace lumaroo::VisualProjection {

namespace {

using Kind = PreviewInlineAnalysis::Kind;
using Pieces = QList<InlinePiece>;

// The whole text of an image piece. Its range still covers the full source, so text and range
// differ in length for images.
const QChar objectReplacementCharacter(0xFFFC);

// The four ASCII blocks of punctuation, which are the characters a backslash can escape in
// Markdown.
bool isASCIIPunctuation(char16_t c)
{
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

// The first entry for a location wins. For the kinds scan counts, a second one at the same place
// stays unused and makes the totals differ, so the scan fails.
template <typename T> void insertFirst(QHash<qsizetype, T>& map, qsizetype key, const T& value)
{
    if (!map.contains(key))
        map.insert(key, value);
}

InlinePiece plainPiece(QStringView input, qsizetype from, qsizetype to)
{
    InlinePiece piece;
    piece.text = input.sliced(from, to - from).toString();
    piece.range = {from, to - from};
    return piece;
}

qsizetype skipSpacesAndTabs(QStringView s, qsizetype i, qsizetype limit)
{
    while (i < limit && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    return i;
}

// The text and its range leave out the angle brackets, while the end lies after them. The form is
// kept because images accept spaces in the angle form.
struct Destination {
    QString text;
    ProjectionRange range;
    qsizetype end = 0; // after the destination (and its ">" in the angle form)
    bool angle = false;
};

// The destination after "(": in angle brackets, or up to white space or a ")" that closes nothing opened inside it.
std::optional<Destination> readDestination(QStringView s, qsizetype i, qsizetype limit)
{
    i = skipSpacesAndTabs(s, i, limit);
    if (i < limit && s[i] == u'<') {
        const qsizetype start = i + 1;
        // Spaces are part of the text here: "(<a b>)" read from 1 gives "a b" with range {2,3} and
        // end 6. A second "<" or a missing ">" refuses the destination.
        for (qsizetype k = start; k < limit; ++k) {
            if (s[k] == u'<')
                return std::nullopt;
            if (s[k] == u'>')
                return Destination{s.sliced(start, k - start).toString(), {start, k - start}, k + 1, true};
        }
        return std::nullopt;
    }
    const qsizetype start = i;
    // Counts parentheses opened inside the destination, so "a(b)c)" stops at the last ")" and
    // gives "a(b)c". White space inside an open pair, or a 33rd open level, gives none.
    int open = 0;
    for (; i < limit; ++i) {
        const QChar c = s[i];
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            if (open > 0)
                return std::nullopt;
            break;
        }
        if (c == u'(') {
            if (++open > 32)
                return std::nullopt;
        } else if (c == u')') {
            if (open == 0)
                break;
            --open;
        }
    }
    if (open > 0)
        return std::nullopt;
    // The text may be empty here, as for "()"; the destination checks of links and images refuse
    // that.
    return Destination{s.sliced(start, i - start).toString(), {start, i - start}, i, false};
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The format category also covers invisible characters such as the zero-width joiner.
bool hasControlCharacter(QStringView text)
{
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (!c.isSurrogate() && (category == QChar::Other_Control || category == QChar::Other_Format))
            return true;
    }
    return false;
}

bool isForbiddenDestinationUnit(QChar c)
{
    switch (c.unicode()) {
    case u'<':
    case u'>':
    case u'\\':
    case u'"':
    case u'\'':
    case u'`':
        return true;
    default:
        return false;
    }
}

// The scheme: the text before the first ":" inside the part before the first "/", "?" or "#".
std::optional<QString> schemeOf(QStringView destination)
{
    qsizetype stop = destination.size();
    for (qsizetype k = 0; k < destination.size(); ++k) {
        const QChar c = destination[k];
        if (c == u'/' || c == u'?' || c == u'#') {
            stop = k;
            break;
        }
    }
    const qsizetype colon = destination.first(stop).indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    return destination.first(colon).toString().toLower();
}

bool hasCharacterReference(QStringView destination)
{
    return patternMatches(Patterns::characterReference, destination).value_or(false);
}

} // namespace

// Collects bytes first and decodes them together, because one character may be spread over several
// escapes: "%C3%A9" becomes a single "é". An incomplete escape, a digit that is not hexadecimal or
// invalid UTF-8 gives none.
std::optional<QString> strictPercentDecoded(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype k = 0; k < utf8.size(); ++k) {
        if (utf8[k] != '%') {
            bytes.append(utf8[k]);
            continue;
        }
        if (k + 2 >= utf8.size())
            return std::nullopt;
        const int high = hexValue(QChar(uchar(utf8[k + 1])));
        const int low = hexValue(QChar(uchar(utf8[k + 2])));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        // Steps over the two digits; the loop itself steps over the percent sign.
        k += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

// Accepts relative paths and http, https and file URLs in a restricted form. Spaces pass only when
// the caller allows them, which imagePiece does for destinations in angle brackets.
bool isSupportedImageDestination(const QString& destination, bool allowSpaces)
{
    if (destination.isEmpty() || destination.startsWith(u"//"))
        return false;
    for (const QChar c : destination) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || isForbiddenDestinationUnit(c))
            return false;
        if (c.isSpace() && !(allowSpaces && c == u' '))
            return false;
    }
    if (hasCharacterReference(destination))
        return false;
    // Looks at the decoded text as well, so "a%0Ab" is refused just as a raw line feed is.
    if (const std::optional<QString> decoded = strictPercentDecoded(destination);
        decoded && hasControlCharacter(*decoded))
        return false;
    const std::optional<QString> scheme = schemeOf(destination);
    // No scheme means a relative or absolute path; the "//host" form has been refused above.
    if (!scheme)
        return true;
    if (*scheme != u"http" && *scheme != u"https" && *scheme != u"file")
        return false;
    if (!QStringView(destination).sliced(scheme->size()).startsWith(u"://"))
        return false;
    const QUrl url(destination, QUrl::StrictMode);
    // A user name or password before the host is refused.
    if (!url.isValid() || !url.userName().isEmpty() || !url.password().isEmpty() || url.userInfo().size() > 0)
        return false;
    if (*scheme == u"file") {
        const QString host = url.host();
        return (host.isEmpty() || host == u"localhost") && url.path().startsWith(u'/') && !url.hasQuery() &&
               !url.hasFragment();
    }
    return !url.host().isEmpty();
}

// Differs from the image check: a space is refused even in angle brackets, file URLs are refused
// and mailto is accepted.
bool isSupportedLinkDestination(const QString& destination)
{
    if (destination.isEmpty())
        return false;
    for (const QChar c : destination) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c.isSpace() || isForbiddenDestinationUnit(c))
            return false;
    }
    if (hasCharacterReference(destination))
        return false;
    const std::optional<QString> scheme = schemeOf(destination);
    // Accepts "notes.md" and "#part", but not "//host/x", which names another host.
    if (!scheme)
        return !destination.startsWith(u"//");
    if (*scheme == u"http" || *scheme == u"https") {
        if (!QStringView(destination).sliced(scheme->size()).startsWith(u"://"))
            return false;
        const QUrl url(destination, QUrl::StrictMode);
        return url.isValid() && !url.host().isEmpty() && url.userName().isEmpty() && url.password().isEmpty();
    }
    if (*scheme == u"mailto") {
        // The extra 1 skips the colon; something has to follow it.
        const QStringView rest = QStringView(destination).sliced(scheme->size() + 1);
        return !rest.isEmpty() && !rest.startsWith(u"//");
    }
    return false;
}

// Reads a code span from its opening ticks and returns the piece with the position after the
// closing ticks. The piece's range covers the shown content without the ticks.
std::optional<std::pair<InlinePiece, qsizetype>> codeSpanPiece(QStringView s, qsizetype start, qsizetype limit)
{
    qsizetype openEnd = start;
    while (openEnd < limit && s[openEnd] == u'`')
        ++openEnd;
    const qsizetype width = openEnd - start;
    if (width == 0 || openEnd >= limit)
        return std::nullopt;
    qsizetype k = openEnd;
    while (k < limit) {
        if (s[k] != u'`') {
            ++k;
            continue;
        }
        qsizetype runEnd = k;
        while (runEnd < limit && s[runEnd] == u'`')
            ++runEnd;
        if (runEnd - k != width) {
            // Skips the whole run, since the tail of a longer run must not count as a closer: in
            // "`a``b`" the double tick is content.
            k = runEnd;
            continue;
        }
        const QStringView code = s.sliced(openEnd, k - openEnd);
        if (code.isEmpty() || code.contains(u'\n') || code.contains(u'\r') || code.contains(QChar(0)))
            return std::nullopt;
        qsizetype from = openEnd, to = k;
        // One space is dropped from each end when both are there, unless the content is just
        // spaces, so "`` ` ``" shows a single tick.
        if (code.size() >= 2 && code.front() == u' ' && code.back() == u' ' && leadingSpaceCount(code) != code.size()) {
            ++from;
            --to;
        }
        InlinePiece piece = plainPiece(s, from, to);
        piece.isInlineCode = true;
        return std::make_pair(piece, runEnd);
    }
    return std::nullopt;
}

// Reads "![alt](destination)" and returns the piece with the position after the ")". The alt text
// is taken literally, so characters that could start markup, an escape or an entity in it give
// none.
std::optional<std::pair<InlinePiece, qsizetype>> imagePiece(QStringView s, qsizetype start, qsizetype limit)
{
    if (start + 1 >= limit || s[start] != u'!' || s[start + 1] != u'[')
        return std::nullopt;
    qsizetype close = start + 2;
    for (; close < limit && s[close] != u']'; ++close) {
        switch (s[close].unicode()) {
        case 0:
        case u'\n':
        case u'\r':
        case u'&':
        case u'*':
        case u'<':
        case u'>':
        case u'[':
        case u'\\':
        case u'`':
            return std::nullopt;
        default:
            break;
        }
    }
    if (close + 1 >= limit || s[close + 1] != u'(')
        return std::nullopt;
    const std::optional<Destination> destination = readDestination(s, close + 2, limit);
    if (!destination || !isSupportedImageDestination(destination->text, destination->angle))
        return std::nullopt;
    const qsizetype paren = skipSpacesAndTabs(s, destination->end, limit);
    // Nothing but spaces or tabs may stand between the destination and the ")", so an image with a
    // title gives none.
    if (paren >= limit || s[paren] != u')')
        return std::nullopt;
    const qsizetype end = paren + 1;
    InlinePiece piece;
    piece.text = QString(objectReplacementCharacter);
    piece.range = {start, end - start};
    piece.image = MarkdownVisualProjection::Image{s.sliced(start + 2, close - start - 2).toString(), destination->text,
                                                  s.sliced(start, end - start).toString()};
    return std::make_pair(piece, end);
}

// Reads an inline link whose label is either a single image or text without links and images. With
// a scanner the label is walked by it, so its counters see the label's constructs; without one, an
// analysis is made just for this link.
std::optional<LinkPiecesResult> linkPieces(const QString& s, qsizetype start, qsizetype limit,
                                           InlinePieceScanner* scanner, InlineContext context, int depth)
{
    if (start >= limit || s[start] != u'[')
        return std::nullopt;
    std::optional<std::pair<InlinePiece, qsizetype>> labelImage;
    qsizetype labelEnd = -1;
    if (start + 2 < limit && s[start + 1] == u'!' && s[start + 2] == u'[') {
        auto image = imagePiece(s, start + 1, limit);
        // The image must fill the label, as in "[![a](b)](c)"; anything between it and the "]"
        // leads to the text path below.
        if (image && image->second + 1 < limit && s[image->second] == u']' && s[image->second + 1] == u'(') {
            const ProjectionRange range = image->first.range;
            if (!scanner || scanner->analysis().images.contains(range)) {
                labelImage = image;
                labelEnd = image->second;
            }
        }
    }
    if (!labelImage) {
        qsizetype k = start + 1;
        while (k < limit) {
            const QChar c = s[k];
            // An escaped "]" does not end the label, and neither does one inside a code span,
            // which is skipped as a whole below.
            if (c == u'\\' && k + 1 < limit && isASCIIPunctuation(s[k + 1].unicode())) {
                k += 2;
            } else if (c == u'`') {
                const auto code = codeSpanPiece(s, k, limit);
                if (!code)
                    return std::nullopt;
                k = code->second;
            } else if (c == u'[') {
                // A nested unescaped "[" refuses the link, so the first plain "]" is the matching
                // one.
                return std::nullopt;
            } else if (c == u']') {
                break;
            } else {
                ++k;
            }
        }
        if (k >= limit)
            return std::nullopt;
        labelEnd = k;
    }
    // An empty label is refused, and the "(" must follow the "]" directly.
    if (labelEnd == start + 1 || labelEnd + 1 >= limit || s[labelEnd + 1] != u'(')
        return std::nullopt;
    Pieces labelPieces;
    if (!labelImage) {
        std::optional<Pieces> walked;
        if (scanner) {
            // Links and images are not allowed inside the label. The depth is passed on, so styles
            // inside a link count towards the same nesting limit as those around it.
            walked = scanner->walk(start + 1, labelEnd - start - 1, false, false, depth, std::nullopt);
        } else {
            InlineOracleSession session;
            // The analysis and the look-ahead tables start at the link, but positions still count
            // from the start of the string, so the ranges need no shift.
            InlinePieceScanner own(s, context, false, session.analysis(s, start, limit - start), start, limit - start);
            walked = own.walk(start + 1, labelEnd - start - 1, false, false, depth, std::nullopt);
        }
        if (!walked)
            return std::nullopt;
        labelPieces = *walked;
    }
    const std::optional<Destination> destination = readDestination(s, labelEnd + 2, limit);
    if (!destination || !isSupportedLinkDestination(destination->text))
        return std::nullopt;
    const qsizetype paren = skipSpacesAndTabs(s, destination->end, limit);
    if (paren >= limit || s[paren] != u')')
        return std::nullopt;
    const qsizetype end = paren + 1;
    // The range includes the brackets and the destination. Pieces of one label share it, which is
    // how they can be recognised as one link.
    const ProjectionRange whole{start, end - start};
    LinkPiecesResult result;
    result.end = end;
    result.destinationRange = destination->range;
    if (labelImage) {
        // walk continues after the link and does not meet the image inside it, so the scanner has
        // to be told here for its totals to agree.
        if (scanner)
            scanner->countLinkedImage();
        InlinePiece piece;
        piece.text = QString(objectReplacementCharacter);
        piece.range = whole;
        piece.linkDestination = destination->text;
        piece.linkSourceRange = whole;
        // Keeps the alt text and destination of the image, but the raw Markdown of the whole link,
        // because the single display unit stands for both.
        piece.image = MarkdownVisualProjection::Image{
            labelImage->first.image->altText, labelImage->first.image->destination, s.sliced(start, end - start)};
        result.pieces.append(piece);
        return result;
    }
    for (InlinePiece& piece : labelPieces) {
        piece.linkDestination = destination->text;
        piece.linkSourceRange = whole;
    }
    result.pieces = labelPieces;
    return result;
}

// The maps let walk find the construct at a position without searching the lists. The table
// location and length bound the look-ahead to the part of the input that was analysed.
InlinePieceScanner::InlinePieceScanner(QString input, InlineContext context, bool bodyStartIsLineStart,
                                       PreviewInlineAnalysis analysis, qsizetype tableLocation, qsizetype tableLength)
    : m_input(std::move(input)), m_context(context), m_bodyStartIsLineStart(bodyStartIsLineStart),
      m_analysis(std::move(analysis)), m_tableBase(tableLocation), m_tableEnd(tableLocation + tableLength)
{
    for (const ProjectionRange& r : m_analysis.codeSpans)
        insertFirst(m_codeSpanAt, r.location, r);
    for (const ProjectionRange& r : m_analysis.unmatchedTickRuns)
        insertFirst(m_unmatchedTickAt, r.location, r);
    for (const ProjectionRange& r : m_analysis.images)
        insertFirst(m_imageAt, r.location, r);
    for (const ProjectionRange& r : m_analysis.links)
        insertFirst(m_linkAt, r.location, r);
    for (const ProjectionRange& r : m_analysis.mathSpans)
        insertFirst(m_mathAt, r.location, r);
    for (const ProjectionRange& r : m_analysis.footnoteRefs)
        insertFirst(m_footnoteAt, r.location, r);
    for (const ProjectionRange& r : m_analysis.escapes)
        insertFirst(m_escapeAt, r.location, r);
    for (const PreviewInlineAnalysis::StylePair& pair : m_analysis.styleConsumed)
        insertFirst(m_styleOpenAt, pair.open.location, pair);

    // Collects the ranges a math span may not overlap. Math spans, styles and unmatched ticks are
    // left out.
    for (const QList<ProjectionRange>* list :
         {&m_analysis.escapes, &m_analysis.codeSpans, &m_analysis.links, &m_analysis.images})
        m_protected.insert(m_protected.end(), list->begin(), list->end());
    // The four lists are joined one after another, while the binary search in overlapsProtected
    // needs them ordered by start.
    std::sort(m_protected.begin(), m_protected.end(),
              [](const ProjectionRange& x, const ProjectionRange& y) { return x.location < y.location; });
    qsizetype furthest = 0;
    for (const ProjectionRange& r : m_protected) {
        // Stores the furthest end seen up to each range, not its own end: {0,10} followed by {2,3}
        // gives 10 and 10.
        furthest = std::max(furthest, r.end());
        m_protectedFurthestEnd.push_back(furthest);
    }
}

// The look-ahead tables cost three passes over the body; most bodies never ask, so they are built on first use.
void InlinePieceScanner::buildLookAheadTables()
{
    // Each table has one entry more than the body, so reading at i + 1 is valid for the last
    // character. The value m_tableEnd means that nothing was found.
    const qsizetype length = m_tableEnd - m_tableBase;
    const qint32 end = qint32(m_tableEnd);
    m_nextUnprotectedCloser.assign(length + 1, end);
    m_nextClosingParen.assign(length + 1, end);
    m_nextTickOrBackslash.assign(length + 1, end);
    // Where a code span, image or escape that starts at a position ends (the first one found wins).
    std::vector<qint32> constructEndAt(length, -1);
    for (const QList<ProjectionRange>* list : {&m_analysis.codeSpans, &m_analysis.images, &m_analysis.escapes}) {
        for (const ProjectionRange& r : *list) {
            const qsizetype i = r.location - m_tableBase;
            if (i >= 0 && i < length && constructEndAt[i] < 0)
                constructEndAt[i] = qint32(r.end());
        }
    }
    // Runs backwards, so the answer for the next position, or for the end of a construct, is
    // already known.
    for (qsizetype g = m_tableEnd - 1; g >= m_tableBase; --g) {
        const qsizetype i = g - m_tableBase;
        const QChar c = m_input[g];
        if (c == u']') {
            m_nextUnprotectedCloser[i] = qint32(g);
        } else {
            const qsizetype constructEnd = constructEndAt[i];
            // Jumps over a construct that starts here, so a "]" inside it does not count. In
            // "[`]`]" the lookup from 1 finds the "]" at 4, not the one in the code span at 2.
            m_nextUnprotectedCloser[i] = constructEnd >= 0
                                             ? m_nextUnprotectedCloser[std::min(constructEnd - m_tableBase, length)]
                                             : m_nextUnprotectedCloser[i + 1];
        }
        // This table and the next ignore constructs: a ")" or a tick inside one counts as well.
        m_nextClosingParen[i] = c == u')' ? qint32(g) : m_nextClosingParen[i + 1];
        m_nextTickOrBackslash[i] = (c == u'\\' || c == u'`') ? qint32(g) : m_nextTickOrBackslash[i + 1];
    }
}

// Gives the stored position, or m_tableEnd when nothing follows or the position is outside the
// tables. The table is a reference to a member, so it is filled by the time it is read below.
qsizetype InlinePieceScanner::lookAhead(const std::vector<qint32>& table, qsizetype position)
{
    if (position < m_tableBase || position >= m_tableEnd)
        return m_tableEnd;
    if (table.empty())
        buildLookAheadTables();
    return table[position - m_tableBase];
}

bool InlinePieceScanner::overlapsProtected(ProjectionRange span) const
{
    // A link may hold an image, so the protected ranges nest: compare with the furthest end of all that start
    // before the span ends.
    const auto it = std::lower_bound(m_protected.begin(), m_protected.end(), span.end(),
                                     [](const ProjectionRange& r, qsizetype x) { return r.location < x; });
    // The number of protected ranges starting before the span ends. With {0,10} and {2,3}, a span
    // at {8,1} overlaps because the furthest end is 10, although the nearest range ends at 5.
    // Ranges that merely touch do not overlap.
    const qsizetype count = it - m_protected.begin();
    return count > 0 && m_protectedFurthestEnd[count - 1] > span.location;
}

// Counts the style pairs around each position on first use, by adding 1 where a pair begins and
// taking 1 away where it closes, then summing.
bool InlinePieceScanner::insideStylePair(qsizetype position)
{
    if (m_stylePairCover.empty()) {
        const qsizetype n = m_input.size();
        std::vector<int> delta(n + 2, 0);
        for (const PreviewInlineAnalysis::StylePair& pair : m_analysis.styleConsumed) {
            const qsizetype from = pair.open.location + 1, to = pair.close.location; // strictly between
            if (from < to) {
                // With an opener at 0 and a closer at 5, positions 1 to 4 are covered; for a
                // two-character opener that includes its second character.
                delta[from] += 1;
                delta[to] -= 1;
            }
        }
        m_stylePairCover.assign(n + 1, 0);
        int running = 0;
        for (qsizetype x = 0; x <= n; ++x) {
            running += delta[x];
            m_stylePairCover[x] = running;
        }
    }
    return position >= 0 && position < qsizetype(m_stylePairCover.size()) && m_stylePairCover[position] > 0;
}

// Tells whether a bracket could begin a definition line. That needs the start of a body that also
// starts a line, with at most three spaces before the bracket; callers check for the ":"
// themselves.
bool InlinePieceScanner::refusesDefinitionBracket(qsizetype a, qsizetype i, bool atBodyStart) const
{
    if (!atBodyStart || !m_bodyStartIsLineStart || i - a > 3)
        return false;
    if (i == a)
        return true;
    return leadingSpaceCount(QStringView(m_input).sliced(a, i - a)) == i - a;
}

// Given the second "[" of "[a][b]", tells whether the pair could be a reference link. A label
// without a closer in this part, a footnote label and a citation are let through; an empty label
// is refused.
bool InlinePieceScanner::refusesReferenceLabel(qsizetype k, qsizetype w)
{
    if (k + 1 >= m_tableEnd)
        return false;
    const qsizetype c = lookAhead(m_nextUnprotectedCloser, k + 1);
    if (c >= w)
        return false;
    const QStringView label = QStringView(m_input).sliced(k + 1, c - k - 1);
    if (!label.isEmpty() && label.startsWith(u'^'))
        return false;
    const std::optional<bool> citation = patternMatches(Patterns::citation, label);
    // No answer from the pattern also counts as a refusal.
    return !citation || !*citation;
}

// Walks the b units from a. Recognised constructs become pieces; everything else gathers between
// pending and i, and flush turns it into one plain piece. Any doubt gives none for the whole body,
// since callers pass the refusal on.
std::optional<Pieces> InlinePieceScanner::walk(qsizetype a, qsizetype b, bool allowsLinks, bool atBodyStart, int depth,
                                               std::optional<Kind> enclosing)
{
    const QStringView in(m_input);
    const qsizetype w = a + b;
    Pieces pieces;
    qsizetype pending = a;
    const auto flush = [&](qsizetype x) {
        if (pending < x)
            pieces.append(plainPiece(in, pending, x));
    };
    qsizetype i = a;
    while (i < w) {
        const QChar c = in[i];
        if (isInlineBreakingUnit(c))
            return std::nullopt;
        // Comes before the switch, so an escaped marker is not taken for markup. pending stays
        // where it is, so the backslash remains in the shown text.
        if (const auto escape = m_escapeAt.constFind(i); escape != m_escapeAt.constEnd()) {
            if (escape->end() > w)
                return std::nullopt;
            ++m_usedEscapes;
            i = escape->end();
            continue;
        }
        switch (c.unicode()) {
        case u'!': {
            const auto image = m_imageAt.constFind(i);
            if (i + 1 >= in.size() || in[i + 1] != u'[' || image == m_imageAt.constEnd())
                break;
            // Inside a link label or a second level of style, images are not allowed, and one that
            // crosses the end of this part is refused too.
            if (!allowsLinks || image->end() > w)
                return std::nullopt;
            const auto piece = imagePiece(in, i, w);
            // The piece parsed here must end where the analysis ends the image; a disagreement
            // means that the two read the source differently.
            if (!piece || piece->second != image->end())
                return std::nullopt;
            flush(i);
            ++m_usedImages;
            pieces.append(piece->first);
            pending = i = piece->second;
            continue;
        }
        case u'$': {
            const auto math = m_mathAt.constFind(i);
            // A dollar sign that opens no math span is ordinary text, except in a quote, where it
            // is refused.
            if (math == m_mathAt.constEnd()) {
                if (m_context == InlineContext::quote)
                    return std::nullopt;
                break;
            }
            if (math->end() > w || overlapsProtected(*math))
                return std::nullopt;
            if (m_context == InlineContext::quote) {
                const QStringView text = in.sliced(math->location, math->length);
                if (text.contains(u'[') || text.contains(u']') || text.contains(u'`'))
                    return std::nullopt;
            }
            // The math source stays in the pending text and is shown as it is written.
            i = math->end();
            continue;
        }
        case u'*':
        case u'~': {
            const auto pair = m_styleOpenAt.constFind(i);
            if (pair != m_styleOpenAt.constEnd()) {
                const qsizetype closeEnd = pair->close.end();
                // Styles may nest two deep. Bold that ends together with surrounding italics is
                // refused as well: in "*a **b***" the bold closes at 8, which is also where the
                // italic content ends.
                if (depth > 1 || closeEnd > w ||
                    (depth > 0 && closeEnd == w && enclosing == Kind::em && pair->kind == Kind::strong))
                    return std::nullopt;
                flush(i);
                m_consumedStyles.insert(pair->open.location);
                const qsizetype contentStart = pair->open.end();
                const qsizetype contentLength = pair->close.location - contentStart;
                if (contentLength <= 0)
                    return std::nullopt;
                std::optional<Pieces> content =
                    walk(contentStart, contentLength, depth == 0, false, depth + 1, pair->kind);
                if (!content)
                    return std::nullopt;
                for (InlinePiece& piece : *content) {
                    // Text in a nested style must be plain, so a piece ends up with at most two
                    // styles.
                    if (depth > 0 && !piece.isPlain())
                        return std::nullopt;
                    if (pair->kind == Kind::strong)
                        piece.strong = true;
                    else if (pair->kind == Kind::em)
                        piece.isItalic = true;
                    else
                        piece.isStrikethrough = true;
                }
                pieces.append(*content);
                // Both delimiters are left out of the pieces: flush stopped before the opener, and
                // the pending text resumes after the closer.
                pending = i = closeEnd;
                continue;
            }
            if (c == u'~') {
                // A double tilde that opens no pair is text only if the body has no strikethrough
                // pair at all; a single tilde goes on as text.
                if (i + 1 < in.size() && in[i + 1] == u'~') {
                    if (m_context == InlineContext::quote)
                        return std::nullopt;
                    for (const PreviewInlineAnalysis::StylePair& any : m_analysis.styleConsumed) {
                        if (any.kind == Kind::del)
                            return std::nullopt;
                    }
                }
                break;
            }
            // A star that opens nothing is plain text outside a quote, but between the delimiters
            // of a style pair it is refused.
            if (m_context == InlineContext::quote || insideStylePair(i))
                return std::nullopt;
            break;
        }
        case u'[': {
            if (const auto link = m_linkAt.constFind(i); link != m_linkAt.constEnd()) {
                if (!allowsLinks || link->end() > w)
                    return std::nullopt;
                // The link is parsed with this scanner, so the styles and code spans in its label
                // are added to the same counters.
                const std::optional<LinkPiecesResult> result = linkPieces(m_input, i, w, this, m_context, depth);
                if (!result || result->end != link->end())
                    return std::nullopt;
                flush(i);
                ++m_usedLinks;
                pieces.append(result->pieces);
                pending = i = result->end;
                continue;
            }
            if (const auto note = m_footnoteAt.constFind(i); note != m_footnoteAt.constEnd()) {
                const qsizetype g = note->end();
                if (g > w)
                    return std::nullopt;
                if (g < w) {
                    // "[^1]:" at the start of a line would be a footnote definition, not a
                    // reference.
                    if (in[g] == u':' && refusesDefinitionBracket(a, i, atBodyStart))
                        return std::nullopt;
                    if (m_context == InlineContext::quote && in[g] == u'(')
                        return std::nullopt;
                }
                // Skips "[^" at the front and "]" at the end. Markers or spaces in the label are
                // refused, because i jumps past them without their being examined.
                for (qsizetype k = i + 2; k < g - 1; ++k) {
                    const QChar u = in[k];
                    if (u == u'$' || u == u'*' || u == u'~' || u == u'`' || (!u.isSurrogate() && u.isSpace()))
                        return std::nullopt;
                }
                i = g;
                continue;
            }
            // From here the bracket is neither a link nor a footnote in the analysis. It may stay
            // as text only if nothing around it looks like another kind of link.
            const qsizetype closer = i + 1 < m_tableEnd ? lookAhead(m_nextUnprotectedCloser, i + 1) : m_tableEnd;
            if (closer < w) {
                // A tick or backslash between the brackets leaves it unclear which "]" closes
                // them.
                if (lookAhead(m_nextTickOrBackslash, i + 1) < closer)
                    return std::nullopt;
                if (closer + 1 < w) {
                    const QChar after = in[closer + 1];
                    if (after == u'[' && refusesReferenceLabel(closer + 1, w))
                        return std::nullopt;
                    if (after == u':' && refusesDefinitionBracket(a, i, atBodyStart))
                        return std::nullopt;
                    if (after == u'(') {
                        if (m_context == InlineContext::quote)
                            return std::nullopt;
                        // "[a](" followed by a ")" in this part looks like a link that the
                        // analysis did not accept, so it is refused; without the ")" it is text.
                        if (closer + 2 < m_tableEnd && lookAhead(m_nextClosingParen, closer + 2) < w)
                            return std::nullopt;
                    }
                }
                // This closer has been checked together with its opener, so the "]" case below
                // lets it through.
                m_literalClosers.insert(closer);
                break;
            }
            if (m_context == InlineContext::quote)
                return std::nullopt;
            // Within a label or style, a closer that lies beyond this part would make the brackets
            // cross its edge.
            if (!atBodyStart && i + 1 < m_tableEnd && lookAhead(m_nextUnprotectedCloser, i + 1) < m_tableEnd)
                return std::nullopt;
            break;
        }
        case u']': {
            // A closer already checked, or one at the very end of this part, has nothing after it
            // that could turn it into a link.
            if (m_literalClosers.contains(i) || i + 1 >= w)
                break;
            const QChar after = in[i + 1];
            if (after == u'(') {
                if (m_context == InlineContext::quote)
                    return std::nullopt;
                if (i + 2 < m_tableEnd && lookAhead(m_nextClosingParen, i + 2) < w)
                    return std::nullopt;
            } else if (after == u'[') {
                if (i + 2 < m_tableEnd) {
                    const qsizetype closer = lookAhead(m_nextUnprotectedCloser, i + 2);
                    if (closer < w) {
                        const QStringView label = in.sliced(i + 2, closer - i - 2);
                        if (label.isEmpty() || !label.startsWith(u'^')) {
                            // Applies the same rule as refusesReferenceLabel to a "]" whose opener
                            // was not paired with it.
                            const std::optional<bool> citation = patternMatches(Patterns::citation, label);
                            if (!citation || !*citation)
                                return std::nullopt;
                        }
                    }
                }
            } else if (after == u':') {
                return std::nullopt;
            }
            break;
        }
        case u'`': {
            if (const auto span = m_codeSpanAt.constFind(i); span != m_codeSpanAt.constEnd()) {
                if (span->end() > w)
                    return std::nullopt;
                const auto piece = codeSpanPiece(in, i, w);
                // As for images, the span read here must end where the analysis says.
                if (!piece || piece->second != span->end())
                    return std::nullopt;
                flush(i);
                ++m_usedCodeSpans;
                pieces.append(piece->first);
                pending = i = piece->second;
                continue;
            }
            if (const auto run = m_unmatchedTickAt.constFind(i); run != m_unmatchedTickAt.constEnd()) {
                if (run->end() > w || m_context == InlineContext::quote)
                    return std::nullopt;
                // Skips the whole run, because the analysis lists it under its first tick and a
                // lookup at the second would find nothing.
                i = run->end();
                continue;
            }
            // A tick the analysis lists neither as a code span nor as unmatched is not guessed at.
            return std::nullopt;
        }
        default:
            break;
        }
        ++i;
    }
    flush(w);
    // An empty part still gives one piece, with an empty range at its place, so a successful walk
    // does not return an empty list.
    if (pieces.isEmpty()) {
        InlinePiece empty;
        empty.range = {a, b};
        pieces.append(empty);
    }
    return pieces;
}

std::optional<Pieces> InlinePieceScanner::scan(qsizetype location, qsizetype length, bool allowsLinks)
{
    std::optional<Pieces> pieces = walk(location, length, allowsLinks, true, 0, std::nullopt);
    if (!pieces)
        return std::nullopt;
    // Anything the analysis found but walk did not use means that some markup would be shown as
    // text, so the result is dropped. Math spans and footnotes are not compared, as they stay in
    // the text.
    if (m_usedCodeSpans != m_analysis.codeSpans.size() || m_usedImages != m_analysis.images.size() ||
        m_usedLinks != m_analysis.links.size() || m_usedEscapes != m_analysis.escapes.size() ||
        m_consumedStyles.size() != m_analysis.styleConsumed.size())
        return std::nullopt;
    return pieces;
}

// Analyses the whole body, so the look-ahead tables cover it from 0 to its end, and scans it with
// links allowed.
std::optional<Pieces> scanInlinePieces(const QString& body, InlineContext context, bool bodyStartIsLineStart,
                                       InlineOracleSession& oracle)
{
    InlinePieceScanner scanner(body, context, bodyStartIsLineStart, oracle.analysis(body, 0, body.size()), 0,
                               body.size());
    return scanner.scan(0, body.size(), true);
}

} // namespace lumaroo::VisualProjection
