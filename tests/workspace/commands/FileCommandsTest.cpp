/*
 * Drives the file, tab and project commands through a command fixture whose dialogs are scripted.
 * A test queues the answers first, runs the command, then reads which panels were asked for, which
 * tabs are open, what lies on disk and what the status says. Saves, history and project loading
 * may finish later, so tests wait for them before they look at the result. Tests that create
 * EnglishTexts compare English wording; the others compare bare localization keys.
 */
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::CommandFixture;

TEST(FileCommands, OpeningThreeFilesWhereTheSecondFailsOffersTheRestAndStopsWhenDeclined)
{
    CommandFixture f;
    const test::EnglishTexts english(f.localization);
    f.documentOperations().newDocument();
    ASSERT_EQ(f.tabs().sessions().size(), 1);
    // Only the first and third files are written. second.md is named in the selection below but
    // does not exist, which is what makes its opening fail.
    const QUrl first = f.writeFile("first.md", "first\n");
    const QUrl third = f.writeFile("third.md", "third\n");
    f.dialogs.script.fileAnswers.push_back({first, f.url("second.md"), third});
    // The alert offers to go on with the rest, and 1 declines. One file is left after the failed
    // one, hence the 1 in the expected text.
    f.dialogs.script.alertAnswers.push_back(1);

    f.commands().openDocumentCommand();

    ASSERT_EQ(f.dialogs.script.fileChoices.size(), 1);
    EXPECT_EQ(f.dialogs.script.fileChoices.first().title, "Open…");
    ASSERT_EQ(f.dialogs.script.alerts.size(), 1);
    // The missing second file cannot open on a retry: the question is whether to skip it for the third.
    EXPECT_TRUE(f.dialogs.script.alerts.first().informativeText.startsWith("1 more chosen file"));
    // The first file took the untouched sample's place; the third was never opened.
    EXPECT_EQ(f.tabNames(), QStringList{"first.md"});
}

TEST(FileCommands, OnlyTheFirstFileOfASelectionReplacesTheUntouchedTab)
{
    CommandFixture f;
    // This new tab is untouched, so a.md takes its place and b.md is added behind it: two tabs in
    // the end, not three.
    f.documentOperations().newDocument();
    const QUrl a = f.writeFile("a.md", "a\n");
    const QUrl b = f.writeFile("b.md", "b\n");
    // One entry answers one panel, and the list inside it is the whole selection made there.
    f.dialogs.script.fileAnswers.push_back({a, b});
    f.commands().openDocumentCommand();
    EXPECT_EQ(f.tabNames(), (QStringList{"a.md", "b.md"}));

    // Nothing untouched is active now: a file of the next selection gets a tab of its own.
    f.dialogs.script.fileAnswers.push_back({f.writeFile("c.md", "c\n")});
    f.commands().openDocumentCommand();
    EXPECT_EQ(f.tabNames(), (QStringList{"a.md", "b.md", "c.md"}));
}

