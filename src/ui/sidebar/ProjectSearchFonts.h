#pragma once

#include <QFont>

namespace lumaroo {

// The text styles of the project search, in logical pixels so that they keep their size beside the
// sidebar's other rows whatever the desktop's point size.
namespace projectSearchFonts {

inline QFont sized(const QFont& base, int pixels, bool semibold = false)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

inline QFont caption(const QFont& base, bool semibold = false)
{
    return sized(base, 11, semibold);
}
inline QFont caption2(const QFont& base)
{
    return sized(base, 10);
}
inline QFont callout(const QFont& base)
{
    return sized(base, 12);
}

} // namespace projectSearchFonts

} // namespace lumaroo
