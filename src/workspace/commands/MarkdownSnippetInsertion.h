#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QString>

#include <optional>

namespace lumaroo {

// Markdown to insert and what to select afterwards, relative to the start of `text`; no selection puts
// the caret after the inserted text.
struct MarkdownSnippetInsertion {
    QString text;
    std::optional<DocumentTextRange> selectionRange;

    bool operator==(const MarkdownSnippetInsertion&) const = default;
};

} // namespace lumaroo
