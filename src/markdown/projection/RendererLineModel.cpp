#include "markdown/projection/RendererLineModel.h"

#include "markdown/projection/LineClassification.h"
#include "markdown/projection/ProjectionPatterns.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownLineSyntax.h"
#include "markdown/syntax/MarkdownTextLines.h"

#include <cstdlib>

namespace lumaroo::VisualProjection {

namespace {

using RendererLine = MarkdownVisualProjection::RendererLine;

// The renderer also ends a line at these, so one source line can hold several of its lines.
bool isRendererBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0D || u == 0x2028 || u == 0x2029 || u == 0x85;
}

bool isAllSameRuleCharacter(QStringView t)
{
    QChar first;
    qsizetype count = 0;
    for (const QChar c : t) {
        if (isUnicodeWhiteSpace(c))
            continue;
        if (count == 0)
            first = c;
        else if (c != first)
            return false;
        ++count;
    }
    return count > 2 && (first == u'-' || first == u'*' || first == u'_');
}

CodeFenceState unpackedFence(qint32 fence)
{
    if (fence == 0)
        return {};
    return {fence > 0 ? QChar(u'`') : QChar(u'~'), std::abs(fence)};
}

qint32 packedFence(const CodeFenceState& fence)
{
    if (!fence.isOpen())
        return 0;
    return *fence.fenceCharacter == u'~' ? -fence.fenceLength : fence.fenceLength;
}

bool scanFence(QStringView trimmed, qint32& fence)
{
    CodeFenceState state = unpackedFence(fence);
    const bool isFenceLine = scanCodeFenceLine(trimmed, state);
    fence = packedFence(state);
    return isFenceLine;
}

// The renderer finds footnote definitions in a reading of its own, ahead of the block reading and blind to it: a
// definition takes every indented line after it, and those lines are not searched for fences or "$$". Its fences are
// the block reading's all the same: both scan every line indented at most 3 columns or read inside a fence, and the
// lines only the block reading scans are indented further, after a definition, where no fence is open. So this
// scans a copy and leaves the fence to the block reading.
bool readsAsFootnote(QStringView part, bool frontMatter, RendererReadState& s)
{
    if (s.continuingFootnote && (part.startsWith(u"    ") || part.startsWith(u'\t')))
        return true;
    s.continuingFootnote = false;
    const QStringView t = frontMatter ? QStringView() : part;
    const QStringView trimmed = trimmedWhiteSpace(t);
    if (s.fence != 0 || leadingIndentWidth(t) <= 3) {
        CodeFenceState fence = unpackedFence(s.fence);
        if (scanCodeFenceLine(trimmed, fence) || fence.isOpen())
            return false;
    }
    if (trimmed == u"$$") {
        s.footnoteMath = !s.footnoteMath;
        return false;
    }
    if (s.footnoteMath)
        return false;
    if (leadingIndentWidth(t) < 4 && trimmed.startsWith(u"[^") &&
        patternMatches(Patterns::footnoteDefinitionLabel, trimmed).value_or(false)) {
        s.continuingFootnote = true;
        return true;
    }
    return false;
}

void closeBlocks(RendererReadState& s)
{
    s.inTable = s.inQuote = s.inList = s.math = s.paragraphOpen = false;
}

// A line outside code, math and footnotes that is not blank: what block it starts or continues.
void readBlockLine(QStringView t, int indent, RendererReadState& s, RendererLine& line)
{
    const QStringView trimmed = trimmedWhiteSpace(t);
    const QStringView spacesTrimmed = trimmedSpacesAndTabs(t);
    if (!s.paragraphOpen && !s.inList && !s.inQuote && !s.inTable && indent >= 4) {
        line.indentedCode = true;
        closeBlocks(s);
    } else if (isOneLineMath(trimmed)) {
        closeBlocks(s);
    } else if (trimmed == u"$$") {
        line.code = true;
        closeBlocks(s);
        s.math = true;
    } else if (trimmed.startsWith(u'>')) {
        closeBlocks(s);
        s.inQuote = true;
    } else if (trimmed.compare(u"[toc]", Qt::CaseInsensitive) == 0) {
        closeBlocks(s);
    } else if (indent <= 3 && trimmed.startsWith(u'#') &&
               patternMatches(Patterns::headingPrefix, trimmed).value_or(false)) {
        closeBlocks(s);
    } else if (isAllSameRuleCharacter(trimmed)) {
        closeBlocks(s);
    } else if (pipeCount(trimmed) >= 2) {
        closeBlocks(s);
        s.inTable = true;
    } else if (const std::optional<QString> item = unorderedListItemText(spacesTrimmed);
               item && (!item->isEmpty() || !s.paragraphOpen)) {
        closeBlocks(s);
        s.inList = true;
    } else if (const std::optional<OrderedListMarker> marker = orderedListMarker(spacesTrimmed); !marker) {
        closeBlocks(s);
        s.paragraphOpen = true;
    } else if (s.paragraphOpen) {
        // Only an item numbered 1 with a body may interrupt a paragraph; any other stays paragraph text.
        const bool interrupts = !marker->bodyIsEmpty && marker->number == 1;
        s.inTable = s.inQuote = s.math = false;
        s.inList = interrupts;
        s.paragraphOpen = !interrupts;
    } else {
        closeBlocks(s);
        s.inList = true;
    }
}

void readLinePart(QStringView t, bool footnote, RendererReadState& s, RendererLine& line)
{
    const QStringView trimmed = trimmedWhiteSpace(t);
    if (s.fence != 0) {
        line.code = true;
        scanFence(trimmed, s.fence);
        s.paragraphOpen = false;
        return;
    }
    const int indent = leadingIndentWidth(t);
    if (indent <= 3 && scanFence(trimmed, s.fence)) {
        line.code = true;
        s.inTable = s.inQuote = s.inList = s.paragraphOpen = false;
        return;
    }
    if (s.math) {
        line.code = true;
        if (trimmed == u"$$")
            s.math = false;
        s.paragraphOpen = false;
        return;
    }
    if (footnote) {
        s.math = s.paragraphOpen = false;
        return;
    }
    if (trimmed.isEmpty()) {
        s.inTable = s.inQuote = s.math = s.paragraphOpen = false;
        return;
    }
    readBlockLine(t, indent, s, line);
}

RendererLine readSourceLine(QStringView text, RendererReadState& s)
{
    if (text.endsWith(u"\r\n"))
        text.chop(2);
    else if (text.endsWith(u'\n'))
        text.chop(1);
    RendererLine line;
    line.followsParagraph = s.paragraphOpen;
    line.footnote = true;
    qsizetype start = 0;
    for (qsizetype k = 0; k <= text.size(); ++k) {
        if (k < text.size() && !isRendererBreak(text[k]))
            continue;
        const QStringView part = text.sliced(start, k - start);
        start = k + 1;
        const bool frontMatter = s.frontMatterLinesLeft > 0;
        const bool footnote = readsAsFootnote(part, frontMatter, s);
        line.footnote = line.footnote && footnote;
        if (frontMatter) {
            --s.frontMatterLinesLeft;
            line.code = true;
            s.inTable = s.inQuote = s.paragraphOpen = false;
            continue;
        }
        readLinePart(part, footnote, s, line);
    }
    return line;
}

// The front matter's length in lines; the parser ends lines at the same breaks as the renderer.
qint32 frontMatterLineCount(QStringView document)
{
    const std::optional<FrontMatter> frontMatter = parseFrontMatter(document);
    return frontMatter ? frontMatter->lineRange.upperBound : 0;
}

// The one reading behind every entry point; `lines` and `states`, when given, receive one entry per line read.
RendererReadState read(QStringView text, const QList<ProjectionRange>& ranges, RendererReadState s,
                       QList<RendererLine>* lines, QList<RendererReadState>* states)
{
    if (lines)
        lines->reserve(ranges.size());
    if (states)
        states->reserve(ranges.size());
    for (const ProjectionRange& range : ranges) {
        if (states)
            states->append(s);
        if (s.frontMatterLinesLeft < 0)
            s.frontMatterLinesLeft = frontMatterLineCount(text.sliced(range.location));
        const RendererLine line = readSourceLine(text.sliced(range.location, range.length), s);
        if (lines)
            lines->append(line);
    }
    return s;
}

} // namespace

QList<ProjectionRange> sourceLines(QStringView source)
{
    QList<ProjectionRange> lines;
    lines.reserve(source.count(u'\n') + 1);
    qsizetype start = 0;
    for (qsizetype k = source.indexOf(u'\n'); k >= 0; k = source.indexOf(u'\n', k + 1)) {
        lines.append({start, k + 1 - start});
        start = k + 1;
    }
    lines.append({start, source.size() - start});
    return lines;
}

RendererReading readRenderer(QStringView text, const QList<ProjectionRange>& lines, const RendererReadState& start)
{
    RendererReading reading;
    reading.end = read(text, lines, start, &reading.lines, &reading.statesAtLineStarts);
    return reading;
}

QList<MarkdownVisualProjection::RendererLine> rendererLines(QStringView source, const QList<ProjectionRange>& lines)
{
    QList<RendererLine> result;
    read(source, lines, {}, &result, nullptr);
    return result;
}

bool rendererEndsOutsideCodeAndMath(QStringView source)
{
    return read(source, sourceLines(source), {}, nullptr, nullptr).isOutsideCodeAndMath();
}

} // namespace lumaroo::VisualProjection
