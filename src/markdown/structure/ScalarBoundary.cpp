/*
 * Checks that selection edges lie inside the text and never split a surrogate pair.
 */
#include "markdown/structure/ScalarBoundary.h"

namespace lumaroo {

bool isScalarBoundary(qsizetype offset, QStringView text)
{
    // Offsets outside the text pass too; isValidSelection tests the range itself.
    if (offset <= 0 || offset >= text.size())
        return true;
    return !(text[offset - 1].isHighSurrogate() && text[offset].isLowSurrogate());
}

bool isValidSelection(qsizetype location, qsizetype length, QStringView text)
{
    // Subtracting from the size, once location is known to fit, avoids overflow in location +
    // length.
    if (location < 0 || length < 0 || location > text.size() || length > text.size() - location)
        return false;
    return isScalarBoundary(location, text) && isScalarBoundary(location + length, text);
}

} // namespace lumaroo
