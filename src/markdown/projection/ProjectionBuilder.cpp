/*
 * Turns Markdown source into a display text with blocks and runs that tie display ranges to source
 * ranges. The walk goes line by line: dispatch tries the constructs in a fixed order, and the
 * chosen handler emits its blocks and returns the index of the next unread line. What is not
 * projected goes out verbatim as a source block with a reason. Emission appends to the display
 * text, runs, blocks and renderer states together, so it has to follow source order. Paragraphs
 * and lists are examined as a whole at their first line, and the results are kept in members for
 * the lines that follow.
 */
#include "markdown/projection/ContainerProjection.h"
#include "markdown/projection/LineClassification.h"
#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/projection/RendererLineModel.h"
#include "markdown/render/MarkdownQuoteRenderer.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/FrontMatter.h"
#include "markdown/syntax/MarkdownTextLines.h"

#include <QHash>

namespace lumaroo {

using namespace VisualProjection;

namespace {

using Projection = MarkdownVisualProjection;
using Block = Projection::Block;
using Run = Projection::Run;
using BlockKind = Projection::BlockKind;
using RunStyle = Projection::RunStyle;

// A quote over either limit goes out as source before its lines are scanned; exactly 1024 lines
// still pass. The length is in UTF-16 units and includes the line feeds.
constexpr qsizetype maximumQuoteLines = 1024;
constexpr qsizetype maximumQuoteLength = 65536;

const QString footnoteDefinitionReason = QStringLiteral("footnote-definition");
const QString mathSourceReason = QStringLiteral("math-source");
const QString frontMatterReason = QStringLiteral("front-matter");
const QString fencedSourceReason = QStringLiteral("fenced-source");
const QString tocReason = QStringLiteral("toc");
const QString thematicBreakReason = QStringLiteral("thematic-break");
const QString unsupportedSyntaxReason = QStringLiteral("unsupported-syntax");
const QString complexParagraphReason = QStringLiteral("complex-paragraph-source");
const QString complexListReason = QStringLiteral("complex-list-source");
const QString complexQuoteReason = QStringLiteral("complex-quote-source");

// What a line step emits besides its pieces: the list it belongs to, its quote depth, its heading level.
struct LineFrame {
    qsizetype start = 0;        // source offset of the line
    qsizetype contentStart = 0; // offset of the pieces' text within the line
    BlockKind kind = BlockKind::paragraph;
    int headingLevel = 0;
    std::optional<ListLine> list;
    // Counted from the start of the line, so inside a quote it includes the quote prefix.
    qsizetype markerLength = 0; // source length of the list marker run
    std::optional<int> quoteDepth;
};

// Serves one build: the output builders and the line caches are filled along the way and not
// reset. The source is held by reference and has to outlive the object.
class ProjectionBuilder {
public:
    explicit ProjectionBuilder(const QString& source)
        : m_source(source), m_lines(sourceLines(source)), m_reading(readRenderer(source, m_lines)),
          m_rendererLines(m_reading.lines)
    {
    }

    Projection build()
    {
        // The display text is never longer than the source but for list markers and attachments; blocks and runs
        // go straight into their chunks, so that none is copied as the projection grows.
        m_display.reserve(m_source.size() + m_source.size() / 8);
        qsizetype w = 0;
        // Each handler must return an index above w, or this loop would not end.
        while (w < m_lines.size())
            w = dispatch(w);
        m_display.squeeze();
        Projection p;
        p.source = ProjectionText(m_source);
        p.displayText = ProjectionText(m_display);
        p.sourceUTF16Count = m_source.size();
        p.displayUTF16Count = m_display.size();
        p.blocks = m_blocks.finish();
        p.runs = m_runs.finish();
        p.rendererStates = m_states.finish();
        return p;
    }

private:
    // The text includes the line feed, if there is one; lineContent gives the line without it.
    QStringView lineText(qsizetype i) const
    {
        return QStringView(m_source).sliced(m_lines[i].location, m_lines[i].length);
    }
    QStringView lineContent(qsizetype i) const { return withoutLineFeed(lineText(i)); }
    qsizetype lineEnd(qsizetype i) const { return m_lines[i].end(); }
    bool hasLineFeed(qsizetype i) const { return lineText(i).endsWith(u'\n'); }

