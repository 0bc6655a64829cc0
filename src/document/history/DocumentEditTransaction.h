#pragma once

#include "document/history/DocumentEditOrigin.h"
#include "document/buffer/DocumentTextPatch.h"
#include "document/buffer/DocumentTextRange.h"

#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace lumaroo {

// One change to a document's text, made against a stated revision of its history.
struct DocumentEditTransaction {
    QUuid id;
    QUuid documentID;
    quint64 baseRevision = 0;
    DocumentTextPatch patch;
    DocumentTextRange selectionBefore; // valid in the text before the change
    DocumentTextRange selectionAfter;  // valid in the text after the change
    DocumentEditOrigin origin = DocumentEditOrigin::source;
    std::optional<QUuid> undoGroupID; // transactions with one group identifier may be undone together
    // Bytes the caller keeps for this transaction while the history holds it (the session's raw byte
    // patch); they count towards the history's retention cost.
    qint64 retainedPayloadByteCount = 0;

    bool operator==(const DocumentEditTransaction&) const = default;

    // Keys are the field names; UUIDs upper case, ranges [location, length], the origin its raw
    // value, undoGroupID left out when absent. fromJson requires every other key and throws
    // DocumentJSONError, also for an unknown origin; toJson throws it for a revision too large to
    // write exactly.
    QJsonObject toJson() const;
    static DocumentEditTransaction fromJson(const QJsonObject& object);
};

// What the history keeps of an applied transaction.
struct DocumentCommittedEdit {
    DocumentEditTransaction transaction;
    quint64 revision = 0;           // the revision the edit produced: base revision + 1
    DocumentTextPatch inversePatch; // applied to the text after the edit, gives the text before it
    qint64 retainedByteCount = 0;   // the transaction's retention cost

    bool operator==(const DocumentCommittedEdit&) const = default;

    // Keys are the field names, all required; the same rules as DocumentEditTransaction.
    QJsonObject toJson() const;
    static DocumentCommittedEdit fromJson(const QJsonObject& object);
};

} // namespace lumaroo
