// The sidebar in the real window, driven as a person drives it: the toolbar's button, the header's buttons,
// the project tree's rows, menus and drops, the outline and recent rows, and the project search. Each row
// checks what the workspace holds, what the editor shows and what is on disk.

#include "app/window/MainWindow.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/PasteFriendlyTextField.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "support/AppFixture.h"
#include "ui/content/ContentView.h"
#include "ui/content/EmptyDocumentWorkspace.h"
#include "ui/content/MainToolbar.h"
#include "ui/sidebar/DocumentRow.h"
#include "ui/sidebar/OutlineListModel.h"
#include "ui/sidebar/OutlineListView.h"
#include "ui/sidebar/ProjectBinderSection.h"
#include "ui/sidebar/ProjectSearchSection.h"
#include "ui/sidebar/ProjectTreeModel.h"
#include "ui/sidebar/ProjectTreeView.h"
#include "ui/sidebar/SidebarHeader.h"
#include "ui/sidebar/SidebarView.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceDocumentOperations.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

using test::AppFixture;
using test::readFileBytes;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

SidebarView& sidebar(AppFixture& f)
{
    return *f.content().sidebar();
}

// Wide enough for the regular layout, where the sidebar stands.
void widen(AppFixture& f)
{
    f.window().resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.content().isCompactLayout());
}

// A project folder with a file at the top and one in a subfolder, open as the window's project.
struct ProjectWindow {
    AppFixture f;
    QString project = f.folder.filePath(QStringLiteral("Book"));
    QString chapter = project + QStringLiteral("/chapter.md");
    QString partFolder = project + QStringLiteral("/part");
    QString inner = partFolder + QStringLiteral("/inner.md");

    ProjectWindow()
    {
        widen(f);
        writeFile(chapter, "# Chapter\n\nthe needle is here\n");
        writeFile(inner, "# Inner\n");
        EXPECT_TRUE(f.documentOperations().openProject(QUrl::fromLocalFile(project)));
        EXPECT_TRUE(f.waitFor([&] { return treeIndex(inner).isValid(); }));
    }

    ProjectTreeView* tree() { return sidebar(f).binder()->treeView(); }
    QModelIndex treeIndex(const QString& path) { return tree()->treeModel()->indexForPath(QDir::cleanPath(path)); }
    // Clicks a row of the tree where it stands on screen.
    void clickRow(const QString& path)
    {
        const QModelIndex index = treeIndex(path);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        tree()->scrollTo(index);
        const QRect rect = tree()->visualRect(index);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Opens the chapter from the tree and types a heading at its end, as a writer starting work does.
    void openTheChapterAndAddAHeading()
    {
        clickRow(chapter);
        ASSERT_TRUE(f.waitFor([&] { return f.editorView() != nullptr; }));
        QTest::keyClick(f.editorView(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(f.editorView(), Qt::Key_Return);
        f.type(QStringLiteral("## More"));
    }
};

// Right-clicks a row and, once its menu is up, chooses the entry with this text.
void chooseFromContextMenu(QAbstractItemView* view, const QModelIndex& index, const QString& entry)
{
    bool chosen = false;
    QTimer::singleShot(0, view, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                chosen = true;
                menu->close();
                action->trigger();
                return;
            }
        }
        menu->close();
    });
    const QRect rect = view->visualRect(index);
    QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), view->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(view->viewport(), &event);
    EXPECT_TRUE(chosen) << entry.toStdString();
}

// Opens a tool button's menu as a click does and chooses the entry with this text.
void chooseFromButtonMenu(QToolButton* button, const QString& entry)
{
    bool chosen = false;
    QTimer::singleShot(0, button, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                chosen = true;
                menu->close();
                action->trigger();
                return;
            }
        }
        menu->close();
    });
    button->showMenu();
    EXPECT_TRUE(chosen) << entry.toStdString();
}

} // namespace

