/*
 * Turns undo history groups and raw byte edits into JSON and back. Writing has two routes that
 * name the same members: one appends text straight to a byte array, the other builds a JsonValue
 * tree, so a member changed in one must change in the other and in the readers. Reading first
 * tries a strict path over the JSON values; the first value that does not fit throws NotPlain, the
 * partial result is dropped, and the model's own fromJson decodes the whole value again. Groups
 * have their revision numbers checked before any output is made, because the later casts to signed
 * integers rely on it.
 */
#include "persistence/history/HistoryGroupJson.h"

#include "document/history/DocumentEditOrigin.h"
#include "document/history/DocumentJSON.h"
#include "persistence/json/Base64.h"
#include "persistence/json/CanonicalJson.h"
#include "persistence/json/JsonValueQtBridge.h"

#include <charconv>
#include <optional>
#include <utility>

namespace lumaroo {

namespace {

using Buffer = MarkdownDocumentBuffer;

// A range is written as start and length, not start and end: location 5 with length 3 becomes
// [5,3] and covers positions 5 to 7.
JsonValue rangeJson(DocumentTextRange range)
{
    return JsonValue(JsonValue::Array{JsonValue(range.location), JsonValue(range.length)});
}

// A braced list is evaluated left to right, so expectedText is converted before replacementText,
// the same order in which appendPatch writes them.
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
    // The returned numbers are dropped; the calls are made only so that a revision that cannot be
    // written exactly is refused here.
    documentJSON::unsignedNumber(edit.transaction.baseRevision);
    documentJSON::unsignedNumber(edit.revision);
}

// The revision is unsigned in the model and signed in the JSON value, so this must run after
// refuseInexactNumbers: a value above 9223372036854775807 would turn negative in the cast.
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
    // A transaction outside an undo group leaves the key out instead of writing null; the strict
    // reader takes a present null as a value that is no UUID and gives up on it.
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

// Writing a group or a raw edit: object keys in the order of their bytes, as a JsonValue has them.

void appendInteger(QByteArray& out, qint64 value)
{
    // The longest qint64, -9223372036854775808, has 20 characters, so 24 bytes always suffice and
    // the conversion cannot run out of room. No terminating zero is written, which is why the
    // length comes from the returned pointer.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr - digits);
}

// Shared by two kinds of pair: text ranges pass location and length, while rawByteRange passes a
// lower and an upper bound. The numbers are written as given, so the caller decides what the
// second one means.
void appendRange(QByteArray& out, qint64 first, qint64 second)
{
    out.append('[');
    appendInteger(out, first);
    out.append(',');
    appendInteger(out, second);
    out.append(']');
}

// The canonical upper-case form has nothing to escape.
void appendUuid(QByteArray& out, const QUuid& uuid)
{
    out.append('"').append(uuid.toByteArray(QUuid::WithoutBraces).toUpper()).append('"');
}

// The keys are literals, so nothing sorts them: a new member has to be put by hand at its place in
// byte order, and added to patchJson and plainPatch too.
void appendPatch(QByteArray& out, const DocumentTextPatch& patch)
{
    out.append("{\"expectedText\":");
    appendTextJSONString(out, patch.expectedText);
    out.append(",\"range\":");
    appendRange(out, patch.range.location, patch.range.length);
    out.append(",\"replacementText\":");
    appendTextJSONString(out, patch.replacementText);
    out.append('}');
}

// The order is that of the bytes, not of meaning: selectionAfter comes before selectionBefore
// because "A" sorts before "B". As in transactionJson, the cast of baseRevision needs the earlier
// check by refuseInexactNumbers.
void appendTransaction(QByteArray& out, const DocumentEditTransaction& transaction)
{
    out.append("{\"baseRevision\":");
    appendInteger(out, qint64(transaction.baseRevision));
    out.append(",\"documentID\":");
    appendUuid(out, transaction.documentID);
    out.append(",\"id\":");
    appendUuid(out, transaction.id);
    out.append(",\"origin\":");
    appendTextJSONString(out, documentEditOriginRawValue(transaction.origin));
    out.append(",\"patch\":");
    appendPatch(out, transaction.patch);
    out.append(",\"retainedPayloadByteCount\":");
    appendInteger(out, transaction.retainedPayloadByteCount);
    out.append(",\"selectionAfter\":");
    appendRange(out, transaction.selectionAfter.location, transaction.selectionAfter.length);
    out.append(",\"selectionBefore\":");
    appendRange(out, transaction.selectionBefore.location, transaction.selectionBefore.length);
    // The optional key sorts last, so it can bring its own leading comma and the object stays well
    // formed when it is left out.
    if (transaction.undoGroupID) {
        out.append(",\"undoGroupID\":");
        appendUuid(out, *transaction.undoGroupID);
    }
    out.append('}');
}

// The inverse patch goes first since "i" sorts before "r" and "t"; committedEditJson yields the
// same four members as a tree.
void appendCommittedEdit(QByteArray& out, const DocumentCommittedEdit& edit)
{
    out.append("{\"inversePatch\":");
    appendPatch(out, edit.inversePatch);
    out.append(",\"retainedByteCount\":");
    appendInteger(out, edit.retainedByteCount);
    out.append(",\"revision\":");
    appendInteger(out, qint64(edit.revision));
    out.append(",\"transaction\":");
    appendTransaction(out, edit.transaction);
    out.append('}');
}

// Reading a group or a raw edit takes the form the encoder writes straight from the JSON values:
// exact integers, UUID strings, canonical Base64 and known raw values. A value in any other form
// (a number written as a fraction, Base64 without padding, a member missing or of the wrong type)
// is handed to the model's own decoding, which alone decides whether it is read and how, and which
// error it gives first; so the form read here only needs to be one the model reads alike.
struct NotPlain {};

// Hands back the same value it was given, so a type check and the access that depends on it can be
// chained in one expression.
const JsonValue& ofType(const JsonValue& value, JsonValue::Type type)
{
    if (value.type() != type)
        throw NotPlain{};
    return value;
}

// The reference points into the given value, so it must not be kept longer than that value.
const JsonValue::Object& objectOf(const JsonValue& value)
{
    return ofType(value, JsonValue::Type::object).object();
}

// The model reads a member that is present whatever its value, null too.
const JsonValue& memberOf(const JsonValue::Object& object, QByteArrayView key)
{
    // A missing key leaves the strict path here, so a member that may be absent, such as
    // undoGroupID, has to be looked up with find instead.
    const auto found = object.find(key);
    if (found == object.end())
        throw NotPlain{};
    return found->second;
}

const JsonValue::Array& arrayOf(const JsonValue& value)
{
    return ofType(value, JsonValue::Type::array).array();
}

// Only the integer type passes: a number written as 3.0 is not rejected for good but left to the
// model's decoding.
qint64 signedOf(const JsonValue& value)
{
    return ofType(value, JsonValue::Type::integer).toInt64();
}

quint64 unsignedOf(const JsonValue& value)
{
    // The sign is tested before the cast, since -1 would otherwise become 18446744073709551615.
    const qint64 number = signedOf(value);
    if (number < 0)
        throw NotPlain{};
    return quint64(number);
}

// Exactly two integers are taken; [5] or [5,3,0] leaves the strict path instead of being cut or
// filled up.
std::pair<qint64, qint64> pairOf(const JsonValue& value)
{
    const JsonValue::Array& pair = arrayOf(value);
    if (pair.size() != 2)
        throw NotPlain{};
    return {signedOf(pair[0]), signedOf(pair[1])};
}

DocumentTextRange rangeOf(const JsonValue& value)
{
    const auto [location, length] = pairOf(value);
    return {location, length};
}

// Text may be held in either of two string types, and both are taken here, whereas uuidOf and
// bytesOf accept only the plain one and leave an escaped string to the model.
QString stringOf(const JsonValue& value)
{
    if (value.type() != JsonValue::Type::string && value.type() != JsonValue::Type::escapedString)
        throw NotPlain{};
    return value.toString();
}

bool boolOf(const JsonValue& value)
{
    return ofType(value, JsonValue::Type::boolean).toBool();
}

QUuid uuidOf(const JsonValue& value)
{
    // The text is checked first because QUuid::fromString reports no error: malformed text gives a
    // null UUID, which would pass for a real one.
    if (!isUuidText(ofType(value, JsonValue::Type::string).utf8()))
        throw NotPlain{};
    return QUuid::fromString(QLatin1StringView(value.utf8()));
}

// Canonical Base64 is read alike by the model's more lenient decoding.
QByteArray bytesOf(const JsonValue& value)
{
    std::optional<QByteArray> bytes = base64::decodeCanonical(ofType(value, JsonValue::Type::string).utf8());
    if (!bytes)
        throw NotPlain{};
    return std::move(*bytes);
}

DocumentEditOrigin originOf(const JsonValue& value)
{
    // An unknown raw value is not given a default; the model's decoding settles what happens to
    // it.
    const std::optional<DocumentEditOrigin> origin = documentEditOriginFromRawValue(stringOf(value));
    if (!origin)
        throw NotPlain{};
    return *origin;
}

Buffer::LineEnding lineEndingOf(const JsonValue& value)
{
    const std::optional<Buffer::LineEnding> ending = Buffer::lineEndingFromRawValue(stringOf(value));
    if (!ending)
        throw NotPlain{};
    return *ending;
}

// Only the named members are looked at, so an extra one is passed over without leaving the strict
// path.
DocumentTextPatch plainPatch(const JsonValue& value)
{
    const JsonValue::Object& object = objectOf(value);
    return {rangeOf(memberOf(object, "range")), stringOf(memberOf(object, "expectedText")),
            stringOf(memberOf(object, "replacementText"))};
}

DocumentEditTransaction plainTransaction(const JsonValue& value)
{
    const JsonValue::Object& object = objectOf(value);
    DocumentEditTransaction transaction;
    transaction.id = uuidOf(memberOf(object, "id"));
    transaction.documentID = uuidOf(memberOf(object, "documentID"));
    transaction.baseRevision = unsignedOf(memberOf(object, "baseRevision"));
    transaction.patch = plainPatch(memberOf(object, "patch"));
    transaction.selectionBefore = rangeOf(memberOf(object, "selectionBefore"));
    transaction.selectionAfter = rangeOf(memberOf(object, "selectionAfter"));
    transaction.origin = originOf(memberOf(object, "origin"));
    // A missing key leaves the group unset, which is how the writers record a transaction without
    // one. A key that is present must hold a UUID, so null ends the strict path.
    if (const auto group = object.find(QByteArrayView("undoGroupID")); group != object.end())
        transaction.undoGroupID = uuidOf(group->second);
    transaction.retainedPayloadByteCount = signedOf(memberOf(object, "retainedPayloadByteCount"));
    return transaction;
}

DocumentCommittedEdit plainCommittedEdit(const JsonValue& value)
{
    const JsonValue::Object& object = objectOf(value);
    // The values are matched to the fields by position, so this order must follow the declaration
    // of DocumentCommittedEdit.
    return {plainTransaction(memberOf(object, "transaction")), unsignedOf(memberOf(object, "revision")),
            plainPatch(memberOf(object, "inversePatch")), signedOf(memberOf(object, "retainedByteCount"))};
}

// One edit that does not fit gives up the whole group, including edits already read, so a group
// never mixes results of the two decodings.
DocumentTransactionHistoryCheckpoint::Group plainGroup(const JsonValue& value)
{
    const JsonValue::Array& edits = arrayOf(memberOf(objectOf(value), "edits"));
    DocumentTransactionHistoryCheckpoint::Group group;
    group.edits.reserve(qsizetype(edits.size()));
    for (const JsonValue& edit : edits)
        group.edits.append(plainCommittedEdit(edit));
    return group;
}

Buffer::RawPatch plainRawPatch(const JsonValue& value)
{
    const JsonValue::Object& object = objectOf(value);
    // A patch that changes the document's form is rare; the model's own reader checks its members.
    if (object.find(QByteArrayView("resultingHasUTF8BOM")) != object.end() ||
        object.find(QByteArrayView("resultingFallbackLineEnding")) != object.end())
        throw NotPlain{};
    Buffer::RawPatch patch;
    const auto [lowerBound, upperBound] = pairOf(memberOf(object, "rawByteRange"));
    // Bounds in reverse order, such as [8,5], go to the model. Equal bounds, such as [5,5], are an
    // empty range and pass: a patch may insert bytes without removing any.
    if (lowerBound > upperBound)
        throw NotPlain{};
    patch.rawByteRange = {lowerBound, upperBound};
    patch.expectedBytes = bytesOf(memberOf(object, "expectedBytes"));
    patch.replacementBytes = bytesOf(memberOf(object, "replacementBytes"));
    patch.hasUTF8BOM = boolOf(memberOf(object, "hasUTF8BOM"));
    patch.fallbackLineEnding = lineEndingOf(memberOf(object, "fallbackLineEnding"));
    return patch;
}

MarkdownEditingCheckpoint::RawEdit plainRawEdit(const JsonValue& value)
{
    const JsonValue::Object& object = objectOf(value);
    return {uuidOf(memberOf(object, "transactionID")), plainRawPatch(memberOf(object, "patch"))};
}

} // namespace

