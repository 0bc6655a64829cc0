/*
 * Shows the project section over a test workspace and real folders in a temporary directory, then
 * checks its labels, menus, tree and recent list as projects open and close. Actions go in through
 * the section's buttons, rows and menu entries, or straight through the workspace, and the section
 * has to follow either way. Opening a project leaves background work behind, so the tests finish
 * that work before they look at the result. Menu entries are recognised by their keys, and a
 * request to reveal a folder is recorded rather than sent to the file manager.
 */
#include "ui/sidebar/ProjectBinderSection.h"

#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "ui/sidebar/ProjectTreeModel.h"
#include "ui/sidebar/ProjectTreeView.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Members are destroyed from the last to the first, so the section goes before the workspace it
// refers to, and the temporary folder goes last.
struct BinderFixture {
    test::TemporaryDirectory root;
    test::WorkspaceFixture w;
    QList<QUrl> revealed;
    std::unique_ptr<ProjectBinderSection> binder;

    BinderFixture()
    {
        // Stands in for the system's file manager, so the tests can see which folder would have
        // been shown.
        w.commands().setFileManagerRevealer([this](const QUrl& url) { revealed.append(url); });
        binder = std::make_unique<ProjectBinderSection>(
            ProjectBinderSection::Components{w.projects(), w.commands(), w.tabs(), w.announcements(),
                                             w.documentOperations(), w.defaults, w.localization});
        // A real size and a shown widget give the rows a place on screen for the mouse click in
        // the last test.
        binder->resize(260, 700);
        binder->show();
    }

    QUrl url(const QString& name) const { return QUrl::fromLocalFile(root.filePath(name)); }

    // The name is a path under the temporary root and its folder must already exist, so tests
    // write a file into it first. Returns once the background work is done.
    void openProject(const QString& name)
    {
        EXPECT_TRUE(w.documentOperations().openProject(url(name)));
        test::finishBackgroundWork();
    }

    // Fills a fresh menu on each call, so the answer reflects the state at that moment.
    QStringList actionsMenu()
    {
        QMenu menu;
        binder->fillActionsMenu(menu);
        return entries(menu);
    }

    // Lists the entries in order by object name, which holds the key and so does not change with
    // the language; "-" marks a separator.
    static QStringList entries(const QMenu& menu)
    {
        QStringList texts;
        for (const QAction* action : menu.actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->objectName());
        return texts;
    }

