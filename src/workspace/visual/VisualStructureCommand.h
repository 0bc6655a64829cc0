#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <QtGlobal>

namespace lumaroo {

// The structural keys and commands of the visual editor, as the surface hands them to its participant. A quote
// takes the first three (anything else outdents there); a list takes any code above 2 as the task toggle.
enum class VisualStructureCommand : quint8 {
    enter = 0,      // Return
    indent = 1,     // Tab
    outdent = 2,    // Shift+Tab
    toggleTask = 3, // a click on a task box
};

// What a structural command prepared: the projection the surface installs next and the display selection it shows.
struct MarkdownVisualPreparedNativeChange {
    MarkdownVisualProjection projection;
    DocumentTextRange selection;
};

} // namespace lumaroo