    qsizetype dispatch(qsizetype w)
    {
        const QStringView r = lineContent(w);
        const QStringView t = trimmedWhiteSpace(r);
        const Projection::RendererLine& rl = m_rendererLines[w];
        // Consecutive footnote lines merge into one source block, and they are taken before any
        // test on the text, so a quote or fence inside a footnote does not split it.
        if (rl.footnote) {
            qsizetype j = w + 1;
            while (j < m_lines.size() && m_rendererLines[j].footnote)
                ++j;
            return emitSource(w, j, footnoteDefinitionReason);
        }
        if (t.startsWith(u'>'))
            return quoteContainer(w);
        if (t == u"$$" && !rl.indentedCode)
            return displayMath(w);
        if (w == 0) {
            // Front matter can begin at the first line only. It is tried ahead of the thematic
            // break test below, which could otherwise claim an opening line of dashes.
            if (const std::optional<FrontMatter> frontMatter = parseFrontMatter(m_source))
                return frontMatterBlock(frontMatter->range.end());
        }
        if (isFenceLine(t) && leadingIndentWidth(r) <= 3)
            return fencedCode(w, t);
        // In indented code these markers are plain text, so such a line falls through to the
        // general path.
        if (!rl.indentedCode) {
            if (isOneLineMath(t))
                return emitSource(w, w + 1, mathSourceReason);
            if (t.startsWith(u'[') && t.compare(u"[toc]", Qt::CaseInsensitive) == 0)
                return emitSource(w, w + 1, tocReason);
            if (!t.isEmpty() && (t[0] == u'-' || t[0] == u'*' || t[0] == u'_') && isThematicBreak(t))
                return emitSource(w, w + 1, thematicBreakReason);
        }
        return generalPath(w);
    }

    qsizetype displayMath(qsizetype w)
    {
        for (qsizetype j = w + 1; j < m_lines.size(); ++j) {
            const QStringView tj = trimmedWhiteSpaceAndLineBreaks(lineText(j));
            if (tj == u"$$")
                return emitSource(w, j + 1, mathSourceReason);
            if (isFenceLine(tj) && leadingIndentWidth(lineText(j)) <= 3)
                return emitSource(w, j, mathSourceReason);
        }
        return emitSource(w, m_lines.size(), mathSourceReason);
    }

    qsizetype frontMatterBlock(qsizetype end)
    {
        for (qsizetype j = 0; j < m_lines.size(); ++j) {
            // end is a source offset, so the block closes with the first line that reaches it.
            // With lines ending at 4, 12 and 16, an end of 15 or 16 picks the third line and
            // returns 3.
            if (lineEnd(j) >= end)
                return emitSource(0, j + 1, frontMatterReason);
        }
        return emitSource(0, m_lines.size(), frontMatterReason);
    }

    qsizetype fencedCode(qsizetype w, QStringView t)
    {
        const QChar c = t[0];
        // A closing fence must use the same character, be at least this long and have nothing but
        // white space after it. Inside a fence of four backticks, a line of three is content.
        const qsizetype n = leadingRunLength(t, c);
        for (qsizetype j = w + 1; j < m_lines.size(); ++j) {
            const QStringView text = lineText(j);
            // A line indented by more than three spaces or by a tab cannot close the fence.
            if (leadingSpaceCount(text) > 3 || text.startsWith(u'\t'))
                continue;
            const QStringView tj = trimmedWhiteSpaceAndLineBreaks(text);
            const qsizetype run = leadingRunLength(tj, c);
            if (run >= n && trimmedWhiteSpace(tj.sliced(run)).isEmpty())
                return emitSource(w, j + 1, fencedSourceReason);
        }
        return emitSource(w, m_lines.size(), fencedSourceReason);
    }

    qsizetype generalPath(qsizetype w)
    {
        // The list container was accepted earlier, so this line must not open a new one.
        if (m_listLinesByLine.contains(w))
            return lineStep(w);
        // Lines below m_paragraphEnd were already tested for a table by measureParagraph, which
        // would have ended the paragraph there.
        if (w >= m_paragraphEnd && !m_rendererLines[w].code) {
            if (std::optional<TableMatch> table = tableAt(m_lines, w, m_source, m_rendererLines))
                return emitTable(w, *table);
        }
        const QStringView r = lineContent(w);
        // After a paragraph, a list marker opens a container only if it may interrupt that
        // paragraph; otherwise the line is handled as text.
        if (!isListLine(r, false, true) || (m_rendererLines[w].followsParagraph && !canInterruptParagraph(r)))
            return lineStep(w);
        return listContainer(w);
    }

