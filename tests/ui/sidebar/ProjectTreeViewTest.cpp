/*
 * Drives the project tree through real clicks, drops and menu entries and checks rows, tabs,
 * status messages and the files on disk. The fixture opens a small project, builds the view over
 * the workspace and looks rows up by path. The view shows a changed tree or changed tab marks
 * after refreshTree or refreshMarks, which the tests call themselves. Clicks open files through a
 * callback, menu entries go through the projects and commands, and a drop is accepted at once but
 * carried out on a later turn of the event loop. Tests of drops and moves therefore let that work
 * run before they look at the disk.
 */
#include "ui/sidebar/ProjectTreeView.h"

#include "document/session/MarkdownFileURL.h"
#include "platform/localization/Localization.h"
#include "support/TemporaryDirectory.h"
#include "ui/sidebar/ProjectNodeContextMenu.h"
#include "ui/sidebar/ProjectTreeModel.h"
#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/support/OpeningFiles.h"
#include "workspace/support/WorkspaceFixture.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// A project "Book" with files at three depths and a folder outside it that files are dropped from:
//   Book/a.md, Book/Notes.markdown, Book/Part/b.md, Book/Part/Deep/c.md; Outside/x.md, y.md, z.md.
struct TreeFixture {
    // The order matters on destruction: the view goes first, then the workspace it was built on,
    // then the folder with the files.
    test::TemporaryDirectory root;
    test::WorkspaceFixture w;
    // Folders and files the workspace asked to show in the file manager, in the order of the
    // requests.
    QList<QUrl> revealed;
    std::unique_ptr<ProjectTreeView> view;

    TreeFixture()
    {
        test::writeFile(root, "Book/a.md", "a");
        test::writeFile(root, "Book/Notes.markdown", "notes");
        test::writeFile(root, "Book/Part/b.md", "b");
        test::writeFile(root, "Book/Part/Deep/c.md", "c");
        // Takes the place of the real file manager, so that a test records the request and opens
        // no window. The callback holds this fixture's address, so the fixture must stay where it
        // was built.
        w.commands().setFileManagerRevealer([this](const QUrl& url) { revealed.append(url); });
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(w.documentOperations().openProject(url("Book")));
        test::finishBackgroundWork();
        // What a click on a file row ends up calling; the view is handed this callback to open
        // files with.
        auto open = [this](const QUrl& url) { w.documentOperations().openProjectOrFile(url); };
        view = std::make_unique<ProjectTreeView>(w.projects(), w.commands(), w.tabs(), w.announcements(),
                                                 w.localization, open);
        view->resize(260, 600);
        // Fills the rows from the tree that the opened project has loaded. The size and the
        // showing give them rectangles, which click and drop aim at.
        view->refreshTree();
        view->show();
    }

    QUrl url(const QString& name) const { return QUrl::fromLocalFile(root.filePath(name)); }
    // The path is brought into standard form before the lookup, so that another spelling of the
    // same place does not miss the row. A path without a row gives an invalid index. Tests look
    // rows up again after a reload, since an index does not outlive a rebuilt model.
    QModelIndex index(const QString& name) const
    {
        return view->treeModel()->indexForPath(standardizedFileURL(url(name)).toLocalFile());
    }
    bool exists(const QString& name) const { return QFile::exists(root.filePath(name)); }

    void click(const QString& name)
    {
        // visualRect is in the viewport's coordinates, so the click goes to the viewport and not
        // to the view. The row has to be showing: under a collapsed folder its rectangle is empty.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index(name)).center());
    }

    // A drop as the window system delivers it, on the row's middle; whether it was accepted, and with what.
    std::pair<bool, Qt::DropAction> drop(const QMimeData& data, const QString& row)
    {
        // The middle of the row, away from the edges where an item view may take a drop as falling
        // between two rows.
        const QPointF at = view->visualRect(index(row)).center();
        // The enter makes the view the drag's target, which the move and the drop are then sent to.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(view->viewport(), &drop);
        // Read from the drop event alone: what the enter and the move were answered does not count
        // here.
        return {drop.isAccepted(), drop.dropAction()};
    }

