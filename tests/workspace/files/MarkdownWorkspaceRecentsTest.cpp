/*
 * Checks the lists of recent projects and recent files: newest first, at most six projects and
 * eight files, and one entry for a path however it is spelled. The tests change a list through the
 * workspace and then compare two views of it, the entries in memory and the bookmarks stored in
 * the user defaults, which a helper resolves back to paths. The two can differ, because an entry
 * without bookmark data is listed but not stored. Folders and files are therefore really created,
 * and deleted where a test needs the making of a bookmark to fail.
 */
#include "platform/bookmarks/Bookmark.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace lumaroo;
using lumaroo::test::TemporaryDirectory;
using lumaroo::test::WorkspaceFixture;

namespace {

// Missing parent folders are created too, and a folder that already exists is no error.
QUrl makeFolder(const TemporaryDirectory& root, const QString& name)
{
    QDir().mkpath(root.filePath(name));
    return QUrl::fromLocalFile(root.filePath(name));
}

// Creates the file empty, or empties an existing one. The check is an EXPECT because ASSERT cannot
// be used in a function that returns a value.
QUrl makeFile(const TemporaryDirectory& root, const QString& name)
{
    QFile file(root.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return QUrl::fromLocalFile(root.filePath(name));
}

// The paths the stored bookmarks lead to, in stored order; nothing when the key holds no array.
std::optional<QStringList> storedPaths(const UserDefaults& defaults, const QString& key)
{
    // Two cases give nothing: no value under the key, and a value that is no list of data. An
    // empty array gives an empty list instead, which is how a cleared list is told from a missing
    // one.
    const auto value = defaults.object(key);
    if (!value)
        return std::nullopt;
    const auto bookmarks = value->toDataList();
    if (!bookmarks)
        return std::nullopt;
    QStringList paths;
    for (const QByteArray& bookmark : *bookmarks) {
        const auto resolution = Bookmark::resolve(bookmark);
        // A bookmark that leads nowhere still takes its place in the result, so the count stays
        // right and a comparison of paths shows which entry failed.
        paths.append(resolution ? resolution->url.toLocalFile() : QStringLiteral("<unresolved>"));
    }
    return paths;
}

// Serves projects and files alike, as it needs nothing but an entry's url. The path is cleaned
// before its last part is taken: "p7/../p4/" would otherwise end in an empty name instead of p4.
template <typename Entry> QStringList listedNames(const QList<Entry>& list)
{
    QStringList names;
    for (const Entry& entry : list)
        names.append(QDir::cleanPath(entry.url.toLocalFile()).section(QLatin1Char('/'), -1));
    return names;
}

} // namespace

// Seven folders go in, so p1, the oldest, drops out of the six.
TEST(MarkdownWorkspaceRecents, RecentProjectsKeepTheSixNewestWithoutDuplicates)
{
    TemporaryDirectory root;
    WorkspaceFixture workspace;
    for (int i = 1; i <= 7; ++i)
        workspace.projects().addRecentProject(makeFolder(root, QStringLiteral("p%1").arg(i)));
    EXPECT_EQ(listedNames(workspace.projects().recentProjects()), (QStringList{"p7", "p6", "p5", "p4", "p3", "p2"}));

    // Another spelling of a listed folder moves it to the front.
    const QUuid loadBefore = workspace.projects().recentProjectsLoadID();
    workspace.projects().addRecentProject(QUrl::fromLocalFile(root.filePath(QStringLiteral("p7/../p4/"))));
    // p4 moves from fourth place to the front and the others close up; nothing is dropped, since
    // no entry was added.
    EXPECT_EQ(listedNames(workspace.projects().recentProjects()), (QStringList{"p4", "p7", "p6", "p5", "p3", "p2"}));
    // A mere change of order must give the list a new load id as well.
    EXPECT_NE(workspace.projects().recentProjectsLoadID(), loadBefore);
    // The stored bookmarks follow the order of the list and resolve to the plain path, not to the
    // spelling that was passed in last.
    const QStringList expectedStored{root.filePath("p4"), root.filePath("p7"), root.filePath("p6"),
                                     root.filePath("p5"), root.filePath("p3"), root.filePath("p2")};
    EXPECT_EQ(storedPaths(workspace.defaults, WorkspaceProjects::recentProjectBookmarksKey), expectedStored);
}

TEST(MarkdownWorkspaceRecents, AProjectWithoutANewBookmarkKeepsItsEarlierOne)
{
    TemporaryDirectory root;
    WorkspaceFixture workspace;
    const QUrl folder = makeFolder(root, QStringLiteral("Notes"));
    workspace.projects().addRecentProject(folder);
    const auto earlier = workspace.projects().recentProjects().first().bookmarkData;
    // Without this check, two missing bookmarks would compare as equal below and prove nothing.
    ASSERT_TRUE(earlier);
    // With the folder gone no new bookmark can be made, so the second add has to fall back on the
    // earlier one.
    QDir(root.filePath(QStringLiteral("Notes"))).removeRecursively();

    workspace.projects().addRecentProject(folder);
    ASSERT_EQ(workspace.projects().recentProjects().size(), 1);
    EXPECT_EQ(workspace.projects().recentProjects().first().bookmarkData, earlier);

    // A folder that never had a bookmark is listed but not stored.
    workspace.projects().addRecentProject(QUrl::fromLocalFile(root.filePath(QStringLiteral("Notes 2"))));
    // Two entries are listed but one is stored: "Notes" still has the bookmark from when its
    // folder existed.
    EXPECT_EQ(listedNames(workspace.projects().recentProjects()), (QStringList{"Notes 2", "Notes"}));
    EXPECT_EQ(storedPaths(workspace.defaults, WorkspaceProjects::recentProjectBookmarksKey)->size(), 1);
}

// Every change must reach the stored bookmarks and be told in the status message, also when the
// folder to remove was not in the list.
TEST(MarkdownWorkspaceRecents, RemovingAndClearingProjectsIsStoredAndReported)
{
    TemporaryDirectory root;
    WorkspaceFixture workspace;
    workspace.localization.installStringTable();
    // The table is the process's; the tests after this one expect none.
    const auto uninstall = qScopeGuard([] { installLocalizedStringTable({}); });
    workspace.projects().addRecentProject(makeFolder(root, QStringLiteral("a")));
    workspace.projects().addRecentProject(makeFolder(root, QStringLiteral("b")));

    // The spelling differs from the one that was added, so the entry has to be found by the place
    // it names.
    workspace.projects().removeRecentProject(QUrl::fromLocalFile(root.filePath(QStringLiteral("./a"))));
    EXPECT_EQ(listedNames(workspace.projects().recentProjects()), QStringList{"b"});
    EXPECT_EQ(storedPaths(workspace.defaults, WorkspaceProjects::recentProjectBookmarksKey),
              QStringList{root.filePath("b")});
    // The message ends in the folder's name, without the "./" of the spelling used.
    EXPECT_TRUE(workspace.status().statusMessage().endsWith(QStringLiteral(": a"))) << workspace.status().statusMessage().toStdString();

    workspace.projects().removeRecentProject(QUrl::fromLocalFile(root.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(workspace.status().statusMessage().endsWith(QStringLiteral(": missing")));

    workspace.projects().clearRecentProjects();
    EXPECT_TRUE(workspace.projects().recentProjects().isEmpty());
    // Cleared, not removed: the key holds an empty array.
    EXPECT_EQ(storedPaths(workspace.defaults, WorkspaceProjects::recentProjectBookmarksKey), QStringList{});
    EXPECT_EQ(workspace.status().statusMessage(), QStringLiteral("Recent projects cleared"));
}

// Nine files go in, so f1.md drops out of the eight.
TEST(MarkdownWorkspaceRecents, RecentFilesKeepTheEightNewestWithoutDuplicates)
{
    TemporaryDirectory root;
    WorkspaceFixture workspace;
    for (int i = 1; i <= 9; ++i)
        workspace.documentSaves().addRecentFile(makeFile(root, QStringLiteral("f%1.md").arg(i)));
    EXPECT_EQ(listedNames(workspace.saving().recentFiles()),
              (QStringList{"f9.md", "f8.md", "f7.md", "f6.md", "f5.md", "f4.md", "f3.md", "f2.md"}));

    const QUuid loadBefore = workspace.saving().recentFilesLoadID();
    workspace.documentSaves().addRecentFile(QUrl::fromLocalFile(root.filePath(QStringLiteral("./f5.md"))));
    // The file was fifth and is now first, and the size stays 8 because it was moved and not added
    // again.
    EXPECT_EQ(listedNames(workspace.saving().recentFiles()).first(), QStringLiteral("f5.md"));
    EXPECT_EQ(workspace.saving().recentFiles().size(), 8);
    EXPECT_NE(workspace.saving().recentFilesLoadID(), loadBefore);

    // A file whose bookmark cannot be made keeps its earlier one; one that never had one is not stored.
    const auto earlier = workspace.saving().recentFiles().first().bookmarkData;
    // As long as the file exists a new bookmark could be made, so it is deleted to reach the
    // fallback.
    QFile::remove(root.filePath(QStringLiteral("f5.md")));
    workspace.documentSaves().addRecentFile(QUrl::fromLocalFile(root.filePath(QStringLiteral("f5.md"))));
    EXPECT_EQ(workspace.saving().recentFiles().first().bookmarkData, earlier);
    workspace.documentSaves().addRecentFile(QUrl::fromLocalFile(root.filePath(QStringLiteral("never.md"))));
    EXPECT_EQ(listedNames(workspace.saving().recentFiles()).first(), QStringLiteral("never.md"));
    const auto stored = storedPaths(workspace.defaults, WorkspaceDocumentSaves::recentBookmarksKey);
    ASSERT_TRUE(stored);
    // The list holds 8 entries after never.md has pushed out the oldest; less never.md itself,
    // which has no bookmark, 7 are stored. The deleted f5.md is among them.
    EXPECT_EQ(stored->size(), 7);
    EXPECT_FALSE(stored->contains(root.filePath(QStringLiteral("never.md"))));
}
