/*
 * Checks what the workspace proposes before a document is written: the folder a panel starts in,
 * the asset folder that goes along and the file name, and also what happens when a cloud save or a
 * folder permission is asked for. Each test sets up its own fixture with tabs and perhaps a
 * project, then reads the proposal directly or runs a command and looks at the panel requests
 * recorded in the fixture's dialogs. The answers depend on the active tab and the selected
 * project, so the order in which a test opens tabs and selects the project matters.
 */
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExport.h"
#include "workspace/files/WorkspaceSaveAssets.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using test::SavingFixture;

TEST(SavePanelDefaults, ThePanelOpensBesideTheFileElseInTheProject)
{
    SavingFixture f;
    // With neither a file nor a project there is no default at all, rather than a fallback folder.
    EXPECT_FALSE(f.w.documentSaves().defaultSaveDirectory());
    f.openUntitled("text\n");
    EXPECT_FALSE(f.w.documentSaves().defaultSaveDirectory()); // the panel keeps its own folder

    ProjectFolder project;
    project.url = f.url("project");
    f.w.projects().setSelectedProject(project);
    EXPECT_EQ(f.w.documentSaves().defaultSaveDirectory(), f.url("project"));

    f.openFile(f.writeFile("docs/a.md", "a\n"));
    // The project is still selected here, so this shows that the file's own folder goes before the
    // project's.
    EXPECT_EQ(f.w.documentSaves().defaultSaveDirectory(), f.url("docs"));
}

// The open and save panels opened in the program's working folder when no document or project gave one.
TEST(SavePanelDefaults, EveryOpenAndSavePanelStartsBesideTheFileElseInTheProjectElseAtHome)
{
    struct Case {
        const char* name;
        std::function<void(SavingFixture&)> arrange;
        QString folder; // under the fixture's root; empty: the home folder
    };
    // The cases step through the fallback from its end: home, then the project, then the file's
    // folder.
    const Case cases[] = {
        {"an untitled tab", [](SavingFixture& f) { f.openUntitled("text\n"); }, QString()},
        {"an untitled tab in a project",
         [](SavingFixture& f) {
             f.openUntitled("text\n");
             ProjectFolder project;
             project.url = f.url("project");
             f.w.projects().setSelectedProject(project);
         },
         "project"},
        {"a file", [](SavingFixture& f) { f.openFile(f.writeFile("docs/a.md", "a\n")); }, "docs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavingFixture f;
        c.arrange(f);
        const QUrl expected = c.folder.isEmpty() ? QUrl::fromLocalFile(QDir::homePath()) : f.url(c.folder);
        // If the tests ran in the home folder, a panel starting in the working folder would pass
        // the first case unnoticed.
        ASSERT_NE(QDir::currentPath(), QDir::homePath());
        // No answers are queued for these panels; just the starting folder each one is asked to
        // open with matters here.
        f.w.documentOperations().openDocumentsWithPanel();
        f.w.documentOperations().openProjectWithPanel();
        f.w.documentSaves().saveAsCommand();
        f.w.exporting().exportDocument(ExportFormat::html, PreviewPlatform::standard, PublishingTheme::qingyu);
        // The counts are asserted first because first() needs a list that is not empty, and a
        // command that showed no panel would otherwise go unnoticed.
        ASSERT_EQ(f.w.dialogs.fileChoices.size(), 1);
        EXPECT_EQ(f.w.dialogs.fileChoices.first().startingFolder, expected);
        ASSERT_EQ(f.w.dialogs.folderChoices.size(), 1);
        EXPECT_EQ(f.w.dialogs.folderChoices.first().startingFolder, expected);
        ASSERT_EQ(f.w.dialogs.saveLocationChoices.size(), 2); // Save As, then the export panel
        for (const Dialogs::SaveLocationChoice& panel : f.w.dialogs.saveLocationChoices)
            EXPECT_EQ(panel.startingFolder, expected) << panel.title.toStdString();
    }
}

TEST(SavePanelDefaults, TheAssetFolderTravelsWhenItExistsOrTheTextRefersToIt)
{
    SavingFixture f;
    // The text mentions no asset folder, so for this document the answer can change only through
    // the folder on disk.
    const QUuid withFolder = f.openFile(f.writeFile("Notes.md", "plain\n"));
    EXPECT_FALSE(f.w.saveAssets().existingAssetFolder());
    QDir().mkpath(f.root.filePath("Notes.assets"));
    EXPECT_EQ(f.w.saveAssets().existingAssetFolder(), QUrl::fromLocalFile(f.root.filePath("Notes.assets/")));

    // Referred to but missing: still passed on; the copy passes over what does not exist.
    f.openFile(f.writeFile("Trip.v2.md", "![cat](Trip.v2.assets/cat.png)\n"));
    // Only the last suffix is taken off the file name: "Trip.v2.md" gives "Trip.v2.assets", not
    // "Trip.assets".
    EXPECT_EQ(f.w.saveAssets().existingAssetFolder(), QUrl::fromLocalFile(f.root.filePath("Trip.v2.assets/")));
    // Back on the first tab the answer is found again through its folder on disk, so it follows
    // the active tab and not the file opened last.
    f.w.tabs().setActiveSessionID(withFolder);
    EXPECT_TRUE(f.w.saveAssets().existingAssetFolder());

    // An untitled draft has none unless it remembers where it came from.
    const QUuid draft = f.openUntitled("![x](Old.assets/x.png)\n");
    // The text refers to Old.assets, but without a file or a remembered source there is no folder
    // the relative path could start from.
    EXPECT_FALSE(f.w.saveAssets().existingAssetFolder());
    ASSERT_TRUE(f.w.editorContent().updateSession(
        draft, [&](DocumentSession& tab) { tab.recoverySourceURL = f.url("Old.md"); }));
    // The remembered Old.md stands in for the missing file: its folder and base name give
    // Old.assets, although no such folder is on disk.
    EXPECT_EQ(f.w.saveAssets().existingAssetFolder(), QUrl::fromLocalFile(f.root.filePath("Old.assets/")));
}

TEST(SavePanelDefaults, TheProposedNameComesFromTheFirstTopHeading)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    EXPECT_EQ(f.w.documentSaves().suggestedFileName(), "Untitled.md");
    f.openUntitled("## Part\n\n# Notes: 2024/05\n");
    // "## Part" comes first but is passed over, as it is a second-level heading. The colon and the
    // slash each become a hyphen, so "Notes: 2024/05" turns into "Notes- 2024-05".
    EXPECT_EQ(f.w.documentSaves().suggestedFileName(), "Notes- 2024-05.md");
    f.openUntitled("```\n# Code\n```\n");
    // A "#" line inside a code fence is not a heading, so the name falls back to the default.
    EXPECT_EQ(f.w.documentSaves().suggestedFileName(), "Untitled.md");
}

