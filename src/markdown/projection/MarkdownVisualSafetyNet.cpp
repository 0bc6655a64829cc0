/*
 * Works out how blocks shown as raw Markdown are styled: a class per block, a kind per line, and
 * spans with roles such as marker or link. The public calls pick the source blocks that meet a
 * display range, read the renderer's view of their lines and pass each to presentBlock, which
 * reuses a cached result or has makeCachedBlock build one. That one sorts the lines, then runs
 * inlineSpans on the lines that are not code. Offsets in a result count from the block's start, so
 * a block that merely moves can keep its entry.
 */
#include "markdown/projection/MarkdownVisualSafetyNet.h"

#include "markdown/projection/InlineImageMatcher.h"
#include "markdown/projection/LineClassification.h"
#include "markdown/projection/RendererLineModel.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"

#include <QThread>

#include <algorithm>

namespace lumaroo {

using VisualProjection::isRuleLine;
using VisualProjection::trimmedSpacesAndTabs;
using SafetyNet = MarkdownVisualSafetyNet;
using Range = ProjectionRange;
using Kind = SafetyNet::Role::Kind;

namespace {

constexpr quint64 fnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr quint64 fnvPrime = 0x100000001b3ULL;
// Stands in for a consumed unit in a mask. It is no Markdown delimiter, so no expression can start
// or end on it, but a class such as [^*] still matches it, which lets emphasis reach across a code
// span.
constexpr QChar maskUnit = QChar(0x0001);

// One line in offsets of the block text: the range includes the line feed, the content stops
// before it. A carriage return before the feed stays in the content.
struct BlockLine {
    Range range;
    Range content;
};

// The lines of a block text: split at line feeds, without an empty line after a final line feed.
QList<BlockLine> splitBlockLines(QStringView text)
{
    // "a\nb" gives the ranges {0, 2} and {2, 1} with the contents {0, 1} and {2, 1}; an empty text
    // gives no lines at all.
    QList<BlockLine> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype feed = text.indexOf(u'\n', start);
        const qsizetype end = feed < 0 ? text.size() : feed + 1;
        lines.append(BlockLine{{start, end - start}, {start, (feed < 0 ? text.size() : feed) - start}});
        start = end;
    }
    return lines;
}

struct QuotePrefix {
    qsizetype length = 0;
    int depth = 0;
};

// Reads the quote markers at the start of a line, each with at most one space or tab after it: ">
// > x" gives length 4 and depth 2. More than three leading spaces or more than eight markers yield
// no prefix, and the line is then treated as unquoted.
std::optional<QuotePrefix> quotePrefix(QStringView content)
{
    qsizetype i = 0;
    // The loop may count a fourth space, which is what lets the check below tell an indentation of
    // three from a deeper one.
    while (i < content.size() && i < 4 && content[i] == u' ')
        ++i;
    if (i > 3 || i >= content.size() || content[i] != u'>')
        return std::nullopt;
    int depth = 0;
    while (i < content.size() && content[i] == u'>') {
        ++depth;
        ++i;
        if (i < content.size() && (content[i] == u' ' || content[i] == u'\t'))
            ++i;
    }
    if (depth < 1 || depth > 8)
        return std::nullopt;
    return QuotePrefix{i, depth};
}

// The four ranges are the ASCII characters a backslash can escape; before a letter, a digit or a
// space the backslash remains plain text.
bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Leftmost, non-overlapping "[^label]" references, found in one pass.
QList<Range> footnoteReferences(QStringView text)
{
    QList<Range> found;
    qsizetype i = 0;
    while (i + 1 < text.size()) {
        if (text[i] != u'[' || text[i + 1] != u'^') {
            ++i;
            continue;
        }
        // The label runs to the first closing bracket, whatever stands between. If there is none
        // from here on, no later reference can be closed either, so the search ends.
        const qsizetype close = text.indexOf(u']', i + 2);
        if (close < 0)
            break;
        // An empty label, as in "[^]", is no reference; the search goes on one unit later.
        if (close == i + 2) {
            ++i;
            continue;
        }
        found.append({i, close + 1 - i});
        i = close + 1;
    }
    return found;
}

// State shared by the inline steps over one line's text. Positions are offsets in that text, and
// add() shifts them by the base into block offsets. The text, the consumed map and the span list
// belong to the caller and must outlive the scan; the map needs one entry per unit of the text,
// since the methods index it unchecked.
class InlineScan {
public:
    InlineScan(QStringView text, QList<bool>& consumed, QList<SafetyNet::Span>& spans, qsizetype base)
        : m_text(text), m_consumed(consumed), m_spans(spans), m_base(base)
    {
    }

