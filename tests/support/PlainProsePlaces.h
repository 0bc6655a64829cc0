#pragma once

// Where a random walk can type into the visual editor and know exactly what the source becomes.

#include "markdown/projection/MarkdownVisualProjection.h"

#include <QList>

namespace lumaroo::test {

// A place in the visual display inside plain prose, letters on both sides, where a typed letter edits exactly the
// same place of the source: its display offset and the source offset it stands for.
struct PlainPlace {
    qsizetype display = 0;
    qsizetype source = 0;
};

inline QList<PlainPlace> plainPlaces(const MarkdownVisualProjection& projection)
{
    using Kind = MarkdownVisualProjection::BlockKind;
    QList<PlainPlace> places;
    for (const MarkdownVisualProjection::Run& run : projection.runs) {
        if (!run.isEditable || run.isAttachment() || run.isInlineCode || run.linkDestination ||
            run.style != MarkdownVisualProjection::RunStyle::body || !run.isLengthPreserving())
            continue;
        bool inProse = false;
        for (const MarkdownVisualProjection::Block& block : projection.blocks) {
            if (block.sourceRange.location <= run.sourceRange.location &&
                run.sourceRange.end() <= block.sourceRange.end())
                inProse = block.kind == Kind::paragraph || block.kind == Kind::heading;
        }
        if (!inProse || projection.source.sliced(run.sourceRange.location, run.sourceRange.length) !=
                            projection.displayText.sliced(run.displayRange.location, run.displayRange.length))
            continue;
        for (qsizetype i = 1; i + 1 < run.displayRange.length; ++i) {
            const qsizetype d = run.displayRange.location + i;
            if (projection.displayText.at(d - 1).isLetter() && projection.displayText.at(d).isLetter() &&
                projection.displayText.at(d + 1).isLetter())
                places.append({d, run.sourceRange.location + i});
        }
    }
    return places;
}

} // namespace lumaroo::test
