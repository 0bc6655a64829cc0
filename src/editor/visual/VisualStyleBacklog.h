#pragma once

#include "markdown/projection/ProjectionRange.h"

#include <QList>

#include <optional>

namespace lumaroo {

// The stretches of the display that a large install put in as plain text and that still wait for their styles,
// kept in display positions while the text changes around and inside them. Styling a stretch twice does no harm,
// so a change that meets a stretch widens it rather than guessing. Sorted, apart and never empty.
class VisualStyleBacklog final {
public:
    using Range = ProjectionRange;

    bool isEmpty() const { return m_ranges.isEmpty(); }
    const QList<Range>& ranges() const { return m_ranges; }

    void reset(const QList<Range>& ranges);
    void clear() { m_ranges.clear(); }
    // `replaced` became `insertedLength` units: stretches after it move, one it meets covers the new text too.
    void noteTextChange(Range replaced, qsizetype insertedLength);
    // `styled` has its styles now.
    void remove(Range styled);
    // The first waiting part of `window`, at most `limit` units long; none when nothing in it waits.
    std::optional<Range> nextWithin(Range window, qsizetype limit) const;

private:
    void add(Range range);

    QList<Range> m_ranges;
};

} // namespace lumaroo