    // Emits one line, or a whole paragraph as source if measureParagraph rejects it. It serves
    // headings, blank lines, paragraph lines and the lines of an accepted list.
    qsizetype lineStep(qsizetype w)
    {
        const QStringView r = lineContent(w);
        LineFrame frame;
        frame.start = m_lines[w].location;
        bool isHeading = false;
        if (const auto list = m_listLinesByLine.constFind(w); list != m_listLinesByLine.constEnd()) {
            frame.kind = list->kind;
            frame.contentStart = list->bodyStart;
            frame.list = *list;
            // The marker run reaches exactly to the body, so marker and pieces meet without a gap
            // in the source.
            frame.markerLength = list->bodyStart;
        } else if (const std::optional<ATXHeadingMatch> heading = atxHeading(r)) {
            isHeading = true;
            frame.kind = BlockKind::heading;
            frame.headingLevel = heading->level;
            frame.contentStart = heading->contentStart;
        }
        const QStringView content = r.sliced(frame.contentStart);
        const bool indentedCode = m_rendererLines[w].indentedCode;
        // List lines are exempt because projectListContainer has already accepted them.
        const bool unsupported = !frame.list && isUnsupportedLine(r, content, isHeading, indentedCode);
        // True for lines that do not start a paragraph. A paragraph of three lines is therefore
        // measured at its first line, and the other two fall below m_paragraphEnd.
        const bool alone = isHeading || frame.list || w < m_paragraphEnd || trimmedWhiteSpace(r).isEmpty();
        if (!alone) {
            const std::optional<qsizetype> paragraphEnd = measureParagraph(w, content, unsupported);
            // No value means that the paragraph has already been emitted as one source block, so
            // nothing more may be emitted for this line.
            if (!paragraphEnd)
                return m_complexParagraphEnd;
            m_paragraphEnd = *paragraphEnd;
        }
        if (unsupported)
            return emitSource(w, w + 1, unsupportedSyntaxReason);
        std::optional<QList<InlinePiece>> pieces;
        if (frame.kind == BlockKind::paragraph) {
            // Paragraph lines were scanned while the paragraph was measured; headings, list lines
            // and blank lines are scanned below.
            if (const auto cached = m_piecesByLine.constFind(w); cached != m_piecesByLine.constEnd())
                pieces = *cached;
        }
        if (!pieces)
            pieces =
                scanLinePieces(content, InlineContext::line, isHeading, frame.kind == BlockKind::paragraph, m_oracle);
        if (!pieces)
            return emitSource(w, w + 1, unsupportedSyntaxReason);
        emitLine(w, frame, *pieces);
        return w + 1;
    }

    // The paragraph that starts at line w: the index after its last line, or none when it became one source block
    // (then m_complexParagraphEnd says where the walk goes on).
    std::optional<qsizetype> measureParagraph(qsizetype w, QStringView content, bool unsupported)
    {
        // One line that cannot be projected turns the whole paragraph into source. The loop still
        // goes on to find where the paragraph ends.
        bool complex = unsupported;
        if (!complex) {
            if (auto pieces = scanLinePieces(content, InlineContext::line, false, true, m_oracle))
                m_piecesByLine.insert(w, *pieces);
            else
                complex = true;
        }
        qsizetype j = w + 1;
        for (; j < m_lines.size(); ++j) {
            const QStringView lj = lineContent(j);
            // The end tests come before the complexity test, so the paragraph has the same extent
            // whether or not it can be projected, and a bad line does not pull in the block behind
            // it.
            if (trimmedWhiteSpace(lj).isEmpty() || interruptsParagraph(lj, true))
                break;
            if (m_rendererLines[j].footnote || isListLine(lj, true, false))
                break;
            if (!m_rendererLines[j].code && tableAt(m_lines, j, m_source, m_rendererLines))
                break;
            if (complex || isUnsupportedLine(lj, lj, false, m_rendererLines[j].indentedCode)) {
                complex = true;
                continue;
            }
            if (auto pieces = scanLinePieces(lj, InlineContext::line, false, true, m_oracle))
                m_piecesByLine.insert(j, *pieces);
            else
                complex = true;
        }
        if (!complex)
            return j;
        // These pieces will not be used, since the paragraph goes out as source. Entries of
        // earlier paragraphs can go too, because the walk has passed their lines.
        m_piecesByLine.clear();
        m_complexParagraphEnd = emitSource(w, j, complexParagraphReason);
        return std::nullopt;
    }

