/*
 * Assembles a visual editor over one workspace tab and offers it to the route controller as a
 * surface to mount, read, select in and detach. make() joins the owner endpoint, native surface
 * and content participant and leaves input off; completeMount then hands the adapter over with a
 * closure that detaches it. Detaching is final: afterwards input cannot be switched on,
 * confirmedSnapshot and installOwnerRead throw, and the reading position is neither reported nor
 * changed. Errors and requests from the surface are recorded on the adapter.
 */
#include "VisualRouteSurfaceAdapter.h"

#include "editor/common/ReadingAnchor.h"
#include "workspace/visual/MarkdownVisualReadingPosition.h"

#include <QLayout>

namespace lumaroo {

std::shared_ptr<VisualRouteSurfaceAdapter> VisualRouteSurfaceAdapter::make(MarkdownWorkspace& workspace,
                                                                           const QUuid& documentID, const Clock& clock,
                                                                           QWidget* parent)
{
    // Shared ownership starts here because completeMount relies on shared_from_this and the
    // callbacks below on a weak pointer.
    std::shared_ptr<VisualRouteSurfaceAdapter> adapter(new VisualRouteSurfaceAdapter);
    adapter->documentID = documentID;
    adapter->m_endpoint = std::make_shared<MacWorkspaceVisualOwnerEndpoint>(&workspace, documentID);
    const MarkdownVisualOwnerRead read = adapter->m_endpoint->visualOwnerRead();
    // Checked before the view is created, so an owner that no longer answers for this tab leaves
    // no widget in the parent.
    if (read.revision.documentID != documentID)
        throw MacEditorRouteError(MacEditorRouteError::Case::ownerChanged);

    // The parent holds the view until the surface takes it, so that a refused selection leaves nothing behind.
    auto* view = new MacVisualWorkspaceTextView(parent);
    if (parent && parent->layout())
        parent->layout()->addWidget(view);
    adapter->m_surface = std::make_shared<MacVisualNativeSurface>(
        view, documentID, MarkdownVisualProjection(read.source), read.selection, 16);
    adapter->m_participant = MarkdownVisualEditorContentParticipant::make(adapter->m_endpoint, adapter->m_surface,
                                                                          workspace.editorContentBoundary());
    MacVisualNativeSurface& surface = *adapter->m_surface;
    surface.participant = adapter->m_participant;
    surface.editClock = &clock;
    // No input until the route has switched to this editor.
    adapter->setRouteInputEnabled(false);

    // The adapter owns the surface that stores these callbacks; a strong pointer in them would
    // form a cycle and the destructor would never run.
    const std::weak_ptr<VisualRouteSurfaceAdapter> weak = adapter;
    surface.onSourceEditRequired = [weak] {
        if (const auto self = weak.lock())
            ++self->sourceEditRequired;
    };
    surface.onError = [weak](std::exception_ptr error) {
        const auto self = weak.lock();
        if (!self)
            return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            self->errors.append(QString::fromUtf8(e.what()));
        }
    };
    // Qt does not show a child added to an already visible parent by itself.
    view->show();
    return adapter;
}

VisualRouteSurfaceAdapter::~VisualRouteSurfaceAdapter()
{
    // As the host dismantles: the participant leaves the registry before its surface and view go.
    detachFromContentBoundary();
    // Surface and participant were given each other in make(), so the link back is cut before
    // either reference is dropped.
    if (m_surface)
        m_surface->participant.reset();
    m_participant.reset();
    m_surface.reset();
}

// The closure captures a plain this and may run just while the adapter lives; the shared pointer
// passed beside it lets the controller keep it alive.
bool VisualRouteSurfaceAdapter::completeMount(MacEditorRouteController& controller, const QUuid& mountID)
{
    setRouteInputEnabled(false);
    return controller.completeVisualMount(shared_from_this(), documentID, mountID,
                                          [this] { detachFromContentBoundary(); });
}

bool VisualRouteSurfaceAdapter::acceptsInput() const
{
    return !m_didDetach && m_surface && m_surface->routeInputEnabled && m_surface->textView() &&
           !m_surface->textView()->isReadOnly();
}

std::optional<MarkdownEditorContentBoundary::Registration> VisualRouteSurfaceAdapter::contentRegistration() const
{
    if (!m_participant)
        return std::nullopt;
    return m_participant->registration();
}

