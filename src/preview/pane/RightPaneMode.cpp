/*
 * Maps a pane mode to its raw string, title key and symbol name, and a raw string back to its
 * mode. The reverse lookup and the title key both build on rightPaneModeRawValue, so a changed raw
 * value changes them too.
 */
#include "preview/pane/RightPaneMode.h"

namespace lumaroo {

QString rightPaneModeRawValue(RightPaneMode mode)
{
    switch (mode) {
    case RightPaneMode::preview:
        return QStringLiteral("preview");
    case RightPaneMode::checks:
        return QStringLiteral("checks");
    case RightPaneMode::export_:
        return QStringLiteral("export");
    }
    return QStringLiteral("preview");
}

std::optional<RightPaneMode> rightPaneModeFromRawValue(const QString& rawValue)
{
    // The match is exact and case-sensitive: "checks" finds its mode, "Checks" gives nullopt.
    for (RightPaneMode mode : rightPaneModeAllCases) {
        if (rightPaneModeRawValue(mode) == rawValue) {
            return mode;
        }
    }
    return std::nullopt;
}

QString rightPaneModeTitleKey(RightPaneMode mode)
{
    return QStringLiteral("rightPane.") + rightPaneModeRawValue(mode);
}

QString rightPaneModeSymbolName(RightPaneMode mode)
{
    switch (mode) {
    case RightPaneMode::preview:
        return QStringLiteral("doc.richtext");
    case RightPaneMode::checks:
        return QStringLiteral("checkmark.seal");
    case RightPaneMode::export_:
        return QStringLiteral("square.and.arrow.up");
    }
    return QStringLiteral("doc.richtext");
}

} // namespace lumaroo
