// Placeholders until the shared line formatting (headings, quotes, code fences, task lists and the line
// range of a selection) is defined by its component; until then the line commands of quick insertion are
// refused without an edit. Each is removed from this file when that component defines it.
#include "workspace/commands/SlashCommandLineFormatting.h"

namespace lumaroo {

std::optional<DocumentTextRange> slashCommandLineRange(const QString&, DocumentTextRange)
{
    return std::nullopt;
}

std::optional<MarkdownSnippetInsertion> slashCommandLineSnippet(SlashCommand, const QString&)
{
    return std::nullopt;
}

} // namespace lumaroo
