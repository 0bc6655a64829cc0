#pragma once

#include "ui/sidebar/SidebarPalette.h"

#include <QList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lumaroo {

class AppLocalization;
class DocumentRow;
class OutlineListView;
class ProjectBinderSection;
class ProjectSearchSection;
class SidebarHeader;
class SidebarSectionTitle;
class SidebarTabMarks;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceDerivedState;
class WorkspaceDocumentOperations;
class WorkspaceFind;
class WorkspaceProjects;
class WorkspaceSaving;
class WorkspaceTabs;

// The column beside the editor: the active document's header card, then, scrolling, the project binder,
// the project search, the outline of the active document and the recently opened files. It keeps nothing
// of its own: every row follows the workspace, and a keystroke only repaints the rows whose marks changed. The outline
// draws its rows in one list, however many headings a document has.
class SidebarView final : public QWidget {
    Q_OBJECT
public:
    // What the rows follow (the tabs, the project, the outline, the recent files, the theme) and what they run.
    struct Components {
        const WorkspaceTabs& tabs;
        WorkspaceProjects& projects;
        WorkspaceCommands& commands;
        const WorkspaceDerivedState& derivedState;
        const WorkspaceSaving& saving;
        WorkspaceFind& find;
        WorkspaceAnnouncements& announcements;
        WorkspaceDocumentOperations& operations;
        const UserDefaults& defaults;
        const AppLocalization& localization;
    };

    explicit SidebarView(Components components, QWidget* parent = nullptr);

    SidebarHeader* header() const { return m_header; }
    ProjectBinderSection* binder() const { return m_binder; }
    ProjectSearchSection* search() const { return m_search; }
    QScrollArea* scrollArea() const { return m_scroll; }
    SidebarSectionTitle* outlineTitle() const { return m_outlineTitle; }
    OutlineListView* outlineView() const { return m_outline; }
    QLabel* noHeadingsLabel() const { return m_noHeadings; }
    SidebarSectionTitle* recentTitle() const { return m_recentTitle; }
    const QList<DocumentRow*>& recentRows() const { return m_recentRows; }
    QLabel* noRecentLabel() const { return m_noRecent; }
    // The colours the sidebar draws with now.
    const SidebarPalette& sidebarPalette() const { return m_palette; }
    InterfaceTheme interfaceTheme() const { return m_theme; }

    // The panel's fill before the panel's own opacity of 0.96 is applied.
    static QColor panelBackground(InterfaceTheme theme, const UserDefaults& defaults);
    static constexpr double panelOpacity = 0.96;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshForTabs();
    void refreshOutline();
    void refreshRecentFiles();
    void applyTheme();

    void rebuildRecentRows();
    void markOutlineRows();
    void markRecentRows(const SidebarTabMarks& marks);

    Components m_components;
    SidebarHeader* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
    ProjectBinderSection* m_binder = nullptr;
    ProjectSearchSection* m_search = nullptr;
    SidebarSectionTitle* m_outlineTitle = nullptr;
    OutlineListView* m_outline = nullptr;
    QLabel* m_noHeadings = nullptr;
    SidebarSectionTitle* m_recentTitle = nullptr;
    QWidget* m_recent = nullptr;
    QVBoxLayout* m_recentColumn = nullptr;
    QList<DocumentRow*> m_recentRows;
    // The files the recent rows stand for, in order; the rows are made again only when this list changes.
    QList<QUrl> m_recentURLs;
    QLabel* m_noRecent = nullptr;
    QList<QWidget*> m_dividers;
    SidebarPalette m_palette;
    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
    QColor m_background;
    QColor m_border;
};

} // namespace lumaroo
