#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace lumaroo {

// Reads "line" or "line:column" (a full-width colon too, spaces around either part) as typed into the
// go-to-line prompt; none for anything else or a value below 1. No upper bound: the jump clamps.
std::optional<std::pair<qint64, qint64>> parseGoToLineInput(const QString& text);

} // namespace lumaroo