    // Projects a run of lines that start with ">" as a whole or not at all. Each check that fails
    // sends the same range [w, end) to emitSource. An unmarked line after the quote is not part of
    // it.
    qsizetype quoteContainer(qsizetype w)
    {
        qsizetype end = w + 1;
        while (end < m_lines.size()) {
            const QStringView t = trimmedWhiteSpace(lineContent(end));
            if (t.isEmpty() || !t.startsWith(u'>'))
                break;
            ++end;
        }
        if (end - w > maximumQuoteLines || lineEnd(end - 1) - m_lines[w].location > maximumQuoteLength)
            return emitSource(w, end, complexQuoteReason);
        // texts keeps the quote markers, which projectQuoteContainer reads itself; contents holds
        // the lines without them for the checks in between.
        QStringList texts, contents;
        for (qsizetype j = w; j < end; ++j) {
            const QStringView text = lineContent(j);
            // A line break inside a quoted line can never be projected, whatever the container's other lines say.
            if (containsInlineBreakingUnit(text))
                return emitSource(w, end, complexQuoteReason);
            const std::optional<QString> content = MarkdownRenderer::blockquoteLineContent(text);
            if (!content)
                return emitSource(w, end, complexQuoteReason);
            texts.append(text.toString());
            contents.append(*content);
        }
        const std::optional<qsizetype> first = firstNonBlankLine(contents);
        bool projectable = false;
        // A quote whose first non-blank line is an alert line has stricter terms: that line must
        // scan to plain pieces and the lines below it must have no structure of their own. A quote
        // with blank lines only takes the other branch.
        if (first && isAlertLine(contents[*first])) {
            const auto pieces = scanLinePieces(contents[*first], InlineContext::line, true, false, m_oracle);
            projectable = pieces && arePlainPieces(*pieces) &&
                          !alertBodyHasStructure(contents, *first + 1, contents.size(), m_oracle);
        } else {
            projectable = validateQuoteBody(contents, 0);
        }
        const std::optional<QList<QuoteContainerLine>> projected =
            projectable ? projectQuoteContainer(texts, m_oracle) : std::nullopt;
        // Nothing has been emitted up to here, so falling back cannot leave half a quote in the
        // output.
        if (!projected)
            return emitSource(w, end, complexQuoteReason);
        for (qsizetype j = w; j < end; ++j) {
            const QuoteContainerLine& q = (*projected)[j - w];
            LineFrame frame;
            frame.start = m_lines[j].location;
            frame.quoteDepth = q.quote.depth;
            frame.kind = BlockKind::blockquote;
            frame.contentStart = q.quote.prefixLength;
            if (q.list) {
                frame.list = q.list;
                frame.kind = q.list->kind;
                // bodyStart counts from the end of the quote prefix. For "> - a", with a prefix of
                // 2 and a body start of 2, the content starts at 4 and the marker run covers all
                // four units. Without a list no run covers the prefix; it lies only in the block's
                // source range.
                frame.contentStart += q.list->bodyStart;
                frame.markerLength = frame.contentStart;
            }
            emitLine(j, frame, q.pieces);
        }
        return end;
    }