    void add(qsizetype start, qsizetype length, Kind kind, const QString& destination = {})
    {
        m_spans.append({{m_base + start, length}, {kind, destination}});
    }
    void consume(qsizetype start, qsizetype length)
    {
        for (qsizetype i = start; i < start + length; ++i)
            m_consumed[i] = true;
    }
    bool free(qsizetype start, qsizetype length) const
    {
        for (qsizetype i = start; i < start + length; ++i) {
            if (m_consumed[i])
                return false;
        }
        return true;
    }
    // Replaces unit for unit, so that a match position in the mask is also valid in the text and
    // in the consumed map. The result is a snapshot: units consumed later show up only in a newly
    // made mask.
    QString mask() const
    {
        QString masked = m_text.toString();
        for (qsizetype i = 0; i < masked.size(); ++i) {
            if (m_consumed[i])
                masked[i] = maskUnit;
        }
        return masked;
    }
    QStringView text() const { return m_text; }

private:
    QStringView m_text;
    QList<bool>& m_consumed;
    QList<SafetyNet::Span>& m_spans;
    qsizetype m_base;
};

// Runs before the other inline steps, because a code span turns off all markup inside it and an
// escape turns off the character behind it. Collecting the backtick runs and pairing them
// beforehand keeps the work linear even for many unmatched runs.
void codeSpansAndEscapes(InlineScan& scan)
{
    const QStringView text = scan.text();
    struct TickRun {
        qsizetype start;
        qsizetype length;
    };
    QList<TickRun> runs;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        // A run is taken at its full length, since a code span closes only on a run exactly as
        // long as the one that opened it.
        qsizetype j = i;
        while (j < text.size() && text[j] == u'`')
            ++j;
        runs.append({i, j - i});
        i = j;
    }
    // Each run's nearest later run of the same length, found backwards with the last run seen per length.
    QHash<qsizetype, qsizetype> partnerOf;
    QHash<qsizetype, qsizetype> laterByLength;
    // Going backwards, the map holds for each length the nearest run to the right. In "``a`b`" the
    // runs start at 0, 3 and 5 with lengths 2, 1 and 1: the one at 3 pairs with the one at 5, and
    // the first stays alone.
    for (qsizetype r = runs.size() - 1; r >= 0; --r) {
        if (const auto later = laterByLength.constFind(runs[r].length); later != laterByLength.constEnd())
            partnerOf.insert(runs[r].start, *later);
        laterByLength.insert(runs[r].length, r);
    }
    QHash<qsizetype, qsizetype> runAt;
    for (qsizetype r = 0; r < runs.size(); ++r)
        runAt.insert(runs[r].start, r);
    // Finding runs by their start matters after an escape: in "\``" the escape consumes the first
    // backtick, the scan lands in the middle of the run, and the rest of it cannot open a span.
    for (qsizetype i = 0; i < text.size();) {
        if (!scan.free(i, 1)) {
            ++i;
            continue;
        }
        if (const auto run = runAt.constFind(i); run != runAt.constEnd()) {
            const TickRun& open = runs[*run];
            if (const auto partner = partnerOf.constFind(i); partner != partnerOf.constEnd()) {
                const TickRun& close = runs[*partner];
                scan.add(open.start, open.length, Kind::marker);
                if (close.start > open.start + open.length)
                    scan.add(open.start + open.length, close.start - open.start - open.length, Kind::code);
                scan.add(close.start, close.length, Kind::marker);
                // Consumes the delimiters together with the content and jumps behind them, so
                // backslashes and backtick runs inside the span are not looked at.
                scan.consume(open.start, close.start + close.length - open.start);
                i = close.start + close.length;
            } else {
                // Without a partner the whole run is plain text. Nothing is consumed, and stepping
                // over it at once keeps its tail from being tried as a shorter run.
                i = open.start + open.length;
            }
            continue;
        }
        if (text[i] == u'\\' && i + 1 < text.size() && isAsciiPunctuation(text[i + 1])) {
            scan.add(i, 1, Kind::escapeBackslash);
            scan.consume(i, 2);
            i += 2;
            continue;
        }
        ++i;
    }
}

// Marks the "![", the "](" and the closing parenthesis of each image. It has to run before the
// links, which would otherwise take the bracketed part of an image for a link of its own.
void images(InlineScan& scan)
{
    const QStringView text = scan.text();
    // Cheap test that spares most lines the mask and the matcher.
    if (!text.contains(u"![") || !text.contains(u"]("))
        return;
    const QString mask = scan.mask();
    for (const Range& match : VisualProjection::findInlineImages(mask)) {
        const qsizetype mid = mask.indexOf(u']', match.location + 2);
        if (mid < 0 || !scan.free(match.location, 2) || !scan.free(match.end() - 1, 1) || !scan.free(mid, 2))
            continue;
        scan.add(match.location, 2, Kind::marker);
        scan.add(mid, 2, Kind::marker);
        scan.add(match.end() - 1, 1, Kind::marker);
        // The alternative text and the destination get no span, but they are consumed as well, so
        // no later step styles them.
        scan.consume(match.location, match.length);
    }
}

