#pragma once

#include "platform/tasks/DelayedTask.h"
#include "preview/pane/RightPaneMode.h"
#include "preview/panels/ExportPanel.h"
#include "preview/panels/PreflightPanel.h"
#include "preview/web/WebPreviewCoordinator.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace lumaroo {

class AppLocalization;
class Clock;
class DelayedTaskRunner;
class PlatformSegmentedControl;
class PreviewWebView;
class ThemeMenu;
class UserDefaults;
class WorkspaceAnnouncements;
class WorkspaceCommands;
class WorkspaceCopies;
class WorkspaceDerivedState;
class WorkspaceDocumentOperations;
class WorkspaceEditing;
class WorkspaceExport;
class WorkspaceProjects;
class WorkspacePublishing;
class WorkspaceStatus;
class WorkspaceTabs;
class WritingPreferences;

// The right-hand pane of the main window: a header choosing what it shows (the live preview, the
// article checks, the export panel) and, with publishing tools on, the platform and the WeChat theme;
// below it the live page, with the checks or the export panel laid over it. Switching modes never
// rebuilds the page: it stays loaded and keeps following the workspace while covered.
class PreviewPane final : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Without a findings reader the checks panel reads the workspace itself.
        PreflightPanel::Source preflight;
        ExportPanel::Commands exportCommands;
        std::function<void(const QUrl&)> openLink;
        std::function<void()> printPreview;
        std::function<bool()> isScrollDiagnosticsEnabled;
    };

    static inline const QString diagnosticRunIDKey = QStringLiteral("LumarooScrollWorkspaceDiagnosticRunID");
    static inline const QString diagnosticLineKey = QStringLiteral("LumarooScrollWorkspaceDiagnosticLine");
    static constexpr double diagnosticJumpDelay = 0.75;

    // What the pane shows and follows, the editing it jumps in, and the services its page runs on.
    struct Components {
        const WorkspaceTabs& tabs;
        WorkspaceStatus& status;
        WorkspacePublishing& publishing;
        const WritingPreferences& preferences;
        const WorkspaceDerivedState& derivedState;
        WorkspaceEditing& editing;
        const WorkspaceProjects& projects;
        WorkspaceCommands& commands;
        WorkspaceAnnouncements& announcements;
        UserDefaults& defaults;
        const AppLocalization& localization;
        const Clock& clock;
        DelayedTaskRunner& tasks;
    };

    // The pane over the workspace's own operations: links open through it, the export panel exports and
    // copies with it, printing is its print command. Whether the scroll diagnostics are on is the
    // application's to say.
    static Hooks workspaceHooks(WorkspaceExport& exporting, WorkspaceCopies& copies,
                                WorkspaceDocumentOperations& documentOperations,
                                std::function<bool()> isScrollDiagnosticsEnabled);

    PreviewPane(Components components, Hooks hooks, QWidget* parent = nullptr);
    ~PreviewPane() override;

    RightPaneMode mode() const { return m_mode; }
    void setMode(RightPaneMode mode);
    // The modes the mode menu offers now.
    QList<RightPaneMode> availableModes() const;

    // What the live page is fed from the workspace.
    WebPreview currentWebPreview() const;

    PreviewWebView* webView() const { return m_webView; }
    // The live page when it exists already.
    PreviewWebView* existingWebView() const { return m_webView; }
    // The checks and the export panel, each made the first time its mode is chosen; none before.
    PreflightPanel* preflightPanel() const { return m_preflight; }
    ExportPanel* exportPanel() const { return m_export; }
    PlatformSegmentedControl* platformControl() const { return m_platforms; }
    QLabel* markdownPreviewLabel() const { return m_markdownLabel; }
    QWidget* themeRow() const { return m_themeRow; }
    QToolButton* modeButton() const { return m_modeButton; }

signals:
    void webViewCreated(PreviewWebView* view);

private:
    void refreshHeader();
    void refreshPreview();
    void refreshContent();
    void makePanelFor(RightPaneMode mode);
    void applyColors();
    void scheduleDiagnosticJump();
    void log(const QString& line) const;

    Components m_components;
    Hooks m_hooks;
    RightPaneMode m_mode = RightPaneMode::preview;
    std::optional<QString> m_lastDiagnosticJumpRunID;
    qint64 m_lastRevision = -1;
    DelayedTask m_diagnosticJump;

    QWidget* m_header;
    QWidget* m_platformBox;
    PlatformSegmentedControl* m_platforms;
    QLabel* m_platformCaption;
    QLabel* m_markdownLabel;
    QLabel* m_themeCaption;
    QToolButton* m_modeButton;
    QWidget* m_themeRow;
    ThemeMenu* m_themeMenu;
    QWidget* m_contentArea;
    QStackedLayout* m_content;
    PreviewWebView* m_webView;
    PreflightPanel* m_preflight = nullptr;
    ExportPanel* m_export = nullptr;
};

} // namespace lumaroo
