#pragma once

#include <QtGlobal>

namespace lumaroo::VisualProjection {

// Everything the renderer's reading carries from one source line to the next; two equal states read what follows
// identically, so an update that ends its reading in the state the old reading had there can keep every later line.
// A default state is the start of a document. Kept small because a projection stores one per block.
struct RendererReadState {
    // The open fence, as CodeFenceState holds it, in four bytes: the opening run's length, negated for a tilde
    // fence; 0 while none is open.
    qint32 fence = 0;
    // Lines of the front matter block still to read, counted at every line break the renderer knows (not only line
    // feeds); -1 at the start of a document, where the block is yet to be looked for.
    qint32 frontMatterLinesLeft = -1;
    bool math : 1 = false;
    bool paragraphOpen : 1 = false;
    bool inList : 1 = false;
    bool inQuote : 1 = false;
    bool inTable : 1 = false;
    // The footnote reading's own math block, which "$$" lines toggle wherever they stand.
    bool footnoteMath : 1 = false;
    // The last line was a footnote definition or its continuation, so an indented line continues it.
    bool continuingFootnote : 1 = false;

    bool operator==(const RendererReadState&) const = default;

    // No fence and no math block open.
    bool isOutsideCodeAndMath() const { return fence == 0 && !math; }
};

} // namespace lumaroo::VisualProjection
