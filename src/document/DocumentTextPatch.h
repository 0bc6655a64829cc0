#pragma once

#include "document/DocumentTextRange.h"

#include <QString>

namespace lumaroo {

// One replacement in the editors' text: the range, the text that must stand there, and the text
// that takes its place. Strings compare unit for unit, which for well-formed text is byte equality
// of their UTF-8 forms.
struct DocumentTextPatch {
    DocumentTextRange range;
    QString expectedText;
    QString replacementText;

    bool operator==(const DocumentTextPatch&) const = default;
};

} // namespace lumaroo
