#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"

namespace lumaroo {

// A stretch of lines projected on its own, as flat lists that a local update trims before it splices them in place
// of the blocks the stretch replaces.
struct ProjectionFragment {
    QString source;
    QString displayText;
    qsizetype sourceUTF16Count = 0;
    qsizetype displayUTF16Count = 0;
    QList<MarkdownVisualProjection::Block> blocks;
    QList<MarkdownVisualProjection::Run> runs;

    ProjectionFragment() = default;
    explicit ProjectionFragment(const QString& text) : ProjectionFragment(MarkdownVisualProjection(text)) {}
    explicit ProjectionFragment(const MarkdownVisualProjection& projection)
        : source(projection.source), displayText(projection.displayText), sourceUTF16Count(projection.sourceUTF16Count),
          displayUTF16Count(projection.displayUTF16Count), blocks(projection.blocks.toList()),
          runs(projection.runs.toList())
    {
    }

    // Drops the last block and its runs (those at the fragment's source end): the empty line after a last line
    // feed, which belongs to whatever follows the stretch.
    void dropTrailingEmptyBlock()
    {
        blocks.removeLast();
        while (!runs.isEmpty() && runs.last().sourceRange.location >= sourceUTF16Count)
            runs.removeLast();
    }
};

} // namespace lumaroo
