#pragma once

#include "markdown/page/PreviewPlatform.h"
#include "workspace/core/InterfaceTheme.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>

namespace lumaroo {

class UserDefaults;

// The application colours a preview page takes on. The colour scheme is the interface theme's: the
// engine itself always prefers light pages, whatever the application shows around them.
struct PreviewDecorationColors {
    QColor editorBackground;
    QColor selection;
    QColor selectionText;
    ColorScheme colorScheme = ColorScheme::light;
    bool operator==(const PreviewDecorationColors&) const = default;
};

PreviewDecorationColors previewDecorationColors(InterfaceTheme theme, const UserDefaults& defaults);

// "rgba(r, g, b, a)" in sRGB, the alpha with three decimals whatever the locale.
QString cssRGBAColor(const QColor& color);

// The class the page script puts on <html> while an image shows at its original size; the engine has
// no ":has()" to find out by itself.
inline constexpr const char* previewExpandedImageClass = "lumaroo-preview-image-expanded";

// The page's own CSS, appended to its first style element, else put before every "</head>", else
// the page is wrapped into a whole document around it. The page takes the colour scheme of its
// background (light for WeChat's white page, else the theme's): style rules that ask for the preferred
// colour scheme alone answer for that scheme, and the root element declares it, which the colour
// scheme script reads for the page's own scripts.
QString decoratePreviewHTML(const QString& html, const PreviewDecorationColors& colors, PreviewPlatform platform,
                            double previewFontSize);

// The scheme a decorated page is shown in.
ColorScheme previewPageColorScheme(const PreviewDecorationColors& colors, PreviewPlatform platform);

// Points every local image source outside scripts at its absolute path under the preview's scheme, which
// serves it after the checked read, and every local media source at its absolute file: URL (the request
// filter refuses anything but a regular file). The content revision is the query, so a changed file is
// read anew with the next revision.
QString rewriteLocalMediaSources(const QString& html, const std::optional<QString>& baseDirectory, qint64 revision);

// Both of the above at once, written straight as the UTF-8 the page is served in: the page of a long
// document is held once as text (the caller's) and once as bytes, never copied on the way between.
QByteArray decoratePreviewPage(const QString& html, const PreviewDecorationColors& colors, PreviewPlatform platform,
                               double previewFontSize, const std::optional<QString>& baseDirectory, qint64 revision);

} // namespace lumaroo