TEST(RealWindowSidebar, TheToolbarButtonHidesAndShowsTheColumn)
{
    AppFixture f;
    widen(f);
    auto* toolbar = f.window().findChild<MainToolbar*>();
    ASSERT_NE(toolbar, nullptr);
    QAction* button = toolbar->action(QStringLiteral("toolbar.sidebar"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    ASSERT_TRUE(sidebar(f).isVisible());
    QWidget* widget = toolbar->widgetForAction(button);
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
    EXPECT_FALSE(sidebar(f).isVisible());
    QTest::mouseClick(widget, Qt::LeftButton);
    EXPECT_TRUE(sidebar(f).isVisible());
}

// With nothing open, the header's document button makes a draft; the empty workspace's Open buttons ask for
// a file and a folder and open what was chosen.
TEST(RealWindowSidebar, TheHeaderAndTheEmptyWorkspaceOpenAndCreateDocuments)
{
    AppFixture f;
    widen(f);
    f.tabs().setSessions({});
    f.tabs().setActiveSessionID(std::nullopt);
    ASSERT_TRUE(f.waitFor([&] { return f.content().emptyWorkspace()->isVisible(); }));
    SidebarHeader* header = sidebar(f).header();
    EXPECT_EQ(header->titleLabel()->text(), localizedString(QStringLiteral("document.noOpen.title")));
    EXPECT_EQ(header->documentButton()->accessibleName(), localizedString(QStringLiteral("command.newDocument")));
    QTest::mouseClick(header->documentButton(), Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] { return f.tabs().sessions().size() == 1 && f.editorView(); }));
    EXPECT_EQ(f.editorView()->rawText(), f.tabs().activeSession().text());
    EXPECT_EQ(header->documentButton()->accessibleName(), localizedString(QStringLiteral("command.setFilename")));
    EXPECT_EQ(header->locationLabel()->text(), localizedString(QStringLiteral("document.localDraft")));

    const QString path = f.folder.filePath(QStringLiteral("picked.md"));
    writeFile(path, "# Picked\n");
    f.tabs().setSessions({});
    f.tabs().setActiveSessionID(std::nullopt);
    ASSERT_TRUE(f.waitFor([&] { return f.content().emptyWorkspace()->isVisible(); }));
    QPushButton* openButton = nullptr;
    QPushButton* openProjectButton = nullptr;
    for (QPushButton* button : f.content().emptyWorkspace()->findChildren<QPushButton*>()) {
        if (button->text() == localizedString(QStringLiteral("command.open")))
            openButton = button;
        if (button->text() == localizedString(QStringLiteral("command.openProjectFolder")))
            openProjectButton = button;
    }
    ASSERT_NE(openButton, nullptr);
    ASSERT_NE(openProjectButton, nullptr);
    ASSERT_TRUE(openButton->isEnabled());
    f.dialogs.fileAnswers = {{QUrl::fromLocalFile(path)}};
    QTest::mouseClick(openButton, Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] { return f.editorView() && f.editorView()->rawText() == QStringLiteral("# Picked\n"); }));
    EXPECT_EQ(f.tabs().activeSession().fileURL, QUrl::fromLocalFile(path));
    EXPECT_EQ(header->locationLabel()->text(), QDir::toNativeSeparators(f.folder.path()));

    const QString project = f.folder.filePath(QStringLiteral("Project"));
    writeFile(project + QStringLiteral("/a.md"), "# A\n");
    f.tabs().setSessions({});
    f.tabs().setActiveSessionID(std::nullopt);
    ASSERT_TRUE(f.waitFor([&] { return f.content().emptyWorkspace()->isVisible(); }));
    f.dialogs.folderAnswers = {QUrl::fromLocalFile(project)};
    QTest::mouseClick(openProjectButton, Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] {
        return f.projects().selectedProject() &&
               sidebar(f).binder()->treeView()->treeModel()->indexForPath(project + QStringLiteral("/a.md")).isValid();
    }));
}