    // A separator has no text, so it is written as "-" to let one comparison check the grouping
    // too.
    QStringList entries(const QMenu& menu) const
    {
        QStringList texts;
        for (const QAction* action : menu.actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
};

// The caller keeps the data alive for as long as the drag events point to it.
std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// Entries are found by object name, which holds the text's key, so the lookup works in whatever
// language the menu is shown.
QAction* entry(const QMenu& menu, const QString& key)
{
    for (QAction* action : menu.actions()) {
        if (action->objectName() == key)
            return action;
    }
    ADD_FAILURE() << "no entry " << key.toStdString();
    return nullptr;
}

} // namespace

TEST(ProjectTreeView, StartsExpandedAtEveryDepthIndentsByDepthAndClickTogglesAFolder)
{
    TreeFixture f;
    for (const QString& folder : {QStringLiteral("Book/Part"), QStringLiteral("Book/Part/Deep")}) {
        const QModelIndex index = f.index(folder);
        ASSERT_TRUE(index.isValid()) << folder.toStdString();
        EXPECT_TRUE(f.view->isExpanded(index)) << folder.toStdString();
        EXPECT_EQ(f.view->folderSymbol(index), QStringLiteral("folder.fill"));
    }
    // A rectangle that is not empty proves that the deepest row is laid out, which needs both
    // folders above it open.
    EXPECT_FALSE(f.view->visualRect(f.index("Book/Part/Deep/c.md")).isEmpty());

    // The indent is 12 for each folder between the project and the row: none for a.md, one for
    // Part/b.md (12), two for Part/Deep/c.md (24).
    EXPECT_EQ(f.view->labelIndent(f.index("Book/a.md")), 0);
    EXPECT_EQ(f.view->labelIndent(f.index("Book/Part")), 0);
    EXPECT_EQ(f.view->labelIndent(f.index("Book/Part/Deep")), 12);
    EXPECT_EQ(f.view->labelIndent(f.index("Book/Part/b.md")), 12);
    EXPECT_EQ(f.view->labelIndent(f.index("Book/Part/Deep/c.md")), 24);

    // Kept to compare with: the height must shrink on collapsing and return to exactly this value
    // on opening.
    const int expandedHeight = f.view->sizeHint().height();
    f.click("Book/Part");
    EXPECT_FALSE(f.view->isExpanded(f.index("Book/Part")));
    EXPECT_EQ(f.view->folderSymbol(f.index("Book/Part")), QStringLiteral("folder"));
    EXPECT_TRUE(f.view->visualRect(f.index("Book/Part/b.md")).isEmpty());
    // The tree scrolls with the sidebar, so it asks for exactly the rows it shows.
    EXPECT_LT(f.view->sizeHint().height(), expandedHeight);
    // Opening a folder opens no file.
    EXPECT_EQ(test::tabFileNames(f.w.tabs()).count(QStringLiteral("b.md")), 0);

    f.click("Book/Part");
    EXPECT_TRUE(f.view->isExpanded(f.index("Book/Part")));
    // Deep was hidden with its parent but not collapsed itself, so it comes back open.
    EXPECT_TRUE(f.view->isExpanded(f.index("Book/Part/Deep")));
    EXPECT_EQ(f.view->sizeHint().height(), expandedHeight);
}

TEST(ProjectTreeView, AReloadKeepsWhatWasCollapsedButAFolderThatLeftComesBackOpen)
{
    TreeFixture f;
    // Only the inner folder is collapsed, so the reload has to keep two different states: Deep
    // closed and Part open.
    f.click("Book/Part/Deep");
    ASSERT_FALSE(f.view->isExpanded(f.index("Book/Part/Deep")));

    // A new file: the workspace publishes a new tree and the rows are built again.
    test::writeFile(f.root, "Book/Part/new.md", "n");
    // The rows are checked straight after these two calls, with no background work finished in
    // between.
    f.w.projects().loadProjectTree();
    f.view->refreshTree();
    ASSERT_TRUE(f.index("Book/Part/new.md").isValid());
    EXPECT_FALSE(f.view->isExpanded(f.index("Book/Part/Deep")));
    EXPECT_EQ(f.view->folderSymbol(f.index("Book/Part/Deep")), QStringLiteral("folder"));
    EXPECT_TRUE(f.view->isExpanded(f.index("Book/Part")));

    QDir(f.root.filePath("Book/Part/Deep")).removeRecursively();
    f.w.projects().loadProjectTree();
    // This refresh must see the tree without Deep. It is where the collapsed state is dropped; the
    // folder made again below is then treated as new and starts open.
    f.view->refreshTree();
    EXPECT_FALSE(f.index("Book/Part/Deep").isValid());
    test::writeFile(f.root, "Book/Part/Deep/c.md", "c");
    f.w.projects().loadProjectTree();
    f.view->refreshTree();
    EXPECT_TRUE(f.view->isExpanded(f.index("Book/Part/Deep")));
    EXPECT_EQ(f.view->folderSymbol(f.index("Book/Part/Deep")), QStringLiteral("folder.fill"));
}

TEST(ProjectTreeView, FileRowsShowNameHelpAndTheTabsMarksAnnouncingOnlyRowsThatChanged)
{
    TreeFixture f;
    const QModelIndex notes = f.index("Book/Notes.markdown");
    const DocumentRow::Values values = f.view->documentValues(notes);
    EXPECT_EQ(values.title, QStringLiteral("Notes"));
    EXPECT_EQ(values.subtitle, QStringLiteral("Notes.markdown"));
    // The help names the whole file name, while the title above leaves out the extension. A
    // folder's help is its full path.
    EXPECT_EQ(notes.data(Qt::ToolTipRole).toString(),
              f.w.localization.localizedFormat(QStringLiteral("help.openProjectFile"),
                                                           {QStringLiteral("Notes.markdown")}));
    EXPECT_EQ(f.index("Book/Part").data(Qt::ToolTipRole).toString(), f.root.filePath("Book/Part"));

    // Starts from no tabs at all, so that whatever opening the project left active cannot mark a
    // row.
    f.w.tabs().setSessions({});
    f.w.tabs().setActiveSessionID(std::nullopt);
    f.view->refreshMarks();
    EXPECT_FALSE(f.view->documentValues(notes).isActive);

    // Clicking a file opens it: its row, and only its row, becomes active.
    QSignalSpy changed(f.view->treeModel(), &QAbstractItemModel::dataChanged);
    f.click("Book/Notes.markdown");
    test::finishBackgroundWork();
    EXPECT_EQ(test::activeFileName(f.w.tabs()), QStringLiteral("Notes.markdown"));
    f.view->refreshMarks();
    EXPECT_TRUE(f.view->documentValues(f.index("Book/Notes.markdown")).isActive);
    EXPECT_FALSE(f.view->documentValues(f.index("Book/Notes.markdown")).isDirty);
    EXPECT_FALSE(f.view->documentValues(f.index("Book/a.md")).isActive);
    // One signal for the click and the refresh together: a.md and the folders announced nothing.
    // Its first argument is the top left index, which names the row that changed.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), f.index("Book/Notes.markdown"));

    // A keystroke marks the row dirty; the marks of an unchanged tab announce nothing.
    changed.clear();
    const QUuid id = *f.w.tabs().activeSessionID();
    // The edit goes through the workspace's session, as no editor is shown here. The text then
    // differs from the file, which is what makes the tab dirty.
    ASSERT_TRUE(f.w.editorContent().updateSession(id, [](DocumentSession& s) {
        s.editingState.replaceMaterializedText(s.text() + u'!', {0, 0}, DocumentEditOrigin::source);
    }));
    f.view->refreshMarks();
    EXPECT_TRUE(f.view->documentValues(f.index("Book/Notes.markdown")).isDirty);
    EXPECT_EQ(changed.size(), 1);
    // Nothing changed since the last refresh, so the count stays at 1. Announcing without a change
    // would repaint rows for nothing.
    f.view->refreshMarks();
    EXPECT_EQ(changed.size(), 1);
}

TEST(ProjectTreeView, ContextMenuHasFourEntriesForAFileAndSixForAFolder)
{
    TreeFixture f;
    // Expected labels come from the same keys as the menu's, so the test does not depend on the
    // language.
    const auto key = [](const char* name) { return localizedString(QString::fromLatin1(name)); };
    const QStringList fileEntries{key("command.renameShort"), key("command.move"), key("command.showInFinder"),
                                  QStringLiteral("-"), key("command.delete")};
    ProjectNodeContextMenu file(f.w.projects(), f.w.commands(), *f.view->treeModel()->node(f.index("Book/a.md")));
    EXPECT_EQ(f.entries(file), fileEntries);
    ProjectNodeContextMenu folder(f.w.projects(), f.w.commands(), *f.view->treeModel()->node(f.index("Book/Part")));
    // A folder has its two entries for new items and a separator in front of the whole file menu.
    // The separators are not counted in the test's name: 2 + 4 entries make six, but eight texts
    // are compared.
    EXPECT_EQ(f.entries(folder),
              QStringList({key("command.newProjectFile"), key("command.newProjectFolder"), QStringLiteral("-")}) +
                  fileEntries);

    // Goes to the recorder set in the fixture, which receives the folder's own URL and not its
    // parent's.
    entry(folder, QStringLiteral("command.showInFinder"))->trigger();
    EXPECT_EQ(f.revealed, QList<QUrl>{f.url("Book/Part")});
    EXPECT_EQ(f.w.status().statusMessage(), f.w.localization.localizedFormat(
                                        QStringLiteral("status.revealedInFinder"), {QStringLiteral("Part")}));
}

TEST(ProjectTreeView, MoveAndRenameAskTheSamePanelAndTheAnswerMovesTheItem)
{
    TreeFixture f;
    ProjectNodeContextMenu menu(f.w.projects(), f.w.commands(), *f.view->treeModel()->node(f.index("Book/a.md")));
    // No answer is queued for these two, so the panel is asked and the file stays where it is.
    // That makes it possible to compare both questions for the same item.
    entry(menu, QStringLiteral("command.renameShort"))->trigger();
    entry(menu, QStringLiteral("command.move"))->trigger();
    test::finishBackgroundWork();
    ASSERT_EQ(f.w.dialogs.saveLocationChoices.size(), 2);
    // These references are read before the next move, which asks the panel again and can change
    // the list.
    const Dialogs::SaveLocationChoice& rename = f.w.dialogs.saveLocationChoices.at(0);
    const Dialogs::SaveLocationChoice& move = f.w.dialogs.saveLocationChoices.at(1);
    EXPECT_EQ(rename.title, move.title);
    EXPECT_EQ(rename.startingFolder, move.startingFolder);
    EXPECT_EQ(rename.proposedName, QStringLiteral("a.md"));
    EXPECT_EQ(move.proposedName, QStringLiteral("a.md"));
    EXPECT_TRUE(f.exists("Book/a.md"));

    // The panel's answer may name another folder: the item goes there.
    f.w.dialogs.saveLocationAnswers.push_back(f.url("Book/Part/a.md"));
    entry(menu, QStringLiteral("command.move"))->trigger();
    test::finishBackgroundWork();
    EXPECT_FALSE(f.exists("Book/a.md"));
    EXPECT_TRUE(f.exists("Book/Part/a.md"));
}

TEST(ProjectTreeView, AFolderDroppedOnItselfOrItsSubfolderStaysWhereItIs)
{
    TreeFixture f;
    // Two ways to the same refusal: the folder as its own target, and a target inside it, where
    // the move would cut the folder off from the project.
    for (const QString& target : {QStringLiteral("Book/Part"), QStringLiteral("Book/Part/Deep")}) {
        // Cleared on each pass, or the message of the first target would satisfy the check for the
        // second.
        f.w.status().setStatusMessage(QString());
        const auto data = urlData({f.url("Book/Part")});
        // The drop itself is accepted, as the row is a folder and the item a local one. The
        // refusal comes with the later move, as a status message.
        EXPECT_TRUE(f.drop(*data, target).first) << target.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(f.w.status().statusMessage(), localizedString(QStringLiteral("status.moveIntoSelfNotAllowed")));
        EXPECT_TRUE(f.exists("Book/Part/Deep/c.md"));
    }
}

TEST(ProjectTreeView, ThreeFilesDroppedFromOutsideMoveOnlyTheFirstOnALaterTurn)
{
    TreeFixture f;
    // Three files with different names, so that the one that moved can be told from those left
    // behind.
    const QList<QUrl> files{test::writeFile(f.root, "Outside/x.md", "x"), test::writeFile(f.root, "Outside/y.md", "y"),
                            test::writeFile(f.root, "Outside/z.md", "z")};
    const auto data = urlData(files);
    const auto [accepted, action] = f.drop(*data, "Book/Part");
    EXPECT_TRUE(accepted);
    // The item is moved, not copied, and the source is told so.
    EXPECT_EQ(action, Qt::MoveAction);
    // Still in its old place right after the drop: the handler has only scheduled the move, and
    // the drag can end before a file is touched.
    EXPECT_TRUE(f.exists("Outside/x.md"));

    // Runs the scheduled move.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.exists("Book/Part/x.md"));
    EXPECT_FALSE(f.exists("Outside/x.md"));
    // The other two are neither moved nor copied: one drop moves one item.
    for (const char* name : {"y.md", "z.md"}) {
        EXPECT_TRUE(f.exists(QStringLiteral("Outside/") + QLatin1String(name)));
        EXPECT_FALSE(f.exists(QStringLiteral("Book/Part/") + QLatin1String(name)));
    }
}

TEST(ProjectTreeView, OnlyAFolderRowTakesALocalFile)
{
    TreeFixture f;
    const QUrl outside = test::writeFile(f.root, "Outside/x.md", "x");
    auto text = std::make_unique<QMimeData>();
    // A path as plain text names a real file but is not a URL, so it must be refused.
    text->setText(outside.toLocalFile());
    const QUrl remote(QStringLiteral("https://example.com/x.md"));
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        const char* row;
        // The item the drop would move, or nothing where it is refused.
        std::optional<QUrl> moved;
    };
    // The second case shows that the first local file is taken and not simply the first URL: the
    // web address before it is skipped.
    Case cases[] = {
        {"a local file on a folder", urlData({outside}), "Book/Part", outside},
        {"a web address before a file", urlData({remote, outside}), "Book/Part", outside},
        {"a local file on a file row", urlData({outside}), "Book/a.md", std::nullopt},
        {"a web address alone", urlData({remote}), "Book/Part", std::nullopt},
        {"text naming a file", std::move(text), "Book/Part", std::nullopt},
    };
    // Asks what a drop would take without dropping, so all the cases can share the one file
    // outside.
    for (const Case& c : cases)
        EXPECT_EQ(f.view->droppedItem(c.data.get(), f.index(c.row)), c.moved) << c.name;

