#include "markdown/page/PreviewPlatform.h"

namespace lumaroo {

QString previewPlatformRawValue(PreviewPlatform platform)
{
    switch (platform) {
    case PreviewPlatform::standard:
        return QStringLiteral("standard");
    case PreviewPlatform::zhihu:
        return QStringLiteral("zhihu");
    case PreviewPlatform::toutiao:
        return QStringLiteral("toutiao");
    case PreviewPlatform::wechat:
        return QStringLiteral("wechat");
    }
    return QStringLiteral("standard");
}

std::optional<PreviewPlatform> previewPlatformFromRawValue(const QString& rawValue)
{
    for (PreviewPlatform platform : previewPlatformAllCases) {
        if (previewPlatformRawValue(platform) == rawValue) {
            return platform;
        }
    }
    return std::nullopt;
}

QString previewPlatformArticleClass(PreviewPlatform platform)
{
    return previewPlatformRawValue(platform);
}

QString previewPlatformAccentColor(PreviewPlatform platform)
{
    switch (platform) {
    case PreviewPlatform::standard:
        return QStringLiteral("#2f6fed");
    case PreviewPlatform::zhihu:
        return QStringLiteral("#1772f6");
    case PreviewPlatform::toutiao:
        return QStringLiteral("#df2f2f");
    case PreviewPlatform::wechat:
        return QStringLiteral("#16a36a");
    }
    return QStringLiteral("#2f6fed");
}

} // namespace lumaroo
