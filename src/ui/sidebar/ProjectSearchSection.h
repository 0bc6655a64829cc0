#pragma once

#include "ui/sidebar/SidebarPalette.h"
#include "workspace/core/ProjectValues.h"
#include "workspace/tabs/SearchTypes.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace lumaroo {

class AppLocalization;
class PasteFriendlyTextField;
class ProjectSearchResultRow;
class SidebarSectionTitle;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceProjects;

// The sidebar's project search: the query (each edit restarts the search), the case, word and pattern
// toggles with the number of hits, the replacement text, the button that previews the project-wide
// replace, and the first twelve hits, each opening its file at the match.
class ProjectSearchSection final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumListedResults = 12;

    ProjectSearchSection(WorkspaceProjects& projects, WorkspaceAnnouncements& announcements,
                         const UserDefaults& defaults, const AppLocalization& localization, QWidget* parent = nullptr);

    // Follows the workspace's project, query, options, replacement text and hits.
    void refresh();
    void setSidebarPalette(InterfaceTheme theme, const SidebarPalette& palette);

    PasteFriendlyTextField* queryField() const { return m_query; }
    PasteFriendlyTextField* replaceField() const { return m_replace; }
    // "Aa", "W" and ".*", in that order.
    QList<QToolButton*> optionToggles() const;
    QLabel* resultCountLabel() const { return m_count; }
    QPushButton* previewButton() const { return m_preview; }
    // The text of the results area when it shows one ("sidebar.noProject", "projectSearch.noResults").
    QLabel* emptyResultsLabel() const { return m_emptyResults; }
    // One button per listed hit, in the hits' order.
    QList<QAbstractButton*> resultRows() const;

private:
    QToolButton* makeToggle(const QString& label, const QString& helpKey, bool SearchOptions::*flag);
    void setOption(bool SearchOptions::*flag, bool on);
    void refreshOptions();
    void refreshResults();
    void applyColors();

    WorkspaceProjects& m_projects;
    const AppLocalization& m_localization;
    SidebarSectionTitle* m_title = nullptr;
    PasteFriendlyTextField* m_query = nullptr;
    QToolButton* m_caseSensitive = nullptr;
    QToolButton* m_wholeWord = nullptr;
    QToolButton* m_regex = nullptr;
    QLabel* m_count = nullptr;
    PasteFriendlyTextField* m_replace = nullptr;
    QPushButton* m_preview = nullptr;
    QLabel* m_emptyResults = nullptr;
    QWidget* m_results = nullptr;
    QVBoxLayout* m_resultsColumn = nullptr;
    QList<ProjectSearchResultRow*> m_resultRows;
    // The hits the rows show, so that a change elsewhere in the project leaves them alone.
    QList<ProjectSearchResult> m_listedResults;
    SidebarPalette m_palette;
    InterfaceTheme m_theme = InterfaceTheme::obsidianJade;
};

} // namespace lumaroo
