/*
 * Chooses the preview platforms to offer from one flag, and turns a publishing theme into display
 * text through its localization key.
 */
#include "workspace/core/PublishingChoices.h"

#include "platform/localization/Localization.h"

namespace lumaroo {

QList<PreviewPlatform> visiblePreviewPlatforms(bool showsChinesePlatforms)
{
    if (!showsChinesePlatforms)
        return {PreviewPlatform::standard};
    return QList<PreviewPlatform>(previewPlatformAllCases.begin(), previewPlatformAllCases.end());
}

QString publishingThemeTitle(PublishingTheme theme)
{
    return localizedString(publishingThemeTitleKey(theme));
}

} // namespace lumaroo
