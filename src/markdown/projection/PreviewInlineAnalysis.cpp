/*
 * Locates the inline Markdown constructs in one slice of text and returns their ranges in the
 * coordinates of the whole string. The passes share a working copy of the slice and run in a fixed
 * order: code spans and escapes, images, links, math, footnote references, then style delimiters.
 * What a pass before the last one claims is overwritten unit for unit, so later passes cannot
 * match inside it and offsets still map back by adding the slice's start. A session object puts a
 * bounded cache, keyed by position and text, in front of this.
 */
#include "markdown/projection/InlineImageMatcher.h"
#include "markdown/projection/InlinePieceScanner.h"
#include "markdown/render/MarkdownInlineMatchers.h"

#include <QHashFunctions>

#include <map>

namespace lumaroo::VisualProjection {

namespace {

// A private-use code point that none of the scans in this namespace look for; it takes one UTF-16
// unit, so masking keeps the length.
constexpr char16_t maskUnit = 0xE000;

using Kind = PreviewInlineAnalysis::Kind;

bool isASCIIPunctuation(char16_t c)
{
    return (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
}

// Lets analyze skip all passes for plain text. A new construct that contains none of these units
// would need its own case here, or it would never be looked for.
bool hasTrigger(QStringView units)
{
    for (const QChar c : units) {
        switch (c.unicode()) {
        case u'!':
        case u'$':
        case u'*':
        case u'[':
        case u'\\':
        case u']':
        case u'~':
        case u'`':
            return true;
        default:
            break;
        }
    }
    return false;
}

void mask(QString& units, qsizetype start, qsizetype length)
{
    QChar* data = units.data();
    for (qsizetype k = start; k < start + length; ++k)
        data[k] = QChar(maskUnit);
}

struct PendingTickRun {
    MarkdownVisualProjection::TickRun run;
    qsizetype closer = -1; // start of the closing run
};

// Code spans and escapes in one pass, after pairing every backtick run with the nearest later run of its length.
void findCodeSpansAndEscapes(QString& units, qsizetype base, PreviewInlineAnalysis& result)
{
    const qsizetype n = units.size();
    std::map<qsizetype, PendingTickRun> runs;
    // Each key is the first tick of a maximal run, because k jumps to the end of the run just
    // read.
    for (qsizetype k = units.indexOf(u'`'); k >= 0 && k < n; k = units.indexOf(u'`', k)) {
        qsizetype end = k + 1;
        while (end < n && units[end] == u'`')
            ++end;
        runs.emplace(k, PendingTickRun{{end, end - k}, -1});
        k = end;
    }
    QHash<qsizetype, qsizetype> nearestOfLength;
    // Walking from the last run to the first keeps the nearest later run of each length in the
    // hash. With runs at 0 (one tick), 2 (two ticks) and 5 (one tick), the run at 0 gets closer 5
    // and the other two get none.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        const qsizetype length = it->second.run.length;
        if (auto later = nearestOfLength.constFind(length); later != nearestOfLength.constEnd())
            it->second.closer = *later;
        nearestOfLength.insert(length, it->first);
    }
    qsizetype p = 0;
    while (p < n) {
        if (const auto run = runs.find(p); run != runs.end()) {
            if (run->second.closer >= 0) {
                // The span takes in both tick runs, and p jumps past the closer, so a backslash
                // inside a code span is not read as an escape.
                const qsizetype end = runs.at(run->second.closer).run.end;
                result.codeSpans.append({base + p, end - p});
                mask(units, p, end - p);
                p = end;
            } else {
                result.unmatchedTickRuns.append({base + p, run->second.run.length});
                p = run->second.run.end;
            }
            continue;
        }
        if (units[p] == u'\\' && p + 1 < n && isASCIIPunctuation(units[p + 1].unicode())) {
            result.escapes.append({base + p, 2});
            mask(units, p, 2);
            p += 2;
            continue;
        }
        ++p;
    }
}

struct ParenPair {
    qsizetype close = 0;
    int height = 0;
};

// Matches parentheses with a stack in one pass, so findLinks needs just a lookup per candidate.
// Height counts nesting from the inside: "(a(b))" gives 2 to 4 with height 1 and 0 to 5 with
// height 2. An unclosed "(" gets no entry and a stray ")" is ignored.
QHash<qsizetype, ParenPair> parenthesisPairs(QStringView units)
{
    QHash<qsizetype, ParenPair> pairs;
    std::vector<std::pair<qsizetype, int>> stack;
    for (qsizetype x = 0; x < units.size(); ++x) {
        if (units[x] == u'(') {
            stack.emplace_back(x, 1);
        } else if (units[x] == u')' && !stack.empty()) {
            const auto [open, height] = stack.back();
            stack.pop_back();
            pairs.insert(open, ParenPair{x, height});
            if (!stack.empty())
                stack.back().second = std::max(stack.back().second, height + 1);
        }
    }
    return pairs;
}

void findLinks(QString& units, qsizetype base, PreviewInlineAnalysis& result)
{
    const qsizetype n = units.size();
    const QHash<qsizetype, ParenPair> pairs = parenthesisPairs(units);
    qsizetype nextGreater = -1; // first ">" at or after the last query; queries only grow
    qsizetype z = 0;
    while (z < n) {
        const qsizetype open = units.indexOf(u'[', z);
        if (open < 0)
            break;
        const qsizetype close = units.indexOf(u']', open + 1);
        if (close < 0)
            break;
        // A label may hold "[" but not "]", since it ends at the first "]". An empty label, or one
        // without "(" right behind it, is no link.
        if (close == open + 1 || close + 1 >= n || units[close + 1] != u'(') {
            z = close + 1;
            continue;
        }
        const qsizetype paren = close + 1;
        const qsizetype d = paren + 1;
        qsizetype end = -1;
        if (d < n && units[d] == u'<') {
            if (nextGreater < d + 1)
                nextGreater = units.indexOf(u'>', d + 1);
            // In the angle form the first ">" must be followed at once by ")". For "[a](<b>)" d is
            // 4, the ">" is at 6 and end becomes 8.
            if (nextGreater >= 0 && nextGreater + 1 < n && units[nextGreater + 1] == u')')
                end = nextGreater + 2;
        } else if (const auto pair = pairs.constFind(paren);
                   pair != pairs.constEnd() && pair->height <= 33 && pair->close > d) {
            // The destination needs at least one unit, so "()" fails, and the outer pair may hold
            // up to 32 nested levels. For "[a](b(c))" the pair 3 to 8 gives end 9.
            end = pair->close + 1;
        }
        if (end < 0) {
            // Resumes just inside the parenthesis, so a link that starts there can still be found.
            z = paren + 1;
            continue;
        }
        result.links.append({base + open, end - open});
        result.linkLabels.append({base + open + 1, close - open - 1});
        mask(units, open, end - open);
        z = end;
    }
}

void recordSpans(QString& units, qsizetype base, const QList<MarkdownRenderer::Span>& spans,
                 QList<ProjectionRange>& into)
{
    for (const MarkdownRenderer::Span& s : spans) {
        into.append({base + s.start, s.end - s.start});
        mask(units, s.start, s.end - s.start);
    }
}

// Strikethrough, strong, then emphasis; each pattern's delimiters are overwritten before the next runs.
void pairDelimiters(QString units, qsizetype base, QList<PreviewInlineAnalysis::StylePair>& into)
{
    // units is a by-value copy, so the overwriting below stays local to this call.
    struct Step {
        Kind kind;
        qsizetype width;
    };
    for (const Step step : {Step{Kind::del, 2}, Step{Kind::strong, 2}, Step{Kind::em, 1}}) {
        QList<MarkdownRenderer::Span> matches;
        if (step.kind == Kind::del)
            matches = MarkdownRenderer::findDelimitedRuns(units, u'~', 2);
        else if (step.kind == Kind::strong)
            matches = MarkdownRenderer::findStrong(units);
        else
            matches = MarkdownRenderer::findEmphasis(units);
        QChar* data = units.data();
        for (const MarkdownRenderer::Span& m : matches) {
            // Splits a match into its two delimiters: a strong match from 0 to 5 gives {0, 2} and
            // {3, 2}, shifted by base. The content between them stays readable for the next step,
            // which is how nested styles are found.
            into.append({{base + m.start, step.width}, {base + m.end - step.width, step.width}, step.kind});
            for (qsizetype k = 0; k < step.width; ++k) {
                data[m.start + k] = QChar(u'<');
                data[m.end - step.width + k] = QChar(u'>');
            }
        }
    }
}

} // namespace

// location and length must lie within string, as sliced requires.
PreviewInlineAnalysis PreviewInlineAnalysis::analyze(QStringView string, qsizetype location, qsizetype length)
{
    PreviewInlineAnalysis result;
    QString units = string.sliced(location, length).toString();
    if (!hasTrigger(units))
        return result;
    findCodeSpansAndEscapes(units, location, result);
    if (units.contains(u"](")) {
        const QList<ProjectionRange> images = findInlineImages(units);
        for (const ProjectionRange& image : images) {
            result.images.append(image.shifted(location));
            mask(units, image.location, image.length);
        }
    }
    // Links are about to be masked together with their labels. This copy keeps the label text,
    // with code spans, escapes and images already masked.
    const QString beforeLinks = units;
    findLinks(units, location, result);
    recordSpans(units, location, MarkdownRenderer::findInlineMath(units), result.mathSpans);
    if (units.contains(u']'))
        recordSpans(units, location, MarkdownRenderer::findFootnoteReferences(units), result.footnoteRefs);
    pairDelimiters(units, location, result.styleConsumed);
    // Styles inside labels are paired label by label, so a pair cannot reach across a label's
    // edge, and the call above has not seen them because the links were masked.
    for (const ProjectionRange& label : result.linkLabels)
        pairDelimiters(beforeLinks.sliced(label.location - location, label.length), label.location,
                       result.styleConsumed);
    return result;
}

PreviewInlineAnalysis InlineOracleSession::analysis(QStringView string, qsizetype location, qsizetype length)
{
    // The location belongs in the key because the cached ranges are absolute; the text belongs
    // there because a different line may later stand at the same place.
    Key key{location, length, string.sliced(location, length).toString()};
    if (const auto found = m_cache.constFind(key); found != m_cache.constEnd())
        return *found;
    PreviewInlineAnalysis result = PreviewInlineAnalysis::analyze(string, location, length);
    // Repeats come from the same line read again by a container or a paragraph close by; a whole document's lines
    // would only grow the table that every lookup hashes into.
    if (m_cache.size() >= maximumCachedAnalyses)
        m_cache.clear();
    m_cache.insert(std::move(key), result);
    return result;
}

size_t qHash(const InlineOracleSession::Key& key, size_t seed)
{
    return qHashMulti(seed, key.location, key.length, key.text);
}

} // namespace lumaroo::VisualProjection
