#pragma once

#include "ui/sidebar/SidebarPalette.h"

#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace lumaroo {

class MarkdownWorkspace;
class ProjectTreeView;
class SidebarSectionTitle;

// The sidebar's first section: the project actions menu, the open project's label and file tree (or a
// hint that none is open, with the offer to open the active file's folder), and the recent projects.
class ProjectBinderSection final : public QWidget {
    Q_OBJECT
public:
    explicit ProjectBinderSection(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

    // Follows the project, its tree, the recent projects and the active tab.
    void refresh();
    // The tabs changed: only the tree rows' marks and the containing-folder offer follow.
    void refreshForTabs();
    void setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette);

    QToolButton* actionsButton() const { return m_actionsButton; }
    // The entries as the actions menu shows them now (filled again each time it opens).
    void fillActionsMenu(QMenu& menu);
    QLabel* projectLabel() const { return m_projectLabel; }
    // The project label's own menu.
    void fillProjectLabelMenu(QMenu& menu);
    ProjectTreeView* treeView() const { return m_tree; }
    QLabel* noMarkdownFilesLabel() const { return m_noMarkdownFiles; }
    QLabel* noProjectLabel() const { return m_noProject; }
    QPushButton* openContainingFolderButton() const { return m_openContainingFolder; }
    QWidget* recentProjectsBlock() const { return m_recentProjects; }
    // One button per recent project, in the list's order.
    QList<QPushButton*> recentProjectRows() const;
    // A recent project row's own menu.
    void fillRecentProjectMenu(QMenu& menu, const QUrl& projectURL);

private:
    MarkdownWorkspace& m_workspace;
    SidebarSectionTitle* m_title = nullptr;
    QToolButton* m_actionsButton = nullptr;
    QWidget* m_projectBlock = nullptr;
    QLabel* m_projectLabel = nullptr;
    ProjectTreeView* m_tree = nullptr;
    QLabel* m_noMarkdownFiles = nullptr;
    QWidget* m_noProjectBlock = nullptr;
    QLabel* m_noProject = nullptr;
    QPushButton* m_openContainingFolder = nullptr;
    QWidget* m_recentProjects = nullptr;
    SidebarPalette m_palette;
    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
};

} // namespace lumaroo
