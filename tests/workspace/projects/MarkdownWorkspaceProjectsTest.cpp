/*
 * Tests opening and closing project folders, loading their trees, reusing stored bookmarks and
 * offering a lone file's folder as a project. Folders and files are real and live in a temporary
 * folder, while alerts are answered from a queue. Timed offers fire when the test advances the
 * runner, and trees loaded in the background arrive when it finishes the background work. Results
 * are read from the selected project, its tree, the tabs, the status message and the user
 * defaults.
 */
#include "platform/bookmarks/Bookmark.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace lumaroo;
using namespace lumaroo::test;

namespace {

// Keeps the order of the nodes, so a comparison also checks how the tree is sorted.
QStringList fileNames(const QList<ProjectFileNode>& nodes)
{
    QStringList names;
    for (const ProjectFileNode& node : nodes)
        names.append(QFileInfo(node.url.toLocalFile()).fileName());
    return names;
}

// Names each session by its parent folder and file name, as in "sub/y.md", to show which folder it
// came from. The URL is read without a check, so a session without a file must not be in the list.
QStringList sessionNames(const QList<DocumentSession>& sessions)
{
    QStringList names;
    for (const DocumentSession& session : sessions)
        names.append(QDir(QFileInfo(session.fileURL->toLocalFile()).path()).dirName() + u'/' +
                     QFileInfo(session.fileURL->toLocalFile()).fileName());
    return names;
}

// A workspace whose bookmark calls are scripted.
struct ScriptedAccessWorkspace {
    WorkspaceFixture w;
    std::function<std::optional<QByteArray>(const QUrl&)> makeBookmark;
    std::function<std::optional<Bookmark::Resolution>(const QByteArray&)> resolveBookmark;

    // Replaces the fixture's workspace with one whose bookmark calls pass through the two
    // functions above. They are looked up at each call, so a test can set them after construction,
    // and an empty one falls back to the real bookmark code. The lambdas keep a pointer to this
    // object, which must therefore stay where it is.
    ScriptedAccessWorkspace()
    {
        FileAccessServices access = FileAccessServices::platform();
        access.makeBookmark = [this](const QUrl& url) {
            return makeBookmark ? makeBookmark(url) : Bookmark::make(url);
        };
        access.resolveBookmark = [this](const QByteArray& data) {
            return resolveBookmark ? resolveBookmark(data) : Bookmark::resolve(data);
        };
        // The first workspace goes before the second is built over the same defaults, runner and
        // dialogs, so the two never work on them together.
        w.workspace.reset();
        MarkdownWorkspace::Services services{w.defaults, w.runner, w.dialogs, w.localization, w.clock};
        services.fileAccess = access;
        services.defaultApplication = DefaultMarkdownApplication(QProcessEnvironment(), QStringLiteral("/nonexistent"));
        w.workspace = std::make_unique<MarkdownWorkspace>(services, *w.preferences);
    }
};

} // namespace

// The expected order puts chapter 2 before chapter 10: numbers in names compare by value, where
// plain text order would put "10" first.
TEST(MarkdownWorkspaceProjects, OpeningAFolderSelectsItLoadsItsTreeAndRemembersIt)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    const QUrl folder = makeFolder(root, "Book");
    writeFile(root, "Book/chapter 10.md", "10");
    writeFile(root, "Book/chapter 2.md", "2");
    writeFile(root, "Book/Appendix/a.md", "a");
    {
        // A touched sample keeps its place, so the project's first file does not replace it.
        const QUuid id = *w.tabs().activeSessionID();
        ASSERT_TRUE(w.editorContent().updateSession(id, [](DocumentSession& s) {
            s.editingState.replaceMaterializedText(s.text() + u'!', {0, 0}, DocumentEditOrigin::source);
        }));
    }

    EXPECT_TRUE(w.documentOperations().openProject(folder));

    ASSERT_TRUE(w.projects().selectedProject());
    EXPECT_EQ(w.projects().selectedProject()->url, folder);
    EXPECT_EQ(fileNames(WorkspaceProjects::flattenProjectFiles(w.projects().projectTree())),
              (QStringList{"a.md", "chapter 2.md", "chapter 10.md"}));
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.openedProject"));
    // The folder is remembered as a bookmark, which is what a later launch would have to resolve.
    EXPECT_EQ(w.defaults.data(WorkspaceProjects::selectedProjectBookmarkKey), Bookmark::make(folder));
    ASSERT_EQ(w.projects().recentProjects().size(), 1);
    // Still the one touched sample: no project file was opened beside it.
    EXPECT_EQ(w.tabs().sessions().size(), 1);
}