// Matches of an expression with a content group, styled as opening delimiter, content and closing delimiter.
void applyDelimitedSpans(InlineScan& scan, const RegularExpression& expression, const QString& mask,
                         qsizetype openLength, qsizetype closeLength, Kind role, std::optional<Range> within,
                         bool consumeWholeMatch, qsizetype minimumLength)
{
    for (const RegularExpressionMatch& match : expression.allMatches(mask)) {
        const qsizetype start = match.start();
        const qsizetype length = match.length();
        // The minimum is both delimiter lengths together, which keeps the opening and the closing
        // delimiter from overlapping.
        if (length < minimumLength)
            continue;
        // With a limit given, the entire match must lie inside it, so emphasis that begins in a
        // link label and ends outside is not applied.
        if (within && (start < within->location || start + length > within->end()))
            continue;
        // The delimiters are checked for being free, the content is not. "**ab**" gives markers at
        // 0 and 4, each 2 long, and the role on the 2 units from 2.
        const qsizetype closeStart = start + length - closeLength;
        if (!scan.free(start, openLength) || !scan.free(closeStart, closeLength))
            continue;
        scan.add(start, openLength, Kind::marker);
        if (closeStart > start + openLength)
            scan.add(start + openLength, closeStart - start - openLength, role);
        scan.add(closeStart, closeLength, Kind::marker);
        if (consumeWholeMatch) {
            scan.consume(start, length);
        } else {
            // With the content left free, other styles can still be found inside, and their spans
            // then overlap this one.
            scan.consume(start, openLength);
            scan.consume(closeStart, closeLength);
        }
    }
}

} // namespace

// Finds links of the form "[label](destination)" from left to right without overlaps. The mask and
// the map must have the same length. Pairing all parentheses in advance means that looking up the
// end of a destination takes no further scan.
QList<SafetyNet::LinkHit> SafetyNet::linkHits(QStringView mask, const QList<bool>& consumed)
{
    constexpr int maximumNesting = 33;
    // Each "(" with the ")" that closes it and how deeply pairs nest inside it.
    QHash<qsizetype, std::pair<qsizetype, int>> pairs;
    QList<std::pair<qsizetype, int>> open; // position and the height of the pairs found inside so far
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask[i] == u'(') {
            open.append({i, 0});
        } else if (mask[i] == u')' && !open.isEmpty()) {
            const auto [start, inner] = open.takeLast();
            // The height counts the pair itself: in "(a(b)c)" the inner pair has height 1 and the
            // outer one 2. The limit of 33 thus leaves room for 32 levels inside the link's own
            // parentheses.
            const int height = inner + 1;
            pairs.insert(start, {i, height});
            if (!open.isEmpty())
                open.last().second = std::max(open.last().second, height);
        }
    }
    QList<LinkHit> hits;
    qsizetype i = 0;
    while (i < mask.size()) {
        if (mask[i] != u'[' || consumed[i]) {
            ++i;
            continue;
        }
        const qsizetype close = mask.indexOf(u']', i + 1);
        if (close < 0)
            break;
        const qsizetype paren = close + 1;
        // An empty label, a bracket without "(" right behind it, or consumed punctuation makes no
        // link. The scan then resumes behind what it has examined.
        if (close == i + 1 || paren >= mask.size() || mask[paren] != u'(' || consumed[close] || consumed[paren]) {
            i = paren < mask.size() && mask[paren] == u'(' ? paren + 1 : close + 1;
            continue;
        }
        qsizetype end = -1;
        // In an angle-bracketed destination parentheses need not balance: it ends at the first ">"
        // if a ")" follows directly. Otherwise the paired parenthesis below decides.
        if (paren + 1 < mask.size() && mask[paren + 1] == u'<') {
            const qsizetype angle = mask.indexOf(u'>', paren + 2);
            if (angle >= 0 && angle + 1 < mask.size() && mask[angle + 1] == u')')
                end = angle + 1;
        }
        if (end < 0) {
            const auto pair = pairs.constFind(paren);
            if (pair != pairs.constEnd() && pair->second <= maximumNesting)
                end = pair->first;
        }
        // An unclosed or too deeply nested destination, an empty one as in "[a]()", and a closing
        // parenthesis already consumed are all refused.
        if (end < 0 || end == paren + 1 || consumed[end]) {
            i = paren + 1;
            continue;
        }
        // For "[ab](c)" the opening bracket is {0, 1}, the label {1, 2}, the part from "]" through
        // ")" {3, 4}, and the destination "c". Angle brackets around a destination stay part of
        // the string.
        hits.append({{i, 1},
                     {i + 1, close - i - 1},
                     {close, end + 1 - close},
                     mask.sliced(paren + 1, end - paren - 1).toString()});
        i = end + 1;
    }
    return hits;
}

