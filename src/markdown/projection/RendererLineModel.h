#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"
#include "markdown/projection/RendererReadState.h"

#include <QList>
#include <QStringView>
#include <QtGlobal>

namespace lumaroo::VisualProjection {

struct RendererReading {
    QList<MarkdownVisualProjection::RendererLine> lines; // one per source line read
    QList<RendererReadState> statesAtLineStarts;         // the state before each line read (same size as lines)
    RendererReadState end;                               // the state after the last line
};

// Reads `lines`, ranges into `text` as sourceLines gives them, starting in `start`. The ranges may be any run of
// consecutive source lines of `text`: to resume at line i of an earlier reading of the same text, pass its lines
// from i on with the state it had at line i. A default `start` takes the document to begin at the first range, and
// looks for its front matter in `text` from there to the end.
RendererReading readRenderer(QStringView text, const QList<ProjectionRange>& lines,
                             const RendererReadState& start = {});

// What the preview renderer makes of each source line (code, footnote, indented code, paragraph continuation),
// replayed over the whole source so that the visual editor never shows as text what the preview shows as code.
QList<MarkdownVisualProjection::RendererLine> rendererLines(QStringView source, const QList<ProjectionRange>& lines);

// Whether the renderer reads the text after `source` as it reads the start of a document: no fence and no math
// block left open. A projection of a stretch of lines on its own starts in this state.
bool rendererEndsOutsideCodeAndMath(QStringView source);

// The source line ranges: split at line feeds, each with its line feed; a source of n line feeds has n + 1 lines.
QList<ProjectionRange> sourceLines(QStringView source);

} // namespace lumaroo::VisualProjection
