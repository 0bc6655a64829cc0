/*
 * Chooses the preview platforms to offer: the full case list in its declared order, or standard
 * alone.
 */
#include "workspace/core/PublishingPlatforms.h"

namespace lumaroo {

QList<PreviewPlatform> visiblePreviewPlatforms(bool showsChinesePlatforms)
{
    if (!showsChinesePlatforms)
        return {PreviewPlatform::standard};
    return QList<PreviewPlatform>(previewPlatformAllCases.begin(), previewPlatformAllCases.end());
}

} // namespace lumaroo
