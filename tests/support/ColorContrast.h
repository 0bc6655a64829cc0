#pragma once

// How far apart two colours read for the eye: relative luminance and the contrast ratio between two colours, as
// accessibility guidance measures them (1 for the same colour, 21 for black on white).

#include <QColor>

#include <algorithm>
#include <cmath>

namespace lumaroo::test {

inline double luminance(const QColor& color)
{
    const auto linear = [](float channel) {
        return channel <= 0.03928f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

inline double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace lumaroo::test
