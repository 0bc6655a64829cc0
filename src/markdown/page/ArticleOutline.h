#pragma once

#include "markdown/page/OutlineItem.h"

#include <QList>
#include <QStringView>

namespace lumaroo {

// The headings of a text in order. A front-matter block at the start, fenced code (with both fence
// lines) and indented code hold no headings.
QList<OutlineItem> buildOutlineItems(QStringView text);

// Appends the heading on one trimmed line starting at `location`, unless the line is indented code.
// Always answers true: the scan goes on.
bool appendOutlineHeading(qsizetype location, QStringView trimmedLine, bool isIndentedCode, QList<OutlineItem>& items);

} // namespace lumaroo
