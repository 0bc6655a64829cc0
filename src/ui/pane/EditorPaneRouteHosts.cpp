// Each tab's editors sit in a route host: the source editor the pane keeps for the tab, and the visual editor the
// route mounts over it.

#include "editor/visual/MacWorkspaceVisualHost.h"
#include "editor/visual/images/MacVisualImageQuickLook.h"
#include "platform/localization/Localization.h"
#include "ui/pane/EditorPane.h"
#include "ui/pane/MacExperimentalEditorRouteHost.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

namespace lumaroo {

MacExperimentalEditorRouteHost* EditorPane::buildRouteHost(const QUuid& documentID)
{
    // One image window for the pane's visual editors, reaching files as the workspace does.
    if (!m_imageQuickLook) {
        const FileAccessServices& access = m_parts.fileAccess;
        m_imageQuickLook = new MacVisualImageQuickLook({access.startAccessing, access.stopAccessing}, this);
    }
    const auto source = [this, documentID](const std::shared_ptr<MacEditorRouteController>& route) {
        MarkdownTextView::Fields fields = editorFields(documentID);
        fields.experimentalRouteController = route;
        auto* editor = new MarkdownTextView(fields, m_services);
        editor->setObjectName(QStringLiteral("sourceEditor"));
        // Whoever focuses the editor as a whole means its text.
        editor->setFocusProxy(&editor->textView());
        // The toolbar stands over the editor area and follows it when the bars above come or go.
        editor->installEventFilter(this);
        // A narrow split may leave the editor less room than its scroll bars would ask for.
        editor->setMinimumSize(1, 1);
        m_editors.insert(documentID, editor);
        return editor;
    };
    const auto visual = [parts = m_parts, documentID, diagnostics = m_services.diagnostics,
                         imageQuickLook = QPointer<MacVisualImageQuickLook>(m_imageQuickLook)](
                            const QUuid& mountID, const std::shared_ptr<MacEditorRouteController>& route) {
        MacWorkspaceVisualHost::Inputs inputs;
        inputs.workspace = MacWorkspaceVisualHost::Components{
            parts.tabs, parts.status, parts.publishing, parts.assets, parts.formatting, parts.editorContent,
            parts.projectedRecovery, parts.editorRoutes, parts.fileOperations, parts.announcements, parts.clock,
            parts.tasks};
        inputs.documentID = documentID;
        inputs.boundary = &parts.editorContentBoundary;
        inputs.route = route;
        inputs.mountID = mountID;
        WorkspaceEditing& editing = parts.editing;
        inputs.onUndo = [&editing, documentID] { editing.undoFromEditor(documentID); };
        inputs.onRedo = [&editing, documentID] { editing.redoFromEditor(documentID); };
        inputs.canUndo = [&editing, documentID] { return editing.canUndo(documentID); };
        inputs.canRedo = [&editing, documentID] { return editing.canRedo(documentID); };
        inputs.onEditingActivity = [&editing, documentID] { editing.noteEditorInput(documentID); };
        inputs.onRecovery = [&routes = parts.editorRoutes](const MarkdownVisualRecoveryEvidence& evidence) {
            routes.recordVisualRecoveryEvidence(evidence);
        };
        // The error itself means nothing to the writer; that the editor holds unconfirmed text does.
        inputs.onError = [&status = parts.status](std::exception_ptr) {
            status.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
        };
        inputs.scrollDiagnostics = diagnostics;
        inputs.imageQuickLook = imageQuickLook;
        auto* host = new MacWorkspaceVisualHost(inputs);
        host->setObjectName(QStringLiteral("visualEditor"));
        host->setMinimumSize(1, 1);
        return MacExperimentalEditorRouteHost::VisualEditor{host, [host] { host->teardown(); }};
    };
    auto* host = new MacExperimentalEditorRouteHost({m_parts.editorRoutes, m_parts.writingPreferences, m_parts.tabs,
                                                     m_parts.find, m_parts.commands, m_parts.announcements,
                                                     m_parts.defaults, m_parts.build},
                                                    documentID, source, visual, this);
    host->setObjectName(QStringLiteral("editorRouteHost"));
    host->setMinimumSize(1, 1);
    host->installEventFilter(this);
    connect(host, &MacExperimentalEditorRouteHost::frontEditorChanged, this,
            [this, host] { frontEditorChanged(host); });
    m_routeHosts.insert(documentID, host);
    return host;
}

} // namespace lumaroo
