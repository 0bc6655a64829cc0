#include "VisualEditorMount.h"

#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QHBoxLayout>

namespace lumaroo {

MarkdownTextView* makeRegisteredSourceEditor(MarkdownWorkspace& workspace, const Clock& clock,
                                             DelayedTaskRunner& runner, UserDefaults& defaults, const QUuid& documentID,
                                             const QString& text,
                                             const std::shared_ptr<MacEditorRouteController>& route)
{
    MarkdownTextView::Fields fields;
    fields.text = text;
    fields.documentID = documentID;
    fields.contentBoundary = &workspace.editorContentBoundary();
    fields.experimentalRouteController = route;
    // A routed editor tells the tab where its caret is, as in the editor pane: the route's checks compare the
    // tab's selection with the editors'.
    if (route) {
        fields.onCursorChange = [owner = &workspace, documentID](int line, int column, TextRange selection) {
            owner->editing().updateCursorPosition(line, column, DocumentTextRange{selection.location, selection.length},
                                        documentID);
        };
    }
    MarkdownWorkspace* owner = &workspace;
    fields.onContentFlush = [owner](const QUuid& id, bool report) {
        return owner->editorContent().confirmEditorContent(id, report);
    };
    MarkdownTextView::Services services;
    services.clock = &clock;
    services.runner = &runner;
    services.defaults = &defaults;
    return new MarkdownTextView(fields, services);
}

VisualEditorMount::VisualEditorMount(Services services, const QString& text) : m_workspace(services.workspace)
{
    const DocumentSession session(text, std::nullopt, true);
    QList<DocumentSession> sessions = workspace().tabs().sessions();
    sessions.append(session);
    workspace().tabs().setSessions(sessions);
    workspace().tabs().setActiveSessionID(session.id);
    documentID = session.id;

    m_window = std::make_unique<QWidget>();
    m_window->resize(1200, 700);
    auto* layout = new QHBoxLayout(m_window.get());

    MarkdownWorkspace* workspacePointer = &m_workspace;
    m_sourceEditor =
        makeRegisteredSourceEditor(m_workspace, services.clock, services.runner, services.defaults, documentID, text);
    layout->addWidget(m_sourceEditor);
    // As in the route host: the source editor stays registered and follows every edit, hidden behind the visual one.
    m_sourceEditor->hide();

    m_endpoint = std::make_shared<MacWorkspaceVisualOwnerEndpoint>(workspacePointer, documentID);
    const MarkdownVisualOwnerRead read = m_endpoint->visualOwnerRead();
    m_view = new MacVisualWorkspaceTextView;
    layout->addWidget(m_view);
    m_surface = std::make_shared<MacVisualNativeSurface>(m_view, documentID, MarkdownVisualProjection(read.source),
                                                         read.selection, 16);
    m_participant =
        MarkdownVisualEditorContentParticipant::make(m_endpoint, m_surface, workspace().editorContentBoundary());
    m_surface->participant = m_participant;
    m_surface->editClock = &services.clock;
    m_surface->onSourceEditRequired = [this] { ++sourceEditRequired; };
    m_surface->onError = [this](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.append(QString::fromUtf8(e.what()));
        }
    };
    m_window->show();
    m_view->setFocus();
    QApplication::processEvents();
}

VisualEditorMount::~VisualEditorMount()
{
    // As the host dismantles: the participant leaves the registry before its surface and view go.
    m_participant->suspend();
    m_surface->participant.reset();
    m_participant.reset();
    m_surface.reset();
    m_sourceEditor->dismantle();
    m_window.reset();
}

const DocumentSession& VisualEditorMount::tab() const
{
    const QList<DocumentSession>& sessions = m_workspace.tabs().sessions();
    return sessions[*indexOfSession(sessions, documentID)];
}

std::optional<DocumentCommittedEdit> VisualEditorMount::lastEdit() const
{
    const auto group = tab().editingState.session.history.undoGroups().last();
    if (!group)
        return std::nullopt;
    const auto edit = group->value.edits.last();
    return edit ? std::optional(edit->value) : std::nullopt;
}

} // namespace lumaroo
