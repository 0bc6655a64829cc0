#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lumaroo {

// What the right pane shows below its header.
enum class RightPaneMode { preview, checks, export_ };

inline constexpr std::array<RightPaneMode, 3> rightPaneModeAllCases{RightPaneMode::preview, RightPaneMode::checks,
                                                                    RightPaneMode::export_};

// "preview", "checks", "export"; `export_` only because `export` is a keyword.
QString rightPaneModeRawValue(RightPaneMode mode);
std::optional<RightPaneMode> rightPaneModeFromRawValue(const QString& rawValue);
// "rightPane." followed by the raw value.
QString rightPaneModeTitleKey(RightPaneMode mode);
QString rightPaneModeSymbolName(RightPaneMode mode);

} // namespace lumaroo
