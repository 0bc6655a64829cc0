#pragma once

#include "ui/sidebar/DocumentRow.h"
#include "ui/sidebar/SidebarPalette.h"

#include <QPersistentModelIndex>
#include <QSet>
#include <QTreeView>

#include <functional>
#include <optional>

namespace lumaroo {

class AppLocalization;
class ProjectTreeDelegate;
class ProjectTreeModel;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceProjects;
class WorkspaceTabs;

// The project's files and folders in the sidebar: folders expanded at first (a reload keeps what the user
// collapsed), 12 points of indent a level, file rows drawn as document rows. A press on a file opens it;
// every row drags out its file URL (copy only: a file manager taking a move would delete the file) and
// offers the project-item menu; a folder row takes the first local file dropped on it and moves it in.
class ProjectTreeView final : public QTreeView {
    Q_OBJECT
public:
    static constexpr int indentPerLevel = 12;

    // A press on a file opens it through openProjectOrFile, the workspace's opening the host hands in. A move
    // dropped on a folder runs once the drop has ended, queued on the announcements so that it outlives this view
    // but not the workspace.
    ProjectTreeView(WorkspaceProjects& projects, WorkspaceCommands& commands, const WorkspaceTabs& tabs,
                    WorkspaceAnnouncements& announcements, const AppLocalization& localization,
                    std::function<void(const QUrl&)> openProjectOrFile, QWidget* parent = nullptr);

    ProjectTreeModel* treeModel() const { return m_model; }
    // Follows the workspace's tree and tabs; rebuilds rows only when the tree changed.
    void refreshTree();
    void refreshMarks();
    void setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette);
    // The leading padding of a row's label inside the view: its depth times 12 points.
    int labelIndent(const QModelIndex& index) const;
    // What a drop of this data on that row would do: the URL moved, or none when the drop is refused.
    std::optional<QUrl> droppedItem(const QMimeData* data, const QModelIndex& target) const;
    // Whether the user left this folder open: every folder is, until collapsed.
    bool isFolderExpanded(const QModelIndex& index) const;
    // The symbol a folder row shows: open while expanded.
    QString folderSymbol(const QModelIndex& index) const;
    // What a file row shows as a document row.
    DocumentRow::Values documentValues(const QModelIndex& index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void activateRow(const QModelIndex& index);
    void applyExpansion();
    void rememberExpansion(const QModelIndex& index, bool expanded);
    // Whether a drag over that point could end in a move, with the action it would take.
    bool acceptDrag(QDropEvent* event);
    int contentHeight() const;

    WorkspaceProjects& m_projects;
    WorkspaceCommands& m_commands;
    const WorkspaceTabs& m_tabs;
    WorkspaceAnnouncements& m_announcements;
    std::function<void(const QUrl&)> m_openProjectOrFile;
    ProjectTreeModel* m_model;
    ProjectTreeDelegate* m_delegate;
    SidebarPalette m_palette;
    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
    // Folders the user collapsed, by standardised path; every other folder is expanded.
    QSet<QString> m_collapsedPaths;
    bool m_applyingExpansion = false;
    QPoint m_dragStart;
    QPersistentModelIndex m_dragIndex;
};

} // namespace lumaroo
