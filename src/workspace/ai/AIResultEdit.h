#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QString>

namespace lumaroo {

// The edit that puts an assistant's answer into the document: the range replaced, what goes there, and where the
// caret ends (right after the answer's text). All in UTF-16 units.
struct AIResultEdit {
    DocumentTextRange range;
    QString replacement;
    qint64 caret = 0;

    bool operator==(const AIResultEdit&) const = default;

    // Replacing keeps the source's own leading and trailing white space and line breaks around the trimmed answer,
    // so that a source of whole lines still ends in its line break and the next line stays where it was. Inserting
    // below puts an empty line before the answer, and another after it when other text follows on the same line.
    static AIResultEdit make(const QString& documentText, DocumentTextRange source, const QString& trimmedAnswer,
                             bool insertBelow);
};

} // namespace lumaroo
