#pragma once

#include <QObject>

namespace lumaroo {

// The workspace's group signals, apart from the workspace itself, so that a view listens to what changed without
// taking in the whole front door. Only the workspace emits them (held by its change scope while an operation
// runs); anyone may listen. It lives exactly as long as its workspace.
class WorkspaceAnnouncements final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void sessionsChanged();
    void publishingChanged();
    void projectsChanged();
    void typographyChanged();
    void statusChanged();
    void sheetsChanged();
    void fileOperationsChanged();
    void editorModesChanged();
    void languageChanged();
    void defaultApplicationChanged();
    void derivedStateChanged();
    void recoveryChanged();
    // The file recovery manager's rows, capacity line, error text or loading flag changed.
    void fileRecoveryChanged();
    // A scheduled derived-state computation ended: applied, or dropped as stale or cancelled.
    void derivedStateComputationFinished(bool applied);
    // The workspace changed in a way no group signal covers (the content registry's recovery lists).
    void workspaceChanged();
    void imagesChanged();
    void historyChanged();
    // A preference changed (forwarded from WritingPreferences).
    void preferencesChanged();
    // The derived state should be computed again (debounced or at once).
    void derivedStateRefreshRequested(bool debounced, bool bumpPreviewRevision);
    // Requests to the shell.
    void mainMenuRebuildRequested();
    void auxiliaryWindowTitlesRefreshRequested();
    // The assistant's draft, result, settings or status changed.
    void aiChanged();
    // The route a tab shows changed (editorRoutes().displayedEditorRoutes()).
    void displayedEditorRoutesChanged();
};

} // namespace lumaroo
