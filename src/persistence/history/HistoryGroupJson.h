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

} // namespace lumaroo
