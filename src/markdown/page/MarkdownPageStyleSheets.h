#pragma once

#include "markdown/page/ExportTemplate.h"
#include "markdown/page/PreviewPlatform.h"

#include <QString>

namespace lumaroo::MarkdownRenderer {

// The blocks of the page's one style sheet, in page order: base, platform, WeChat theme (see
// wechatThemeStyleSheet), template and template font scale. None ends with a line break.

// Styles every element the renderer produces, with a light and a dark colour scheme.
QString baseStyleSheet(PreviewPlatform platform, ExportTemplate exportTemplate);
// Each publishing platform's own look, scoped to `.article.<platform>`.
QString platformStyleSheet(PreviewPlatform platform);
// The chosen export template's measurements; empty for `clean`.
QString templateStyleSheet(ExportTemplate exportTemplate);
// Sets --template-font-scale to the template's body size over 16; empty when that is 1.
QString templateFontScaleStyleSheet(ExportTemplate exportTemplate);

} // namespace lumaroo::MarkdownRenderer
