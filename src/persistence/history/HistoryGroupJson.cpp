#include "persistence/history/HistoryGroupJson.h"

#include "document/history/DocumentEditOrigin.h"
#include "document/history/DocumentJSON.h"

namespace lumaroo {

namespace {

using Buffer = MarkdownDocumentBuffer;

JsonValue rangeJson(DocumentTextRange range)
{
    return JsonValue(JsonValue::Array{JsonValue(range.location), JsonValue(range.length)});
}

JsonValue patchJson(const DocumentTextPatch& patch)
{
    return JsonValue(JsonValue::Object{
        {"expectedText", JsonValue(patch.expectedText)},
        {"range", rangeJson(patch.range)},
        {"replacementText", JsonValue(patch.replacementText)},
    });
}

// The model's form refuses a revision without an exact JSON number while it is made, before any
// text is converted; so do these, for every edit of a group before any of its texts.
void refuseInexactNumbers(const DocumentCommittedEdit& edit)
{
    documentJSON::unsignedNumber(edit.transaction.baseRevision);
    documentJSON::unsignedNumber(edit.revision);
}

JsonValue transactionJson(const DocumentEditTransaction& transaction)
{
    JsonValue::Object members{
        {"baseRevision", JsonValue(qint64(transaction.baseRevision))},
        {"documentID", JsonValue::fromUuid(transaction.documentID)},
        {"id", JsonValue::fromUuid(transaction.id)},
        {"origin", JsonValue(documentEditOriginRawValue(transaction.origin))},
        {"patch", patchJson(transaction.patch)},
        {"retainedPayloadByteCount", JsonValue(transaction.retainedPayloadByteCount)},
        {"selectionAfter", rangeJson(transaction.selectionAfter)},
        {"selectionBefore", rangeJson(transaction.selectionBefore)},
    };
    if (transaction.undoGroupID)
        members.emplace("undoGroupID", JsonValue::fromUuid(*transaction.undoGroupID));
    return JsonValue(std::move(members));
}

JsonValue committedEditJson(const DocumentCommittedEdit& edit)
{
    // Keys in the order of their bytes, as the converted form has them; the texts of the inverse
    // patch are converted before those of the transaction's, as there.
    JsonValue inversePatch = patchJson(edit.inversePatch);
    return JsonValue(JsonValue::Object{
        {"inversePatch", std::move(inversePatch)},
        {"retainedByteCount", JsonValue(edit.retainedByteCount)},
        {"revision", JsonValue(qint64(edit.revision))},
        {"transaction", transactionJson(edit.transaction)},
    });
}

} // namespace

JsonValue historyGroupJson(const DocumentTransactionHistoryCheckpoint::Group& group)
{
    for (const DocumentCommittedEdit& edit : group.edits)
        refuseInexactNumbers(edit);
    JsonValue::Array edits;
    edits.reserve(size_t(group.edits.size()));
    for (const DocumentCommittedEdit& edit : group.edits)
        edits.push_back(committedEditJson(edit));
    return JsonValue(JsonValue::Object{{"edits", JsonValue(std::move(edits))}});
}

JsonValue rawEditJson(const MarkdownEditingCheckpoint::RawEdit& edit)
{
    const Buffer::RawPatch& patch = edit.patch;
    return JsonValue(JsonValue::Object{
        {"patch", JsonValue(JsonValue::Object{
                      {"expectedBytes", JsonValue::fromData(patch.expectedBytes)},
                      {"fallbackLineEnding", JsonValue(Buffer::lineEndingRawValue(patch.fallbackLineEnding))},
                      {"hasUTF8BOM", patch.hasUTF8BOM},
                      {"rawByteRange", JsonValue(JsonValue::Array{JsonValue(patch.rawByteRange.lowerBound),
                                                                  JsonValue(patch.rawByteRange.upperBound)})},
                      {"replacementBytes", JsonValue::fromData(patch.replacementBytes)},
                  })},
        {"transactionID", JsonValue::fromUuid(edit.transactionID)},
    });
}

} // namespace lumaroo