// A click on a file row opens it in a tab; a click on a recent row brings it back; a click on an outline row
// moves the caret to its heading.
TEST(RealWindowSidebar, TreeRecentAndOutlineRowsOpenAndJump)
{
    ProjectWindow w;
    AppFixture& f = w.f;
    w.clickRow(w.inner);
    ASSERT_TRUE(f.waitFor([&] { return f.editorView() && f.editorView()->rawText() == QStringLiteral("# Inner\n"); }));
    EXPECT_EQ(f.tabs().activeSession().fileURL, QUrl::fromLocalFile(w.inner));
    EXPECT_TRUE(w.treeIndex(w.inner).data(ProjectTreeModel::IsActiveRole).toBool());

    w.clickRow(w.chapter);
    ASSERT_TRUE(f.waitFor([&] { return f.tabs().activeSession().fileURL == QUrl::fromLocalFile(w.chapter); }));
    // The recent list names both; its row of inner.md switches back to that tab.
    DocumentRow* recentInner = nullptr;
    ASSERT_TRUE(f.waitFor([&] {
        for (DocumentRow* row : sidebar(f).recentRows()) {
            if (row->values().title == QStringLiteral("inner"))
                recentInner = row;
        }
        return recentInner != nullptr;
    }));
    QTest::mouseClick(recentInner, Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] { return f.tabs().activeSession().fileURL == QUrl::fromLocalFile(w.inner); }));
    EXPECT_EQ(f.editorView()->rawText(), QStringLiteral("# Inner\n"));
    EXPECT_EQ(f.tabs().sessions().size(), 2) << "the open tab is reused";

    // Two headings; the second row puts the caret on its line.
    f.editorView()->setFocus();
    QTest::keyClick(f.editorView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(f.editorView(), Qt::Key_Return);
    f.type(QStringLiteral("## Second"));
    OutlineListView* outline = sidebar(f).outlineView();
    ASSERT_TRUE(f.waitFor([&] { return outline->outlineModel()->rowCount() == 2; }));
    const QModelIndex second = outline->outlineModel()->index(1);
    EXPECT_EQ(second.data().toString(), QStringLiteral("Second"));
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(second).center());
    const qint64 headingAt = f.tabs().activeSession().text().indexOf(QStringLiteral("## Second"));
    ASSERT_TRUE(f.waitFor([&] { return f.editorView()->selectedRange().location == headingAt; }))
        << f.editorView()->selectedRange().location;

    // From the keyboard: the arrows move among the rows, Return and Space jump to the heading of the row.
    struct Case {
        Qt::Key move;
        Qt::Key press;
        qint64 location;
    };
    for (const Case& c : {Case{Qt::Key_Home, Qt::Key_Return, 0}, Case{Qt::Key_Down, Qt::Key_Space, headingAt}}) {
        outline->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(f.waitFor([&] { return outline->hasFocus(); }));
        QTest::keyClick(outline, c.move);
        QTest::keyClick(outline, c.press);
        ASSERT_TRUE(f.waitFor([&] { return f.editorView()->selectedRange().location == c.location; }))
            << int(c.press) << " " << f.editorView()->selectedRange().location;
    }
}

// The tree's menu deletes a file into the trash; the binder's menu creates a file in the project.
TEST(RealWindowSidebar, TheTreeAndBinderMenusChangeTheProjectOnDisk)
{
    ProjectWindow w;
    AppFixture& f = w.f;
    f.dialogs.alertAnswers = {0}; // "Delete"
    chooseFromContextMenu(w.tree(), w.treeIndex(w.inner), localizedString(QStringLiteral("command.delete")));
    ASSERT_TRUE(f.waitFor([&] { return !QFile::exists(w.inner); }));
    ASSERT_TRUE(f.waitFor([&] { return !w.treeIndex(w.inner).isValid(); }));
    EXPECT_TRUE(w.treeIndex(w.chapter).isValid());

    const QString fresh = w.project + QStringLiteral("/fresh.md");
    f.dialogs.saveLocationAnswers = {QUrl::fromLocalFile(fresh)};
    chooseFromButtonMenu(sidebar(f).binder()->actionsButton(),
                         localizedString(QStringLiteral("command.newProjectFile")));
    ASSERT_TRUE(f.waitFor([&] { return QFile::exists(fresh) && w.treeIndex(fresh).isValid(); }));
}

// Files dropped from outside onto a folder row: the first is moved into the folder, the rest stay.
TEST(RealWindowSidebar, AnExternalDropOnAFolderRowMovesTheFirstFileIn)
{
    ProjectWindow w;
    AppFixture& f = w.f;
    const QString outside = f.folder.filePath(QStringLiteral("outside"));
    writeFile(outside + QStringLiteral("/one.md"), "one\n");
    writeFile(outside + QStringLiteral("/two.md"), "two\n");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(outside + QStringLiteral("/one.md")),
                  QUrl::fromLocalFile(outside + QStringLiteral("/two.md"))});
    const QModelIndex folder = w.treeIndex(w.partFolder);
    ASSERT_TRUE(folder.isValid());
    const QPoint at = w.tree()->visualRect(folder).center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(w.tree()->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(w.tree()->viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(w.tree()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(f.waitFor([&] { return QFile::exists(w.partFolder + QStringLiteral("/one.md")); }));
    EXPECT_EQ(readFileBytes(w.partFolder + QStringLiteral("/one.md")), "one\n");
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/one.md")));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/two.md")));
    EXPECT_FALSE(QFile::exists(w.partFolder + QStringLiteral("/two.md")));
}

