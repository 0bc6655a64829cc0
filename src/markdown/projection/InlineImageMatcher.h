#pragma once

#include "markdown/projection/ProjectionRange.h"

#include <QList>
#include <QStringView>

namespace lumaroo::VisualProjection {

// The leftmost, non-overlapping matches of "!\[([^\]]*)\]\((<[^&<>"]+>|(?:[^()]|\([^()]*\))+)\)" in linear time.
// The expression engine retries the rest of the line from every "![", which on one long line of them takes
// quadratic time; every part of the expression here has one way to match, so one forward pass finds the same.
QList<ProjectionRange> findInlineImages(QStringView text);

} // namespace lumaroo::VisualProjection
