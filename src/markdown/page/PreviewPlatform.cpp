/*
 * Maps a preview platform to the strings that depend on it: raw value, article class, accent
 * colour and localisation keys. Parsing, the article class and the title key all build on the raw
 * value, while the keys of the copy command and its help are written out per platform. The three
 * text functions build a key and hand it to the caller's lookup. A value outside the enumerators
 * gets the answers of the standard platform.
 */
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
    // Searches through the forward mapping, so the strings exist once; a platform absent from
    // previewPlatformAllCases would not be parsed.
    for (PreviewPlatform platform : previewPlatformAllCases) {
        if (previewPlatformRawValue(platform) == rawValue) {
            return platform;
        }
    }
    return std::nullopt;
}

QString previewPlatformArticleClass(PreviewPlatform platform)
{
    // Changing a raw value also changes this class, so selectors such as ".article.wechat" in
    // wechatThemeStyleSheet would have to follow.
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

QString previewPlatformTitleKey(PreviewPlatform platform)
{
    return QStringLiteral("preview.") + previewPlatformRawValue(platform);
}

QString previewPlatformCopyTitleKey(PreviewPlatform platform)
{
    switch (platform) {
    case PreviewPlatform::standard:
        return QStringLiteral("command.copyStandardMarkdown");
    case PreviewPlatform::zhihu:
        return QStringLiteral("command.copyZhihuMarkdown");
    case PreviewPlatform::toutiao:
        return QStringLiteral("command.copyToutiao");
    case PreviewPlatform::wechat:
        return QStringLiteral("command.copyWechat");
    }
    return QStringLiteral("command.copyStandardMarkdown");
}

QString previewPlatformCopyHelpKey(PreviewPlatform platform)
{
    switch (platform) {
    case PreviewPlatform::standard:
        return QStringLiteral("help.copyStandardMarkdown");
    case PreviewPlatform::zhihu:
        return QStringLiteral("help.copyZhihuMarkdown");
    case PreviewPlatform::toutiao:
        // The help key cannot be derived from the command key by swapping the prefix:
        // "command.copyToutiao" pairs with "help.copyToutiaoRichText".
        return QStringLiteral("help.copyToutiaoRichText");
    case PreviewPlatform::wechat:
        return QStringLiteral("help.copyWechatHTML");
    }
    return QStringLiteral("help.copyStandardMarkdown");
}

QString previewPlatformTitle(PreviewPlatform platform, const std::function<QString(const QString&)>& lookup)
{
    // The lookup must hold a callable, since calling an empty std::function throws
    // std::bad_function_call.
    return lookup(previewPlatformTitleKey(platform));
}

QString previewPlatformCopyTitle(PreviewPlatform platform, const std::function<QString(const QString&)>& lookup)
{
    return lookup(previewPlatformCopyTitleKey(platform));
}

QString previewPlatformCopyHelp(PreviewPlatform platform, const std::function<QString(const QString&)>& lookup)
{
    return lookup(previewPlatformCopyHelpKey(platform));
}

} // namespace lumaroo
