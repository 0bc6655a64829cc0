#pragma once

#include "workspace/commands/MarkdownSnippetInsertion.h"
#include "workspace/commands/SlashCommand.h"

#include <QString>

#include <optional>

namespace lumaroo {

// "heading1", "codeBlock", …: the identifier of a quick-insert command.
QString slashCommandRawValue(SlashCommand command);
// Exactly one of the eight identifiers (case-sensitive), or none.
std::optional<SlashCommand> slashCommandFromRawValue(const QString& rawValue);
// The localised title ("slash." and the identifier) and description ("…" and ".detail").
QString slashCommandTitle(SlashCommand command);
QString slashCommandDetail(SlashCommand command);

// The Markdown a quick-insert command inserts around the input (newlines trimmed from its ends; empty counts as
// none), with its placeholder selected where it has one.
MarkdownSnippetInsertion snippetInsertion(const QString& input, SlashCommand command);
// Every line of the input with the prefix; without input, prefix and placeholder with the placeholder selected.
MarkdownSnippetInsertion linePrefixedSnippet(const QString& prefix, const QString& placeholder,
                                             const std::optional<QString>& input);
// The text with the first literal occurrence of the placeholder selected; no selection when there is none.
MarkdownSnippetInsertion snippetSelectingPlaceholder(const QString& text, const std::optional<QString>& placeholder);

} // namespace lumaroo