TEST(FileCommands, SaveOnAnUntitledTabIsSaveAs)
{
    CommandFixture f;
    f.openUntitled("# Notes\n");
    // The tab has no file, so saving has to ask for a place. This answer is used by that panel.
    f.dialogs.script.saveLocationAnswers.push_back(f.url("notes.md"));
    f.documentSaves().saveCommand();
    ASSERT_EQ(f.dialogs.script.saveLocationChoices.size(), 1);
    EXPECT_EQ(f.dialogs.script.saveLocationChoices.first().title, "command.saveAs.ellipsis");
    // The write goes through a scheduler. Wait until it is idle, then deliver the posted events,
    // before reading the file; reading earlier could find it missing or unfinished.
    f.documentSaves().documentFileIO().scheduler().waitForIdle();
    QCoreApplication::sendPostedEvents();
    QFile saved(f.root.filePath("notes.md"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "# Notes\n");
}

TEST(FileCommands, RenamePanelsDependOnWhetherTheTabHasAFile)
{
    CommandFixture f;
    // Two panels are asked for in this order, so entry 0 below belongs to the tab with a file and
    // entry 1 to the untitled one. No location is queued for either, as only the questions matter.
    f.openFile(f.writeFile("docs/old.md", "old\n"));
    f.commands().renameActiveDocument();
    f.openUntitled("# Fresh Start\n");
    f.commands().renameActiveDocument();
    ASSERT_EQ(f.dialogs.script.saveLocationChoices.size(), 2);
    // For a tab with a file the panel starts from what is there: the present name, in the present
    // folder.
    const Dialogs::SaveLocationChoice& rename = f.dialogs.script.saveLocationChoices[0];
    EXPECT_EQ(rename.title, "command.renameShort");
    EXPECT_EQ(rename.prompt, "command.renameShort");
    EXPECT_EQ(rename.proposedName, "old.md");
    EXPECT_EQ(rename.startingFolder, f.url("docs"));
    const Dialogs::SaveLocationChoice& name = f.dialogs.script.saveLocationChoices[1];
    EXPECT_EQ(name.title, "command.setFilename");
    EXPECT_EQ(name.prompt, "command.save");
    // An untitled tab has no name to offer, so one is made from its heading: "# Fresh Start"
    // becomes "Fresh Start.md".
    EXPECT_EQ(name.proposedName, "Fresh Start.md");
}

TEST(FileCommands, TextChangedWhileThePanelIsUpWritesNothing)
{
    CommandFixture f;
    const QUuid id = f.openUntitled("first\n");
    // Runs while the panel is open, between the moment the command starts and the moment it gets
    // its answer. The text grows from one line to two, and the command must notice that it is no
    // longer the text it started with.
    f.dialogs.whilePanelIsUp = [&] { f.type(id, "first\nsecond\n"); };
    f.dialogs.script.saveLocationAnswers.push_back(f.url("named.md"));
    f.commands().renameActiveDocument();
    EXPECT_EQ(f.status().statusMessage(), "editor.content.changedDuringAction");
    // Waits first, so that a write still under way would be finished and seen by the check for the
    // file.
    f.documentSaves().documentFileIO().scheduler().waitForIdle();
    EXPECT_FALSE(QFileInfo::exists(f.root.filePath("named.md")));
    EXPECT_FALSE(f.tabs().activeSession().fileURL);
}

TEST(FileCommands, ANewFolderNameIsCleanedAndCreatedInTheProject)
{
    CommandFixture f;
    const test::EnglishTexts english(f.localization);
    // Without a project there is no folder to create anything in, and the command says so instead
    // of asking for a name.
    EXPECT_FALSE(f.projects().projectTargetDirectory(std::nullopt));
    f.commands().newProjectFolder();
    EXPECT_EQ(f.status().statusMessage(), "Open a project folder first.");

    // Real folders are needed, because the command creates the new one on disk.
    QDir().mkpath(f.root.filePath("project/sub"));
    ProjectFolder project;
    project.url = f.url("project");
    f.projects().setSelectedProject(project);
    // 0 confirms the prompt. The name is trimmed and both the slash and the colon become hyphens,
    // so "  a/b:c  " gives a-b-c. A slash left in would make a path of two levels.
    f.dialogs.script.textPromptAnswers.push_back({0, "  a/b:c  "});
    f.commands().newProjectFolder(f.url("project/sub"));
    ASSERT_EQ(f.dialogs.script.textPrompts.size(), 1);
    EXPECT_EQ(f.dialogs.script.textPrompts.first().initialText, "New Folder");
    EXPECT_TRUE(QFileInfo(f.root.filePath("project/sub/a-b-c")).isDir());
    EXPECT_EQ(f.status().statusMessage(), "Created folder a-b-c");

    // The same name again: the folder exists, and the system's reason is reported.
    f.dialogs.script.textPromptAnswers.push_back({0, "a-b-c"});
    f.commands().newProjectFolder(f.url("project/sub"));
    EXPECT_TRUE(f.status().statusMessage().startsWith("Could not create the folder: "))
        << f.status().statusMessage().toStdString();

    // Cancelling creates nothing and says nothing.
    f.status().setStatusMessage("quiet");
    // The queued names are used up, so this prompt counts as cancelled.
    f.commands().newProjectFolder();
    EXPECT_EQ(f.status().statusMessage(), "quiet");
    // Lists just the top level of the project. a-b-c lies one level down in sub, so sub alone
    // shows that nothing was added here.
    EXPECT_EQ(QDir(f.root.filePath("project")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"sub"});
}

TEST(FileCommands, ANewProjectFileIsProposedInTheTargetFolder)
{
    CommandFixture f;
    QDir().mkpath(f.root.filePath("project/notes"));
    ProjectFolder project;
    project.url = f.url("project");
    f.projects().setSelectedProject(project);
    // The target is a file, not a folder, so the panel must start in the folder that holds it.
    // a.md is not on disk; only notes was created.
    f.commands().newProjectFile(f.url("project/notes/a.md"));
    ASSERT_EQ(f.dialogs.script.saveLocationChoices.size(), 1);
    const Dialogs::SaveLocationChoice& panel = f.dialogs.script.saveLocationChoices.first();
    EXPECT_EQ(panel.startingFolder, f.url("project/notes"));
    EXPECT_EQ(panel.title, "command.newProjectFile");
    EXPECT_EQ(panel.prompt, "command.create");
    EXPECT_EQ(panel.proposedName, "document.defaultFileName");
}

TEST(FileCommands, ClosingAProjectKeepsOrClosesItsTabs)
{
    CommandFixture f;
    const QUrl inside = f.writeFile("project/in.md", "in\n");
    const QUrl outside = f.writeFile("out.md", "out\n");
    ProjectFolder project;
    project.url = f.url("project");

    // Both tabs are opened before the project is selected, so a tab belongs to the project by
    // where its file lies, not by how it was opened.
    f.openFile(inside);
    f.openFile(outside);
    f.projects().setSelectedProject(project);
    // false leaves the tabs open and true, further down, closes those with files in the project.
    f.commands().closeProjectCommand(false);
    EXPECT_FALSE(f.projects().selectedProject());
    EXPECT_EQ(f.tabNames(), (QStringList{"in.md", "out.md"}));
    // The project is already gone, so a second close has nothing to act on and reports that.
    f.commands().closeProjectCommand(false);
    EXPECT_EQ(f.status().statusMessage(), "status.noProjectForFileOperation");

    f.projects().setSelectedProject(project);
    f.commands().closeProjectCommand(true);
    // Lets the history work end before the tabs and the status are read.
    f.finishHistory();
    EXPECT_FALSE(f.projects().selectedProject());
    EXPECT_EQ(f.tabNames(), QStringList{"out.md"});
    EXPECT_EQ(f.status().statusMessage(), "status.closedProjectAndTabs");
}

TEST(FileCommands, TabCommandsReportWhatIsMissing)
{
    CommandFixture f;
    f.commands().closeCurrentTabCommand();
    EXPECT_EQ(f.status().statusMessage(), "status.noOpenDocument");
    f.commands().closeAllTabsCommand();
    EXPECT_EQ(f.status().statusMessage(), "status.noOpenDocument");
    // A single untitled tab serves both checks that follow: there is no other tab to close, and
    // without a file there is no containing folder to open.
    f.openUntitled("only");
    f.documentOperations().closeOtherTabs();
    EXPECT_EQ(f.status().statusMessage(), "status.noOtherTabs");
    f.commands().openContainingFolderAsProject();
    EXPECT_EQ(f.status().statusMessage(), "status.noFileFolderForProject");
}

TEST(FileCommands, TheContainingFolderOpensAsTheProject)
{
    CommandFixture f;
    f.openFile(f.writeFile("book/chapter.md", "chapter\n"));
    f.commands().openContainingFolderAsProject();
    // The folder is opened as a project in the background, so the selection is read only after
    // that work has ended.
    f.finishBackgroundWork();
    ASSERT_TRUE(f.projects().selectedProject());
    // Both paths are cleaned before comparing, so a trailing slash on one of them does not matter.
    EXPECT_EQ(QDir::cleanPath(f.projects().selectedProject()->url.toLocalFile()),
              QDir::cleanPath(f.root.filePath("book")));
}

TEST(FileCommands, RevealShowsTheItemAndNamesIt)
{
    CommandFixture f;
    QList<QUrl> revealed;
    // Takes the place of the system's file manager: the address is noted and no window opens.
    f.commands().setFileManagerRevealer([&](const QUrl& url) { revealed.append(url); });
    // Without an item there is nothing to show, and the revealer must not be called.
    f.commands().revealInFinder(std::nullopt);
    EXPECT_TRUE(revealed.isEmpty());
    f.commands().revealInFinder(f.url("notes/a.md"));
    EXPECT_EQ(revealed, QList<QUrl>{f.url("notes/a.md")});
    EXPECT_EQ(f.status().statusMessage(), "status.revealedInFinder");

    // No cloud folder here: neither the library nor its reveal does anything but say so.
    f.commands().revealICloudFolderInFinder();
    f.commands().openICloudLibraryAsProject();
    // Still the one address from before, so neither cloud command has reached the revealer.
    EXPECT_EQ(revealed.size(), 1);
    EXPECT_EQ(f.status().statusMessage(), "status.iCloudUnavailable");
}

} // namespace
} // namespace lumaroo