// The order of the steps is the precedence of the syntax: code and escapes, images, links, math,
// footnote references, then strikethrough, strong and italic. Units the caller has already
// consumed, such as a heading prefix, take no part as delimiters. Spans are appended in the order
// they are found, not by position.
void SafetyNet::inlineSpans(QStringView text, QList<bool>& consumed, QList<Span>& spans, qsizetype base) const
{
    InlineScan scan(text, consumed, spans, base);
    codeSpansAndEscapes(scan);
    images(scan);

    QString mask = scan.mask();
    // The hits are complete before the first one is consumed, so changes to the map inside the
    // loop do not affect the search.
    for (const LinkHit& hit : linkHits(mask, consumed)) {
        scan.add(hit.open.location, 1, Kind::marker);
        if (hit.label.length > 0)
            scan.add(hit.label.location, hit.label.length, Kind::link, hit.destination);
        // Styles in the label are applied while the label is still free; consuming the link first
        // would make their delimiters fail the check. The mask is not renewed here, so the free
        // check is what stops one style from reusing another's delimiters.
        applyDelimitedSpans(scan, m_expressions.strikethrough, mask, 2, 2, Kind::strike, hit.label, false, 4);
        applyDelimitedSpans(scan, m_expressions.strong, mask, 2, 2, Kind::strong, hit.label, false, 4);
        applyDelimitedSpans(scan, m_expressions.italic, mask, 1, 1, Kind::italic, hit.label, false, 2);
        scan.add(hit.midAndDestAndClose.location, hit.midAndDestAndClose.length, Kind::marker);
        scan.consume(hit.open.location, hit.midAndDestAndClose.end() - hit.open.location);
    }

    mask = scan.mask();
    // Math consumes its content too, so stars or tildes in a formula do not become emphasis.
    applyDelimitedSpans(scan, m_expressions.inlineMath, mask, 1, 1, Kind::math, std::nullopt, true, 2);

    mask = scan.mask();
    for (const Range& reference : footnoteReferences(mask)) {
        if (reference.length < 3 || !scan.free(reference.location, reference.length))
            continue;
        // "[^ab]" is 5 long: a marker of 2, a label of 5 - 3 = 2 and a closing marker of 1.
        scan.add(reference.location, 2, Kind::marker);
        if (reference.length > 3)
            scan.add(reference.location + 2, reference.length - 3, Kind::footnoteReference);
        scan.add(reference.end() - 1, 1, Kind::marker);
        scan.consume(reference.location, reference.length);
    }

    mask = scan.mask();
    applyDelimitedSpans(scan, m_expressions.strikethrough, mask, 2, 2, Kind::strike, std::nullopt, false, 4);
    mask = scan.mask();
    applyDelimitedSpans(scan, m_expressions.strong, mask, 2, 2, Kind::strong, std::nullopt, false, 4);
    // The fresh mask matters for "***a***": strong takes the stars at 0, 1, 4 and 5, and once they
    // are masked the stars at 2 and 6 have no star beside them, as the italic expression demands.
    mask = scan.mask();
    applyDelimitedSpans(scan, m_expressions.italic, mask, 1, 1, Kind::italic, std::nullopt, false, 2);
}

// Lets an identity serve as a QHash key; identities that compare equal must produce the same value
// here.
size_t qHash(const SafetyNet::CacheIdentity& identity, size_t seed)
{
    return qHashMulti(seed, identity.reason, identity.flags, identity.utf16Count, identity.hash, identity.lineCodeHash);
}

// FNV-1a in 64 bits: the byte is mixed in before the multiplication, and overflow wraps around as
// the algorithm intends. Empty input gives the offset basis.
quint64 SafetyNet::fnv1a(QByteArrayView bytes)
{
    quint64 hash = fnvOffsetBasis;
    for (char byte : bytes) {
        // The cast keeps bytes of 0x80 and above from being sign-extended into the upper bits
        // where char is signed.
        hash ^= quint8(byte);
        hash *= fnvPrime;
    }
    return hash;
}

SafetyNet::Expressions SafetyNet::compileExpressions()
{
    const auto compile = [](const QString& pattern, bool caseInsensitive = false) {
        RegularExpressionOptions options;
        options.caseInsensitive = caseInsensitive;
        try {
            return makeRegularExpression(pattern, options);
        } catch (const RegularExpressionError& error) {
            // The patterns are constants, so a failure to compile is a programming error. qFatal
            // does not return, which is why the lambda needs no value on this path.
            qFatal("A fixed expression of the source block styling does not compile: %s", error.what());
        }
    };
    // The values are assigned by position, so their order must match the member order of
    // Expressions. The list pattern allows one to four blanks behind the marker and refuses a
    // fifth; the heading pattern needs at least one blank after one to six "#".
    return {
        compile(QStringLiteral("~~([^~]+)~~")),
        compile(QStringLiteral(R"(\*\*((?:(?!\*\*).)+)\*\*)")),
        compile(QStringLiteral(R"((?<!\*)\*([^*]+)\*(?!\*))")),
        compile(QStringLiteral(R"((?<!\\)\$([^$\n]+?)(?<!\\)\$)")),
        compile(QStringLiteral("^ {0,3}(#{1,6})[ \\t]+")),
        compile(QStringLiteral(R"(^[ \t]{0,64}(?:[-+*]|[0-9]{1,9}[.)])[ \t]{1,4}(?![ \t]))")),
        compile(QStringLiteral(R"(^ {0,3}\[\^[^\]]+\]:)")),
        compile(QStringLiteral(R"(^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\])"), true),
    };
}

