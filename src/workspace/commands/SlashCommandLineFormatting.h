#pragma once

#include "document/buffer/DocumentTextRange.h"
#include "workspace/commands/SlashCommand.h"

#include <QString>

#include <optional>

namespace lumaroo {

// The whole lines that a selection touches (UTF-16), from the shared line formatting.
std::optional<DocumentTextRange> slashCommandLineRange(const QString& text, DocumentTextRange selection);
// The line builder of a heading, quote, code-block or task-list command applied to whole lines' text (empty
// text gives the bare block); nothing for the table and image commands, which are snippets.
std::optional<MarkdownSnippetInsertion> slashCommandLineSnippet(SlashCommand command, const QString& lines);

} // namespace lumaroo