// Appends to whatever the array already holds. A group without edits gives {"edits":[]}.
void appendHistoryGroupJSON(QByteArray& out, const DocumentTransactionHistoryCheckpoint::Group& group)
{
    // This is a pass of its own before the first append, so when a revision is refused the output
    // has not been touched, even if the bad edit is the last one.
    for (const DocumentCommittedEdit& edit : group.edits)
        refuseInexactNumbers(edit);
    out.append("{\"edits\":[");
    for (qsizetype i = 0; i < group.edits.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendCommittedEdit(out, group.edits[i]);
    }
    out.append("]}");
}

void appendRawEditJSON(QByteArray& out, const MarkdownEditingCheckpoint::RawEdit& edit)
{
    const Buffer::RawPatch& patch = edit.patch;
    out.append("{\"patch\":{\"expectedBytes\":");
    appendBase64JSONString(out, patch.expectedBytes);
    out.append(",\"fallbackLineEnding\":");
    appendTextJSONString(out, Buffer::lineEndingRawValue(patch.fallbackLineEnding));
    // The comma belongs to each literal, so both outcomes follow fallbackLineEnding correctly.
    out.append(patch.hasUTF8BOM ? ",\"hasUTF8BOM\":true" : ",\"hasUTF8BOM\":false");
    out.append(",\"rawByteRange\":");
    appendRange(out, patch.rawByteRange.lowerBound, patch.rawByteRange.upperBound);
    out.append(",\"replacementBytes\":");
    appendBase64JSONString(out, patch.replacementBytes);
    // The two keys are written together or not at all, as both come from one optional format. They
    // sort after replacementBytes because "rep" comes before "res".
    if (patch.resultingFormat) {
        out.append(",\"resultingFallbackLineEnding\":");
        appendTextJSONString(out, Buffer::lineEndingRawValue(patch.resultingFormat->fallbackLineEnding));
        out.append(patch.resultingFormat->hasUTF8BOM ? ",\"resultingHasUTF8BOM\":true"
                                                     : ",\"resultingHasUTF8BOM\":false");
    }
    // The first brace closes the patch object; transactionID belongs to the outer one.
    out.append("},\"transactionID\":");
    appendUuid(out, edit.transactionID);
    out.append('}');
}

