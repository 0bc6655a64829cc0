#pragma once

#include <QFont>

namespace lumaroo {

// The sidebar's text styles, in logical pixels so that its rows keep their sizes beside each other
// whatever the desktop's point size.
namespace sidebarFonts {

inline QFont sized(const QFont& base, int pixels, bool semibold = false)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return font;
}

// The rows' titles.
inline QFont title(const QFont& base, bool semibold)
{
    return sized(base, 13, semibold);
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

} // namespace sidebarFonts

} // namespace lumaroo
