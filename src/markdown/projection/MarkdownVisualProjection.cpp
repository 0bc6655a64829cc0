/*
 * Gives the enumerators of three projection enums as fixed strings spelled like the enumerators
 * themselves. The switches have no default branch, and the last case breaks to the return after
 * the switch, so every path returns a string while a compiler that warns about unhandled
 * enumerators can still point out a new one.
 */
#include "markdown/projection/MarkdownVisualProjection.h"

namespace lumaroo {

QString toString(MarkdownVisualProjection::BlockKind kind)
{
    using K = MarkdownVisualProjection::BlockKind;
    switch (kind) {
    case K::paragraph:
        return QStringLiteral("paragraph");
    case K::heading:
        return QStringLiteral("heading");
    case K::unorderedList:
        return QStringLiteral("unorderedList");
    case K::orderedList:
        return QStringLiteral("orderedList");
    case K::blockquote:
        return QStringLiteral("blockquote");
    case K::source:
        return QStringLiteral("source");
    // A value cast from outside the enumeration also ends at the return below and reads as
    // "table"; the other two functions fall back to "separator" and "right".
    case K::table:
        break;
    }
    return QStringLiteral("table");
}

QString toString(MarkdownVisualProjection::RunStyle style)
{
    using S = MarkdownVisualProjection::RunStyle;
    switch (style) {
    case S::body:
        return QStringLiteral("body");
    case S::strong:
        return QStringLiteral("strong");
    case S::heading:
        return QStringLiteral("heading");
    case S::strongHeading:
        return QStringLiteral("strongHeading");
    case S::listMarker:
        return QStringLiteral("listMarker");
    case S::source:
        return QStringLiteral("source");
    case S::separator:
        break;
    }
    return QStringLiteral("separator");
}

QString toString(MarkdownVisualProjection::Table::Alignment alignment)
{
    using A = MarkdownVisualProjection::Table::Alignment;
    switch (alignment) {
    case A::left:
        return QStringLiteral("left");
    case A::center:
        return QStringLiteral("center");
    case A::right:
        break;
    }
    return QStringLiteral("right");
}

} // namespace lumaroo
