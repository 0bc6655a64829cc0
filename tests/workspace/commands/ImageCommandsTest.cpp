/*
 * Checks how a workspace gains access to image folders and reloads its images. Authorising first
 * goes through a service that handles the folders a document names, and a general folder panel
 * follows only for a draft that has no folder of its own. Scripted dialogs supply the panel's
 * answers, and a granted folder shows up in the saving part's access list. Refreshing raises the
 * image revision and resolves pending bookmarks in the background, where a generation number
 * decides which result still counts.
 */
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/CommandFixture.h"
#include "workspace/support/EnglishTexts.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>

namespace lumaroo {
namespace {

using test::CommandFixture;

// The authorisation of folders the document names, as a fake that never has anything to ask.
void installQuietAuthorization(WorkspaceCommands& commands, int& asked)
{
    // The counter is held by reference, so it must be alive whenever the command runs. The empty
    // attempt stands for a document that names no folder to ask about.
    commands.services().presentImageAuthorization = [&asked](const QUuid&) {
        ++asked;
        return ImageAuthorizationAttempt{};
    };
}

TEST(ImageCommands, ADraftWithoutAFolderAsksForAnyFolderAndGrantsIt)
{
    CommandFixture f;
    // Replaces the fixture's bare keys with English texts, so the prompt and the message can be
    // checked with the folder's name filled in.
    const test::EnglishTexts english(f.localization);
    int asked = 0;
    installQuietAuthorization(f.commands(), asked);
    f.openUntitled("# Trip\n![a](a.png)\n");
    QDir().mkpath(f.root.filePath("pictures"));
    f.dialogs.script.folderAnswers.push_back(f.url("pictures"));
    // Taken before the command, so that the later comparison shows a reload and not just a
    // revision above zero.
    const quint64 revision = f.assets().imageResourceRevision();

    f.commands().authorizeImageAccess();

    // The service is asked even though it has nothing to offer; the panel comes in addition to it,
    // not instead of it.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(f.dialogs.script.folderChoices.size(), 1);
    EXPECT_EQ(f.dialogs.script.folderChoices.first().prompt, "Remember Folder");
    EXPECT_FALSE(f.dialogs.script.folderChoices.first().canCreateDirectories);
    EXPECT_EQ(f.status().statusMessage(), "“pictures” is remembered for the document’s images; they were reloaded.");
    EXPECT_GT(f.assets().imageResourceRevision(), revision);
    EXPECT_TRUE(f.saving().assetFolderAccessURLs().contains(QDir::cleanPath(f.root.filePath("pictures"))));
}

TEST(ImageCommands, ADocumentWithAFolderNeverGetsTheGenericPanel)
{
    CommandFixture f;
    int asked = 0;
    installQuietAuthorization(f.commands(), asked);
    f.openFile(f.writeFile("saved.md", "![a](a.png)\n"));
    f.commands().authorizeImageAccess();
    // The service still gets its turn. Just the general panel is held back, since the document's
    // own folder is known.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(f.dialogs.script.folderChoices.isEmpty());

    // An untitled draft inside an open project has that folder.
    ProjectFolder project;
    // The project's folder stands in for the one the unsaved draft lacks, so this draft is treated
    // like a saved file.
    project.url = f.url("");
    f.projects().setSelectedProject(project);
    f.openUntitled("draft");
    f.commands().authorizeImageAccess();
    EXPECT_TRUE(f.dialogs.script.folderChoices.isEmpty());
}

TEST(ImageCommands, TypingWhileThePanelIsUpRefusesTheGrant)
{
    CommandFixture f;
    int asked = 0;
    installQuietAuthorization(f.commands(), asked);
    const QUuid id = f.openUntitled("draft");
    // Runs while the panel is open, so the document changes between the question and the answer.
    // The grant was meant for the earlier text and must be dropped.
    f.dialogs.whilePanelIsUp = [&] { f.type(id, "draft, longer"); };
    // An answer is given, so the refusal comes from the edit and not from a cancelled panel.
    f.dialogs.script.folderAnswers.push_back(f.url(""));
    f.commands().authorizeImageAccess();
    EXPECT_EQ(f.status().statusMessage(), "editor.content.changedDuringAction");
    EXPECT_TRUE(f.saving().assetFolderAccessURLs().isEmpty());
}

// No service is installed here. The draft has no folder and would otherwise get the panel, but
// without the service the command stops before it.
TEST(ImageCommands, WithoutTheAuthorisationNothingIsAsked)
{
    CommandFixture f;
    f.openUntitled("draft");
    f.commands().authorizeImageAccess();
    EXPECT_TRUE(f.dialogs.script.folderChoices.isEmpty());
}

TEST(ImageCommands, ARefreshReloadsImagesAndOnlyItsLatestResolutionCounts)
{
    CommandFixture f;
    f.status().setStatusMessage("quiet");
    // With no document open the refresh leaves both the status and the revision alone.
    f.commands().refreshImages();
    EXPECT_EQ(f.status().statusMessage(), "quiet");
    EXPECT_EQ(f.assets().imageResourceRevision(), 0u);

    f.openUntitled("![a](a.png)");
    // The generation moves only when a resolution starts. This document has no pending bookmarks,
    // so the refresh reloads the images and leaves it as it is.
    const quint64 generation = f.saving().assetFolderBookmarksLoadGeneration();
    f.commands().refreshImages();
    EXPECT_EQ(f.assets().imageResourceRevision(), 1u);
    EXPECT_EQ(f.status().statusMessage(), "status.image.refreshed");
    EXPECT_EQ(f.saving().assetFolderBookmarksLoadGeneration(), generation) << "nothing pending, nothing resolved";
}

TEST(ImageCommands, OnlyTheLatestBookmarkResolutionIsApplied)
{
    // Every call resolves the bookmark to a folder of its own, so each applied result leaves its own trace.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Declared before the fixture, so the folders outlast it and any work it still has running.
    const test::TemporaryDirectory folders;
    // Only folders that exist count as resolved.
    for (const char* name : {"folder-1", "folder-2"})
        QDir().mkpath(folders.path() + QLatin1Char('/') + QLatin1String(name));
    FileAccessServices access = FileAccessServices::platform();
    // The callback holds its own share of the counter, which is atomic because resolutions run in
    // the background. The first call gives folder-1 and the second folder-2.
    access.resolveBookmark = [calls, base = folders.path()](const QByteArray&) {
        return std::optional<Bookmark::Resolution>(Bookmark::Resolution{
            QUrl::fromLocalFile(base + QStringLiteral("/folder-") + QString::number(++*calls)), false});
    };
    CommandFixture f(QString(), access);
    f.openUntitled("![a](a.png)");
    f.saving().pendingAssetFolderBookmarks() = {QByteArray("pending")};
    const quint64 generation = f.saving().assetFolderBookmarksLoadGeneration();

    // The second refresh starts before the first result has been applied, which makes the first
    // one outdated.
    f.commands().refreshImages();
    f.commands().refreshImages();
    EXPECT_EQ(f.saving().assetFolderBookmarksLoadGeneration(), generation + 2);
    f.finishBackgroundWork();

    EXPECT_EQ(calls->load(), 2);
    // Both resolutions ran, but applying both would have left two folders here.
    EXPECT_EQ(f.saving().assetFolderAccessURLs().size(), 1);
    EXPECT_TRUE(f.saving().pendingAssetFolderBookmarks().isEmpty());
    // One step for each of the two refreshes and one for the single result that was applied.
    EXPECT_EQ(f.assets().imageResourceRevision(), 3u);
}

} // namespace
} // namespace lumaroo
