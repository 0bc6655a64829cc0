#pragma once

#include "document/buffer/DocumentTextPatch.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QRandomGenerator>
#include <QString>

namespace lumaroo::ProjectionTestSupport {

// A random document built line by line from container prefixes (nested and numbered lists, task boxes, quotes,
// quoted lists) and line bodies, with fenced blocks, "$$" blocks, tables, setext underlines, headings and blank lines
// among them, some lines ending in CR LF, and emoji and tabs inside lines.
QString randomLineDocument(QRandomGenerator& random);

// An edit of the projection's source that mostly types or deletes a character inside a line, more often inside a
// fenced block or a table than their share of the text would give; now and then it splits, joins or drops a line.
// Never splits a surrogate pair.
DocumentTextPatch randomLineEdit(const MarkdownVisualProjection& projection, QRandomGenerator& random);

} // namespace lumaroo::ProjectionTestSupport
