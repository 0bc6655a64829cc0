#pragma once

#include "markdown/page/PreflightIssue.h"
#include "preview/theme/PreviewPaneColors.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QToolButton;
class QVBoxLayout;

namespace lumaroo {

class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceDerivedState;
class WorkspacePublishing;

// The checks view of the right pane: the article checks' findings for the active document as cards,
// a switch for each check and a button that runs the checks again. It keeps no state: the findings
// come from the workspace, which recomputes them after every edit and every switch.
class PreflightPanel final : public QWidget {
    Q_OBJECT
public:
    enum class Severity { error, warning, info };
    struct Card {
        QString id;
        Severity severity = Severity::info;
        QString title;
        QString detail;
        bool operator==(const Card&) const = default;
    };
    struct Rule {
        QString id;
        QString title;
        bool operator==(const Rule&) const = default;
    };
    // Where the panel reads what the checks found (switched-off checks already left out) and the
    // checks it offers switches for, in their order; and what its refresh button runs.
    struct Source {
        std::function<QList<Card>()> cards;
        QList<Rule> rules;
        std::function<void()> runPreflight;
    };

    PreflightPanel(WorkspacePublishing& publishing, WorkspaceAnnouncements& announcements, Source source,
                   QWidget* parent = nullptr);

    // The panel over the workspace itself: its cached findings, a switch for every rule in declaration
    // order (the all-clear entry has none), and the workspace's checks command behind the button.
    static Source workspaceSource(const WorkspaceDerivedState& derivedState, WorkspaceCommands& commands);
    static Card card(const PreflightIssue& issue);

    void setColors(const PreviewPaneColors& colors);
    // Draws the cards and the switches again from the workspace.
    void refresh();
    // The rules group starts collapsed every time the pane shows the checks.
    void collapseRules();

    QToolButton* refreshButton() const { return m_refreshButton; }
    QList<QCheckBox*> ruleSwitches() const { return m_ruleSwitches; }
    QList<QWidget*> cardWidgets() const { return m_cards; }
    bool areRulesExpanded() const;

private:
    void buildRules();
    QWidget* makeCard(const Card& card);

    WorkspacePublishing& m_publishing;
    Source m_source;
    PreviewPaneColors m_colors;
    QToolButton* m_refreshButton;
    QToolButton* m_rulesToggle;
    QWidget* m_rulesBox;
    QVBoxLayout* m_list;
    QList<QCheckBox*> m_ruleSwitches;
    QList<QWidget*> m_cards;
};

} // namespace lumaroo
