/*
 * Decides whether a projection rebuilt after one source patch still presents everything as the old
 * one did, so far as the caller demands it. The entry point checks the source lengths, then hands
 * both projections to a comparison that makes two passes. The first pairs each old block outside
 * the affected range with the new block at its shifted place and compares their runs; the second
 * compares marked-up runs across the whole document, which also covers blocks the first pass
 * skipped. The first mismatch ends the work with false.
 */
#include "markdown/projection/MarkdownVisualProjection.h"

#include <algorithm>

namespace lumaroo {

namespace {

using Projection = MarkdownVisualProjection;
using Range = ProjectionRange;

// Ranges are half-open, so ones that only touch do not meet: {3, 2} and {5, 4} give 5 < 5. An
// empty range meets nothing.
bool meets(Range a, Range b)
{
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

QString displayTextOf(const Projection& projection, Range range)
{
    // A range outside the display text reads as empty, because `sliced` requires its bounds to be
    // valid.
    if (range.location < 0 || range.end() > projection.displayText.size())
        return {};
    return projection.displayText.sliced(range.location, range.length);
}

bool isMarkedUp(const Projection::Run& run)
{
    return run.style == Projection::RunStyle::strong || run.style == Projection::RunStyle::strongHeading ||
           run.isItalic || run.isStrikethrough || run.isInlineCode || run.linkDestination || run.image || run.table;
}

// Holds references to both projections, so they must outlive it. The affected and patch ranges are
// in old source positions.
class PresentationComparison {
public:
    PresentationComparison(const Projection& old, const Projection& fresh, Range affected, Range patch, qsizetype delta,
                           bool allowsMarkupChangeInside)
        : m_old(old), m_new(fresh), m_affected(affected), m_patch(patch), m_delta(delta),
          m_allowsMarkupChangeInside(allowsMarkupChangeInside)
    {
    }

    bool blocksMatch() const
    {
        for (qsizetype k = 0; k < m_old.blocks.size(); ++k) {
            const Projection::Block& block = m_old.blocks[k];
            // `meets` is false for an empty block, so one standing at the start of the affected
            // range is skipped by its location instead.
            if (meets(block.sourceRange, m_affected) ||
                (block.sourceRange.length == 0 && block.sourceRange.location == m_affected.location))
                continue;
            if (!blockMatches(k))
                return false;
        }
        return true;
    }

    bool markedUpRunsMatch() const
    {
        const QList<qsizetype> oldRuns = markedUpRuns(m_old, m_affected);
        // The affected range keeps its start and grows or shrinks with the patch: {10, 20} with a
        // delta of 3 becomes {10, 23}.
        const QList<qsizetype> newRuns = markedUpRuns(m_new, {m_affected.location, m_affected.length + m_delta});
        if (oldRuns.size() != newRuns.size())
            return false;
        for (qsizetype i = 0; i < oldRuns.size(); ++i) {
            const Projection::Run& a = m_old.runs[oldRuns[i]];
            const Projection::Run& b = m_new.runs[newRuns[i]];
            // A marked-up run that the patch reaches into counts as changed, even if its new form
            // would look the same.
            if (meets(a.sourceRange, m_patch))
                return false;
            // The display shift can stay 0 because only the display length is compared below, not
            // the location.
            const Projection::Run shifted = shiftedRun(a, shift(a.sourceRange.location), 0);
            const bool same =
                shifted.sourceRange == b.sourceRange && shifted.displayRange.length == b.displayRange.length &&
                shifted.style == b.style && shifted.headingLevel == b.headingLevel &&
                shifted.isEditable == b.isEditable && shifted.isInlineCode == b.isInlineCode &&
                shifted.isItalic == b.isItalic && shifted.isStrikethrough == b.isStrikethrough &&
                shifted.linkDestination == b.linkDestination && shifted.linkSourceRange == b.linkSourceRange &&
                shifted.listDepth == b.listDepth && shifted.listIndentation == b.listIndentation &&
                shifted.quoteDepth == b.quoteDepth && shifted.image == b.image && shifted.table == b.table;
            if (!same)
                return false;
            if (displayTextOf(m_old, a.displayRange) !=
                displayTextOf(m_new, {b.displayRange.location, a.displayRange.length}))
                return false;
        }
        return true;
    }

private:
    // Text before the end of the patch stays, and text from its end onwards moves. If {10, 2} is
    // replaced by 5 units, the delta is 3: position 11 stays 11 and 12 becomes 15.
    qsizetype shift(qsizetype position) const { return position < m_patch.end() ? 0 : m_delta; }

    static Projection::Run shiftedRun(Projection::Run run, qsizetype sourceShift, qsizetype displayShift)
    {
        run.sourceRange.location += sourceShift;
        run.displayRange.location += displayShift;
        if (run.linkSourceRange)
            run.linkSourceRange->location += sourceShift;
        return run;
    }

    QList<qsizetype> markedUpRuns(const Projection& projection, Range range) const
    {
        QList<qsizetype> indices;
        for (qsizetype i = 0; i < projection.runs.size(); ++i) {
            const Projection::Run& run = projection.runs[i];
            // When markup may change inside the range, runs meeting it are left out of both lists,
            // so that the remaining ones still pair up by index.
            if (!isMarkedUp(run) || (m_allowsMarkupChangeInside && meets(run.sourceRange, range)))
                continue;
            indices.append(i);
        }
        return indices;
    }

    bool blockMatches(qsizetype k) const
    {
        const Projection::Block& block = m_old.blocks[k];
        const qsizetype blockShift = shift(block.sourceRange.location);
        const qsizetype s = block.sourceRange.location + blockShift;
        // Without this check the clamped index 0 below would read from an empty list.
        if (m_new.blocks.isEmpty())
            return false;
        // Finds the last new block starting at or before `s`, which relies on blocks being in
        // source order. With starts 0, 10, 25 and `s` = 10, `after` is 2 and `n` is 1. If no block
        // starts that early, `n` is clamped to 0 and the range check decides.
        const qsizetype after = m_new.blocks.partitionPoint([&](Range source, Range) { return source.location <= s; });
        const qsizetype n = std::max<qsizetype>(0, after - 1);
        const Projection::Block& fresh = m_new.blocks[n];
        if (fresh.sourceRange != Range{s, block.sourceRange.length})
            return false;
        // Compared field by field: the block moved to its new place must be the new block.
        if (block.displayRange.length != fresh.displayRange.length || block.kind != fresh.kind ||
            block.headingLevel != fresh.headingLevel || block.fallbackReason != fresh.fallbackReason ||
            block.listDepth != fresh.listDepth || block.listIndentation != fresh.listIndentation ||
            block.quoteDepth != fresh.quoteDepth)
            return false;
        // Taken from the two blocks, since the display text need not grow by as much as the
        // source.
        const qsizetype displayShift = fresh.displayRange.location - block.displayRange.location;
        const Projection::BlockIndexRange oldRuns = m_old.runRange(k);
        const Projection::BlockIndexRange newRuns = m_new.runRange(n);
        if (oldRuns.upperBound - oldRuns.lowerBound != newRuns.upperBound - newRuns.lowerBound)
            return false;
        for (qsizetype i = 0; i < oldRuns.upperBound - oldRuns.lowerBound; ++i) {
            if (!runMatches(m_old.runs[oldRuns.lowerBound + i], m_new.runs[newRuns.lowerBound + i], blockShift,
                            displayShift))
                return false;
        }
        return true;
    }

    bool runMatches(const Projection::Run& old, const Projection::Run& fresh, qsizetype sourceShift,
                    qsizetype displayShift) const
    {
        // Once shifted, the old run must equal the new one in every field, with one exception: the
        // number of an ordered list item may differ, as when an edit above turns "2. " into "3. ".
        const Projection::Run shifted = shiftedRun(old, sourceShift, displayShift);
        const QString oldText = displayTextOf(m_old, old.displayRange);
        const QString newText = displayTextOf(m_new, fresh.displayRange);
        // Equal fields do not prove equal text, so the displayed characters are compared too.
        if (shifted == fresh)
            return oldText == newText;
        // Borrowing the new marker makes the comparison cover all other fields. The display length
        // is among them, so a marker run going from "9. " to "10. " still fails.
        Projection::Run withoutMarker = shifted;
        withoutMarker.listMarkerText = fresh.listMarkerText;
        if (withoutMarker != fresh || !old.listMarkerText || !fresh.listMarkerText ||
            !Projection::isOrderedDisplayMarker(*old.listMarkerText) ||
            !Projection::isOrderedDisplayMarker(*fresh.listMarkerText))
            return false;
        // The run showing the marker may change its text, but each side must show exactly its own
        // marker. Other runs of the item must keep their text.
        if (old.style == Projection::RunStyle::listMarker)
            return oldText == *old.listMarkerText && newText == *fresh.listMarkerText;
        return oldText == newText;
    }

    const Projection& m_old;
    const Projection& m_new;
    Range m_affected;
    Range m_patch;
    qsizetype m_delta;
    bool m_allowsMarkupChangeInside;
};

} // namespace

// Accepts ASCII digits followed by ". ", optionally with a ticked or empty box and a space. "12. "
// passes with two digits; "- " fails for having none, and "3.x" fails on the rest.
bool MarkdownVisualProjection::isOrderedDisplayMarker(QStringView markerText)
{
    qsizetype digits = 0;
    while (digits < markerText.size() && markerText[digits] >= u'0' && markerText[digits] <= u'9')
        ++digits;
    if (digits == 0)
        return false;
    const QStringView rest = markerText.sliced(digits);
    return rest == u". " || rest == u". \u2611 " || rest == u". \u2610 ";
}

bool MarkdownVisualProjection::preservesPresentation(Range affectedRange, Range patchRange,
                                                     const QString& replacementText,
                                                     const MarkdownVisualProjection& newProjection,
                                                     bool allowsMarkupChangeInside) const
{
    const qsizetype delta = replacementText.size() - patchRange.length;
    // A cheap test before the walks: replacing 2 units by 5 in a source of 100 must give 103, or
    // the new projection cannot belong to the patched source.
    if (newProjection.sourceUTF16Count != sourceUTF16Count + delta)
        return false;
    const PresentationComparison comparison(*this, newProjection, affectedRange, patchRange, delta,
                                            allowsMarkupChangeInside);
    return comparison.blocksMatch() && comparison.markedUpRunsMatch();
}

} // namespace lumaroo
