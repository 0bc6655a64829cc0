#pragma once

#include "document/editing/MarkdownEditingCheckpoint.h"

#include <QString>

#include <optional>

namespace lumaroo {

// The text a checkpoint's content holds, as its document buffer reads it: every line break one LF. Nothing
// when the bytes do not make a document (not UTF-8, or damaged on disk).
std::optional<QString> checkpointContentText(const MarkdownEditingCheckpoint::Content& content);

} // namespace lumaroo