// The first file is the first in tree order, where folders come before files, so sub/a.md wins
// over b.md. The file opens after the project, which is why the last status speaks of the file.
TEST(MarkdownWorkspaceProjects, AnUntouchedDraftMakesWayForTheProjectsFirstFile)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    const QUrl folder = makeFolder(root, "Notes");
    writeFile(root, "Notes/b.md", "b");
    writeFile(root, "Notes/sub/a.md", "a");

    EXPECT_TRUE(w.documentOperations().openProject(folder));
    EXPECT_EQ(tabFileNames(w.tabs()), QStringList{"a.md"});
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.openedFile"));
}

TEST(MarkdownWorkspaceProjects, AFolderWithoutMarkdownIsSelectedWithTheLastWordOnTheOpen)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    QStringList statuses;
    // Collects each status as it is announced, since the one about missing Markdown is soon
    // replaced and could not be read afterwards.
    QObject::connect(&w.announcements(), &WorkspaceAnnouncements::statusChanged,
                     [&] { statuses.append(w.status().statusMessage()); });
    EXPECT_TRUE(w.documentOperations().openProject(makeFolder(root, "Empty")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("status.projectNoMarkdown")));
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.openedProject"));
    EXPECT_TRUE(w.projects().projectTree().isEmpty());
}

// The refused open must leave the earlier project selected, so one is opened first to have
// something to lose.
TEST(MarkdownWorkspaceProjects, AFileIsNoProject)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    const QUrl before = makeFolder(root, "Before");
    ASSERT_TRUE(w.documentOperations().openProject(before));
    EXPECT_FALSE(w.documentOperations().openProject(writeFile(root, "file.md", "x")));
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.unsupportedProjectType"));
    EXPECT_EQ(w.projects().selectedProject()->url, before);
}

// A stored bookmark counts when it resolves, is not stale and leads to the very folder being
// opened. The rows break one of these conditions at a time.
TEST(MarkdownWorkspaceProjects, AStoredBookmarkIsReusedOnlyWhenItStillLeadsToTheFolder)
{
    TemporaryDirectory root;
    const QUrl folder = makeFolder(root, "Shared");
    const QUrl elsewhere = makeFolder(root, "Elsewhere");
    const QByteArray stored = QByteArrayLiteral("stored-bookmark");
    struct Case {
        const char* name;
        std::optional<Bookmark::Resolution> resolution;
        bool reused;
    };
    const Case cases[] = {
        {"resolves fresh to the folder", Bookmark::Resolution{folder, false}, true},
        {"resolves stale", Bookmark::Resolution{folder, true}, false},
        {"resolves to another folder", Bookmark::Resolution{elsewhere, false}, false},
        {"does not resolve", std::nullopt, false},
    };
    for (const Case& c : cases) {
        ScriptedAccessWorkspace s;
        MarkdownWorkspace& w = *s.w;
        RecentProjectFolder recent;
        recent.url = folder;
        recent.bookmarkData = stored;
        w.projects().setRecentProjects({recent});
        // No new bookmark can be made, so the stored one is the sole source. A project without
        // bookmark data then means that the stored one was turned down.
        s.makeBookmark = [](const QUrl&) { return std::nullopt; };
        // Captures the row by reference, which holds because the workspace is destroyed at the end
        // of the same loop pass.
        s.resolveBookmark = [&c](const QByteArray&) { return c.resolution; };

        ASSERT_TRUE(w.openProject(folder)) << c.name;
        EXPECT_EQ(w.projects().selectedProject()->bookmarkData, c.reused ? std::optional(stored) : std::nullopt)
            << c.name;
        EXPECT_EQ(s.w.defaults.data(WorkspaceProjects::selectedProjectBookmarkKey),
                  c.reused ? std::optional(stored) : std::nullopt)
            << c.name;
    }
}

