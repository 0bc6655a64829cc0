#pragma once

#include <QtGlobal>

namespace lumaroo {

// A location and a length in UTF-16 code units of the source or of the display text.
struct ProjectionRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    ProjectionRange shifted(qsizetype delta) const { return {location + delta, length}; }
    bool operator==(const ProjectionRange&) const = default;
};

} // namespace lumaroo
