#include "markdown/projection/RendererLineModel.h"

#include "markdown/projection/LineClassification.h"
#include "markdown/projection/ProjectionPatterns.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownLineSyntax.h"
#include "markdown/syntax/MarkdownTextLines.h"

#include <vector>

namespace lumaroo::VisualProjection {

namespace {

struct PieceLine {
    QStringView text;
    qsizetype sourceLine = 0;
    bool footnote = false;
};

bool isRendererBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0D || u == 0x2028 || u == 0x2029 || u == 0x85;
}

std::vector<PieceLine> splitRendererLines(QStringView source, const QList<ProjectionRange>& lines)
{
    std::vector<PieceLine> pieces;
    pieces.reserve(lines.size());
    for (qsizetype s = 0; s < lines.size(); ++s) {
        QStringView text = source.sliced(lines[s].location, lines[s].length);
        if (text.endsWith(u"\r\n"))
            text.chop(2);
        else if (text.endsWith(u'\n'))
            text.chop(1);
        qsizetype start = 0;
        for (qsizetype k = 0; k < text.size(); ++k) {
            if (isRendererBreak(text[k])) {
                pieces.push_back({text.sliced(start, k - start), s, false});
                start = k + 1;
            }
        }
        pieces.push_back({text.sliced(start), s, false});
    }
    return pieces;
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

void markFootnoteLines(std::vector<PieceLine>& pieces, qsizetype frontMatterLines)
{
    CodeFenceState fence;
    bool math = false;
    const std::size_t n = pieces.size();
    for (std::size_t k = 0; k < n; ++k) {
        const QStringView t = qsizetype(k) < frontMatterLines ? QStringView() : pieces[k].text;
        const QStringView trimmed = trimmedWhiteSpace(t);
        if (fence.isOpen() || leadingIndentWidth(t) <= 3) {
            if (scanCodeFenceLine(trimmed, fence) || fence.isOpen())
                continue;
        }
        if (trimmed == u"$$") {
            math = !math;
            continue;
        }
        if (math)
            continue;
        if (leadingIndentWidth(t) < 4 && trimmed.startsWith(u"[^") &&
            patternMatches(Patterns::footnoteDefinitionLabel, trimmed).value_or(false)) {
            pieces[k].footnote = true;
            while (k + 1 < n && (pieces[k + 1].text.startsWith(u"    ") || pieces[k + 1].text.startsWith(u'\t')))
                pieces[++k].footnote = true;
        }
    }
}

} // namespace

QList<ProjectionRange> sourceLines(QStringView source)
{
    QList<ProjectionRange> lines;
    qsizetype start = 0;
    for (qsizetype k = source.indexOf(u'\n'); k >= 0; k = source.indexOf(u'\n', k + 1)) {
        lines.append({start, k + 1 - start});
        start = k + 1;
    }
    lines.append({start, source.size() - start});
    return lines;
}

namespace {

struct RendererEndState {
    bool fenceOpen = false;
    bool mathOn = false;
};

QList<MarkdownVisualProjection::RendererLine> readRendererLines(QStringView source, const QList<ProjectionRange>& lines,
                                                                RendererEndState& endState)
{
    QList<MarkdownVisualProjection::RendererLine> result(lines.size());
    std::vector<PieceLine> pieces = splitRendererLines(source, lines);
    qsizetype frontMatterLines = 0;
    if (const std::optional<FrontMatter> frontMatter = parseFrontMatter(source))
        frontMatterLines = frontMatter->lineRange.upperBound;
    markFootnoteLines(pieces, frontMatterLines);

    std::vector<bool> allFootnote(lines.size(), true);
    CodeFenceState fence;
    bool math = false, paragraphOpen = false, inList = false, inQuote = false, inTable = false;
    qsizetype previousSourceLine = -1;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const PieceLine& piece = pieces[k];
        auto& line = result[piece.sourceLine];
        if (!piece.footnote)
            allFootnote[piece.sourceLine] = false;
        if (piece.sourceLine != previousSourceLine) {
            line.followsParagraph = paragraphOpen;
            previousSourceLine = piece.sourceLine;
        }
        if (qsizetype(k) < frontMatterLines) {
            line.code = true;
            inTable = inQuote = paragraphOpen = false;
            continue;
        }
        const QStringView t = piece.text;
        const QStringView trimmed = trimmedWhiteSpace(t);
        const QStringView spacesTrimmed = trimmedSpacesAndTabs(t);
        if (fence.isOpen()) {
            line.code = true;
            scanCodeFenceLine(trimmed, fence);
            paragraphOpen = false;
            continue;
        }
        const int indent = leadingIndentWidth(t);
        if (indent <= 3 && scanCodeFenceLine(trimmed, fence)) {
            line.code = true;
            inTable = inQuote = inList = paragraphOpen = false;
            continue;
        }
        if (math) {
            line.code = true;
            if (trimmed == u"$$")
                math = false;
            paragraphOpen = false;
            continue;
        }
        if (piece.footnote) {
            math = paragraphOpen = false;
            continue;
        }
        if (trimmed.isEmpty()) {
            inTable = inQuote = math = paragraphOpen = false;
            continue;
        }
        const auto allOff = [&] { inTable = inQuote = inList = math = paragraphOpen = false; };
        if (!paragraphOpen && !inList && !inQuote && !inTable && indent >= 4) {
            line.indentedCode = true;
            allOff();
        } else if (isOneLineMath(trimmed)) {
            allOff();
        } else if (trimmed == u"$$") {
            line.code = true;
            allOff();
            math = true;
        } else if (trimmed.startsWith(u'>')) {
            allOff();
            inQuote = true;
        } else if (trimmed.compare(u"[toc]", Qt::CaseInsensitive) == 0) {
            allOff();
        } else if (indent <= 3 && trimmed.startsWith(u'#') &&
                   patternMatches(Patterns::headingPrefix, trimmed).value_or(false)) {
            allOff();
        } else if (isAllSameRuleCharacter(trimmed)) {
            allOff();
        } else if (pipeCount(trimmed) >= 2) {
            allOff();
            inTable = true;
        } else if (const std::optional<QString> item = unorderedListItemText(spacesTrimmed);
                   item && (!item->isEmpty() || !paragraphOpen)) {
            allOff();
            inList = true;
        } else if (const std::optional<OrderedListMarker> marker = orderedListMarker(spacesTrimmed); !marker) {
            allOff();
            paragraphOpen = true;
        } else if (paragraphOpen) {
            const bool interrupts = !marker->bodyIsEmpty && marker->number == 1;
            inTable = inQuote = math = false;
            inList = interrupts;
            paragraphOpen = !interrupts;
        } else {
            allOff();
            inList = true;
        }
    }
    for (qsizetype s = 0; s < result.size(); ++s)
        result[s].footnote = allFootnote[s];
    endState = {fence.isOpen(), math};
    return result;
}

} // namespace

QList<MarkdownVisualProjection::RendererLine> rendererLines(QStringView source, const QList<ProjectionRange>& lines)
{
    RendererEndState ignored;
    return readRendererLines(source, lines, ignored);
}

bool rendererEndsOutsideCodeAndMath(QStringView source)
{
    RendererEndState end;
    readRendererLines(source, sourceLines(source), end);
    return !end.fenceOpen && !end.mathOn;
}

} // namespace lumaroo::VisualProjection
