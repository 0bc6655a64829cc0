/*
 * Turns a scroll behaviour into short diagnostic text; the align fraction is rounded to two
 * decimals, so unequal behaviours can print alike.
 */
#include "workspace/tabs/TextSelectionScrollBehavior.h"

namespace lumaroo {

QString TextSelectionScrollBehavior::description() const
{
    switch (m_kind) {
    case Kind::align:
        return QStringLiteral("align(") + QString::asprintf("%.2f", m_fraction) + QLatin1Char(')');
    case Kind::preserveViewport:
        return QStringLiteral("preserve");
    case Kind::reveal:
        break;
    }
    return QStringLiteral("reveal");
}

} // namespace lumaroo
