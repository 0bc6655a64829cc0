/*
 * Drives the quick commands through a command fixture and looks at what the user would see: the
 * active tab's text and selection, whether a list or sheet is open, and the status message. The
 * slash tests first open a tab and type into it with the caret after the slash, then issue the
 * command. Status texts are compared as bare keys, because no string table with entries for them
 * is installed.
 */
#include "workspace/commands/SlashCommandLineFormatting.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::CommandFixture;

// Installs one-letter column names for as long as the object lives, which makes the selected
// placeholder exactly one unit long. The destructor puts an empty table back, so later tests read
// keys again.
struct TableTexts {
    TableTexts()
    {
        installLocalizedStringTable(
            {{"snippet.tableColumn1", "A"}, {"snippet.tableColumn2", "B"}, {"snippet.tableColumn3", "C"}});
    }
    ~TableTexts() { installLocalizedStringTable({}); }
};

TEST(QuickCommands, ATableReplacesTheTypedSlashOnLinesOfItsOwn)
{
    const TableTexts texts;
    struct Case {
        QString text;
        // Stands right after the slash, which the command replaces: in "ab/cd" that is 3, between
        // the slash and the "c".
        qint64 caret;
        QString expected;
        // Place of the first column name in the document: where the table's text starts, plus 3
        // for its line feed, pipe and space. In "ab/cd" the added break moves that start from 2 to
        // 3, which gives 6.
        qint64 selectedAt;
    };
    const QString table = "\n| A | B | C |\n| --- | --- | --- |\n|  |  |  |\n";
    const Case cases[] = {
        // Alone on its line: the table's own leading line feed is all that separates it.
        {"intro\n/", 7, "intro\n" + table, 6 + 3},
        // Inside a paragraph: a line break before, and one after since text follows.
        {"ab/cd", 3, "ab\n" + table + "\ncd", 3 + 3},
    };
    for (const Case& c : cases) {
        CommandFixture f;
        const QUuid id = f.openUntitled(c.text);
        f.type(id, c.text, DocumentTextRange{c.caret, 0});
        // Marks the list open by hand, so that finding it closed after the insertion means
        // something.
        f.sheets().setIsSlashCommandVisible(true);
        f.formatting().insertSlashCommand(SlashCommand::table);
        EXPECT_EQ(f.tabs().activeSession().text(), c.expected);
        EXPECT_EQ(f.tabs().activeSession().selectedTextRange, (DocumentTextRange{c.selectedAt, 1}));
        EXPECT_FALSE(f.sheets().isSlashCommandVisible());
        EXPECT_EQ(f.status().statusMessage(), "status.insertedCommand");
    }
}

// The same command is issued twice, first without and then with a way to show the dialog. The
// slash may go only when the dialog can follow; otherwise the user would lose typed text and get
// nothing for it.
TEST(QuickCommands, TheImageEntryConsumesTheSlashAndOpensTheDialogWithoutAStatus)
{
    CommandFixture f;
    const QUuid id = f.openUntitled("see /");
    f.type(id, "see /");
    // A marker text: finding it unchanged at the end shows that neither call reported a status.
    f.status().setStatusMessage("before");
    f.sheets().setIsSlashCommandVisible(true);
    // Without the dialog nothing at all happens.
    f.formatting().insertSlashCommand(SlashCommand::image);
    EXPECT_EQ(f.tabs().activeSession().text(), "see /");
    EXPECT_TRUE(f.sheets().isSlashCommandVisible());

    int dialogs = 0;
    // Setting this hook is what lets the second call go ahead. The counter shows that the dialog
    // is asked for once.
    f.commands().services().showInsertImageDialog = [&] { ++dialogs; };
    f.formatting().insertSlashCommand(SlashCommand::image);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(f.tabs().activeSession().text(), "see ");
    EXPECT_FALSE(f.sheets().isSlashCommandVisible());
    EXPECT_EQ(f.status().statusMessage(), "before");
}