SafetyNet::MarkdownVisualSafetyNet() : m_expressions(compileExpressions()), m_owner(QThread::currentThread()) {}

// The caches are changed without a lock, so use from another thread than the constructing one ends
// the program instead of corrupting them.
void SafetyNet::checkThread() const
{
    if (QThread::currentThread() != m_owner)
        qFatal("The source block styling is used from a thread that does not own it");
}

// Compares identities only, whereas presentBlock also compares the block text before it reuses an
// entry.
bool SafetyNet::isCached(const CacheIdentity& identity) const
{
    return m_previous.contains(identity) || m_current.contains(identity);
}

const SafetyNet::RendererLineCache& SafetyNet::rendererLinesFor(const QString& source)
{
    const quint64 hash = fnv1a(source.toUtf8());
    // Size and hash are compared before the text itself, which settles the matter. The filled flag
    // keeps a cache that has read nothing from passing as the reading of an empty source.
    if (m_rendererLines.filled && m_rendererLines.text.size() == source.size() && m_rendererLines.hash == hash &&
        m_rendererLines.text == source)
        return m_rendererLines;
    // Holds one source at a time. The returned reference therefore shows other lines after a call
    // with a different source.
    m_rendererLines.text = source;
    m_rendererLines.hash = hash;
    m_rendererLines.lines = VisualProjection::sourceLines(source);
    m_rendererLines.rendererLines = VisualProjection::rendererLines(source, m_rendererLines.lines);
    m_rendererLines.filled = true;
    return m_rendererLines;
}

namespace {

// The renderer's code of each line of a block text (its lines as splitBlockLines gives them), read off `lines` and
// `rendererLines`, a reading of consecutive source lines that covers the block. `sourceLine` is where the search
// starts and is left at the block's last line, so that blocks given in order cost one walk over the lines.
QList<quint8> rendererLineCodes(QStringView blockText, qsizetype blockStart, const QList<Range>& lines,
                                const QList<MarkdownVisualProjection::RendererLine>& rendererLines,
                                qsizetype& sourceLine, QByteArray& codeBytes)
{
    QList<quint8> codes;
    for (const BlockLine& line : splitBlockLines(blockText)) {
        const qsizetype offset = blockStart + line.range.location;
        while (sourceLine < lines.size() && lines[sourceLine].end() <= offset && sourceLine + 1 < lines.size())
            ++sourceLine;
        // Stays 0 when no source line covers the offset, so such a line counts as ordinary text.
        quint8 code = 0;
        // An empty line has no extent, so it is treated as one unit wide; otherwise the offset at
        // which it starts would not fall into it.
        if (sourceLine < lines.size() && lines[sourceLine].location <= offset &&
            offset < std::max(lines[sourceLine].end(), lines[sourceLine].location + 1)) {
            const MarkdownVisualProjection::RendererLine& r = rendererLines[sourceLine];
            // The bits add up: 1 for code, 2 for indented code, 4 for a footnote, so a footnote
            // line that is also code gives 5. makeCachedBlock tests the same bits.
            code = quint8((r.code ? 1 : 0) + (r.indentedCode ? 2 : 0) + (r.footnote ? 4 : 0));
        }
        codes.append(code);
        codeBytes.append(char(code));
    }
    return codes;
}

// Both ranges are half-open, so ranges that only touch do not meet: {0, 5} and {5, 3} compare 5 <
// 5. An empty range meets nothing.
bool meets(Range block, Range range)
{
    return std::max(block.location, range.location) < std::min(block.end(), range.end());
}

} // namespace

// Chooses the block's class from its fallback reason, then looks for a finished result. The front
// matter test is passed as a function because it can require parsing the source, and it is called
// only for a block with that reason.
SafetyNet::BlockPresentation SafetyNet::presentBlock(const MarkdownVisualProjection::Block& block, const QString& text,
                                                     const QList<quint8>& codes, const QByteArray& codeBytes,
                                                     const std::function<bool()>& isFrontMatter, bool full)
{
    const QString reason = block.fallbackReason.value_or(QString());
    BlockClass classification = BlockClass::prose;
    quint8 flags = 0;
    if (reason == u"fenced-source") {
        classification = BlockClass::code;
    } else if (reason == u"math-source") {
        const QString first = text.section(u'\n', 0, 0).trimmed();
        // The first line must be a bare "$$" or a complete one-line formula. The length test
        // excludes "$$$$", where nothing stands between the delimiters.
        if (first == u"$$" || (first.size() > 4 && first.startsWith(u"$$") && first.endsWith(u"$$")))
            classification = BlockClass::code;
    } else if (reason == u"front-matter" && isFrontMatter()) {
        classification = BlockClass::code;
        // The flag separates this entry from one with the same text and reason that is not the
        // document's front matter and so has the prose class.
        flags = 1;
    }
    // The line codes are part of the identity because the same text can be read differently
    // depending on what precedes it in the document.
    const CacheIdentity identity{reason, flags, text.size(), fnv1a(text.toUtf8()), fnv1a(codeBytes)};
    std::shared_ptr<const CachedBlock> value;
    for (const QHash<CacheIdentity, CacheEntry>* generation : {&m_previous, &m_current}) {
        const auto found = generation->constFind(identity);
        // Equal hashes do not prove equal texts, so the text is compared before an entry is
        // reused.
        if (found != generation->constEnd() && found->blockText == text) {
            value = found->value;
            break;
        }
    }
    if (!value)
        value = std::make_shared<const CachedBlock>(makeCachedBlock(text, classification, reason, codes));
    // Only a full pass stores results. A partial one would see just some of the blocks, so it
    // reads the cache and leaves it as it is.
    if (full)
        m_current.insert(identity, {text, value});
    return {block.displayRange, value->classification(), value->lines(), value->spans()};
}

