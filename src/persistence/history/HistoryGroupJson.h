#pragma once

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "document/history/DocumentTransactionHistoryCheckpoint.h"
#include "persistence/json/JsonValue.h"

namespace lumaroo {

// The JSON values of an undo group and a raw edit as a record holds them, made directly: the same
// values (and the same errors, in the same order) as converting the document model's own JSON forms
// (Group::toJson, RawEdit::toJson), without building them first. A history holds one group per
// pause in typing, so this runs hundreds of times for every record.
JsonValue historyGroupJson(const DocumentTransactionHistoryCheckpoint::Group& group);
JsonValue rawEditJson(const MarkdownEditingCheckpoint::RawEdit& edit);

// The bytes that encodeSortedKeysJSON writes for historyGroupJson(group) and rawEditJson(edit),
// appended straight from the values with the same errors in the same order. `out` grows as needed;
// after an error it holds part of the value.
void appendHistoryGroupJSON(QByteArray& out, const DocumentTransactionHistoryCheckpoint::Group& group);
void appendRawEditJSON(QByteArray& out, const MarkdownEditingCheckpoint::RawEdit& edit);

// An undo group and a raw edit read straight from their JSON values: exactly the values the model's
// own decodings (Group::fromJson, RawEdit::fromJson) give for the values' Qt forms, and for a value
// they refuse, the same error. Every record is read back as soon as it is written, so these run
// for every group and raw edit of every history write.
DocumentTransactionHistoryCheckpoint::Group historyGroupFromJson(const JsonValue& value);
MarkdownEditingCheckpoint::RawEdit rawEditFromJson(const JsonValue& value);

} // namespace lumaroo
