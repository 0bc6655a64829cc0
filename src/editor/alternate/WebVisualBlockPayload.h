#pragma once

#include "markdown/projection/MarkdownVisualProjection.h"

#include <QVariant>

#include <optional>

namespace lumaroo {

// How blocks of a projection travel to the web page, and how the page's whole numbers and ranges are read back.
// Values come as the channel delivers them: an invalid QVariant stands for an absent value.
struct WebVisualBlockPayload {
    // The block objects of the indices in `blocks`, in order; the range lies within the projection's blocks.
    static QVariantList blockPayload(MarkdownVisualProjection::BlockIndexRange blocks,
                                     const MarkdownVisualProjection& projection);
    // A whole number of 0 or more that fits a signed 64-bit integer, from a number that is not a Boolean.
    static std::optional<qint64> readNonNegativeInteger(const QVariant& value);
    // {"location", "length"} read as whole numbers whose sum fits a signed 64-bit integer.
    static std::optional<ProjectionRange> readRange(const QVariant& value);
};

} // namespace lumaroo
