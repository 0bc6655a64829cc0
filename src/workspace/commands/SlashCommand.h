#pragma once

#include <array>

namespace lumaroo {

// The entries of the slash-command popup, in the order it lists them.
enum class SlashCommand { heading1, heading2, heading3, quote, codeBlock, taskList, table, image };

inline constexpr std::array<SlashCommand, 8> slashCommandAllCases{
    SlashCommand::heading1,  SlashCommand::heading2, SlashCommand::heading3, SlashCommand::quote,
    SlashCommand::codeBlock, SlashCommand::taskList, SlashCommand::table,    SlashCommand::image};

} // namespace lumaroo
