#pragma once

#include <QtGlobal>

namespace lumaroo {

// A span of the editors' text in UTF-16 code units: the unit in which selections, patches and the
// history count. Nothing here checks the span; the text storage decides whether it fits a text.
struct DocumentTextRange {
    qint64 location = 0;
    qint64 length = 0;

    bool operator==(const DocumentTextRange&) const = default;
};

} // namespace lumaroo