    // Collects the lines of a list, has them projected together and then emits just the first. The
    // others return through dispatch, where generalPath finds them in m_listLinesByLine unless an
    // earlier test takes them.
    qsizetype listContainer(qsizetype w)
    {
        qsizetype end = w + 1;
        for (; end < m_lines.size(); ++end) {
            const QStringView lj = lineContent(end);
            if (trimmedWhiteSpace(lj).isEmpty())
                break;
            if (lj.startsWith(u' ') || lj.startsWith(u'\t')) {
                // An indented line stays in the container only if the renderer reads it as code or
                // it counts as unsupported; projectListContainer then decides whether the list can
                // hold it.
                if (!m_rendererLines[end].code && !isIndentedUnsupported(end))
                    break;
            } else if (interruptsParagraph(lj, true) || !isListLine(lj, true, true)) {
                break;
            }
        }
        // Looks past blank lines, because indented content behind them can still affect the list.
        // If that content is unsupported, the list becomes source, but only up to end; the blank
        // lines and what follows are dispatched on their own.
        qsizetype next = end;
        while (next < m_lines.size() && trimmedWhiteSpaceAndLineBreaks(lineText(next)).isEmpty())
            ++next;
        if (next < m_lines.size()) {
            const QStringView after = lineContent(next);
            if ((after.startsWith(u' ') || after.startsWith(u'\t')) && isIndentedUnsupported(next))
                return emitSource(w, end, complexListReason);
        }
        QStringList texts;
        for (qsizetype j = w; j < end; ++j)
            texts.append(lineContent(j).toString());
        const std::optional<QList<ParsedListLine>> projected = projectListContainer(texts, false, m_oracle);
        if (!projected)
            return emitSource(w, end, complexListReason);
        // Relies on one projected entry for each line of the container, in the same order.
        for (qsizetype j = w; j < end; ++j)
            m_listLinesByLine.insert(j, (*projected)[j - w].line);
        return lineStep(w);
    }

    bool isIndentedUnsupported(qsizetype j) const
    {
        const QStringView text = lineContent(j);
        return isUnsupportedLine(text, text, false, m_rendererLines[j].indentedCode);
    }

    // A block with the renderer's state before its first line.
    void appendBlock(Block block, qsizetype firstLine)
    {
        // Blocks and states grow in step, so the entry at one index describes the same block in
        // both. Blocks should therefore be added through this method alone.
        m_blocks.append(std::move(block));
        m_states.append(m_reading.statesAtLineStarts[firstLine]);
    }

    // Fills in displayRange from the current end of the display text, before the text is appended.
    // Runs thus follow each other without gaps, and a displayRange set by the caller is
    // overwritten.
    void appendRun(Run run, QStringView displayText)
    {
        run.displayRange = {m_display.size(), displayText.size()};
        m_display += displayText;
        m_runs.append(std::move(run));
    }

    // Emits one line as a block: list marker, pieces, then the line feed, in display order. The
    // pieces' ranges must be relative to the frame's content start.
    void emitLine(qsizetype w, const LineFrame& frame, const QList<InlinePiece>& pieces)
    {
        const qsizetype displayStart = m_display.size();
        // Marker, pieces and separator all carry the list and quote values, so each run can be
        // laid out without looking up its block.
        const auto decorate = [&](Run& run) {
            if (frame.list) {
                run.listDepth = frame.list->depth;
                run.listIndentation = frame.list->indentation;
                run.listMarkerText = frame.list->displayMarker;
            }
            run.quoteDepth = frame.quoteDepth;
        };
        if (frame.list) {
            Run marker;
            marker.sourceRange = {frame.start, frame.markerLength};
            marker.style = RunStyle::listMarker;
            decorate(marker);
            appendRun(std::move(marker), frame.list->displayMarker);
        }
        // Moves piece ranges into source offsets: with a line at 100 and content at 2, a piece at
        // 3 starts at 105.
        const qsizetype base = frame.start + frame.contentStart;
        const bool heading = frame.kind == BlockKind::heading;
        for (const InlinePiece& p : pieces) {
            Run run;
            run.sourceRange = p.range.shifted(base);
            run.style = heading ? (p.strong ? RunStyle::strongHeading : RunStyle::heading)
                                : (p.strong ? RunStyle::strong : RunStyle::body);
            run.headingLevel = frame.headingLevel;
            run.isEditable = !p.image;
            run.isInlineCode = p.isInlineCode;
            run.isItalic = p.isItalic;
            run.isStrikethrough = p.isStrikethrough;
            run.linkDestination = p.linkDestination;
            run.image = p.image;
            if (p.linkSourceRange)
                run.linkSourceRange = p.linkSourceRange->shifted(base);
            decorate(run);
            appendRun(std::move(run), p.text);
        }
        // A last line without a line feed gets no separator, so the display text does not gain a
        // break that the source lacks.
        if (hasLineFeed(w)) {
            Run separator;
            separator.sourceRange = {lineEnd(w) - 1, 1};
            separator.style = RunStyle::separator;
            decorate(separator);
            appendRun(std::move(separator), u"\n");
        }
        Block block;
        // The whole line, with marker and line feed, even where no run covers a part of it, such
        // as the marker of a heading.
        block.sourceRange = m_lines[w];
        block.displayRange = {displayStart, m_display.size() - displayStart};
        block.kind = frame.kind;
        block.headingLevel = frame.headingLevel;
        if (frame.list) {
            block.listDepth = frame.list->depth;
            block.listIndentation = frame.list->indentation;
        }
        block.quoteDepth = frame.quoteDepth;
        appendBlock(std::move(block), w);
    }

