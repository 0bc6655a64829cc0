/*
 * Plans one quote level more or less for a whole run of adjacent quote blocks. The run is found by
 * widening from the caret's block in both directions, each line gets one patch at its first
 * marker, and the patches are carried out on a copy of the buffer. A projection of the patched
 * text must then equal the old projection with its ranges and depths moved by calculation. One
 * line that cannot change refuses the whole run. Projection and buffer must hold the same text,
 * because offsets from the one are used in the other.
 */
#include "markdown/structure/MarkdownBlockquoteStructureCommand.h"

#include "markdown/projection/ContainerProjection.h"
#include "markdown/structure/ScalarBoundary.h"

#include <algorithm>

namespace lumaroo::MarkdownBlockquoteStructureCommand {

using Projection = MarkdownVisualProjection;
using BlockKind = Projection::BlockKind;
using Range = ProjectionRange;

QString rawValue(Direction direction)
{
    return direction == Direction::indent ? QStringLiteral("indent") : QStringLiteral("outdent");
}

namespace {

// What happens to one block of the run.
struct LineChange {
    qsizetype blockIndex = 0;
    // In offsets of the old source, before any line has changed.
    Range patchRange;
    // Growth of the line in UTF-16 units, negative when a marker is removed.
    qsizetype delta = 0;
    // Zero means that the line stops being a quote and becomes a paragraph.
    int newDepth = 0;
};

// The line end is dropped so that sizes and offsets cover the line's own characters; a last line
// without one is returned whole.
QString blockLineText(const Projection& projection, const Projection::Block& block)
{
    QString text = projection.source.sliced(block.sourceRange.location, block.sourceRange.length);
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// Empty when the line cannot be read as a plain quote line, which callers turn into a refusal.
std::optional<Projection::QuoteLine> quoteLineOf(const Projection& projection, const Projection::Block& block)
{
    VisualProjection::InlineOracleSession oracle;
    const auto read = VisualProjection::plainLineInlinePieces(blockLineText(projection, block),
                                                              VisualProjection::InlineContext::line, oracle);
    if (!read)
        return std::nullopt;
    return read->first;
}

bool isBlank(const Projection& projection, const Projection::Block& block)
{
    return projection.source.sliced(block.sourceRange.location, block.sourceRange.length).trimmed().isEmpty();
}

// Checked on raw bytes, where a line end may also be a carriage return.
bool hasLineBreak(const QByteArray& bytes)
{
    return bytes.contains('\n') || bytes.contains('\r');
}

// The old projection moved by the line changes must be the new one, with the changed depths.
class PresentationMatch {
public:
    // The old projection is kept by reference and must outlive this object; the line data is
    // copied, so the list of changes need not.
    PresentationMatch(const Projection& old, const QList<LineChange>& changes) : m_old(old)
    {
        for (const LineChange& change : changes) {
            const Range r = old.blocks[change.blockIndex].sourceRange;
            m_lines.append({r, change.patchRange, change.delta, change.newDepth});
        }
    }

    // Builds the expected blocks and runs from the old ones and compares them with the fresh ones.
    // Any difference beyond the planned shifts and depths, such as a line now read as another kind
    // of block, makes it fail.
    bool holds(const Projection& fresh) const
    {
        // Changing markers must leave the displayed text exactly as it was.
        if (m_old.displayText != fresh.displayText)
            return false;
        QList<Projection::Block> blocks;
        for (const Projection::Block& block : m_old.blocks) {
            Projection::Block moved = block;
            moved.sourceRange = movedRange(block.sourceRange);
            if (const Line* line = lineOf(block.sourceRange)) {
                if (line->newDepth == 0) {
                    moved.kind = BlockKind::paragraph;
                    moved.quoteDepth.reset();
                } else {
                    moved.quoteDepth = line->newDepth;
                }
            }
            blocks.append(moved);
        }
        QList<Projection::Run> runs;
        for (const Projection::Run& run : m_old.runs) {
            Projection::Run moved = run;
            moved.sourceRange = movedRange(run.sourceRange);
            if (moved.linkSourceRange)
                moved.linkSourceRange = movedRange(*run.linkSourceRange);
            if (const Line* line = lineOf(run.sourceRange)) {
                if (line->newDepth == 0)
                    moved.quoteDepth.reset();
                else
                    moved.quoteDepth = line->newDepth;
            }
            runs.append(moved);
        }
        // Items of zero length are dropped on both sides, so one that appears or vanishes does not
        // count as a difference.
        return nonEmpty(blocks) == nonEmpty(fresh.blocks.toList()) && nonEmpty(runs) == nonEmpty(fresh.runs.toList());
    }

private:
    struct Line {
        Range range;
        Range patchRange;
        qsizetype delta = 0;
        int newDepth = 0;
    };

    // Looks up by start alone, with the end excluded, so a position at the start of the next line
    // belongs to that line.
    const Line* lineOf(Range range) const
    {
        for (const Line& line : m_lines) {
            if (range.location >= line.range.location && range.location < line.range.end())
                return &line;
        }
        return nullptr;
    }

    // Text after a line's quote markers moves with them; a range that holds the markers grows or shrinks.
    Range movedRange(Range range) const
    {
        Range moved = range;
        for (const Line& line : m_lines) {
            const bool startsInLine = line.range.location <= range.location && range.location < line.range.end();
            // For "> ab" at 0 and an inserted "> ", the block {0, 4} starts at the patch and grows
            // to {0, 6}, while the body run {2, 2} lies behind it and moves to {4, 2}. Lines
            // further up add their deltas too, so a range on the third line is moved by the two
            // lines before it.
            if (startsInLine && range.location <= line.patchRange.location)
                moved.length += line.delta;
            else if (line.patchRange.end() <= range.location)
                moved.location += line.delta;
        }
        return moved;
    }

    template <typename T> static QList<T> nonEmpty(const QList<T>& items)
    {
        QList<T> kept;
        for (const T& item : items) {
            if (item.sourceRange.length > 0)
                kept.append(item);
        }
        return kept;
    }

    const Projection& m_old;
    QList<Line> m_lines;
};

} // namespace

Outcome planQuoteStructure(const Projection& projection, const MarkdownDocumentBuffer& buffer, qsizetype location,
                           qsizetype length, Direction direction)
{
    // Comes first, since every later offset is taken from the projection and applied to the
    // buffer.
    if (!buffer.documentBufferTextEquals(projection.source.flat()))
        return UnsupportedReason::snapshotMismatch;
    if (!isValidSelection(location, length, projection.source.flat()))
        return UnsupportedReason::invalidSelection;
    const Projection::Blocks& blocks = projection.blocks;
    const auto after =
        std::upper_bound(blocks.begin(), blocks.end(), location,
                         [](qsizetype x, const Projection::Block& b) { return x < b.sourceRange.location; });
    const qsizetype caretBlock = (after - blocks.begin()) - 1;
    if (caretBlock < 0 || blocks[caretBlock].kind != BlockKind::blockquote)
        return UnsupportedReason::notSupportedQuote;
    // Widens over direct neighbours; a block of another kind ends the run, even a blank one.
    qsizetype first = caretBlock;
    while (first > 0 && blocks[first - 1].kind == BlockKind::blockquote)
        --first;
    qsizetype last = caretBlock;
    while (last + 1 < blocks.size() && blocks[last + 1].kind == BlockKind::blockquote)
        ++last;
    const qsizetype runStart = blocks[first].sourceRange.location;
    const Range run{runStart, blocks[last].sourceRange.end() - runStart};
    // A selection has to cover the run exactly, from the start of its first block to the end of
    // its last; a part of it is refused.
    if (length > 0 && (location != run.location || length != run.length))
        return UnsupportedReason::containerSelectionRequired;
    const std::optional<Projection::QuoteLine> caretLine = quoteLineOf(projection, blocks[caretBlock]);
    if (!caretLine)
        return UnsupportedReason::notSupportedQuote;
    if (length == 0) {
        const qsizetype lineStart = blocks[caretBlock].sourceRange.location;
        const qsizetype textEnd = lineStart + blockLineText(projection, blocks[caretBlock]).size();
        // A bare caret must stand in the body or at its end, not among the markers.
        if (location < lineStart + caretLine->prefixLength || location > textEnd)
            return UnsupportedReason::syntaxBoundary;
    }

    QList<DocumentTextPatch> patches;
    QList<LineChange> changes;
    bool unquotes = false;
    // Patches are computed against the unchanged source, line by line, so their offsets do not yet
    // allow for each other.
    for (qsizetype k = first; k <= last; ++k) {
        const std::optional<Projection::QuoteLine> line = quoteLineOf(projection, blocks[k]);
        if (!line)
            return UnsupportedReason::notSupportedQuote;
        const int newDepth = line->depth + (direction == Direction::indent ? 1 : -1);
        // One line at depth 8 blocks indenting for the run, even if the caret's line is shallower.
        if (newDepth > maximumQuoteDepth)
            return UnsupportedReason::depthLimit;
        const qsizetype lineStart = blocks[k].sourceRange.location;
        const QString text = blockLineText(projection, blocks[k]);
        // The first marker is the outermost; the index also tells how much indentation stands
        // before it.
        const qsizetype spaces = text.indexOf(u'>');
        DocumentTextPatch patch;
        if (direction == Direction::indent) {
            patch = {{lineStart + spaces, 0}, {}, QStringLiteral("> ")};
        } else {
            if (line->depth == 1) {
                // Without its marker the line would keep those leading spaces as part of a
                // paragraph.
                if (spaces > 0)
                    return UnsupportedReason::unquotingWouldPreserveIndentation;
                unquotes = true;
            }
            // One space after the marker goes with it: "> a" loses two units, ">a" one. Of "> > a"
            // the outer marker is taken and "> a" stays.
            const qsizetype removed = spaces + 1 < text.size() && text[spaces + 1] == u' ' ? 2 : 1;
            patch = {{lineStart + spaces, removed}, text.sliced(spaces, removed), {}};
        }
        changes.append({k,
                        {patch.range.location, patch.range.length},
                        patch.replacementText.size() - patch.range.length,
                        newDepth});
        patches.append(patch);
    }
    // An unquoted line becomes a paragraph, and in Markdown adjacent text lines join into one. So
    // the run needs a blank block on either side, unless it reaches the start or end of the
    // document.
    if (unquotes && ((first > 0 && !isBlank(projection, blocks[first - 1])) ||
                     (last + 1 < blocks.size() && !isBlank(projection, blocks[last + 1]))))
        return UnsupportedReason::unquotingRequiresBlankBoundary;

    MarkdownDocumentBuffer result = buffer;
    QList<MarkdownDocumentBuffer::RawPatch> rawPatches;
    try {
        // Going from the last line to the first keeps the offsets of the patches still to come
        // valid, as each edit lies behind them.
        for (auto patch = patches.crbegin(); patch != patches.crend(); ++patch) {
            std::optional<MarkdownDocumentBuffer::RawPatch> raw =
                result.makeRawPatch(patch->range.location, patch->range.length, patch->replacementText);
            // A patch whose bytes contain a line break would reach beyond its own line.
            if (!raw || hasLineBreak(raw->expectedBytes) || hasLineBreak(raw->replacementBytes))
                return UnsupportedReason::presentationChanged;
            rawPatches.append(std::move(*raw));
        }
    } catch (const MarkdownDocumentBuffer::BufferError&) {
        return UnsupportedReason::rawBoundaryRequiresSource;
    }
    Projection patched(result.documentBufferText());
    // Must run before the moves below, while the changes and the patched projection are still at
    // hand.
    if (!PresentationMatch(projection, changes).holds(patched))
        return UnsupportedReason::presentationChanged;

    qsizetype total = 0;
    qsizetype beforeCaret = 0;
    for (qsizetype i = 0; i < patches.size(); ++i) {
        const qsizetype delta = changes[i].delta;
        total += delta;
        // Patches that end at or before the caret shift it. Indenting "> a\n> b" with the caret at
        // 6 counts the patches at 0 and 4, so it moves to 10, still before the "b".
        if (patches[i].range.location + patches[i].range.length <= location)
            beforeCaret += delta;
    }
    Plan plan;
    plan.patches = std::move(patches);
    plan.rawPatches = std::move(rawPatches);
    plan.affectedSourceRange = run;
    // A selected run stays selected at its new length.
    plan.selectionAfter = length > 0 ? Range{run.location, run.length + total} : Range{location + beforeCaret, 0};
    plan.direction = direction;
    plan.result = std::move(result);
    plan.projection = std::move(patched);
    return plan;
}

} // namespace lumaroo::MarkdownBlockquoteStructureCommand
