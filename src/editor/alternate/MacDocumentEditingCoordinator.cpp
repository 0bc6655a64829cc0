/*
 * Keeps one of two controllers in a variant and moves an editing session between them when the
 * route changes. Public calls first check the thread or the lifecycle, then reach the active
 * controller through its common base. Change reports from that controller pass through
 * forwardChange(), which publishes at once or, during a switch, only sets a flag. switchRoute()
 * brackets handOff() with a depth counter, and endTransition() turns the flag into a single
 * publication once the depth is back at zero.
 */
#include "editor/alternate/MacDocumentEditingCoordinator.h"

#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "editor/alternate/NativeEditingProbeController.h"
#include "editor/alternate/NativeVisualEditingController.h"
#include "persistence/files/MarkdownFileIO.h"

#include <QPointer>

namespace lumaroo {

namespace {

DirectEditingController& controllerOf(const std::variant<std::shared_ptr<NativeEditingProbeController>,
                                                         std::shared_ptr<NativeVisualEditingController>>& adapter)
{
    // The explicit return type is needed: the two alternatives yield different pointer types, and
    // std::visit accepts only one common result type.
    return *std::visit([](const auto& controller) -> DirectEditingController* { return controller.get(); }, adapter);
}

} // namespace

const char* MacDocumentEditingCoordinatorError::what() const noexcept
{
    switch (m_case) {
    case Case::sessionTransferred:
        return "sessionTransferred";
    case Case::unsavedChanges:
        return "unsavedChanges";
    case Case::invalidOpenResult:
        return "invalidOpenResult";
    case Case::saveAcknowledgementRejected:
        return "saveAcknowledgementRejected";
    }
    return "MacDocumentEditingCoordinatorError";
}

MacDocumentEditingCoordinator::MacDocumentEditingCoordinator(MarkdownEditingSession session,
                                                             MacDocumentEditingRoute route,
                                                             std::shared_ptr<MarkdownFileIO> io,
                                                             QList<QUrl> securityScopedURLs, QObject* parent)
    : QObject(parent)
{
    requireDirectEditingMainThread("MacDocumentEditingCoordinator");
    // The checks run before the session is moved into a controller, so a refused session builds
    // nothing. Their order decides which error is reported when several apply: closed history,
    // then pending save, then inconsistent text.
    if (session.history.isClosed())
        throw DocumentTransactionError(DocumentTransactionError::Case::documentClosed);
    if (session.pendingSave)
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
    if (!session.sessionTextIsConsistent())
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::inconsistentText);
    m_route = route;
    m_io = std::move(io);
    m_securityScopedURLs = std::move(securityScopedURLs);
    m_adapter = makeAdapter(route, std::move(session));
    installForwarding();
}

MacDocumentEditingCoordinator::~MacDocumentEditingCoordinator()
{
    // A controller its view keeps alive must not call into a coordinator that is gone.
    if (m_adapter)
        controllerOf(*m_adapter).setOnChange({});
}

MacDocumentEditingCoordinator::Adapter MacDocumentEditingCoordinator::makeAdapter(MacDocumentEditingRoute route,
                                                                                  MarkdownEditingSession session)
{
    if (route == MacDocumentEditingRoute::native)
        return std::make_shared<NativeVisualEditingController>(std::move(session));
    return std::make_shared<NativeEditingProbeController>(std::move(session));
}

void MacDocumentEditingCoordinator::installForwarding()
{
    // The callback is held by the controller, which can outlive this object; the QPointer turns
    // null on destruction, so a late call does nothing.
    QPointer<MacDocumentEditingCoordinator> self(this);
    controllerOf(*m_adapter).setOnChange([self] {
        if (self)
            self->forwardChange();
    });
}

void MacDocumentEditingCoordinator::forwardChange()
{
    if (m_transitionDepth >= 1) {
        m_needsNotification = true;
        return;
    }
    publish();
}

void MacDocumentEditingCoordinator::publish()
{
    emit changed();
    if (m_onChange)
        m_onChange();
}

void MacDocumentEditingCoordinator::requireActive() const
{
    if (m_lifecycle == Lifecycle::transferred)
        throw MacDocumentEditingCoordinatorError(MacDocumentEditingCoordinatorError::Case::sessionTransferred);
    if (m_lifecycle == Lifecycle::closed)
        throw DocumentTransactionError(DocumentTransactionError::Case::documentClosed);
}