TEST(QuickCommands, LineCommandsRewriteWholeLinesOrReplaceTheSlash)
{
    struct Case {
        SlashCommand command;
        QString text;
        DocumentTextRange selection;
        QString expected;
    };
    // A lone slash gives way to the marker, while in "ab/cd" the fence is set off by a break on
    // both sides. The quote rows have partial selections: {1, 5} runs from inside "one" into
    // "two", yet both lines are quoted in full and "three" is left alone. The last row applies the
    // command to quoted lines and takes the markers off.
    const Case cases[] = {
        {SlashCommand::heading2, "intro\n/\nrest", {7, 0}, "intro\n## \nrest"},
        {SlashCommand::codeBlock, "ab/cd", {3, 0}, "ab\n```\n\n```\ncd"},
        {SlashCommand::quote, "one\ntwo\nthree", {1, 5}, "> one\n> two\nthree"},
        {SlashCommand::quote, "> one\n> two\nthree", {1, 7}, "one\ntwo\nthree"},
    };
    for (const Case& c : cases) {
        CommandFixture f;
        const QUuid id = f.openUntitled(c.text);
        f.type(id, c.text, c.selection);
        f.formatting().insertSlashCommand(c.command);
        EXPECT_EQ(f.tabs().activeSession().text(), c.expected) << c.text.toStdString();
    }
}

TEST(QuickCommands, TabSteppingWrapsAround)
{
    CommandFixture f;
    // With no tab open, stepping has nowhere to go and must simply return. With a single tab, the
    // next call has to stay on it.
    f.commands().selectNextTab();
    const QUuid first = f.openUntitled("1");
    f.commands().selectNextTab();
    EXPECT_EQ(f.tabs().activeSessionID(), first);
    const QUuid second = f.openUntitled("2");
    const QUuid third = f.openUntitled("3");
    // Starts at the first of three tabs, so one step back has to wrap to the third and one step
    // forward has to wrap to the first again.
    f.tabs().setActiveSessionID(first);
    f.commands().selectPreviousTab();
    EXPECT_EQ(f.tabs().activeSessionID(), third);
    f.commands().selectNextTab();
    EXPECT_EQ(f.tabs().activeSessionID(), first);
    f.commands().selectNextTab();
    EXPECT_EQ(f.tabs().activeSessionID(), second);
}

TEST(QuickCommands, WritingModesToggleAndReport)
{
    CommandFixture f;
    f.commands().toggleFocusMode();
    EXPECT_TRUE(f.sheets().isFocusMode());
    EXPECT_EQ(f.status().statusMessage(), "status.focusOn");
    f.commands().toggleFocusMode();
    EXPECT_EQ(f.status().statusMessage(), "status.focusOff");
    f.commands().toggleTypewriterMode();
    EXPECT_EQ(f.status().statusMessage(), "status.typewriterOn");
    f.commands().toggleTypewriterMode();
    EXPECT_FALSE(f.sheets().isTypewriterMode());
    EXPECT_EQ(f.status().statusMessage(), "status.typewriterOff");
}

TEST(QuickCommands, VersionHistoryNeedsTheSheetAndASavedFile)
{
    CommandFixture f;
    f.openUntitled("draft");
    f.commands().showVersionHistory();
    EXPECT_FALSE(f.sheets().isVersionHistoryVisible());
    // The draft has no file either, so the absence of this message shows that the missing sheet
    // stops the command before the file is looked at.
    EXPECT_NE(f.status().statusMessage(), "status.versionHistoryNeedsFile");

    // With the sheet available the next condition comes into play: an unsaved draft is answered
    // with a message and the sheet stays closed.
    f.commands().services().showsVersionHistorySheet = true;
    f.commands().showVersionHistory();
    EXPECT_EQ(f.status().statusMessage(), "status.versionHistoryNeedsFile");
    EXPECT_FALSE(f.sheets().isVersionHistoryVisible());

    f.openFile(f.writeFile("saved.md", "saved\n"));
    f.commands().showVersionHistory();
    EXPECT_TRUE(f.sheets().isVersionHistoryVisible());
}

} // namespace
} // namespace lumaroo