    for (const Case& c : cases) {
        // Cases that move something are left out: a real drop would take x.md away, and the check
        // below needs it in place to show that the refused drops did nothing.
        if (c.moved)
            continue;
        EXPECT_FALSE(f.drop(*c.data, c.row).first) << c.name;
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.exists("Outside/x.md"));
    EXPECT_TRUE(f.exists("Book/a.md"));
}

TEST(ProjectTreeView, ARowDragsOutItsFileURLForCopyingOnly)
{
    TreeFixture f;
    ProjectTreeModel& model = *f.view->treeModel();
    // Copying is the sole action offered, so the program that receives the drag is not invited to
    // remove the original.
    EXPECT_EQ(model.supportedDragActions(), Qt::CopyAction);
    for (const QString& name : {QStringLiteral("Book/a.md"), QStringLiteral("Book/Part")}) {
        // mimeData returns a new object that belongs to the caller, hence the owning pointer.
        std::unique_ptr<QMimeData> data(model.mimeData({f.index(name)}));
        ASSERT_TRUE(data) << name.toStdString();
        EXPECT_EQ(data->urls(), QList<QUrl>{model.data(f.index(name), ProjectTreeModel::NodeURLRole).toUrl()});
        EXPECT_EQ(data->urls().first().toLocalFile(), f.root.filePath(name));
        EXPECT_TRUE(model.flags(f.index(name)) & Qt::ItemIsDragEnabled);
    }
    // The view asks these flags during a drag, so they have to agree with droppedItem: files can
    // be dragged but take no drop, while folders do both.
    EXPECT_FALSE(model.flags(f.index("Book/a.md")) & Qt::ItemIsDropEnabled);
    EXPECT_TRUE(model.flags(f.index("Book/Part")) & Qt::ItemIsDropEnabled);
}

} // namespace lumaroo