// Typing a query searches the project; the hit's row opens the file with the match selected; the preview
// button replaces across the project once confirmed, on disk.
TEST(RealWindowSidebar, TheSearchSectionFindsOpensAndReplaces)
{
    ProjectWindow w;
    AppFixture& f = w.f;
    ProjectSearchSection* search = sidebar(f).search();
    search->queryField()->setFocus();
    QTest::keyClicks(search->queryField(), QStringLiteral("needle"));
    ASSERT_TRUE(f.waitFor([&] { return search->resultRows().size() == 1; }));
    QTest::mouseClick(search->resultRows().constFirst(), Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] {
        const MarkdownNSTextView* editor = f.editorView();
        return editor && f.tabs().activeSession().fileURL == QUrl::fromLocalFile(w.chapter) &&
               !editor->selectedRange().isEmpty();
    }));
    const TextRange selected = f.editorView()->selectedRange();
    EXPECT_EQ(f.editorView()->rawText().mid(selected.location, selected.length), QStringLiteral("needle"));
    EXPECT_EQ(f.content().statusLine()->text(),
              f.localization().localizedFormat(QStringLiteral("status.openedProjectSearchResult"),
                                               {QStringLiteral("chapter"), 3}));

    QTest::keyClicks(search->replaceField(), QStringLiteral("pin"));
    ASSERT_TRUE(search->previewButton()->isEnabled());
    f.dialogs.alertAnswers = {0}; // "Replace"
    QTest::mouseClick(search->previewButton(), Qt::LeftButton);
    ASSERT_TRUE(f.waitFor([&] { return f.editorView()->rawText().contains(QStringLiteral("the pin is here")); }));
    EXPECT_EQ(f.tabs().activeSession().text(), f.editorView()->rawText());
    QAction* save = f.menuAction(QStringLiteral("save:"));
    ASSERT_NE(save, nullptr);
    f.app->menus().validateMenuItems();
    save->trigger();
    EXPECT_TRUE(f.waitFor([&] { return readFileBytes(w.chapter) == "# Chapter\n\nthe pin is here\n"; }))
        << readFileBytes(w.chapter).toStdString();
}

// A fresh project window where a file was opened and typed into has nothing to recover: no recovery notice
// shows. The one way to the recovery sheet left on screen is the editor header's entry beside the mode buttons,
// which is there whenever the visual editor is.
TEST(RealWindowSidebar, AFreshProjectWindowShowsNoRecoveryNotice)
{
    ProjectWindow w;
    AppFixture& f = w.f;
    w.openTheChapterAndAddAHeading();
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.projectedRecovery().hasPendingRecoveryInput());
    EXPECT_TRUE(f.editorInputRecovery().missingInputRecoveryItems().isEmpty());
    const QString open = localizedString(QStringLiteral("visual.recovery.open"));
    QStringList shown;
    for (const QAbstractButton* button : f.window().findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->text() == open)
            shown.append(button->parentWidget()->objectName());
    }
    EXPECT_EQ(shown, QStringList{QStringLiteral("editor.mode.controls")});
}

// The window with the sidebar in each interface theme, for a person to look at.
TEST(RealWindowSidebar, ScreenshotsInEveryTheme)
{
    if (!qEnvironmentVariableIsSet("LUMAROO_SHOTS_DIR"))
        GTEST_SKIP() << "LUMAROO_SHOTS_DIR names no folder for the pictures";
    ProjectWindow w;
    AppFixture& f = w.f;
    w.openTheChapterAndAddAHeading();
    for (InterfaceTheme theme : interfaceThemeAllCases) {
        f.app->defaults().set(QStringLiteral("interfaceTheme"), interfaceThemeRawValue(theme));
        QTest::qWait(200);
        f.window().grab().save(qEnvironmentVariable("LUMAROO_SHOTS_DIR") + QStringLiteral("/sidebar-") +
                               interfaceThemeRawValue(theme) + QStringLiteral(".png"));
    }
}

} // namespace lumaroo
