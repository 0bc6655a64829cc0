/*
 * Checks the slash commands with a small string table installed, so that expected snippets and
 * selections can be written out as literal text and numbers. Raw values and titles are tested
 * without that table, where a title reads as its key. The last test calls the two helpers for
 * placeholders and line prefixes directly, at the edges where nothing can be selected.
 */
#include "workspace/commands/SlashCommand.h"

#include "platform/localization/Localization.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Placeholders read as their keys unless a table is installed; a small one makes lengths visible.
struct PlaceholderTexts {
    PlaceholderTexts()
    {
        installLocalizedStringTable({{"snippet.heading1Text", "Title"},
                                     {"snippet.heading2Text", "Section"},
                                     {"snippet.quoteText", "Quote"},
                                     {"snippet.code", "code"},
                                     {"snippet.taskText", "Task"},
                                     {"snippet.tableColumn1", "A"},
                                     {"snippet.tableColumn2", "B"},
                                     {"snippet.tableColumn3", "C"},
                                     {"image.alt", "alt"}});
    }
    // Goes back to an empty table, on which the tests that expect bare keys depend.
    ~PlaceholderTexts() { installLocalizedStringTable({}); }
};

TEST(SlashCommand, RawValuesAreTheCaseNamesAndParseExactly)
{
    QStringList raw;
    for (SlashCommand command : slashCommandAllCases) {
        raw.append(slashCommandRawValue(command));
        EXPECT_EQ(slashCommandFromRawValue(slashCommandRawValue(command)), command);
    }
    // Joining the values pins the order of the list as well as the names, so moving a command
    // fails here even though it still converts back and forth.
    EXPECT_EQ(raw.join(u','), "heading1,heading2,heading3,quote,codeBlock,taskList,table,image");
    // Near misses are refused: other capitals, a shortened name, an empty string, and names with a
    // blank before or after, which is not trimmed.
    for (const char* other : {"Heading1", "code", "", " quote", "image "})
        EXPECT_FALSE(slashCommandFromRawValue(QString::fromLatin1(other))) << other;
    EXPECT_EQ(slashCommandTitle(SlashCommand::codeBlock), "slash.codeBlock");
    EXPECT_EQ(slashCommandDetail(SlashCommand::taskList), "slash.taskList.detail");
}

TEST(SlashCommand, SnippetsSelectTheirPlaceholderOrTakeTheInput)
{
    // Has to live through the loop below, since placeholders are looked up when snippetInsertion
    // runs.
    PlaceholderTexts texts;
    struct Case {
        SlashCommand command;
        QString input;
        QString text;
        std::optional<DocumentTextRange> selection;
    };
    // Line ends around the input are dropped but spaces are kept, so "\n  x  \n" is quoted with
    // its blanks. Input made up of line ends, U+2028 among them, counts as none and brings the
    // placeholder back. The task row selects from 6, the length of "- [ ] ", and "Task" gives the
    // length 4.
    const Case cases[] = {
        {SlashCommand::heading1, "", "# Title", DocumentTextRange{2, 5}},
        {SlashCommand::heading2, "Intro", "## Intro", std::nullopt},
        {SlashCommand::heading2, "a\nb", "## a\n## b", std::nullopt},
        {SlashCommand::heading3, "a\r\nb", "### a\n### \n### b", std::nullopt},
        {SlashCommand::quote, "\n\r\n\u2028", "> Quote", DocumentTextRange{2, 5}},
        {SlashCommand::quote, "\n  x  \n", ">   x  ", std::nullopt},
        {SlashCommand::taskList, "", "- [ ] Task", DocumentTextRange{6, 4}},
        {SlashCommand::codeBlock, "", "```\ncode\n```", DocumentTextRange{4, 4}},
        {SlashCommand::codeBlock, "let x\n", "```\nlet x\n```", std::nullopt},
        {SlashCommand::table, "", "\n| A | B | C |\n| --- | --- | --- |\n|  |  |  |\n", DocumentTextRange{3, 1}},
        {SlashCommand::table, "ignored", "\n| A | B | C |\n| --- | --- | --- |\n|  |  |  |\n", DocumentTextRange{3, 1}},
        {SlashCommand::image, "", "![alt](image.png)", DocumentTextRange{2, 3}},
        {SlashCommand::image, "A\nB", "![A B](image.png)", DocumentTextRange{7, 9}},
    };
    for (const Case& c : cases) {
        const MarkdownSnippetInsertion snippet = snippetInsertion(c.input, c.command);
        EXPECT_EQ(snippet.text, c.text) << slashCommandRawValue(c.command).toStdString();
        EXPECT_EQ(snippet.selectionRange, c.selection) << c.text.toStdString();
    }
}

TEST(SlashCommand, APlaceholderIsFoundLiterallyOrNotAtAll)
{
    // With two matches the first is selected. A placeholder that does not occur, or is empty,
    // leaves the snippet without a selection.
    EXPECT_EQ(snippetSelectingPlaceholder("a.b a.b", "a.b").selectionRange, (DocumentTextRange{0, 3}));
    EXPECT_FALSE(snippetSelectingPlaceholder("abc", "x").selectionRange);
    EXPECT_FALSE(snippetSelectingPlaceholder("abc", "").selectionRange);
    // Empty input makes the helper use the placeholder: "# T" selects one unit at 2, right after
    // the prefix.
    EXPECT_EQ(linePrefixedSnippet("# ", "T", "").selectionRange, (DocumentTextRange{2, 1}));
}

} // namespace
} // namespace lumaroo
