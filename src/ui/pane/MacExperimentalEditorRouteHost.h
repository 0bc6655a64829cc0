#pragma once

#include "workspace/visual/MacEditorRouteController.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QStackedLayout;

namespace lumaroo {

struct BuildSettings;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceEditorRoutes;
class WorkspaceFind;
class WorkspaceTabs;
class WritingPreferences;

// Where a document's editor goes in the pane: the source editor and, while one is mounted, the visual editor
// stacked over it, with the mode buttons above. It owns the tab's route controller and decides when to ask it for
// a route; every change of text or route goes through the controller or the workspace, never through the host.
// Main thread only.
class MacExperimentalEditorRouteHost final : public QWidget {
    Q_OBJECT
public:
    // A mounted visual editor: its widget and the teardown that takes it out of the route and the registry
    // before the widget goes.
    struct VisualEditor {
        QWidget* widget = nullptr;
        std::function<void()> teardown;
    };
    using SourceBuilder = std::function<QWidget*(const std::shared_ptr<MacEditorRouteController>&)>;
    using VisualBuilder =
        std::function<VisualEditor(const QUuid& mountID, const std::shared_ptr<MacEditorRouteController>&)>;

    // The routes and the preferences the host asks and follows, the tab list it watches, and the build whose
    // launch switch offers the route recovery.
    struct Components {
        WorkspaceEditorRoutes& editorRoutes;
        WritingPreferences& writingPreferences;
        WorkspaceTabs& tabs;
        WorkspaceFind& find;
        WorkspaceCommands& commands;
        WorkspaceAnnouncements& announcements;
        UserDefaults& defaults;
        const BuildSettings& build;
    };

    MacExperimentalEditorRouteHost(Components components, const QUuid& documentID, const SourceBuilder& source,
                                   VisualBuilder visual, QWidget* parent = nullptr);
    ~MacExperimentalEditorRouteHost() override;

    const QUuid& documentID() const { return m_documentID; }
    const std::shared_ptr<MacEditorRouteController>& route() const { return m_route; }
    QWidget* sourceEditor() const { return m_source; }
    QWidget* visualEditor() const { return m_visual.widget; }
    // The editor the writer sees: the visual editor while the visual route shows it, the source editor otherwise.
    QWidget* frontEditor() const;
    QWidget* modeBar() const { return m_modeBar; }
    QAbstractButton* sourceModeButton() const { return m_sourceMode; }
    QAbstractButton* visualModeButton() const { return m_visualMode; }
    QAbstractButton* openRecoveryButton() const { return m_openRecovery; }
    QWidget* recoveryBar() const { return m_recoveryBar; }
    QAbstractButton* recoverySourceButton() const { return m_recoverySource; }
    QAbstractButton* recoveryVisualButton() const { return m_recoveryVisual; }
    std::optional<qint64> appliedPreferenceGeneration() const { return m_appliedGeneration; }

    // The route asked for while the visual editor is unavailable and the experimental switch is on; a view that
    // embeds the host may set it, nothing else does.
    void setRequestedRoute(MacExperimentalEditorRoute route);
    // Asks the controller for the route the tab should show now, unless the tab is not active, the route is
    // invalidated, history work blocks visual entry, this preference generation is applied or an entry is pending.
    // Unless the choice was just made, the tab's open find bar keeps it in the source editor.
    void applyRequestedRoute(bool findBarHolds = true);
    // Takes the mounted visual editor out of the route and the registry; its widget goes on the next turn.
    void retireVisualEditor();

signals:
    // The editor in front changed (a switch, a mount, a retired visual editor); the pane's focus return and
    // floating toolbar follow it.
    void frontEditorChanged();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool isExperimentalSwitchOn() const;
    void buildHeader();
    void refreshHeader();
    void refreshEditors();
    void refreshVisualEditor();
    void routeOrMountChanged();
    void rememberCurrentRoute();
    void preferencesChanged();
    void historyChanged();
    void sessionsChanged();

    Components m_parts;
    QUuid m_documentID;
    std::shared_ptr<MacEditorRouteController> m_route;
    VisualBuilder m_buildVisual;
    MacExperimentalEditorRoute m_requestedRoute = MacExperimentalEditorRoute::source;
    std::optional<qint64> m_appliedGeneration;

    QWidget* m_modeBar = nullptr;
    QAbstractButton* m_sourceMode = nullptr;
    QAbstractButton* m_visualMode = nullptr;
    QAbstractButton* m_openRecovery = nullptr;
    QAbstractButton* m_recoveryOpen = nullptr;
    QWidget* m_recoveryBar = nullptr;
    QAbstractButton* m_recoverySource = nullptr;
    QAbstractButton* m_recoveryVisual = nullptr;
    QList<QLabel*> m_recoveryLabels;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_source = nullptr;
    VisualEditor m_visual;
    std::optional<QUuid> m_visualMountID;

    // What the triggers compare against.
    qint64 m_seenGeneration = 0;
    bool m_couldEnterVisual = true;
    bool m_activeFindVisible = false;
};

} // namespace lumaroo
