#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"

#include <QString>
#include <QStringList>

namespace lumaroo::ProjectionTestSupport {

// A compact dump of a projection: one line per block and per run, so that a table of cases can state the whole
// expected result in a few lines.
//   block: "paragraph 0+5 0+5", "heading1 0+8 0+6", "source(fenced-source) 0+9 0+9", "orderedList d0 i2 q1 ..."
//   run:   "  body 2+5 0+5 \"Title\"", with flags "code", "italic", "strike", "link=dest", "image", "table",
//          "ro" for a run that is not editable
QString dump(const MarkdownVisualProjection& projection);

// Every invariant a finished projection must keep; the empty list when it keeps them all.
QStringList invariantViolations(const MarkdownVisualProjection& projection);

// A text with its control and non-ASCII characters escaped, for failure messages.
QString visible(const QString& text);

} // namespace lumaroo::ProjectionTestSupport
