#pragma once

#include <QStringView>

namespace lumaroo {

// Whether an offset may stand at a selection edge: anywhere except between the two halves of a surrogate pair.
bool isScalarBoundary(qsizetype offset, QStringView text);

// Both edges of a selection inside the text and on scalar boundaries.
bool isValidSelection(qsizetype location, qsizetype length, QStringView text);

} // namespace lumaroo