std::optional<MarkdownEditorContentSnapshot> VisualRouteSurfaceAdapter::pendingInputSnapshot()
{
    return std::nullopt;
}

MarkdownEditorContentSnapshot VisualRouteSurfaceAdapter::confirmedSnapshot()
{
    if (m_didDetach || !m_participant)
        throw MacEditorRouteError(MacEditorRouteError::Case::unavailable);
    return m_participant->confirmedSnapshot();
}

void VisualRouteSurfaceAdapter::installOwnerRead(const MarkdownVisualOwnerRead& owner)
{
    using Case = MacEditorRouteError::Case;
    if (m_didDetach || !m_participant || !m_surface)
        throw MacEditorRouteError(Case::unavailable);
    const MarkdownEditorContentSnapshot snapshot = m_participant->confirmedSnapshot();
    // Equal text is not enough: the revision must match too, or the selection could belong to
    // another state of the document.
    if (owner.source != snapshot.text || !(m_participant->acknowledgedRevision() == owner.revision))
        throw MacEditorRouteError(Case::ownerChanged);
    const MarkdownVisualProjection& projection = m_participant->projection();
    // The selection is mapped to the display and back and must return with the same location and
    // length. An edge inside hidden syntax has no display position of its own and may come back
    // elsewhere; such a selection is refused instead of being moved silently.
    const DocumentTextRange display = displayRangeOfSource(projection, owner.selection);
    const ProjectionRange mapped = projection.sourceRange(ProjectionRange{display.location, display.length});
    if (mapped.location != owner.selection.location || mapped.length != owner.selection.length)
        throw MacEditorRouteError(Case::unsupportedSelection);
    // Comes last, so a refusal above leaves the view's selection as it was.
    m_surface->restoreDisplaySelection(display, m_surface->makeSurfaceContentSnapshot());
}

void VisualRouteSurfaceAdapter::setRouteInputEnabled(bool enabled)
{
    if (!m_surface)
        return;
    // A late request to enable input after detaching counts as a request to disable it.
    const bool on = enabled && !m_didDetach;
    m_surface->routeInputEnabled = on;
    if (MacVisualWorkspaceTextView* view = m_surface->textView()) {
        // Qt's setReadOnly chooses interaction flags of its own, so the explicit flags must follow
        // it. Without them a read-only view would still let the user select text.
        view->setReadOnly(!on);
        view->setTextInteractionFlags(on ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    }
}

// Does nothing while input is off, so input has to be enabled before focus is asked for.
void VisualRouteSurfaceAdapter::focusEditor()
{
    if (m_surface && m_surface->routeInputEnabled && m_surface->textView())
        m_surface->textView()->setFocus(Qt::OtherFocusReason);
}

void VisualRouteSurfaceAdapter::detachFromContentBoundary()
{
    // Both the controller's closure and the destructor come here; returning early keeps the
    // evidence of the first detach from being overwritten.
    if (m_didDetach)
        return;
    setRouteInputEnabled(false);
    if (m_participant)
        leftEvidence = m_participant->suspend();
    m_didDetach = true;
}

std::optional<qint64> VisualRouteSurfaceAdapter::readingAnchor() const
{
    if (m_didDetach || !m_participant || !m_surface || !m_surface->textView())
        return std::nullopt;
    const std::optional<qint64> display = readingAnchorCharacterIndex(*m_surface->textView());
    if (!display)
        return std::nullopt;
    // The view reports a display character, but the anchor is passed on as a source offset, which
    // also makes sense to an editor showing the source.
    return readingSourceOffset(m_participant->projection(), *display);
}

void VisualRouteSurfaceAdapter::holdReadingPosition(qint64 offset)
{
    // A single scroll; holding the line in place while the view lays out again is the host's.
    if (m_didDetach || !m_participant || !m_surface || !m_surface->textView())
        return;
    // An offset without a display position leaves the scroll position alone.
    if (const std::optional<qint64> display = readingDisplayOffset(m_participant->projection(), offset))
        scrollTextViewToCharacter(*display, *m_surface->textView());
}

void VisualRouteSurfaceAdapter::editLinkTarget()
{
    // Just counts the request; no link editor is opened.
    ++linkTargetEdits;
}

} // namespace lumaroo
