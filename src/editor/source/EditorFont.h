#pragma once

#include "workspace/core/EditorFontChoice.h"

#include <QFont>

namespace lumaroo {

// The editor's font for a choice, at a size in pixels; never fails. A named family that is not installed falls
// back to the next one and finally to the system's general font; the size is passed through unchanged. The
// monospaced choice gives a font Qt reports as fixed pitch whenever one is installed, even where the desktop's fixed
// font is not.
QFont makeFont(EditorFontChoice choice, qreal size);

// The families a choice tries, in order; empty for the choices that take a system font directly.
QStringList editorFontFamilies(EditorFontChoice choice);

} // namespace lumaroo
