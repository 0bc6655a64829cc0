#pragma once

#include "ui/sidebar/SidebarPalette.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace lumaroo {

class DocumentRow;
class MarkdownWorkspace;
class OutlineRow;
class ProjectBinderSection;
class ProjectSearchSection;
class SidebarHeader;

// The column beside the editor: the active document's header card, then, scrolling, the project binder,
// the project search, the outline of the active document and the recently opened files. It keeps nothing
// of its own: every row follows the workspace, and a keystroke only repaints the rows whose marks changed.
class SidebarView final : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(MarkdownWorkspace& workspace, QWidget* parent = nullptr);

    SidebarHeader* header() const { return m_header; }
    ProjectBinderSection* binder() const { return m_binder; }
    ProjectSearchSection* search() const { return m_search; }
    QScrollArea* scrollArea() const { return m_scroll; }
    const QList<OutlineRow*>& outlineRows() const { return m_outlineRows; }
    QLabel* noHeadingsLabel() const { return m_noHeadings; }
    const QList<DocumentRow*>& recentRows() const { return m_recentRows; }
    QLabel* noRecentLabel() const { return m_noRecent; }
    // The colours the sidebar draws with now.
    const SidebarPalette& sidebarPalette() const { return m_palette; }
    InterfaceTheme interfaceTheme() const { return m_theme; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshForTabs();
    void refreshOutline();
    void refreshRecentFiles();
    void applyTheme();

    MarkdownWorkspace& m_workspace;
    SidebarHeader* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
    ProjectBinderSection* m_binder = nullptr;
    ProjectSearchSection* m_search = nullptr;
    QWidget* m_outline = nullptr;
    QList<OutlineRow*> m_outlineRows;
    QLabel* m_noHeadings = nullptr;
    QWidget* m_recent = nullptr;
    QList<DocumentRow*> m_recentRows;
    QLabel* m_noRecent = nullptr;
    SidebarPalette m_palette;
    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
};

} // namespace lumaroo
