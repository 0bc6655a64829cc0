/*
 * Tests deleting, moving and renaming project items with real files in a temporary folder. The
 * fixture points the desktop's data folder, and with it the trash, into that folder and changes
 * the working folder, both of them process-wide, then puts them back at the end. Tests set the
 * tabs directly, queue the answers to the coming alerts, run one project operation, and then
 * compare the disk, the tabs, the recent files and the status message.
 */
#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Makes the parent folders first, since opening a file for writing does not create them. A failed
// ASSERT returns from this helper alone, so the calling test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Real files in a fresh folder, the desktop's trash inside it too, and the process working in an empty
// folder of its own, where nothing may ever appear.
struct DeleteFixture {
    // Declared first and so destroyed last, after the workspace that works on files in it.
    test::TemporaryDirectory folder;
    // This and the working folder are read by member initializers, which run before the
    // constructor body changes both.
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    QString savedWorkingFolder = QDir::currentPath();
    test::WorkspaceFixture w;

    DeleteFixture()
    {
        QDir().mkpath(folder.filePath("data"));
        qputenv("XDG_DATA_HOME", folder.filePath("data").toUtf8());
        // The folder has to exist before the process can change into it.
        QDir().mkpath(folder.filePath("work"));
        QDir::setCurrent(folder.filePath("work"));
    }
    // The body runs before the members are destroyed, so the process has left the temporary folder
    // by the time that folder goes.
    ~DeleteFixture()
    {
        QDir::setCurrent(savedWorkingFolder);
        // qgetenv gives an empty array for an unset variable as well as for an empty one. The
        // desktop standard treats both alike, so unsetting suits either case.
        if (savedDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", savedDataHome);
    }

    // Hidden entries count too, so a stray dot file would also show up.
    QStringList workingFolderEntries() const
    {
        return QDir(folder.filePath("work")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QUrl file(const QString& name) { return QUrl::fromLocalFile(folder.filePath(name)); }

    // Writes the file and appends a session for it straight to the tab list, without going through
    // an open. The dirty flag marks the session alone: the text on disk and in the tab are the
    // same. The active tab is left for the test to choose.
    QUuid openTab(const QString& name, bool dirty = false)
    {
        writeFile(folder.filePath(name), "# text\n");
        DocumentSession session("# text\n", file(name), dirty);
        QList<DocumentSession> sessions = w.tabs().sessions();
        sessions.append(session);
        w.tabs().setSessions(sessions);
        return session.id;
    }

    // Reads each session's URL without a check, so every tab must have a file. The tests clear the
    // starting tabs before they use it.
    QStringList tabNames()
    {
        QStringList names;
        for (const DocumentSession& session : w.tabs().sessions())
            names << QFileInfo(session.fileURL->toLocalFile()).fileName();
        return names;
    }
};

} // namespace

// A dirty tab brings a second question after the delete confirmation. Both rounds confirm the
// delete with 0; the second answer alone decides whether the item stays or goes.
TEST(MarkdownWorkspaceProjectItems, DirtyTabAsksBeforeTheItemGoesToTheTrash)
{
    DeleteFixture f;
    f.w.tabs().setSessions({});
    const QUuid dirty = f.openTab("notes.md", true);
    f.w.tabs().setActiveSessionID(dirty);

    f.w.dialogs.alertAnswers = {0, 1}; // delete, then keep the unsaved tab
    f.w.projects().deleteProjectItem(f.file("notes.md"));
    EXPECT_TRUE(QFile::exists(f.folder.filePath("notes.md")));
    EXPECT_EQ(f.w.tabs().sessions().size(), 1);

    f.w.dialogs.alertAnswers = {0, 0};
    f.w.projects().deleteProjectItem(f.file("notes.md"));
    EXPECT_FALSE(QFile::exists(f.folder.filePath("notes.md")));
    // A trashed item leaves two traces: the item under files/ and a record of the same name plus
    // .trashinfo under info/.
    EXPECT_TRUE(QFile::exists(f.folder.filePath("data/Trash/files/notes.md")));
    EXPECT_TRUE(QFile::exists(f.folder.filePath("data/Trash/info/notes.md.trashinfo")));
    EXPECT_EQ(f.workingFolderEntries(), QStringList{});
    EXPECT_TRUE(f.w.tabs().sessions().isEmpty());
    EXPECT_FALSE(f.w.tabs().activeSessionID()) << "no tab left, none active";
    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat("status.deletedProjectItem", {"notes.md"}));
}

// The tab is clean, so one answer is enough, and 1 declines the delete.
TEST(MarkdownWorkspaceProjectItems, DeclinedDeleteChangesNothing)
{
    DeleteFixture f;
    f.w.tabs().setSessions({});
    f.openTab("notes.md");
    f.w.dialogs.alertAnswers = {1};
    f.w.projects().deleteProjectItem(f.file("notes.md"));
    EXPECT_TRUE(QFile::exists(f.folder.filePath("notes.md")));
    EXPECT_EQ(f.w.tabs().sessions().size(), 1);
}

// "Notes 2" begins with the same characters as "Notes", so a plain text prefix test would also
// close b.md and drop its recent entry. The tabs start as b.md, a.md, c.md, other.md; deleting
// Notes takes out the middle two, one of them from a nested folder.
TEST(MarkdownWorkspaceProjectItems, FolderDeleteClosesOnlyTabsUnderIt)
{
    DeleteFixture f;
    f.w.tabs().setSessions({});
    const QUuid first = f.openTab("Notes 2/b.md");
    const QUuid inside = f.openTab("Notes/a.md");
    f.openTab("Notes/deep/c.md");
    f.openTab("other.md");
    RecentMarkdownFile recentInside;
    recentInside.url = f.file("Notes/a.md");
    RecentMarkdownFile recentSibling;
    recentSibling.url = f.file("Notes 2/b.md");
    f.w.saving().setRecentFiles({recentInside, recentSibling});

    // The active tab lies inside the folder to be deleted, which forces the choice of a new one.
    f.w.tabs().setActiveSessionID(inside);
    f.w.dialogs.alertAnswers = {0};
    f.w.projects().deleteProjectItem(f.file("Notes"));
    EXPECT_EQ(f.tabNames(), (QStringList{"b.md", "other.md"}));
    EXPECT_EQ(f.w.tabs().activeSessionID(), first) << "the active tab went, so the first remaining one takes over";
    ASSERT_EQ(f.w.saving().recentFiles().size(), 1);
    EXPECT_EQ(f.w.saving().recentFiles().first().url, f.file("Notes 2/b.md"));
    EXPECT_FALSE(QFile::exists(f.folder.filePath("Notes")));
    EXPECT_TRUE(QFile::exists(f.folder.filePath("Notes 2/b.md")));

    // Deleting an item without tabs keeps the active one.
    const QUuid other = f.w.tabs().sessions().last().id;
    f.w.tabs().setActiveSessionID(other);
    // Written without a tab, so this delete has no session to close and no reason to move the
    // active tab.
    writeFile(f.folder.filePath("loose.txt"), "x");
    f.w.dialogs.alertAnswers = {0};
    f.w.projects().deleteProjectItem(f.file("loose.txt"));
    EXPECT_EQ(f.w.tabs().activeSessionID(), other);
    EXPECT_EQ(f.w.tabs().sessions().size(), 2);
}

TEST(MarkdownWorkspaceProjectItems, TrashRefusalClosesNothing)
{
    // The item vanished after the tree listed it: the trash cannot take it.
    DeleteFixture f;
    f.w.tabs().setSessions({});
    const QUuid tab = f.openTab("notes.md");
    QFile::remove(f.folder.filePath("notes.md"));
    RecentMarkdownFile recent;
    recent.url = f.file("notes.md");
    // The recent entry points at the same item, so a refusal must leave both the tab and this list
    // as they were.
    f.w.saving().setRecentFiles({recent});
    f.w.dialogs.alertAnswers = {0};
    f.w.projects().deleteProjectItem(f.file("notes.md"));
    ASSERT_EQ(f.w.tabs().sessions().size(), 1);
    EXPECT_EQ(f.w.tabs().sessions().first().id, tab);
    EXPECT_EQ(f.w.saving().recentFiles().size(), 1);
    EXPECT_EQ(f.w.status().statusMessage(),
              f.w.localization.localizedFormat("status.deleteFailed", {localizedString("error.trashItemMissing")}));
}

// A home trash that cannot be made (here its name is a link to nothing) once sent the item into files/ and
// info/ of the folder the program was started from, with a success message. The item stays, its tab stays,
// and the user reads why.
TEST(MarkdownWorkspaceProjectItems, NoTrashToBeHadLeavesTheItemAndTellsTheUser)
{
    DeleteFixture f;
    f.w.tabs().setSessions({});
    const QUuid tab = f.openTab("notes.md");
    // The fixture has already made data/, so the link can be placed there. It takes the name Trash
    // while its target does not exist, so no folder can be made under that name.
    ASSERT_TRUE(QFile::link(f.folder.filePath("nowhere"), f.folder.filePath("data/Trash")));
    f.w.dialogs.alertAnswers = {0};
    f.w.projects().deleteProjectItem(f.file("notes.md"));

    EXPECT_TRUE(QFile::exists(f.folder.filePath("notes.md")));
    ASSERT_EQ(f.w.tabs().sessions().size(), 1);
    EXPECT_EQ(f.w.tabs().sessions().first().id, tab);
    EXPECT_EQ(f.w.status().statusMessage(),
              f.w.localization.localizedFormat("status.deleteFailed",
                                               {f.w.localization.localizedFormat("error.trashFolderUnavailable",
                                                                                 {f.folder.filePath("data/Trash")})}));
    // Neither the working folder nor the link's missing target may have received anything.
    EXPECT_EQ(f.workingFolderEntries(), QStringList{});
    EXPECT_FALSE(QFile::exists(f.folder.filePath("nowhere")));
}

// Moves a folder into itself, into its own subfolder, onto a taken name and with a tab open under
// it, all refused, and then into a sibling, which works. The file inside is checked after each
// refusal to show that the folder has not moved.
TEST(MarkdownWorkspaceProjectItems, FolderMovesRefuseSelfTakenNamesAndOpenTabs)
{
    DeleteFixture f;
    f.w.tabs().setSessions({});
    writeFile(f.folder.filePath("Notes/sub/a.txt"), "a");
    writeFile(f.folder.filePath("Notes 2/keep.txt"), "k");
    // The target of a move is the destination folder plus the item's name, here taken/Notes, and a
    // plain file there blocks a folder just as well.
    writeFile(f.folder.filePath("taken/Notes"), "a file with the folder's name");

    struct Case {
        const char* item;
        const char* folder;
        const char* status;
    };
    for (const Case& c : {Case{"Notes", "Notes", "status.moveIntoSelfNotAllowed"},
                          Case{"Notes", "Notes/sub", "status.moveIntoSelfNotAllowed"},
                          Case{"Notes", "taken", "status.renameTargetExists"}}) {
        // Cleared for each row, because the first two expect the same message and a leftover one
        // would let the second pass.
        f.w.status().setStatusMessage({});
        f.w.projects().moveProjectItemIntoFolder(f.file(c.item), f.file(c.folder));
        EXPECT_EQ(f.w.status().statusMessage(), localizedString(c.status)) << c.item << " into " << c.folder;
        EXPECT_TRUE(QFile::exists(f.folder.filePath("Notes/sub/a.txt")));
    }

    f.openTab("Notes/open.md");
    f.w.projects().moveProjectItemIntoFolder(f.file("Notes"), f.file("Notes 2"));
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("file.move.closeDescendants"));
    EXPECT_TRUE(QFile::exists(f.folder.filePath("Notes/sub/a.txt")));

