#pragma once

#include "markdown/page/PreviewPlatform.h"
#include "markdown/page/PublishingTheme.h"

#include <QList>

namespace lumaroo {

// The platforms offered: all four in order when the Chinese platforms are shown, else only standard.
QList<PreviewPlatform> visiblePreviewPlatforms(bool showsChinesePlatforms);

// The theme's name in the interface language.
QString publishingThemeTitle(PublishingTheme theme);

} // namespace lumaroo