// Starts a background load and changes the project before its result is delivered. A late result
// must not overwrite the newer tree, nor bring back a tree after the project was closed.
TEST(MarkdownWorkspaceProjects, AnOverTakenBackgroundTreeIsDropped)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    const QUrl first = makeFolder(root, "First");
    writeFile(root, "First/first.md", "1");
    const QUrl second = makeFolder(root, "Second");
    writeFile(root, "Second/second.md", "2");

    ProjectFolder firstFolder;
    firstFolder.url = first;
    w.projects().setSelectedProject(firstFolder);
    // The load for First is under way when Second opens; its result arrives in
    // finishBackgroundWork, when first.md no longer belongs on screen.
    w.projects().loadSelectedProjectTreeInBackground();
    ASSERT_TRUE(w.documentOperations().openProject(second));
    finishBackgroundWork();
    EXPECT_EQ(fileNames(WorkspaceProjects::flattenProjectFiles(w.projects().projectTree())), QStringList{"second.md"});

    // Without a newer load it is applied.
    w.projects().loadSelectedProjectTreeInBackground();
    // Emptied after the load began, so that second.md can come from the delivered result alone and
    // not from the tree already there.
    w.projects().setProjectTree({});
    finishBackgroundWork();
    EXPECT_EQ(fileNames(WorkspaceProjects::flattenProjectFiles(w.projects().projectTree())), QStringList{"second.md"});

    // Nor does a tree outlive its project.
    w.projects().loadSelectedProjectTreeInBackground();
    // Closes the project between the start of the load and its delivery.
    w.documentOperations().closeProject(0, *w.projects().selectedProject(), false);
    finishBackgroundWork();
    EXPECT_TRUE(w.projects().projectTree().isEmpty());
}

TEST(MarkdownWorkspaceProjects, ALinkLoopInTheFolderEndsTheScan)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    const QUrl folder = makeFolder(root, "Loop");
    writeFile(root, "Loop/inner/a.md", "a");
    // Following the link leads from Loop/inner/back to Loop again, where inner/back waits once
    // more. A scan that followed it would list a.md again on each round or not end at all.
    ASSERT_TRUE(QFile::link(root.filePath("Loop"), root.filePath("Loop/inner/back")));
    ASSERT_TRUE(w.documentOperations().openProject(folder));
    EXPECT_EQ(fileNames(WorkspaceProjects::flattenProjectFiles(w.projects().projectTree())), QStringList{"a.md"});
}

// Opens files in the folder, in its subfolder, in "Notes 2" and beside it as Notesx.md. The last
// two share the text "a/Notes" and must still be left out.
TEST(MarkdownWorkspaceProjects, TabsInsideAFolderLeaveOutItsNamesakeSibling)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    w.tabs().setSessions({});
    for (const char* name : {"a/Notes/x.md", "a/Notes 2/z.md", "a/Notes/sub/y.md", "a/Notesx.md"})
        ASSERT_TRUE(w.documentOperations().openDocument(writeFile(root, QString::fromLatin1(name), "text")));
    // An untitled tab has no file, so it lies in no folder; sessionNames could not name it if it
    // were returned.
    w.documentOperations().newDocument();

    EXPECT_EQ(sessionNames(w.projects().sessionsInsideFolder(QUrl::fromLocalFile(root.filePath("a/Notes")))),
              (QStringList{"Notes/x.md", "sub/y.md"}));
    // A trailing slash on the folder must make no difference.
    EXPECT_EQ(sessionNames(w.projects().sessionsInsideFolder(QUrl::fromLocalFile(root.filePath("a/Notes/")))),
              (QStringList{"Notes/x.md", "sub/y.md"}));
}

TEST(MarkdownWorkspaceProjects, ClosingOnlyClosesTheProjectStillSelected)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    const QUrl first = makeFolder(root, "First");
    const QUrl second = makeFolder(root, "Second");
    ASSERT_TRUE(w.documentOperations().openProject(first));
    const ProjectFolder firstFolder = *w.projects().selectedProject();
    ASSERT_TRUE(w.documentOperations().openProject(second));

    // Asks to close First while Second is selected, as a late answer to a question about First
    // would. The request names a project that is no longer current, so nothing closes.
    w.documentOperations().closeProject(2, firstFolder, true);
    EXPECT_EQ(w.projects().selectedProject()->url, second);

    w.projects().storeProjectSearchQuery(QStringLiteral("term"));
    w.documentOperations().closeProject(2, *w.projects().selectedProject(), true);
    EXPECT_FALSE(w.projects().selectedProject());
    EXPECT_TRUE(w.projects().projectSearchQuery().isEmpty());
    EXPECT_FALSE(w.defaults.object(WorkspaceProjects::selectedProjectBookmarkKey));
    // Closing clears the selection, the search and the stored bookmark, but both folders stay
    // among the recent ones.
    EXPECT_EQ(w.projects().recentProjects().size(), 2);
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.closedProjectAndTabs"));
}

