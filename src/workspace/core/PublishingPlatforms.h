#pragma once

#include "markdown/page/PreviewPlatform.h"

#include <QList>

namespace lumaroo {

// The platforms offered: all four in order when the Chinese platforms are shown, else only standard.
QList<PreviewPlatform> visiblePreviewPlatforms(bool showsChinesePlatforms);

} // namespace lumaroo
