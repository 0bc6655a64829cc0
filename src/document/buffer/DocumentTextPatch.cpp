/*
 * Writes a text patch as a JSON object and reads one back, using the same three keys both ways.
 */
#include "document/buffer/DocumentTextPatch.h"

#include "document/history/DocumentJSON.h"

namespace lumaroo {

QJsonObject DocumentTextPatch::toJson() const
{
    return {
        {QStringLiteral("range"), documentJSON::range(range)},
        {QStringLiteral("expectedText"), expectedText},
        {QStringLiteral("replacementText"), replacementText},
    };
}

DocumentTextPatch DocumentTextPatch::fromJson(const QJsonObject& object)
{
    // Filled by position, so the order must follow the struct's fields; swapping the two strings
    // would still compile.
    return {
        documentJSON::rangeMember(object, "range"),
        documentJSON::stringMember(object, "expectedText"),
        documentJSON::stringMember(object, "replacementText"),
    };
}

} // namespace lumaroo
