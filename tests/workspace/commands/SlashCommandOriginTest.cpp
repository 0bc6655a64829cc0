// The quick-insert list belongs to the slash that opened it: its tab in front and the caret right after that
// slash. Anywhere else its keys are the writer's again, and the list closes.

#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failures: texts as UTF-8.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace lumaroo {
namespace {

using test::CommandFixture;

TEST(SlashCommandOrigin, ReturnInsertsOnlyWithTheCaretRightAfterItsSlash)
{
    struct Case {
        const char* name;
        QString text; // as the editor holds it when Return is pressed
        DocumentTextRange selection;
        bool inserts;
        QString expected;
    };
    const Case cases[] = {
        {"right after the slash", "Intro\n/", {7, 0}, true, "Intro\n# "},
        {"typed on after the slash", "Intro\n/usr/local", {16, 0}, false, "Intro\n/usr/local"},
        {"after a later slash", "Intro\n/usr/", {11, 0}, false, "Intro\n/usr/"},
        {"the slash deleted", "Intro\n", {6, 0}, false, "Intro\n"},
        {"the caret before the slash", "Intro\n/", {6, 0}, false, "Intro\n/"},
        {"the slash selected", "Intro\n/", {6, 1}, false, "Intro\n/"},
        {"another slash in its place", "Intro\nx/", {8, 0}, false, "Intro\nx/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandFixture f;
        const QUuid id = f.openUntitled("Intro\n");
        f.type(id, "Intro\n/");
        f.sheets().showSlashCommands({id, 6});
        ASSERT_TRUE(f.sheets().isSlashCommandVisible());
        EXPECT_EQ(f.sheets().slashCommandOrigin(), (SlashCommandOrigin{id, 6}));
        f.type(id, c.text, c.selection);
        EXPECT_EQ(f.editing().handlePaletteKey(EditorPaletteKeyCommand::insertNewline), c.inserts);
        EXPECT_FALSE(f.sheets().isSlashCommandVisible());
        EXPECT_FALSE(f.sheets().slashCommandOrigin()) << "a closed list forgets its slash";
        EXPECT_EQ(f.tabs().activeSession().text(), c.expected);
    }
}

TEST(SlashCommandOrigin, AnotherTabInFrontClosesTheListAndKeepsItsKeys)
{
    CommandFixture f;
    const QUuid first = f.openUntitled("Notes\n");
    f.type(first, "Notes\n/");
    const QUuid second = f.openUntitled("inner alpha");
    f.type(second, "inner alpha", DocumentTextRange{11, 0});

    // Opened for the first tab, the list closes when the second comes to the front, and stays closed on return.
    f.documentOperations().switchToSession(first);
    f.sheets().showSlashCommands({first, 6});
    f.documentOperations().switchToSession(second);
    EXPECT_FALSE(f.sheets().isSlashCommandVisible());
    f.documentOperations().switchToSession(first);
    EXPECT_FALSE(f.sheets().isSlashCommandVisible());

    // A list still marked open for a tab behind (as no view should leave it) answers no key of the tab in front.
    f.documentOperations().switchToSession(second);
    for (EditorPaletteKeyCommand key :
         {EditorPaletteKeyCommand::insertNewline, EditorPaletteKeyCommand::moveDown, EditorPaletteKeyCommand::moveUp}) {
        f.sheets().showSlashCommands({first, 6});
        EXPECT_FALSE(f.editing().handlePaletteKey(key));
        EXPECT_FALSE(f.sheets().isSlashCommandVisible());
        EXPECT_EQ(f.sheets().slashCommandSelectionIndex(), 0);
    }
    EXPECT_EQ(f.tabs().activeSession().text(), "inner alpha");
    EXPECT_EQ(f.editorContent().documentText(first), "Notes\n/");

    // In its own tab the arrows move the highlight and Return inserts in place of the slash.
    f.documentOperations().switchToSession(first);
    f.type(first, "Notes\n/");
    f.sheets().showSlashCommands({first, 6});
    EXPECT_TRUE(f.editing().handlePaletteKey(EditorPaletteKeyCommand::moveDown));
    EXPECT_EQ(f.sheets().slashCommandSelectionIndex(), 1);
    EXPECT_TRUE(f.editing().handlePaletteKey(EditorPaletteKeyCommand::insertNewline));
    EXPECT_EQ(f.tabs().activeSession().text(), "Notes\n## ");
    EXPECT_FALSE(f.sheets().isSlashCommandVisible());
}

} // namespace
} // namespace lumaroo
