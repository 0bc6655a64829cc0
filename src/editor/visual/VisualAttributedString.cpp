/*
 * Keeps a text together with a sorted map from run start to format, and edits the formats without
 * touching the text. Public calls check their range first, then find the run holding a position by
 * stepping back from upper_bound, which relies on a run starting at 0 whenever there is text.
 * Restyling splits runs at the range's borders and rewrites those between; clearing and merging
 * both go through transformFormats. Neighbouring runs with equal formats are not joined, so
 * comparison goes by position, not by run.
 */
#include "editor/visual/VisualAttributedString.h"

#include <algorithm>
#include <stdexcept>

namespace lumaroo {

VisualAttributedString::VisualAttributedString(QString text, const QTextCharFormat& format) : m_text(std::move(text))
{
    // Empty text gets no run, so the format passed with it is dropped.
    if (!m_text.isEmpty())
        m_runs.emplace(0, format);
}

void VisualAttributedString::checkRange(Range range) const
{
    // A caller that styles outside the text has mapped a range wrongly; writing there would shift every format.
    if (range.location < 0 || range.length < 0 || range.end() > m_text.size())
        throw std::out_of_range("VisualAttributedString: range outside the text");
}

QTextCharFormat VisualAttributedString::formatAt(qsizetype position, Range* effectiveRange) const
{
    // Asking for one unit rejects the position just past the end, and any position in empty text,
    // where there would be no run to step back to.
    checkRange(Range{position, 1});
    auto next = m_runs.upper_bound(position);
    auto run = std::prev(next);
    if (effectiveRange) {
        const qsizetype end = next == m_runs.end() ? m_text.size() : next->first;
        *effectiveRange = Range{run->first, end - run->first};
    }
    return run->second;
}

void VisualAttributedString::forEachRun(Range range,
                                        const std::function<void(Range, const QTextCharFormat&)>& visit) const
{
    checkRange(range);
    // Also covers empty text, whose map has no run for std::prev to reach.
    if (range.length == 0)
        return;
    auto run = std::prev(m_runs.upper_bound(range.location));
    while (run != m_runs.end() && run->first < range.end()) {
        auto next = std::next(run);
        const qsizetype runEnd = next == m_runs.end() ? m_text.size() : next->first;
        const qsizetype start = std::max(run->first, range.location);
        const qsizetype end = std::min(runEnd, range.end());
        visit(Range{start, end - start}, run->second);
        run = next;
    }
}

// Needs a position inside non-empty text. The new run copies the format it is cut from, so a split
// alone changes no unit's look.
std::map<qsizetype, QTextCharFormat>::iterator VisualAttributedString::splitAt(qsizetype position)
{
    auto next = m_runs.upper_bound(position);
    auto run = std::prev(next);
    if (run->first == position)
        return run;
    return m_runs.emplace_hint(next, position, run->second);
}

void VisualAttributedString::setFormat(Range range, const QTextCharFormat& format)
{
    checkRange(range);
    if (range.length == 0)
        return;
    // The end is split before the write below, so the rest of a run keeps its old format: styling
    // {3, 4} in one run of 10 units leaves starts 0, 3 and 7. At the text's end a split would add
    // a run of no length.
    if (range.end() < m_text.size())
        splitAt(range.end());
    auto first = splitAt(range.location);
    auto last = m_runs.lower_bound(range.end());
    first->second = format;
    m_runs.erase(std::next(first), last);
}

void VisualAttributedString::transformFormats(Range range,
                                              const std::function<QTextCharFormat(const QTextCharFormat&)>& change)
{
    checkRange(range);
    if (range.length == 0)
        return;
    if (range.end() < m_text.size())
        splitAt(range.end());
    for (auto run = splitAt(range.location); run != m_runs.end() && run->first < range.end(); ++run)
        run->second = change(run->second);
}

void VisualAttributedString::mergeFormat(Range range, const QTextCharFormat& format)
{
    transformFormats(range, [&](const QTextCharFormat& current) {
        QTextCharFormat merged = current;
        merged.merge(format);
        return merged;
    });
}

void VisualAttributedString::clearProperty(Range range, int propertyId)
{
    transformFormats(range, [&](const QTextCharFormat& current) {
        if (!current.hasProperty(propertyId))
            return current;
        QTextCharFormat cleared = current;
        cleared.clearProperty(propertyId);
        return cleared;
    });
}

VisualAttributedString VisualAttributedString::substring(Range range) const
{
    checkRange(range);
    VisualAttributedString result;
    result.m_text = m_text.mid(range.location, range.length);
    // Clipping makes the first visited run start at the range's location, so it lands on key 0 as
    // the map requires.
    forEachRun(range, [&](Range run, const QTextCharFormat& format) {
        result.m_runs.emplace_hint(result.m_runs.end(), run.location - range.location, format);
    });
    return result;
}

void VisualAttributedString::replace(Range range, const VisualAttributedString& replacement)
{
    checkRange(range);
    const qsizetype delta = replacement.length() - range.length;
    // The run that continues after the range keeps its format from where the range ends.
    std::optional<QTextCharFormat> tail;
    // Read before the erase below removes the run it may come from.
    if (range.end() < m_text.size())
        tail = formatAt(range.end());
    // With starts 0 and 6 in 10 units, replacing {2, 3} by one unit gives a delta of -2: 6 moves
    // to 4, the replacement starts at 2 and the tail at 3.
    std::map<qsizetype, QTextCharFormat> after;
    for (auto run = m_runs.upper_bound(range.end()); run != m_runs.end(); ++run)
        after.emplace_hint(after.end(), run->first + delta, run->second);
    m_runs.erase(m_runs.lower_bound(range.location), m_runs.end());
    for (const auto& [start, format] : replacement.m_runs)
        m_runs.emplace_hint(m_runs.end(), range.location + start, format);
    if (tail && !after.contains(range.end() + delta))
        m_runs.emplace_hint(m_runs.end(), range.end() + delta, *tail);
    m_runs.merge(after);
    // The text changes last because the checks and lookups above measure against its old length.
    m_text.replace(range.location, range.length, replacement.m_text);
}

namespace {

// Qt compares two formats' properties in the order they were set, so the same properties reached by different steps
// (a fresh build, a rescale, a merge) would differ.
bool sameFormat(const QTextCharFormat& a, const QTextCharFormat& b)
{
    // properties() is a map sorted by property id, so the order of setting drops out.
    return a == b || (a.type() == b.type() && a.properties() == b.properties());
}

} // namespace

bool VisualAttributedString::operator==(const VisualAttributedString& other) const
{
    if (m_text != other.m_text)
        return false;
    bool equal = true;
    forEachRun(Range{0, m_text.size()}, [&](Range run, const QTextCharFormat& format) {
        if (!equal)
            return;
        // Runs may be cut differently on each side, so each run here is held against every run of
        // the other that it overlaps.
        other.forEachRun(
            run, [&](Range, const QTextCharFormat& otherFormat) { equal = equal && sameFormat(format, otherFormat); });
    });
    return equal;
}

} // namespace lumaroo
