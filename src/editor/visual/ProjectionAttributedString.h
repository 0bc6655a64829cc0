#pragma once

#include "editor/visual/VisualAttributedString.h"
#include "editor/visual/VisualDisplayAttributes.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QList>

namespace lumaroo {

// The display text of a projection styled from its runs, at the base size: the first layer of the visual editor's
// display, before quotes, blocks left as source, scaling and attachments.
VisualAttributedString projectionAttributedString(const MarkdownVisualProjection& projection,
                                                  const VisualDisplayPalette& palette);
// The same for one display range only; its positions start at the range's location. Throws
// MarkdownEditorContentBoundaryError(invalidSelection) for a range outside the display text.
VisualAttributedString projectionAttributedSubstring(const MarkdownVisualProjection& projection,
                                                     ProjectionRange displayRange, const VisualDisplayPalette& palette);
// Styles `range` of `text` from `runs`, given in display positions that are `displayOffset` ahead of the text's.
void applyRunAttributes(VisualAttributedString& text, ProjectionRange range,
                        const QList<MarkdownVisualProjection::Run>& runs, qsizetype displayOffset,
                        const VisualDisplayPalette& palette);

} // namespace lumaroo