TEST(SavePanelDefaults, SaveToTheCloudReportsThatThereIsNoCloudFolder)
{
    SavingFixture f;
    f.openUntitled("text\n");
    f.w.documentSaves().saveToICloudCommand();
    // This test does not set up the English texts, so the message is compared by its key.
    EXPECT_EQ(f.w.status().statusMessage(), "status.iCloudUnavailable");
    EXPECT_TRUE(f.w.dialogs.saveLocationChoices.isEmpty());
}

TEST(SavePanelDefaults, AGrantedAssetFolderIsRecordedByPathAndImagesReload)
{
    SavingFixture f;
    const quint64 revision = f.w.assets().imageResourceRevision();
    f.w.saveAssets().registerAssetFolderAccess(f.url("a/b.assets"));
    f.w.saveAssets().registerAssetFolderAccess(QUrl::fromLocalFile(f.root.filePath("a/x/../b.assets/")));
    // "a/x/../b.assets/" and "a/b.assets" are the same folder once the path is cleaned, so the
    // second call replaces the first entry. The key is the clean path without a closing slash,
    // while the value keeps the URL as it was last given.
    EXPECT_EQ(f.w.saving().assetFolderAccessURLs().size(), 1);
    EXPECT_EQ(f.w.saving().assetFolderAccessURLs().value(f.root.filePath("a/b.assets")),
              QUrl::fromLocalFile(f.root.filePath("a/x/../b.assets/")));
    // The revision rises with each registration, also the repeated one, hence 2 and not 1.
    EXPECT_EQ(f.w.assets().imageResourceRevision(), revision + 2);
    // No panel can change what file permissions allow, so none is shown.
    EXPECT_FALSE(f.w.saveAssets().requestAssetFolderPermission(f.url("a/b.assets")));
    EXPECT_TRUE(f.w.dialogs.folderChoices.isEmpty());
}

} // namespace
} // namespace lumaroo