QList<SafetyNet::BlockPresentation> SafetyNet::blockPresentations(const QString& source, const QString& displayText,
                                                                  const MarkdownVisualProjection::Blocks& blocks,
                                                                  std::optional<Range> displayRange)
{
    checkThread();
    // Without a range, or with one that covers the whole display text, the pass is full and renews
    // the cache.
    const bool full = !displayRange || (displayRange->location == 0 && displayRange->length == displayText.size());
    if (full)
        m_current.clear();
    QList<MarkdownVisualProjection::Block> presented;
    for (const MarkdownVisualProjection::Block& block : blocks) {
        if (block.kind != MarkdownVisualProjection::BlockKind::source || block.displayRange.length == 0)
            continue;
        if (!full && !meets(block.displayRange, *displayRange))
            continue;
        presented.append(block);
    }
    QList<BlockPresentation> result;
    if (!presented.isEmpty()) {
        const RendererLineCache& lines = rendererLinesFor(source);
        // Parsed once for all blocks of this call and then compared by exact range with each block
        // that asks.
        const std::optional<FrontMatter> frontMatter = parseFrontMatter(source);
        // Shared by the blocks, which come in source order, so the search for their lines only
        // moves forward.
        qsizetype sourceLine = 0;
        for (const MarkdownVisualProjection::Block& block : presented) {
            const QString text = source.sliced(block.sourceRange.location, block.sourceRange.length);
            QByteArray codeBytes;
            const QList<quint8> codes = rendererLineCodes(text, block.sourceRange.location, lines.lines,
                                                          lines.rendererLines, sourceLine, codeBytes);
            const auto isFrontMatter = [&] {
                return frontMatter && frontMatter->range.location == block.sourceRange.location &&
                       frontMatter->range.length == block.sourceRange.length;
            };
            result.append(presentBlock(block, text, codes, codeBytes, isFrontMatter, full));
        }
    }
    if (full) {
        // The entries of this pass replace the earlier generation, which drops results for blocks
        // that are gone. This also happens when no source block was presented, and the cache is
        // then empty.
        m_previous = std::move(m_current);
        m_current.clear();
    }
    return result;
}

// For a partial range this overload starts at the first block that ends behind the range's start,
// found by binary search, and stops at the first block that starts at or after its end. A range
// over the whole display goes to the overload above, which also renews the cache.
QList<SafetyNet::BlockPresentation> SafetyNet::blockPresentations(const MarkdownVisualProjection& projection,
                                                                  Range displayRange)
{
    const QString& source = projection.source.flat();
    if (displayRange.location == 0 && displayRange.length == projection.displayUTF16Count)
        return blockPresentations(source, projection.displayText.flat(), projection.blocks, displayRange);
    checkThread();
    QList<BlockPresentation> result;
    const MarkdownVisualProjection::Blocks& blocks = projection.blocks;
    for (qsizetype k =
             blocks.partitionPoint([&](Range, Range display) { return display.end() <= displayRange.location; });
         k < blocks.size(); ++k) {
        const MarkdownVisualProjection::Block block = blocks[k];
        if (block.displayRange.location >= displayRange.end())
            break;
        if (block.kind != MarkdownVisualProjection::BlockKind::source || block.displayRange.length == 0 ||
            !meets(block.displayRange, displayRange))
            continue;
        const QString text = source.sliced(block.sourceRange.location, block.sourceRange.length);
        // The renderer resumes at the block's first line in the state the projection kept for it, so that a block
        // costs its own lines, not the document before it.
        QList<Range> lines = VisualProjection::sourceLines(text);
        // splitBlockLines yields no line after a final line feed, so the last entry is dropped to
        // keep both lists of lines in step.
        if (text.endsWith(u'\n'))
            lines.removeLast();
        // The lines were cut from the block's text, but the reading works on the whole source and
        // needs source offsets.
        for (Range& line : lines)
            line.location += block.sourceRange.location;
        const VisualProjection::RendererReading reading =
            VisualProjection::readRenderer(source, lines, projection.rendererStates[k]);
        // Starts anew for each block, since the list holds this block's lines alone.
        qsizetype sourceLine = 0;
        QByteArray codeBytes;
        const QList<quint8> codes =
            rendererLineCodes(text, block.sourceRange.location, lines, reading.lines, sourceLine, codeBytes);
        const auto isFrontMatter = [&] {
            const std::optional<FrontMatter> frontMatter = parseFrontMatter(source);
            return frontMatter && frontMatter->range.location == block.sourceRange.location &&
                   frontMatter->range.length == block.sourceRange.length;
        };
        result.append(presentBlock(block, text, codes, codeBytes, isFrontMatter, false));
    }
    return result;
}

