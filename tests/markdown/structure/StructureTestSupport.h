#pragma once

#include "document/buffer/DocumentTextPatch.h"

#include <QString>

namespace lumaroo::StructureTestSupport {

// A case's source with its caret written as "|": the text without it and the caret's offset.
struct Caret {
    QString text;
    qsizetype location = 0;
};
Caret caret(const QString& marked);

// The text with the patch applied, after checking that the patch's expected text stands at its range.
QString applied(const QString& text, const DocumentTextPatch& patch);

} // namespace lumaroo::StructureTestSupport
