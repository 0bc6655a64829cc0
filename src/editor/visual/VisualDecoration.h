#pragma once

#include "editor/visual/VisualAttributedString.h"

#include <QColor>

namespace lumaroo {

// Inline decoration of a range of the display, one font run at a time: each derives its font from the run's
// styled font (the 16-point system font where it has none) and marks the run as decorated, keeping the font in its
// token so that rescaling keeps the decoration.
void decorateBold(VisualAttributedString& text, ProjectionRange range);
void decorateItalic(VisualAttributedString& text, ProjectionRange range);
void decorateInlineCode(VisualAttributedString& text, ProjectionRange range, const QColor& background);
void decorateSerifItalic(VisualAttributedString& text, ProjectionRange range);
void decorateColoredBold(VisualAttributedString& text, ProjectionRange range, const QColor& foreground);

// The span stylers: the decoration above applied to every font run of the range by itself.
void applyStrongSpan(VisualAttributedString& text, ProjectionRange range);
void applyItalicSpan(VisualAttributedString& text, ProjectionRange range);
void applyCodeSpan(VisualAttributedString& text, ProjectionRange range, const QColor& background);
void applyMathSpan(VisualAttributedString& text, ProjectionRange range);
void applyAlertMarkerSpan(VisualAttributedString& text, ProjectionRange range, const QColor& accent);

} // namespace lumaroo
