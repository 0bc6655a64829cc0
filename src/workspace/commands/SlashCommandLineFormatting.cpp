/*
 * Connects the line-based slash commands to MarkdownFormatting, which finds the lines of a
 * selection and rewrites their text.
 */
#include "workspace/commands/SlashCommandLineFormatting.h"

#include "workspace/commands/MarkdownFormatting.h"

namespace lumaroo {

std::optional<DocumentTextRange> slashCommandLineRange(const QString& text, DocumentTextRange selection)
{
    return MarkdownFormatting::lineRangeForSelection(text, selection);
}

std::optional<MarkdownSnippetInsertion> slashCommandLineSnippet(SlashCommand command, const QString& lines)
{
    switch (command) {
    case SlashCommand::heading1:
    case SlashCommand::heading2:
    case SlashCommand::heading3:
        // The level is the distance from heading1 plus one, so heading3 gives 2 - 0 + 1 = 3. The
        // three heading enumerators must therefore stay adjacent and in ascending order.
        return MarkdownFormatting::headingLine(int(command) - int(SlashCommand::heading1) + 1, lines);
    case SlashCommand::quote:
        return MarkdownFormatting::toggleQuoteLines(lines);
    case SlashCommand::codeBlock:
        return MarkdownFormatting::wrapInCodeFence(lines);
    case SlashCommand::taskList:
        return MarkdownFormatting::toggleTaskList(lines);
    case SlashCommand::table:
    case SlashCommand::image:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace lumaroo
