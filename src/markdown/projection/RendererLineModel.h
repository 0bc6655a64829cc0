#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"

#include <QList>
#include <QStringView>

namespace lumaroo::VisualProjection {

// What the preview renderer makes of each source line (code, footnote, indented code, paragraph continuation),
// replayed over the whole source so that the visual editor never shows as text what the preview shows as code.
QList<MarkdownVisualProjection::RendererLine> rendererLines(QStringView source, const QList<ProjectionRange>& lines);

// Whether the renderer reads the text after `source` as it reads the start of a document: no fence and no math
// block left open. A projection of a stretch of lines on its own starts in this state.
bool rendererEndsOutsideCodeAndMath(QStringView source);

// The source line ranges: split at line feeds, each with its line feed; a source of n line feeds has n + 1 lines.
QList<ProjectionRange> sourceLines(QStringView source);

} // namespace lumaroo::VisualProjection