DocumentTransactionHistoryCheckpoint::Group historyGroupFromJson(const JsonValue& value)
{
    try {
        // Only NotPlain is caught, so other exceptions pass to the caller, as do errors the model
        // raises in the fallback.
        return plainGroup(value);
    } catch (const NotPlain&) {
        return DocumentTransactionHistoryCheckpoint::Group::fromJson(qtJsonObjectFromJsonValue(value));
    }
}

// An edit written with a resulting format always ends in the fallback, since plainRawPatch refuses
// those two keys; other edits in the written form are read directly.
MarkdownEditingCheckpoint::RawEdit rawEditFromJson(const JsonValue& value)
{
    try {
        return plainRawEdit(value);
    } catch (const NotPlain&) {
        return MarkdownEditingCheckpoint::RawEdit::fromJson(qtJsonObjectFromJsonValue(value));
    }
}

// The tree counterpart of appendHistoryGroupJSON. It checks every edit first as well, so a refused
// revision costs no text conversion.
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
    JsonValue::Object members{
        {"expectedBytes", JsonValue::fromData(patch.expectedBytes)},
        {"fallbackLineEnding", JsonValue(Buffer::lineEndingRawValue(patch.fallbackLineEnding))},
        {"hasUTF8BOM", patch.hasUTF8BOM},
        {"rawByteRange", JsonValue(JsonValue::Array{JsonValue(patch.rawByteRange.lowerBound),
                                                    JsonValue(patch.rawByteRange.upperBound)})},
        {"replacementBytes", JsonValue::fromData(patch.replacementBytes)},
    };
    // The members are added before the object is moved into the result below; after that move it
    // can no longer be extended.
    if (patch.resultingFormat) {
        members.emplace("resultingFallbackLineEnding",
                        JsonValue(Buffer::lineEndingRawValue(patch.resultingFormat->fallbackLineEnding)));
        members.emplace("resultingHasUTF8BOM", patch.resultingFormat->hasUTF8BOM);
    }
    return JsonValue(JsonValue::Object{
        {"patch", JsonValue(std::move(members))},
        {"transactionID", JsonValue::fromUuid(edit.transactionID)},
    });
}

} // namespace lumaroo
