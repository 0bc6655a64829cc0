#pragma once

#include "workspace/core/InterfaceTheme.h"

#include <QPalette>

namespace lumaroo {

// The widget palette that stands for a theme's colour scheme and accent under the Fusion style.
QPalette themePalette(InterfaceTheme theme);

} // namespace lumaroo