    // Stands one object replacement character in for the whole table, whose source, rows and
    // alignments travel in the run. For a table from 10 to 50 that ends in a line feed, the run
    // covers {10, 39}, the separator {49, 1} and the block {10, 40}, while the display text grows
    // by two units.
    qsizetype emitTable(qsizetype w, const TableMatch& table)
    {
        const qsizetype e = table.endLine;
        const qsizetype s = m_lines[w].location;
        const qsizetype t = lineEnd(e - 1);
        const qsizetype f = hasLineFeed(e - 1) ? 1 : 0;
        const qsizetype displayStart = m_display.size();
        Run run;
        run.sourceRange = {s, t - f - s};
        run.table = Projection::Table{m_source.sliced(s, t - f - s), table.rows, table.alignments};
        appendRun(std::move(run), QStringView(u"\uFFFC"));
        if (f == 1) {
            Run separator;
            separator.sourceRange = {t - 1, 1};
            separator.style = RunStyle::separator;
            appendRun(std::move(separator), u"\n");
        }
        Block block;
        block.sourceRange = {s, t - s};
        block.displayRange = {displayStart, m_display.size() - displayStart};
        block.kind = BlockKind::table;
        appendBlock(std::move(block), w);
        return e;
    }

    // Lines [from, to) as one source block; returns `to`.
    qsizetype emitSource(qsizetype from, qsizetype to, const QString& reason)
    {
        // Needs from < to, as the last line is read at to - 1. The text is copied with its line
        // feeds, so source and display lengths are equal and no separator run is added.
        const qsizetype s = m_lines[from].location;
        const qsizetype l = lineEnd(to - 1) - s;
        const qsizetype displayStart = m_display.size();
        Run run;
        run.sourceRange = {s, l};
        run.style = RunStyle::source;
        run.isEditable = true;
        appendRun(std::move(run), QStringView(m_source).sliced(s, l));
        Block block;
        block.sourceRange = {s, l};
        block.displayRange = {displayStart, l};
        block.kind = BlockKind::source;
        block.fallbackReason = reason;
        appendBlock(std::move(block), from);
        return to;
    }

    const QString& m_source;
    // The declaration order matters: m_reading is built from m_lines, and m_rendererLines refers
    // into m_reading, so each must come after the one it uses.
    QList<ProjectionRange> m_lines;
    RendererReading m_reading;
    const QList<Projection::RendererLine>& m_rendererLines;
    InlineOracleSession m_oracle;
    // Pieces that measureParagraph has scanned ahead, by line index, for lineStep to pick up.
    QHash<qsizetype, QList<InlinePiece>> m_piecesByLine;
    // Filled by listContainer for all lines of an accepted list; being listed here is what marks a
    // line as part of one.
    QHash<qsizetype, ListLine> m_listLinesByLine;
    QString m_display;
    Projection::Blocks::Builder m_blocks;
    Projection::Runs::Builder m_runs;
    ProjectionSequence<RendererReadState>::Builder m_states;
    // Index after the last line of the latest paragraph that was accepted. It starts at 0, so no
    // line counts as measured at first.
    qsizetype m_paragraphEnd = 0;
    // Meaningful only right after measureParagraph has returned no value.
    qsizetype m_complexParagraphEnd = 0;
};

} // namespace

// The temporary builder refers to text only until this statement ends.
MarkdownVisualProjection::MarkdownVisualProjection(const QString& text)
{
    *this = ProjectionBuilder(text).build();
}

} // namespace lumaroo
