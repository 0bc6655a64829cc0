#pragma once

#include "ui/sidebar/SidebarPalette.h"

#include <QList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lumaroo {

class AppLocalization;
class ProjectTreeView;
class SidebarSectionTitle;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceDocumentOperations;
class WorkspaceProjects;
class WorkspaceTabs;

// The sidebar's first section: the project actions menu, the open project's label and file tree (or a
// hint that none is open, with the offer to open the active file's folder), and the recent projects.
class ProjectBinderSection final : public QWidget {
    Q_OBJECT
public:
    // The project and its commands the section shows and runs, the tabs its tree marks, and the opening of a
    // file or a recent project.
    struct Components {
        WorkspaceProjects& projects;
        WorkspaceCommands& commands;
        const WorkspaceTabs& tabs;
        WorkspaceAnnouncements& announcements;
        WorkspaceDocumentOperations& operations;
        const UserDefaults& defaults;
        const AppLocalization& localization;
    };

    explicit ProjectBinderSection(Components components, QWidget* parent = nullptr);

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
    QWidget* makeTitleRow();
    QWidget* makeProjectBlock();
    QWidget* makeNoProjectBlock();
    QWidget* makeRecentProjectsBlock();
    QPushButton* makeRecentProjectRow(const QUrl& url);
    void refreshRecentProjects();
    void applyPalette();
    void applyRecentRowPalette(QPushButton* row);

    Components m_components;
    SidebarSectionTitle* m_title = nullptr;
    QToolButton* m_actionsButton = nullptr;
    QWidget* m_projectBlock = nullptr;
    QLabel* m_projectIcon = nullptr;
    QLabel* m_projectLabel = nullptr;
    ProjectTreeView* m_tree = nullptr;
    QLabel* m_noMarkdownFiles = nullptr;
    QWidget* m_noProjectBlock = nullptr;
    QLabel* m_noProject = nullptr;
    QPushButton* m_openContainingFolder = nullptr;
    QWidget* m_recentProjects = nullptr;
    QLabel* m_recentProjectsHeading = nullptr;
    QVBoxLayout* m_recentRowsLayout = nullptr;
    QList<QPushButton*> m_recentRows;
    // The recent projects the rows show, so that an unchanged list keeps its rows.
    QList<QUrl> m_shownRecentProjects;
    SidebarPalette m_palette;
    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
};

} // namespace lumaroo