// Works in three passes: facts about each line, then the delimiters among the code lines, then
// kinds and spans. The second pass carries fence and math state from line to line, so it must see
// the lines in order.
SafetyNet::CachedBlock SafetyNet::makeCachedBlock(const QString& blockText, BlockClass classification,
                                                  const QString& reason, const QList<quint8>& lineCodes) const
{
    const QList<BlockLine> lines = splitBlockLines(blockText);
    const bool quoteBlock = reason == u"complex-quote-source" || reason == u"quote-source";
    const qsizetype n = lines.size();
    QList<bool> stray(n), oneLineMath(n), codeLine(n), footnoteLine(n), delimiter(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView content = QStringView(blockText).sliced(lines[i].content.location, lines[i].content.length);
        const quint8 code = i < lineCodes.size() ? lineCodes[i] : 0;
        bool strayBreak =
            content.contains(QChar(0x0085)) || content.contains(QChar(0x2028)) || content.contains(QChar(0x2029));
        for (qsizetype k = 0; k < content.size() && !strayBreak; ++k) {
            // A carriage return is part of the line ending only directly before the feed. "a\r\n"
            // is fine, while "a\rb" or a return at the very end of the text counts as a stray
            // break, and the line is then kept out of code and special line kinds.
            const bool endsBeforeFeed = k == content.size() - 1 && lines[i].range.length > lines[i].content.length;
            strayBreak = content[k] == u'\r' && !endsBeforeFeed;
        }
        stray[i] = strayBreak;
        const QStringView trimmed = content.trimmed();
        // Five units is the shortest formula, as in "$$x$$". A line the renderer already reads as
        // code or as a footnote is not taken for one.
        oneLineMath[i] = !strayBreak && (code & 7) == 0 && trimmed.size() >= 5 && trimmed.startsWith(u"$$") &&
                         trimmed.endsWith(u"$$");
        codeLine[i] = !strayBreak && ((code & 3) != 0 || oneLineMath[i]);
        footnoteLine[i] = !codeLine[i] && (code & 4) != 0;
    }

    // Fence and math delimiters among the code lines.
    CodeFenceState fence;
    bool inMath = false;
    for (qsizetype i = 0; i < n; ++i) {
        const QStringView content = QStringView(blockText).sliced(lines[i].content.location, lines[i].content.length);
        // A line that is not code ends any open fence or formula, so an unclosed one cannot affect
        // code lines further down.
        if (!codeLine[i]) {
            fence = {};
            inMath = false;
            continue;
        }
        const QStringView trimmed = content.trimmed();
        // Inside a formula just a bare "$$" counts, so a line that looks like a fence there is no
        // delimiter.
        if (inMath) {
            if (trimmed == u"$$") {
                delimiter[i] = true;
                inMath = false;
            }
        } else if (!fence.isOpen()) {
            if (trimmed == u"$$") {
                delimiter[i] = true;
                inMath = true;
            } else if (leadingIndentWidth(content) <= 3 && scanCodeFenceLine(trimmed, fence)) {
                delimiter[i] = true;
            }
        } else if (scanCodeFenceLine(trimmed, fence)) {
            delimiter[i] = true;
        }
    }
    if (reason == u"front-matter" && n > 0) {
        // With a single line both indices are 0, and setting the same mark twice does no harm.
        for (qsizetype i : {qsizetype(0), n - 1}) {
            const QStringView content =
                QStringView(blockText).sliced(lines[i].content.location, lines[i].content.length);
            const QStringView trimmed = trimmedSpacesAndTabs(content);
            if (codeLine[i] && (trimmed == u"---" || trimmed == u"..."))
                delimiter[i] = true;
        }
    }

    QList<LinePresentation> presentations;
    QList<Span> spans;
    int previousDepth = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const Range contentRange = lines[i].content;
        const QStringView content = QStringView(blockText).sliced(contentRange.location, contentRange.length);
        LinePresentation line{lines[i].range, contentRange, LineKind::prose, 0, 0, std::nullopt};
        if (codeLine[i]) {
            line.kind = LineKind::code;
            if (delimiter[i]) {
                spans.append({contentRange, {Kind::marker, {}}});
            } else if (oneLineMath[i]) {
                // Marks the two delimiters without the blanks around the formula: for "  $$x$$" a
                // is 2 and b is 7, so the markers start at 2 and 5.
                qsizetype a = 0;
                qsizetype b = content.size();
                while (a < b && content[a].isSpace())
                    ++a;
                while (b > a && content[b - 1].isSpace())
                    --b;
                if (b - a >= 4) {
                    spans.append({{contentRange.location + a, 2}, {Kind::marker, {}}});
                    spans.append({{contentRange.location + b - 2, 2}, {Kind::marker, {}}});
                }
            }
            // Code interrupts a quote, so a following line without ">" does not inherit a depth
            // from before it.
            previousDepth = 0;
            presentations.append(line);
            continue;
        }
        const std::optional<QuotePrefix> prefix = quotePrefix(content);
        const qsizetype textStart = prefix ? prefix->length : 0;
        const QStringView text = content.sliced(textStart);
        // Positions in the text after the quote prefix become block offsets by adding this base.
        const qsizetype base = contentRange.location + textStart;
        std::optional<RegularExpressionMatch> heading;
        std::optional<RegularExpressionMatch> listMarker;
        // The first kind that fits wins. Rules are tested before lists because a rule written with
        // spaces, such as "* * *", also fits the list marker expression.
        if (footnoteLine[i] || stray[i]) {
            line.kind = LineKind::prose;
        } else if (isRuleLine(content) || isRuleLine(text)) {
            line.kind = LineKind::rule;
        } else if (content.trimmed().compare(u"[toc]", Qt::CaseInsensitive) == 0 ||
                   text.trimmed().compare(u"[toc]", Qt::CaseInsensitive) == 0) {
            line.kind = LineKind::toc;
        } else if ((heading = m_expressions.headingPrefix.firstMatch(text))) {
            line.kind = LineKind::heading;
            line.headingLevel = int(heading->range(1).length);
        } else if ((listMarker = m_expressions.listMarker.firstMatch(text))) {
            line.kind = LineKind::list;
            qsizetype end = listMarker->end();
            // A task box joins the marker, with one blank behind it if present: in "- [x] a" the
            // marker ends at 2 and, with the box, at 6.
            if (end + 3 <= text.size() && text[end] == u'[' &&
                (text[end + 1] == u' ' || text[end + 1] == u'x' || text[end + 1] == u'X') && text[end + 2] == u']')
                end += (end + 3 < text.size() && (text[end + 3] == u' ' || text[end + 3] == u'\t')) ? 4 : 3;
            line.listMarkerRange = Range{base + listMarker->start(), end - listMarker->start()};
        } else if (content.count(u'|') >= 2) {
            line.kind = LineKind::pipeRow;
        }
        if (prefix)
            line.quoteDepth = prefix->depth;
        else if (quoteBlock && line.kind == LineKind::prose)
            line.quoteDepth = previousDepth;
        previousDepth = line.quoteDepth;

        if (prefix)
            spans.append({{contentRange.location, prefix->length}, {Kind::marker, {}}});
        // Covers the text behind the quote prefix only. The prefix has its span already and is out
        // of reach of the inline steps.
        QList<bool> consumed(text.size(), false);
        if (line.kind == LineKind::heading) {
            spans.append({{base + heading->start(), heading->length()}, {Kind::marker, {}}});
            std::fill(consumed.begin() + heading->start(), consumed.begin() + heading->end(), true);
        } else if (line.kind == LineKind::list) {
            spans.append({*line.listMarkerRange, {Kind::marker, {}}});
            const qsizetype from = line.listMarkerRange->location - base;
            std::fill(consumed.begin() + from, consumed.begin() + from + line.listMarkerRange->length, true);
        } else if (line.kind == LineKind::rule || line.kind == LineKind::toc) {
            spans.append({contentRange, {Kind::marker, {}}});
        } else if (line.kind == LineKind::pipeRow) {
            // The bars are marked but not consumed, so the text of the cells still gets its inline
            // styles.
            for (qsizetype k = 0; k < content.size(); ++k) {
                if (content[k] == u'|')
                    spans.append({{contentRange.location + k, 1}, {Kind::marker, {}}});
            }
        }
        if (const auto definition = m_expressions.footnoteDefinition.firstMatch(text)) {
            if (std::none_of(consumed.begin() + definition->start(), consumed.begin() + definition->end(),
                             [](bool c) { return c; })) {
                spans.append({{base + definition->start(), definition->length()}, {Kind::marker, {}}});
                // Consuming the definition's label keeps the inline pass from styling it a second
                // time as a footnote reference.
                std::fill(consumed.begin() + definition->start(), consumed.begin() + definition->end(), true);
            }
        }
        // The expression is anchored to the start of the text, so in "> [!NOTE]" the quote prefix
        // of 2 is skipped and the alert span covers the 7 units after it.
        if (const auto alert = m_expressions.alertMarker.firstMatch(text)) {
            spans.append({{base + alert->start(), alert->length()}, {Kind::alertMarker, {}}});
            std::fill(consumed.begin() + alert->start(), consumed.begin() + alert->end(), true);
        }
        // Has to come after the prefixes above are consumed, or their stars and brackets could be
        // taken for inline markup.
        inlineSpans(text, consumed, spans, base);
        presentations.append(line);
    }
    return CachedBlock(classification, std::move(presentations), std::move(spans));
}

} // namespace lumaroo