    // With the tabs gone the same move is allowed. The recent entry still names the old path, and
    // the move drops it from the list.
    f.w.tabs().setSessions({});
    RecentMarkdownFile recent;
    recent.url = f.file("Notes/open.md");
    f.w.saving().setRecentFiles({recent});
    f.w.projects().moveProjectItemIntoFolder(f.file("Notes"), f.file("Notes 2"));
    EXPECT_TRUE(QFile::exists(f.folder.filePath("Notes 2/Notes/sub/a.txt"))) << "a sibling sharing the prefix is fine";
    EXPECT_TRUE(f.w.saving().recentFiles().isEmpty());
    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat("status.movedProjectItem", {"Notes"}));
}

TEST(MarkdownWorkspaceProjectItems, RenameNeverReplacesAnItemThatAppeared)
{
    DeleteFixture f;
    writeFile(f.folder.filePath("a.txt"), "a");
    // Source and target are the same path, so the target exists, yet the answer is that the name
    // is unchanged and not that it is taken.
    f.w.projects().relocateProjectItem(f.file("a.txt"), f.file("a.txt"), false);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("status.filenameUnchanged"));

    // A dangling link already counts as taken.
    ASSERT_TRUE(QFile::link(f.folder.filePath("gone"), f.folder.filePath("b.txt")));
    // QFile::exists follows links and reports false for b.txt here, so that test alone would take
    // the name for free.
    f.w.projects().relocateProjectItem(f.file("a.txt"), f.file("b.txt"), false);
    EXPECT_EQ(f.w.status().statusMessage(), localizedString("status.renameTargetExists"));
    EXPECT_TRUE(QFile::exists(f.folder.filePath("a.txt")));
}

} // namespace lumaroo