TEST(MarkdownWorkspaceProjects, TheContainingFolderIsOfferedOnceUntilDeclined)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    w.tabs().setSessions({});
    const QUrl first = writeFile(root, "Drafts/first.md", "1");
    const QUrl second = writeFile(root, "Drafts/second.md", "2");

    ASSERT_TRUE(w.documentOperations().openDocument(first));
    // The offer comes 1.5 seconds after the open: nothing at 1.4, and the further 0.1 brings it
    // up.
    w.runner.advance(1.4);
    EXPECT_TRUE(w.dialogs.alerts.isEmpty());
    w.dialogs.alertAnswers.push_back(1); // keep the file only
    w.runner.advance(0.1);
    ASSERT_EQ(w.dialogs.alerts.size(), 1);
    EXPECT_EQ(w.dialogs.alerts.first().buttons.size(), 2);
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.keptFileOnly"));
    EXPECT_FALSE(w.projects().selectedProject());

    ASSERT_TRUE(w.documentOperations().openDocument(second));
    // Well past the delay for the second file. Its folder was declined with the first, so the
    // count of alerts stays at one.
    w.runner.advance(2);
    EXPECT_EQ(w.dialogs.alerts.size(), 1);
}

TEST(MarkdownWorkspaceProjects, AcceptingTheOfferOpensTheFolderAndNoLaterOfferFollows)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    w.tabs().setSessions({});
    const QUrl first = writeFile(root, "Drafts/first.md", "1");
    const QUrl second = writeFile(root, "Drafts/second.md", "2");

    ASSERT_TRUE(w.documentOperations().openDocument(first));
    ASSERT_TRUE(w.documentOperations().openDocument(second));
    // One answer is queued for two opens, and 0 accepts the offer.
    w.dialogs.alertAnswers.push_back(0);
    w.runner.advance(1.5);
    // Both opens scheduled an offer; the first answer opened the project, so the second stays silent.
    EXPECT_EQ(w.dialogs.alerts.size(), 1);
    ASSERT_TRUE(w.projects().selectedProject());
    EXPECT_EQ(w.projects().selectedProject()->url.toLocalFile(), root.filePath("Drafts"));
    EXPECT_EQ(w.status().statusMessage(), QStringLiteral("status.openedProject"));
}

// Two files of one folder opened together were each offered their folder, and an offer for another folder was
// stacked over the first while its modal loop ran the timers. A folder is offered once; another offer waits for
// the answer on screen.
TEST(MarkdownWorkspaceProjects, OneOfferPerFolderAndNoneOverAnother)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    w.tabs().setSessions({});
    ASSERT_TRUE(w.documentOperations().openDocument(writeFile(root, "Drafts/first.md", "1")));
    ASSERT_TRUE(w.documentOperations().openDocument(writeFile(root, "Drafts/second.md", "2")));
    ASSERT_TRUE(w.documentOperations().openDocument(writeFile(root, "Notes/third.md", "3")));
    // Counts the alerts on screen at the same time. The counter goes up when one shows and down
    // when it closes, so an alert raised inside another would bring the highest value to 2.
    int showing = 0;
    int mostShowing = 0;
    w.dialogs.whileAlertShows = [&](const Dialogs::Alert&) {
        mostShowing = std::max(mostShowing, ++showing);
        // A prompt's modal loop runs the timers that fall due while it is up.
        w.runner.advance(1);
        --showing;
    };
    w.dialogs.alertAnswers = {1, 1, 1}; // keep the files only
    // All three offers fall due here, two for Drafts and one for Notes. The advance inside the
    // alert gives the others a chance to show too early.
    w.runner.advance(1.5);
    // Leaves time for an offer that had to wait to come up after the earlier answer.
    w.runner.advance(2);
    EXPECT_EQ(mostShowing, 1);
    // Three files and three queued answers, but two folders, so one answer stays unused.
    EXPECT_EQ(w.dialogs.alerts.size(), 2) << "one offer for each folder";
    EXPECT_TRUE(w.projects().declinedContainingProjectPromptPaths().contains(root.filePath("Drafts")));
    EXPECT_TRUE(w.projects().declinedContainingProjectPromptPaths().contains(root.filePath("Notes")));
}

// The lone file lies outside the open project, and still no offer comes, although 5 seconds is far
// beyond the 1.5 second delay.
TEST(MarkdownWorkspaceProjects, NoOfferWhileAProjectIsOpen)
{
    TemporaryDirectory root;
    WorkspaceFixture w;
    ASSERT_TRUE(w.documentOperations().openProject(makeFolder(root, "Project")));
    ASSERT_TRUE(w.documentOperations().openDocument(writeFile(root, "Elsewhere/lone.md", "x")));
    w.runner.advance(5);
    EXPECT_TRUE(w.dialogs.alerts.isEmpty());
}