    static void trigger(const QMenu& menu, const QString& key)
    {
        for (QAction* action : menu.actions()) {
            if (action->objectName() == key) {
                // Returns straight after the first match, so the loop does not go on over the
                // actions once the command has run. A missing key fails the test rather than
                // passing silently.
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << key.toStdString();
    }

    QStringList recentNames() const
    {
        QStringList names;
        // Each row is a button with its texts in child labels, so the name is read from the label
        // and not from the button.
        for (const QPushButton* row : binder->recentProjectRows())
            names.append(row->findChild<QLabel*>(QStringLiteral("recentProjectName"))->text());
        return names;
    }

    // Asks whether the widget itself was hidden. Unlike isVisible, this says nothing about its
    // parents, so where a whole block is hidden the test must ask the block.
    bool shown(const QWidget* widget) const { return !widget->isHidden(); }
};

} // namespace

TEST(ProjectBinderSection, ActionsMenuAndBlocksFollowTheProjectAndTheActiveTab)
{
    BinderFixture f;
    EXPECT_EQ(f.binder->actionsButton()->accessibleName(), localizedString(QStringLiteral("command.projectActions")));
    EXPECT_EQ(f.binder->actionsButton()->toolTip(), localizedString(QStringLiteral("help.projectActions")));
    EXPECT_EQ(f.binder->noProjectLabel()->text(), localizedString(QStringLiteral("sidebar.noProject")));

    // No project, and the welcome draft has no file.
    EXPECT_EQ(f.actionsMenu(), QStringList{QStringLiteral("command.openProjectFolder")});
    EXPECT_TRUE(f.shown(f.binder->noProjectLabel()));
    EXPECT_FALSE(f.shown(f.binder->openContainingFolderButton()));
    // The project block is hidden as a whole, two levels above the label; the label's own flag
    // would not show it.
    EXPECT_FALSE(f.shown(f.binder->projectLabel()->parentWidget()->parentWidget()));

    // No project, and a saved file open: its folder is offered, in the menu and as the wide button.
    const QUrl file = test::writeFile(f.root, "Loose/note.md", "n");
    // The file lies in "Loose", which becomes the folder on offer.
    ASSERT_TRUE(f.w.documentOperations().openDocument(file));
    test::finishBackgroundWork();
    EXPECT_EQ(f.actionsMenu(), (QStringList{QStringLiteral("command.openProjectFolder"),
                                            QStringLiteral("command.openContainingFolderAsProject")}));
    EXPECT_TRUE(f.shown(f.binder->openContainingFolderButton()));

    // The button opens that folder as the project; then neither offer is left.
    f.binder->openContainingFolderButton()->click();
    test::finishBackgroundWork();
    ASSERT_TRUE(f.w.projects().selectedProject());
    EXPECT_EQ(f.binder->projectLabel()->text(), QStringLiteral("Loose"));
    // With a project open the entries that act on it appear, and the offer to open the containing
    // folder is gone although the file's tab is still there.
    EXPECT_EQ(f.actionsMenu(),
              (QStringList{QStringLiteral("command.openProjectFolder"), QStringLiteral("-"),
                           QStringLiteral("command.newProjectFile"), QStringLiteral("command.newProjectFolder"),
                           QStringLiteral("command.showInFinder"), QStringLiteral("-"),
                           QStringLiteral("command.closeProject"), QStringLiteral("command.closeProjectAndTabs")}));
    // Here too the parent is asked, since the whole block for having no project gives way to the
    // tree.
    EXPECT_FALSE(f.shown(f.binder->noProjectLabel()->parentWidget()));
    EXPECT_TRUE(f.shown(f.binder->treeView()));

    // Filled once while the project is open and kept past its closing, so that the reveal entry
    // can be chosen when its project is no longer there.
    QMenu menu;
    f.binder->fillActionsMenu(menu);
    f.trigger(menu, QStringLiteral("command.showInFinder"));
    EXPECT_EQ(f.revealed, QList<QUrl>{f.url("Loose")});
    f.trigger(menu, QStringLiteral("command.closeProject"));
    EXPECT_FALSE(f.w.projects().selectedProject());
    EXPECT_TRUE(f.shown(f.binder->noProjectLabel()));
    // Chosen after the project closed, the reveal entry has no folder to show.
    f.trigger(menu, QStringLiteral("command.showInFinder"));
    // Still the one folder from before: the late choice added nothing.
    EXPECT_EQ(f.revealed.size(), 1);
}

TEST(ProjectBinderSection, ProjectLabelNamesTheFolderAndItsMenuRevealsIt)
{
    BinderFixture f;
    test::writeFile(f.root, "Book/a.md", "a");
    f.openProject("Book");
    EXPECT_EQ(f.binder->projectLabel()->text(), QStringLiteral("Book"));
    // The label shows the folder's name alone, and the tooltip its full path.
    EXPECT_EQ(f.binder->projectLabel()->toolTip(), f.root.filePath("Book"));
    EXPECT_TRUE(f.shown(f.binder->treeView()));
    EXPECT_FALSE(f.shown(f.binder->noMarkdownFilesLabel()));
    EXPECT_EQ(f.binder->treeView()->treeModel()->rowCount(), 1);

    QMenu menu;
    f.binder->fillProjectLabelMenu(menu);
    // The label's menu acts on this project only, so it has no entry for opening another folder.
    EXPECT_EQ(f.entries(menu),
              (QStringList{QStringLiteral("command.newProjectFile"), QStringLiteral("command.newProjectFolder"),
                           QStringLiteral("-"), QStringLiteral("command.showInFinder"),
                           QStringLiteral("command.closeProject"), QStringLiteral("command.closeProjectAndTabs")}));
    f.trigger(menu, QStringLiteral("command.showInFinder"));
    EXPECT_EQ(f.revealed, QList<QUrl>{f.url("Book")});
    // The message names the folder, not its path.
    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat(
                                        QStringLiteral("status.revealedInFinder"), {QStringLiteral("Book")}));
}

