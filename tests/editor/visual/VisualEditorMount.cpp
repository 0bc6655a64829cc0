/*
 * Puts a workspace tab on screen in a source editor and a visual editor that share one document
 * ID. The constructor first adds the session to the tabs, then builds the source editor, and last
 * the endpoint, surface and participant, each of which needs the one before. The destructor
 * unlinks the participant and surface before the window deletes the widgets. The accessors at the
 * end read results from the workspace's tab rather than from either editor.
 */
#include "VisualEditorMount.h"

#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QApplication>
#include <QHBoxLayout>

namespace lumaroo {

// The editor comes back without a parent, so the caller must place it in a layout or delete it.
// The callbacks capture pointers to the workspace's own parts, not to the struct of references, so
// that struct may be a temporary, but the parts must outlive the editor.
MarkdownTextView* makeRegisteredSourceEditor(const VisualEditorComponents& workspace, const Clock& clock,
                                             DelayedTaskRunner& runner, UserDefaults& defaults, const QUuid& documentID,
                                             const QString& text,
                                             const std::shared_ptr<MacEditorRouteController>& route)
{
    MarkdownTextView::Fields fields;
    fields.text = text;
    fields.documentID = documentID;
    fields.contentBoundary = &workspace.contentBoundary;
    fields.experimentalRouteController = route;
    // A routed editor tells the tab where its caret is, as in the editor pane: the route's checks compare the
    // tab's selection with the editors'.
    if (route) {
        WorkspaceEditing* editing = &workspace.editing;
        fields.onCursorChange = [editing, documentID](int line, int column, TextRange selection) {
            editing->updateCursorPosition(line, column, DocumentTextRange{selection.location, selection.length},
                                          documentID);
        };
    }
    WorkspaceEditorContent* content = &workspace.editorContent;
    fields.onContentFlush = [content](const QUuid& id, bool report) {
        return content->confirmEditorContent(id, report);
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
    QList<DocumentSession> sessions = m_workspace.tabs.sessions();
    sessions.append(session);
    // The session has to be in the list before its ID becomes the active one.
    m_workspace.tabs.setSessions(sessions);
    m_workspace.tabs.setActiveSessionID(session.id);
    documentID = session.id;

    m_window = std::make_unique<QWidget>();
    m_window->resize(1200, 700);
    auto* layout = new QHBoxLayout(m_window.get());

    m_sourceEditor =
        makeRegisteredSourceEditor(m_workspace, services.clock, services.runner, services.defaults, documentID, text);
    layout->addWidget(m_sourceEditor);
    // As in the route host: the source editor stays registered and follows every edit, hidden behind the visual one.
    m_sourceEditor->hide();

    m_endpoint = std::make_shared<MacWorkspaceVisualOwnerEndpoint>(
        MacWorkspaceVisualOwnerEndpoint::Components{m_workspace.editorRoutes, m_workspace.fileOperations,
                                                    m_workspace.tabs, m_workspace.announcements},
        documentID);
    // The projection and the selection come from one read of the owner, not from the text
    // argument, so both describe the same state of the tab.
    const MarkdownVisualOwnerRead read = m_endpoint->visualOwnerRead();
    m_view = new MacVisualWorkspaceTextView;
    layout->addWidget(m_view);
    m_surface = std::make_shared<MacVisualNativeSurface>(m_view, documentID, MarkdownVisualProjection(read.source),
                                                         read.selection, 16);
    // The participant is made from the surface, so the surface's link back to it can only be set
    // afterwards.
    m_participant =
        MarkdownVisualEditorContentParticipant::make(m_endpoint, m_surface, m_workspace.contentBoundary);
    m_surface->participant = m_participant;
    m_surface->editClock = &services.clock;
    m_surface->onSourceEditRequired = [this] { ++sourceEditRequired; };
    m_surface->onError = [this](std::exception_ptr error) {
        try {
            // An exception_ptr gives no access to its message until it is rethrown and caught.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            errors.append(QString::fromUtf8(e.what()));
        }
    };
    m_window->show();
    m_view->setFocus();
    // Lets the pending show and focus events run, so that a test starts with a window already set
    // up.
    QApplication::processEvents();
}

VisualEditorMount::~VisualEditorMount()
{
    // As the host dismantles: the participant leaves the registry before its surface and view go.
    m_participant->suspend();
    // Surface and participant refer to each other, so the link is cut before either is released.
    m_surface->participant.reset();
    m_participant.reset();
    m_surface.reset();
    m_sourceEditor->dismantle();
    // The layout made the window the parent of both editor widgets, so this deletes them. It comes
    // last because the surface works on the view and the source editor must be dismantled while it
    // still exists.
    m_window.reset();
}

const DocumentSession& VisualEditorMount::tab() const
{
    const QList<DocumentSession>& sessions = m_workspace.tabs.sessions();
    // Looks the session up by ID on each call, since its position may change as tabs are added.
    // The tab must still be open, because the found index is dereferenced directly.
    return sessions[*indexOfSession(sessions, documentID)];
}

std::optional<DocumentCommittedEdit> VisualEditorMount::lastEdit() const
{
    // Takes the last edit of the last undo group. The result is empty if the history has no group
    // or that group has no edits.
    const auto group = tab().editingState.session.history.undoGroups().last();
    if (!group)
        return std::nullopt;
    const auto edit = group->value.edits.last();
    return edit ? std::optional(edit->value) : std::nullopt;
}

} // namespace lumaroo
