/*
 * Runs the project tree's create, move and rename operations on real files and checks what they
 * leave on disk, in the tabs and in the status message. A SavingFixture supplies the folder and
 * the workspace; the operations go through projects(), and dialogs are answered from lists filled
 * in beforehand. The refusal tests also check that the file already holding the name keeps its
 * bytes, since a status message alone would not prove that.
 */
#include "document/session/MarkdownFileURL.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::SavingFixture;

QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

TEST(ProjectFiles, ANewFileGetsItsHeadingAndOpensInATab)
{
    struct Case {
        const char* chosen;
        const char* file;
        QByteArray content;
    };
    // A chosen name without a suffix gets .md, while notes.txt keeps its own. The heading comes
    // from the name without its suffix, so both cases expect the same content.
    for (const Case& c : {Case{"notes", "notes.md", "# notes\n\n"}, Case{"notes.txt", "notes.txt", "# notes\n\n"}}) {
        SCOPED_TRACE(c.chosen);
        SavingFixture f;
        test::EnglishTexts english(f.w.localization);
        f.w.projects().createProjectFile(f.url(c.chosen));
        EXPECT_EQ(f.readFile(c.file), c.content);
        ASSERT_EQ(f.w.tabs().sessions().size(), 1);
        const DocumentSession tab = f.w.tabs().sessions().first();
        EXPECT_EQ(tab.fileURL, standardizedFileURL(f.url(c.file)));
        EXPECT_EQ(f.w.tabs().activeSessionID(), tab.id);
        EXPECT_FALSE(tab.editingState.editingStateRequiresSave());
        EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat("status.createdFile", {c.file}));
        EXPECT_TRUE(f.journalRecords().isEmpty());
    }
}

TEST(ProjectFiles, ANewFileNeverReplacesOneThatExists)
{
    SavingFixture f;
    f.writeFile("notes.md", "mine\n");
    f.w.projects().createProjectFile(f.url("notes"));
    EXPECT_EQ(f.readFile("notes.md"), "mine\n");
    EXPECT_TRUE(f.w.tabs().sessions().isEmpty());
    // Formatting with an empty reason leaves the fixed opening of the message, so this checks
    // which message was shown without tying the test to the reason that follows.
    EXPECT_TRUE(f.w.status().statusMessage().startsWith(f.w.localization.localizedFormat("status.createFileFailed", {""})));
}

TEST(ProjectFiles, AnOpenDocumentMovedInTheTreeTakesItsTabAndRecentEntryAlong)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    const QUuid id = f.openFile(f.writeFile("A/notes.md", "# Notes\n"));
    QDir().mkpath(f.root.filePath("B"));
    RecentMarkdownFile recent;
    recent.url = f.url("A/notes.md");
    f.w.saving().setRecentFiles({recent});

    f.w.projects().moveProjectItemIntoFolder(f.url("A/notes.md"), f.url("B"));

    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat("status.movedProjectItem", {"notes.md"}));
    EXPECT_EQ(f.tab(id).fileURL, standardizedFileURL(f.url("B/notes.md")));
    ASSERT_EQ(f.w.saving().recentFiles().size(), 1);
    // Both sides are standardized, so two spellings of the same path compare equal.
    EXPECT_EQ(standardizedFileURL(f.w.saving().recentFiles().first().url), standardizedFileURL(f.url("B/notes.md")));
    EXPECT_TRUE(f.journalRecords().isEmpty());
}

TEST(ProjectFiles, RenamingADocumentOntoASiblingOrOntoANameThatAppearsIsRefused)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    f.writeFile("notes.md", "# Notes\n");
    f.writeFile("other.md", "# Other\n");
    ProjectFileNode node;
    node.url = f.url("notes.md");
    // The queued answer names an existing sibling, so the refusal has to come after the dialog has
    // closed.
    f.w.dialogs.saveLocationAnswers.push_back(f.url("other.md"));
    f.w.projects().renameProjectItem(node);
    EXPECT_EQ(f.w.status().statusMessage(), text("status.renameTargetExists"));
    ASSERT_EQ(f.w.dialogs.saveLocationChoices.size(), 1);
    EXPECT_EQ(f.w.dialogs.saveLocationChoices.first().proposedName, "notes.md");
    EXPECT_EQ(f.w.dialogs.saveLocationChoices.first().title, text("panel.renameProjectFile"));

    // Another program takes the name after the check: the rename refuses and replaces nothing.
    f.w.fileOperations().setDocumentMoveStore(
        MarkdownFileStore(&MarkdownFileStore::writeFileAtomically, [&f](const QUrl& from, const QUrl& to) {
            f.writeFile("essay.md", "theirs\n");
            // The real move still runs after essay.md has appeared, so it has to refuse by itself;
            // an earlier check of the name cannot help here.
            MarkdownFileStore::moveFileWithoutReplacing(from, to);
        }));
    // This goes straight to the relocation without a dialog. It relies on notes.md still being in
    // place after the refused rename above.
    f.w.projects().relocateProjectItem(f.url("notes.md"), f.url("essay.md"), false);
    EXPECT_EQ(f.readFile("essay.md"), "theirs\n");
    EXPECT_EQ(f.readFile("notes.md"), "# Notes\n");
    EXPECT_EQ(f.w.status().statusMessage(),
              f.w.localization.localizedFormat("status.renameFailed", {text("file.move.recoveryRetained")}));
}

} // namespace
} // namespace lumaroo