void MacDocumentEditingCoordinator::switchRoute(MacDocumentEditingRoute route)
{
    requireDirectEditingMainThread("switchRoute");
    // Checked before the comparison of routes, so a coordinator that is no longer active throws
    // even when asked for the route it already has.
    requireActive();
    if (route == m_route)
        return;
    ++m_transitionDepth;
    std::exception_ptr failure;
    try {
        handOff(route);
    } catch (...) {
        // The exception is held back so that endTransition() runs on both paths. Listeners are
        // therefore told of anything the outgoing controller reported while refusing before the
        // caller receives the error.
        failure = std::current_exception();
    }
    endTransition();
    if (failure)
        std::rethrow_exception(failure);
}

void MacDocumentEditingCoordinator::endTransition()
{
    --m_transitionDepth;
    if (m_transitionDepth == 0 && m_needsNotification) {
        // Cleared before publishing, so a listener that starts another switch from inside the
        // notification begins with a clean flag.
        m_needsNotification = false;
        publish();
    }
}

void MacDocumentEditingCoordinator::handOff(MacDocumentEditingRoute route)
{
    requireDirectEditingMainThread("handOff");
    requireActive();
    DirectEditingController& outgoing = controllerOf(*m_adapter);
    // This step comes first because it may throw, and at this point neither the adapter nor the
    // route has changed. With a depth of 1, the report it sends only sets m_needsNotification;
    // setting the flag again at the end of the switch still gives one publication.
    outgoing.suspendForHandoff();
    MarkdownEditingSession session = outgoing.session();
    // Typing before and after the switch are separate undo steps; the history itself, and with it undo across the
    // switch, is untouched.
    session.history.setMayJoinPreviousGroup(false);
    session.history.setDiscardedUndoGroup(std::nullopt);
    session.groupingPolicy.activeGroup.reset();
    // Must precede the assignment below, after which `outgoing` may refer to a destroyed
    // controller. If a view still shares that controller, it can no longer report through this
    // coordinator.
    outgoing.setOnChange({});
    m_adapter = makeAdapter(route, std::move(session));
    m_route = route;
    installForwarding();
    if (m_transitionDepth < 1)
        publish();
    else
        m_needsNotification = true;
}

bool MacDocumentEditingCoordinator::canUndo() const
{
    return m_lifecycle == Lifecycle::active && m_adapter && controllerOf(*m_adapter).canUndo();
}

bool MacDocumentEditingCoordinator::canRedo() const
{
    return m_lifecycle == Lifecycle::active && m_adapter && controllerOf(*m_adapter).canRedo();
}

bool MacDocumentEditingCoordinator::hasActiveComposition() const
{
    if (m_lifecycle != Lifecycle::active || !m_adapter)
        return false;
    const DirectEditingController& active = controllerOf(*m_adapter);
    // Either sign is enough: the controller's own record of a composition, or marked text that the
    // view still shows.
    return active.hasComposition() || (active.textView() && active.textView()->hasMarkedText());
}

void MacDocumentEditingCoordinator::undoOrRedo(bool undo)
{
    requireDirectEditingMainThread("undoOrRedo");
    requireActive();
    controllerOf(*m_adapter).undoRedo(undo);
}

std::shared_ptr<NativeVisualEditingController> MacDocumentEditingCoordinator::visualController() const
{
    if (m_lifecycle != Lifecycle::active || !m_adapter)
        return nullptr;
    // Null when the other kind is active, so at most one of visualController() and
    // sourceController() returns a controller at a time.
    const auto* visual = std::get_if<std::shared_ptr<NativeVisualEditingController>>(&*m_adapter);
    return visual ? *visual : nullptr;
}

std::shared_ptr<NativeEditingProbeController> MacDocumentEditingCoordinator::sourceController() const
{
    if (m_lifecycle != Lifecycle::active || !m_adapter)
        return nullptr;
    const auto* source = std::get_if<std::shared_ptr<NativeEditingProbeController>>(&*m_adapter);
    return source ? *source : nullptr;
}

} // namespace lumaroo
