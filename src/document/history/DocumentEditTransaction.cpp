/*
 * Converts transactions and committed edits to JSON objects and back. A committed edit nests its
 * transaction and its inverse patch as objects, so reading or writing one runs through the
 * transaction's own conversion. The documentJSON helpers throw at the first member they cannot
 * read, so a caller gets a whole value or none. Whether an edit fits a document is not decided
 * here but when the history commits it.
 */
#include "document/history/DocumentEditTransaction.h"

#include "document/history/DocumentJSON.h"

namespace lumaroo {

using namespace documentJSON;

QJsonObject DocumentEditTransaction::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuid(id)},
        {QStringLiteral("documentID"), uuid(documentID)},
        {QStringLiteral("baseRevision"), unsignedNumber(baseRevision)},
        {QStringLiteral("patch"), patch.toJson()},
        {QStringLiteral("selectionBefore"), range(selectionBefore)},
        {QStringLiteral("selectionAfter"), range(selectionAfter)},
        {QStringLiteral("origin"), documentEditOriginRawValue(origin)},
        {QStringLiteral("retainedPayloadByteCount"), signedNumber(retainedPayloadByteCount)},
    };
    if (undoGroupID) {
        object.insert(QStringLiteral("undoGroupID"), uuid(*undoGroupID));
    }
    return object;
}

DocumentEditTransaction DocumentEditTransaction::fromJson(const QJsonObject& object)
{
    DocumentEditTransaction transaction;
    transaction.id = uuidMember(object, "id");
    transaction.documentID = uuidMember(object, "documentID");
    transaction.baseRevision = unsignedMember(object, "baseRevision");
    transaction.patch = DocumentTextPatch::fromJson(objectMember(object, "patch"));
    transaction.selectionBefore = rangeMember(object, "selectionBefore");
    transaction.selectionAfter = rangeMember(object, "selectionAfter");
    const std::optional<DocumentEditOrigin> origin = documentEditOriginFromRawValue(stringMember(object, "origin"));
    // The name must match the table's exact spelling: "paste" is read, "Paste" is refused.
    if (!origin) {
        throw DocumentJSONError("origin is not a known edit origin");
    }
    transaction.origin = *origin;
    // Absence means no group. A key that is present must hold a UUID, so an explicit null is
    // refused as well.
    if (const auto group = object.constFind(QLatin1String("undoGroupID")); group != object.constEnd()) {
        transaction.undoGroupID = uuidValue(*group, "undoGroupID");
    }
    transaction.retainedPayloadByteCount = signedMember(object, "retainedPayloadByteCount");
    return transaction;
}

QJsonObject DocumentCommittedEdit::toJson() const
{
    return {
        {QStringLiteral("transaction"), transaction.toJson()},
        {QStringLiteral("revision"), unsignedNumber(revision)},
        {QStringLiteral("inversePatch"), inversePatch.toJson()},
        {QStringLiteral("retainedByteCount"), signedNumber(retainedByteCount)},
    };
}

DocumentCommittedEdit DocumentCommittedEdit::fromJson(const QJsonObject& object)
{
    // The values are positional and must follow the struct's field order. They are read left to
    // right, so a bad transaction is reported before a bad revision.
    return {
        DocumentEditTransaction::fromJson(objectMember(object, "transaction")),
        unsignedMember(object, "revision"),
        DocumentTextPatch::fromJson(objectMember(object, "inversePatch")),
        signedMember(object, "retainedByteCount"),
    };
}

} // namespace lumaroo
