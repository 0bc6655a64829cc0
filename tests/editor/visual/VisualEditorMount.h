#pragma once

#include "document/history/DocumentEditTransaction.h"
#include "editor/source/MarkdownTextView.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/tasks/DelayedTaskRunner.h"
#include "platform/time/Clock.h"
#include "support/WorkspaceParts.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include <QStringList>
#include <QWidget>

#include <memory>

namespace lumaroo {

class WorkspaceAnnouncements;
class WorkspaceEditing;
class WorkspaceEditorContent;
class WorkspaceEditorRoutes;
class WorkspaceFileOperations;
class WorkspaceTabs;

// The workspace's components the editors of a mount work with.
struct VisualEditorComponents {
    MarkdownEditorContentBoundary& contentBoundary;
    WorkspaceTabs& tabs;
    WorkspaceEditing& editing;
    WorkspaceEditorContent& editorContent;
    WorkspaceEditorRoutes& editorRoutes;
    const WorkspaceFileOperations& fileOperations;
    WorkspaceAnnouncements& announcements;

    // Those of a fixture's or a benchmark's workspace.
    static VisualEditorComponents of(test::WorkspaceParts& w)
    {
        return {w.editorContentBoundary(), w.tabs(), w.editing(), w.editorContent(), w.editorRoutes(),
                w.fileOperations(), w.announcements()};
    }
};

// A source editor of the tab, registered with the workspace's registry as the editor pane registers it, and the
// source surface of `route` when one is given (it then also reports its caret to the tab).
MarkdownTextView* makeRegisteredSourceEditor(const VisualEditorComponents& workspace, const Clock& clock,
                                             DelayedTaskRunner& runner, UserDefaults& defaults, const QUuid& documentID,
                                             const QString& text,
                                             const std::shared_ptr<MacEditorRouteController>& route = nullptr);

// One tab of a real workspace open in both editors, wired as the window wires them: the source editor registered
// with the workspace's registry (hidden, as behind a visual route), and the visual editor's view, surface, owner
// endpoint and participant over the same tab. Refusals that send the user to the source editor and every other error
// are counted.
struct VisualEditorMount {
    struct Services {
        VisualEditorComponents workspace;
        const Clock& clock;
        DelayedTaskRunner& runner;
        UserDefaults& defaults;
    };

    // Opens `text` as a new active tab of the workspace and shows it in both editors.
    VisualEditorMount(Services services, const QString& text);
    ~VisualEditorMount();
    VisualEditorMount(const VisualEditorMount&) = delete;
    VisualEditorMount& operator=(const VisualEditorMount&) = delete;

    MacVisualWorkspaceTextView& view() const { return *m_view; }
    MacVisualNativeSurface& surface() const { return *m_surface; }
    MarkdownVisualEditorContentParticipant& participant() const { return *m_participant; }
    MarkdownTextView& sourceEditor() const { return *m_sourceEditor; }

    const DocumentSession& tab() const;
    QString source() const { return tab().editingState.materializedText; }
    quint64 revision() const { return tab().editingState.session.revision(); }
    // The newest committed edit of the tab's history.
    std::optional<DocumentCommittedEdit> lastEdit() const;

    QUuid documentID;
    int sourceEditRequired = 0;
    QStringList errors;

private:
    VisualEditorComponents m_workspace;
    std::unique_ptr<QWidget> m_window;
    MarkdownTextView* m_sourceEditor = nullptr;
    MacVisualWorkspaceTextView* m_view = nullptr;
    std::shared_ptr<MacWorkspaceVisualOwnerEndpoint> m_endpoint;
    std::shared_ptr<MacVisualNativeSurface> m_surface;
    std::shared_ptr<MarkdownVisualEditorContentParticipant> m_participant;
};

} // namespace lumaroo
