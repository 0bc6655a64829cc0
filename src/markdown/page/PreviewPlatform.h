#pragma once

#include "platform/localization/Localization.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace lumaroo {

// The publishing platform an article is shown or copied for. It selects the page's article class,
// accent colour and platform style block, and the form of the clipboard HTML. The preview owns the
// choice; the renderer only reads it, so the type lives here, below both.
enum class PreviewPlatform { standard, zhihu, toutiao, wechat };

inline constexpr std::array<PreviewPlatform, 4> previewPlatformAllCases{
    PreviewPlatform::standard, PreviewPlatform::zhihu, PreviewPlatform::toutiao, PreviewPlatform::wechat};

// Raw values equal the case names.
QString previewPlatformRawValue(PreviewPlatform platform);
std::optional<PreviewPlatform> previewPlatformFromRawValue(const QString& rawValue);

// The class the page's `main` element carries beside "article".
QString previewPlatformArticleClass(PreviewPlatform platform);
// "#rrggbb" in lower case, as the page's style sheet writes it.
QString previewPlatformAccentColor(PreviewPlatform platform);

// Localisation keys of the platform's name, of its copy command and of that command's help text.
QString previewPlatformTitleKey(PreviewPlatform platform);
QString previewPlatformCopyTitleKey(PreviewPlatform platform);
QString previewPlatformCopyHelpKey(PreviewPlatform platform);

// The same texts in the interface language; a key without a text shows itself.
QString previewPlatformTitle(PreviewPlatform platform,
                             const std::function<QString(const QString&)>& lookup = lumaroo::localizedString);
QString previewPlatformCopyTitle(PreviewPlatform platform,
                                 const std::function<QString(const QString&)>& lookup = lumaroo::localizedString);
QString previewPlatformCopyHelp(PreviewPlatform platform,
                                const std::function<QString(const QString&)>& lookup = lumaroo::localizedString);

} // namespace lumaroo
