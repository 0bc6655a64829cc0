#pragma once

#include <QString>

namespace lumaroo::MarkdownRenderer {

class RenderContext;

// The HTML fragment of one block's inline Markdown (paragraph, heading, cell, item, footnote or contents entry).
// The text is raw Markdown; it is escaped here, so typed HTML shows as text. With a context, references to defined
// footnotes are numbered and recorded in it; without one they stay as written. Never fails; safe on any thread.
QString renderInline(const QString& text, RenderContext* context = nullptr);

// Emphasis and strikethrough alone (the seven fixed rewrites), on already escaped text.
QString applyEmphasis(const QString& escapedText);

} // namespace lumaroo::MarkdownRenderer
