#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QJsonObject>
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

    // {"range": [location, length], "expectedText": ..., "replacementText": ...}; every key required.
    // fromJson throws DocumentJSONError.
    QJsonObject toJson() const;
    static DocumentTextPatch fromJson(const QJsonObject& object);
};

} // namespace lumaroo
