#pragma once

#include <QString>
#include <QStringList>

namespace lumaroo::MarkdownRenderer {

// The body HTML of a Markdown document: the fragment inside the article element of the preview, the exports and
// the clipboard payloads. The renderer keeps the writer's lines: every non-blank text line is its own block, each run
// of blank lines one gap element, and every top-level block carries the 1-based number of its source line in
// `data-source-line`. Text from the document is always escaped; typed HTML shows as text.
//
// A pure function of the text: safe to call from several threads at once. Never fails; unclosed fences and math
// blocks render as if closed at the end of the text.
QString renderBodyHTML(const QString& markdown);

// The lines of a text: an empty text is one empty line, and a text ending in CR or LF gets a final empty line.
QStringList splitLines(const QString& text);

// Turns the pending blank lines into one gap element (at most 4 lines high) when some block was emitted already,
// and resets the count.
void flushParagraphGap(int& pendingBlankLines, QStringList& outputBlocks);

} // namespace lumaroo::MarkdownRenderer
