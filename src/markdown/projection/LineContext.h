#pragma once

#include <QStringView>

namespace lumaroo::VisualProjection {

// What the source line around one offset says about its surroundings: whether an edit there could turn it into or
// out of a table row, a footnote definition or a heading, or give it a line break of another kind.
struct LineContext {
    bool hasTablePipes = false;
    qsizetype tableCellCount = -1;
    bool hasForeignLineBreak = false;
    bool isFootnoteLine = false;
    bool isHeadingLine = false;
    bool operator==(const LineContext&) const = default;
};

LineContext lineContext(QStringView text, qsizetype offset);

} // namespace lumaroo::VisualProjection