TEST(ProjectBinderSection, AProjectWithoutMarkdownSaysSo)
{
    BinderFixture f;
    // The folder is not empty, but it holds no Markdown file, and that is what decides between the
    // label and the tree.
    test::writeFile(f.root, "Pictures/photo.png", "png");
    f.openProject("Pictures");
    EXPECT_EQ(f.binder->projectLabel()->text(), QStringLiteral("Pictures"));
    EXPECT_TRUE(f.shown(f.binder->noMarkdownFilesLabel()));
    EXPECT_EQ(f.binder->noMarkdownFilesLabel()->text(), localizedString(QStringLiteral("sidebar.noMarkdownFiles")));
    EXPECT_FALSE(f.shown(f.binder->treeView()));

    // A Markdown file appearing brings the tree in its place.
    test::writeFile(f.root, "Pictures/caption.md", "c");
    // The new file is found by loading the tree again, and the section has switched by the time
    // the call returns.
    f.w.projects().loadProjectTree();
    EXPECT_FALSE(f.shown(f.binder->noMarkdownFilesLabel()));
    EXPECT_TRUE(f.shown(f.binder->treeView()));
}

TEST(ProjectBinderSection, RecentProjectsAreListedRemovedAndCleared)
{
    BinderFixture f;
    // With nothing opened yet the whole block is hidden, not just empty.
    EXPECT_FALSE(f.shown(f.binder->recentProjectsBlock()));
    test::writeFile(f.root, "Shelf/First/a.md", "a");
    test::writeFile(f.root, "Shelf/Second/b.md", "b");
    f.openProject("Shelf/First");
    f.openProject("Shelf/Second");
    EXPECT_TRUE(f.shown(f.binder->recentProjectsBlock()));
    // The project opened last comes first, and the one that is open now is listed too. That puts
    // "First" at index 1 for the lines below.
    EXPECT_EQ(f.recentNames(), (QStringList{QStringLiteral("Second"), QStringLiteral("First")}));
    const QPushButton* first = f.binder->recentProjectRows().at(1);
    // The second label shows the folder that holds the project, "Shelf", which tells apart
    // projects of the same name.
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("recentProjectFolder"))->text(), f.root.filePath("Shelf"));
    EXPECT_EQ(first->toolTip(), f.w.localization.localizedFormat(QStringLiteral("help.openRecentProject"),
                                                                             {QStringLiteral("First")}));

    QMenu remove;
    // The menu is filled for one URL, and its remove entry takes out that project alone.
    f.binder->fillRecentProjectMenu(remove, f.url("Shelf/First"));
    EXPECT_EQ(f.entries(remove),
              (QStringList{QStringLiteral("command.removeFromRecent"), QStringLiteral("command.clearRecentProjects")}));
    f.trigger(remove, QStringLiteral("command.removeFromRecent"));
    EXPECT_EQ(f.recentNames(), QStringList{QStringLiteral("Second")});
    EXPECT_TRUE(f.shown(f.binder->recentProjectsBlock()));

    QMenu clear;
    f.binder->fillRecentProjectMenu(clear, f.url("Shelf/Second"));
    // Clearing drops "Second" as well, though it is the open project, and the empty block hides
    // again.
    f.trigger(clear, QStringLiteral("command.clearRecentProjects"));
    EXPECT_TRUE(f.binder->recentProjectRows().isEmpty());
    EXPECT_FALSE(f.shown(f.binder->recentProjectsBlock()));
}

TEST(ProjectBinderSection, ChoosingARecentProjectReplacesTheOpenOne)
{
    BinderFixture f;
    test::writeFile(f.root, "First/a.md", "a");
    test::writeFile(f.root, "Second/Chapters/b.md", "b");
    f.openProject("Second");
    f.openProject("First");
    // Stops the test here if the list is not as expected, since the click below relies on a second
    // row being there.
    ASSERT_EQ(f.recentNames(), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));

    // Sends a press and a release through the widget, so the row's own handling of the mouse is
    // tested along with the command.
    QTest::mouseClick(f.binder->recentProjectRows().at(1), Qt::LeftButton);
    test::finishBackgroundWork();
    ASSERT_TRUE(f.w.projects().selectedProject());
    EXPECT_EQ(f.w.projects().selectedProject()->url, f.url("Second"));
    EXPECT_EQ(f.binder->projectLabel()->text(), QStringLiteral("Second"));
    const ProjectTreeModel& model = *f.binder->treeView()->treeModel();
    // The project's one Markdown file is inside "Chapters", so the top level shows that folder and
    // nothing left over from "First".
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Chapters"));
    // Opening a listed project again moves it to the front; it is not listed twice.
    EXPECT_EQ(f.recentNames(), (QStringList{QStringLiteral("Second"), QStringLiteral("First")}));
}

} // namespace lumaroo
