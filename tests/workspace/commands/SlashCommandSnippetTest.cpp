/*
 * Checks the slash commands' raw values and the Markdown that snippetInsertion builds from a
 * command and its input. Without input a snippet carries a placeholder and selects it, ready to be
 * typed over; with input the text takes its place. Expected texts come from the same localized
 * lookups as the results, so the rows hold whatever strings are installed.
 */
#include "workspace/commands/SlashCommandSnippet.h"

#include "platform/localization/Localization.h"

#include <gtest/gtest.h>

namespace lumaroo {

TEST(SlashCommandSnippet, RawValuesAreExactAndCaseSensitive)
{
    // Converting to a raw value and back has to return the same command for each entry of the
    // list.
    for (const SlashCommand command : slashCommandAllCases)
        EXPECT_EQ(slashCommandFromRawValue(slashCommandRawValue(command)), command);
    EXPECT_EQ(slashCommandRawValue(SlashCommand::codeBlock), "codeBlock");
    EXPECT_FALSE(slashCommandFromRawValue("Heading1"));
    EXPECT_FALSE(slashCommandFromRawValue("code"));
    EXPECT_EQ(slashCommandTitle(SlashCommand::taskList), localizedString("slash.taskList"));
}

TEST(SlashCommandSnippet, SnippetsSelectTheirPlaceholders)
{
    const QString quote = localizedString("snippet.quoteText");
    const QString code = localizedString("snippet.code");
    const QString column = localizedString("snippet.tableColumn1");
    const QString alt = localizedString("image.alt");
    struct Case {
        const char* name;
        QString input;
        SlashCommand command;
        MarkdownSnippetInsertion expected;
    };
    // The first column name begins at 3, after the line feed, the pipe and the space.
    const QString table = "\n| " + column + " | " + localizedString("snippet.tableColumn2") + " | " +
                          localizedString("snippet.tableColumn3") + " |\n| --- | --- | --- |\n|  |  |  |\n";
    // The carriage return and the line feed each end a line, so "a\r\nb" has an empty line in the
    // middle and that line is quoted too. Selections start after the marker: 2 for a quote, 4 for
    // a code block. With input as its alt text the image selects the path instead, at 7 in "![A
    // B](image.png)" with length 9.
    const Case cases[] = {
        {"heading with input", "Intro", SlashCommand::heading2, {"## Intro", std::nullopt}},
        {"heading over two lines", "a\nb", SlashCommand::heading2, {"## a\n## b", std::nullopt}},
        {"a carriage return and line feed give an empty line",
         "a\r\nb",
         SlashCommand::quote,
         {"> a\n> \n> b", std::nullopt}},
        {"only newlines count as no input",
         "\n\r\n",
         SlashCommand::quote,
         {"> " + quote, DocumentTextRange{2, quote.size()}}},
        {"code block without input",
         "",
         SlashCommand::codeBlock,
         {"```\n" + code + "\n```", DocumentTextRange{4, code.size()}}},
        {"code block with input", "x = 1", SlashCommand::codeBlock, {"```\nx = 1\n```", std::nullopt}},
        {"table ignores input", "anything", SlashCommand::table, {table, DocumentTextRange{3, column.size()}}},
        {"table without input", "", SlashCommand::table, {table, DocumentTextRange{3, column.size()}}},
        {"image with two lines", "A\nB", SlashCommand::image, {"![A B](image.png)", DocumentTextRange{7, 9}}},
        {"image without input",
         "",
         SlashCommand::image,
         {"![" + alt + "](image.png)", DocumentTextRange{2, alt.size()}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(snippetInsertion(c.input, c.command), c.expected) << c.name;
}

} // namespace lumaroo
