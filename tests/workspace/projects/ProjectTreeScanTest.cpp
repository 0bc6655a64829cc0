/*
 * Builds small folder trees on disk and compares what scanProjectDirectory() returns for them with
 * an expected outline. touch() makes the files, scan() runs the scan over the temporary folder,
 * and outline() turns the nodes into indented names, so that one list comparison covers order,
 * nesting and left-out entries together. Each test makes its own temporary directory, so no test
 * depends on what another left on disk.
 */
#include "workspace/projects/ProjectTreeScan.h"

#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumaroo;
using lumaroo::test::TemporaryDirectory;

namespace {

void touch(const QString& path)
{
    // QFile::open() does not create missing folders, so a path such as "sub/build/y.md" needs its
    // parents made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE returns from this helper alone, which is why the helper is void; the failure is
    // recorded and the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// The tree as indented names, folders marked with "/", so a wrong order or a missing node shows whole.
QStringList outline(const QList<ProjectFileNode>& nodes, const QString& indent = {})
{
    QStringList lines;
    for (const ProjectFileNode& node : nodes) {
        lines.append(indent + node.url.fileName() + (node.isDirectory ? QStringLiteral("/") : QString()));
        // A folder's children follow it at once, two spaces deeper per level: y.md in sub/build
        // comes out with four spaces.
        lines += outline(node.children, indent + QStringLiteral("  "));
    }
    return lines;
}

QList<ProjectFileNode> scan(const TemporaryDirectory& directory)
{
    return scanProjectDirectory(QUrl::fromLocalFile(directory.path()), 0);
}

} // namespace

TEST(ProjectTreeScan, KeepsMarkdownFilesAndVisibleFoldersInFinderOrder)
{
    TemporaryDirectory project;
    for (const char* name :
         {"Chapter 10.md", "chapter 2.md", "Appendix/a.md", "assets/cat.png", "README.MD", "Guide.Markdown",
          "notes.txt", ".draft.md", ".hidden/inside.md", "node_modules/x.md", "sub/DerivedData/x.md", "sub/Build/x.md",
          "sub/.build/x.md", "sub/build/y.md", "sub/NODE_MODULES/z.md", "file10.md", "file9.md"})
        touch(project.filePath(QString::fromUtf8(name)));
    // Folders come before files, and both are ordered without regard to case and with numbers by
    // value: 2 before 10, file9 before file10. "assets/" stays although its one file is no
    // Markdown. The ignored folder names do respect case: Build is dropped while build stays, so
    // the test needs a file system that keeps the two apart.
    EXPECT_EQ(outline(scan(project)), (QStringList{"Appendix/", "  a.md", "assets/", "sub/", "  build/", "    y.md",
                                                   "  NODE_MODULES/", "    z.md", "chapter 2.md", "Chapter 10.md",
                                                   "file9.md", "file10.md", "Guide.Markdown", "README.MD"}));
}

TEST(ProjectTreeScan, AProjectWithoutVisibleMarkdownIsEmpty)
{
    TemporaryDirectory project;
    touch(project.filePath(QStringLiteral("notes.txt")));
    touch(project.filePath(QStringLiteral(".draft.md")));
    EXPECT_TRUE(scan(project).isEmpty());
    // A folder that does not exist gives an empty list, the same answer as one without Markdown.
    EXPECT_TRUE(scanProjectDirectory(QUrl::fromLocalFile(project.filePath(QStringLiteral("missing"))), 0).isEmpty());
}

TEST(ProjectTreeScan, StopsListingBelowTheDepthLimit)
{
    TemporaryDirectory project;
    // Level 1 is an entry of the project folder itself.
    QString folder = project.path();
    // Makes the path d1/d2/.../d11, so that the entries of d11 are at level 12 and those of d12 at
    // level 13.
    for (int level = 1; level <= 11; ++level)
        folder += QStringLiteral("/d%1").arg(level);
    touch(folder + QStringLiteral("/level12.md"));
    touch(folder + QStringLiteral("/d12/level13.md"));

    const QList<ProjectFileNode> tree = scan(project);
    // Starts at d1 and takes ten steps down to d11. The pointer leads into `tree`, which must stay
    // unchanged while it is used.
    const ProjectFileNode* node = &tree.first();
    for (int level = 2; level <= 11; ++level)
        node = &node->children.first();
    ASSERT_EQ(outline(node->children), (QStringList{"d12/", "level12.md"}));
    // level13.md does exist on disk, so the empty list shows that d12 is named as an entry but its
    // content is not listed.
    EXPECT_TRUE(node->children.first().children.isEmpty());
}

TEST(ProjectTreeScan, NeverEntersALinkedFolderSoALoopEnds)
{
    TemporaryDirectory project;
    touch(project.filePath(QStringLiteral("inner/a.md")));
    // Points back to the project folder: a scan that followed it would find inner/loop/inner/loop
    // without end.
    ASSERT_TRUE(QFile::link(project.path(), project.filePath(QStringLiteral("inner/loop"))));
    ASSERT_TRUE(QFile::link(project.filePath(QStringLiteral("inner")), project.filePath(QStringLiteral("linked"))));
    // A link to a file is treated differently from a link to a folder: b.md is listed, while
    // "loop" and "linked" do not even appear as empty folders.
    ASSERT_TRUE(QFile::link(project.filePath(QStringLiteral("inner/a.md")), project.filePath(QStringLiteral("b.md"))));
    EXPECT_EQ(outline(scan(project)), (QStringList{"inner/", "  a.md", "b.md"}));
}

TEST(ProjectTreeScan, RepeatedScansAreEqualAndIdentifiedByPath)
{
    TemporaryDirectory project;
    touch(project.filePath(QStringLiteral("Notes/a.md")));
    touch(project.filePath(QStringLiteral("Notes 2/b.md")));
    const QList<ProjectFileNode> first = scan(project);
    const QList<ProjectFileNode> second = scan(project);
    // With both end iterators given, std::equal also fails when the two lists differ in length.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin(), second.end()));
    ASSERT_EQ(outline(first), (QStringList{"Notes/", "  a.md", "Notes 2/", "  b.md"}));
    // The identifier is the plain local path, so it is the same after each scan. "Notes" and
    // "Notes 2" share a beginning and still have to differ.
    EXPECT_EQ(first[0].id(), project.filePath(QStringLiteral("Notes")));
    EXPECT_EQ(first[0].children[0].id(), project.filePath(QStringLiteral("Notes/a.md")));
    EXPECT_NE(first[0].id(), first[1].id());
}

TEST(ProjectTreeScan, KeepsALinkedFileOnlyWhenItLeadsToAFileOfTheProject)
{
    TemporaryDirectory root;
    const QString project = root.filePath(QStringLiteral("Project"));
    touch(project + QStringLiteral("/a.md"));
    touch(project + QStringLiteral("/.drafts/deep.md"));
    touch(root.filePath(QStringLiteral("Outside/secret.md")));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("Outside/secret.md")), project + QStringLiteral("/link.md")));
    // The target is stored as written and read from the link's own folder, so it leads out of
    // Project to the same outside file as the absolute link above.
    ASSERT_TRUE(QFile::link(QStringLiteral("../Outside/secret.md"), project + QStringLiteral("/relative.md")));
    ASSERT_TRUE(QFile::link(QStringLiteral("a.md"), project + QStringLiteral("/twin.md")));
    // The target lies in a hidden folder that is not listed itself, yet it is inside the project,
    // so the link is kept.
    ASSERT_TRUE(QFile::link(QStringLiteral(".drafts/deep.md"), project + QStringLiteral("/deep.md")));
    ASSERT_TRUE(QFile::link(QStringLiteral("missing.md"), project + QStringLiteral("/dangling.md")));
    // The project opened through a link of its own: its files are still inside it.
    ASSERT_TRUE(QFile::link(project, root.filePath(QStringLiteral("Alias"))));

    // Of the five links, deep.md and twin.md remain. The two that lead outside and the one without
    // a target are gone.
    const QStringList expected{"a.md", "deep.md", "twin.md"};
    EXPECT_EQ(outline(scanProjectDirectory(QUrl::fromLocalFile(project), 0)), expected);
    EXPECT_EQ(outline(scanProjectDirectory(QUrl::fromLocalFile(root.filePath(QStringLiteral("Alias"))), 0)), expected);
}
