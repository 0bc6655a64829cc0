#pragma once

#include "workspace/commands/MarkdownSnippetInsertion.h"

#include <QString>

#include <array>
#include <optional>

namespace lumaroo {

// The entries of the slash-command popup, in the order it lists them.
enum class SlashCommand { heading1, heading2, heading3, quote, codeBlock, taskList, table, image };

inline constexpr std::array<SlashCommand, 8> slashCommandAllCases{
    SlashCommand::heading1,  SlashCommand::heading2, SlashCommand::heading3, SlashCommand::quote,
    SlashCommand::codeBlock, SlashCommand::taskList, SlashCommand::table,    SlashCommand::image};

// The raw value is the case name; parsing is exact (case-sensitive, no trimming).
QString slashCommandRawValue(SlashCommand command);
std::optional<SlashCommand> slashCommandFromRawValue(const QString& rawValue);
// The localised texts of "slash." + raw value and "slash." + raw value + ".detail".
QString slashCommandTitle(SlashCommand command);
QString slashCommandDetail(SlashCommand command);
// The symbol the palettes draw beside the command.
QString slashCommandSystemImageName(SlashCommand command);

// The Markdown block of a command for an optional input (text that is empty once newline characters are
// trimmed from its ends counts as none), with the placeholder to select where the block has one.
MarkdownSnippetInsertion snippetInsertion(const QString& input, SlashCommand command);
// Every line of the input behind the prefix; without input, the prefix and the placeholder, selected.
MarkdownSnippetInsertion linePrefixedSnippet(const QString& prefix, const QString& placeholder, const QString& input);
// The text with the first literal occurrence of the placeholder selected; none when absent or empty.
MarkdownSnippetInsertion snippetSelectingPlaceholder(const QString& text, const QString& placeholder);

} // namespace lumaroo
