/*
 * Maintains a sorted list of display ranges that await styles while edits and styling passes
 * arrive. reset rebuilds the list through add, edits shift or widen its entries, and finished
 * styling is cut out of it. The changing methods build a new list and swap it in, keeping the
 * order and the gaps between entries. nextWithin leaves the list alone, so a caller must report
 * the styled piece to remove before asking again, or it gets the same piece.
 */
#include "editor/visual/VisualStyleBacklog.h"

#include <algorithm>

namespace lumaroo {

void VisualStyleBacklog::reset(const QList<Range>& ranges)
{
    m_ranges.clear();
    for (const Range& range : ranges)
        add(range);
}

void VisualStyleBacklog::add(Range range)
{
    if (range.length <= 0)
        return;
    qsizetype start = range.location;
    qsizetype end = range.end();
    QList<Range> merged;
    merged.reserve(m_ranges.size() + 1);
    bool placed = false;
    for (const Range& existing : std::as_const(m_ranges)) {
        // Strict comparisons on both sides make ranges that merely touch join: with 0 to 5 stored,
        // adding 5 to 8 gives 0 to 8.
        if (existing.end() < start) {
            merged.append(existing);
        } else if (existing.location > end) {
            if (!placed)
                merged.append(Range{start, end - start});
            placed = true;
            merged.append(existing);
        } else {
            start = std::min(start, existing.location);
            end = std::max(end, existing.end());
        }
    }
    if (!placed)
        merged.append(Range{start, end - start});
    m_ranges = std::move(merged);
}

void VisualStyleBacklog::noteTextChange(Range replaced, qsizetype insertedLength)
{
    if (m_ranges.isEmpty())
        return;
    const qsizetype delta = insertedLength - replaced.length;
    QList<Range> moved;
    moved.reserve(m_ranges.size());
    std::optional<Range> widened;
    for (const Range& range : std::as_const(m_ranges)) {
        if (range.end() < replaced.location) {
            moved.append(range);
        } else if (range.location > replaced.end()) {
            moved.append(range.shifted(delta));
        } else {
            // The stretch touches the change: it reaches over the new text, and its own ends move with it.
            const qsizetype start = std::min(range.location, replaced.location);
            // With 10 to 30 waiting and 12 to 22 replaced by 3 units, delta is -7 and the end
            // becomes 23. With 10 to 15 waiting, the end lies in the replaced text and becomes 12
            // + 3 = 15.
            const qsizetype end =
                std::max(range.end() <= replaced.end() ? replaced.location + insertedLength : range.end() + delta,
                         replaced.location + insertedLength);
            widened = widened ? Range{std::min(widened->location, start),
                                      std::max(widened->end(), end) - std::min(widened->location, start)}
                              : Range{start, end - start};
        }
    }
    m_ranges = std::move(moved);
    // Goes through add, which joins neighbours it now touches and drops a stretch whose text was
    // deleted whole.
    if (widened)
        add(*widened);
}

void VisualStyleBacklog::remove(Range styled)
{
    // A zero length must stop here: inside a waiting range it would leave two touching pieces.
    if (styled.length <= 0 || m_ranges.isEmpty())
        return;
    QList<Range> left;
    left.reserve(m_ranges.size() + 1);
    for (const Range& range : std::as_const(m_ranges)) {
        if (range.end() <= styled.location || range.location >= styled.end()) {
            left.append(range);
            continue;
        }
        if (range.location < styled.location)
            left.append(Range{range.location, styled.location - range.location});
        if (range.end() > styled.end())
            left.append(Range{styled.end(), range.end() - styled.end()});
    }
    m_ranges = std::move(left);
}

std::optional<VisualStyleBacklog::Range> VisualStyleBacklog::nextWithin(Range window, qsizetype limit) const
{
    for (const Range& range : m_ranges) {
        const qsizetype start = std::max(range.location, window.location);
        const qsizetype end = std::min(range.end(), window.end());
        // A limit below one still yields one unit, so a caller that loops makes progress.
        if (start < end)
            return Range{start, std::min(end - start, std::max<qsizetype>(limit, 1))};
        if (range.location >= window.end())
            break;
    }
    return std::nullopt;
}

} // namespace lumaroo
