// What the visual host does with the user's commands from its editor: images and tables opened, the selection
// reported to the document, and edits only the source editor can make.

#include "editor/visual/MacWorkspaceVisualHostCoordinator.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/images/MacVisualImageQuickLook.h"
#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include <type_traits>
#include <variant>

namespace lumaroo {

namespace {

using BoundaryError = MarkdownEditorContentBoundaryError;

// An image or a table opens only from the editor the user is working in: one that takes input and shows the
// active tab. A background tab's editor keeps input on while it waits to be shown again, so input alone is not
// enough.
bool opensAttachments(const MacWorkspaceVisualHostCoordinator& coordinator)
{
    const MacWorkspaceVisualHostCoordinator::Inputs& parent = coordinator.parent();
    return !coordinator.didDetach() && coordinator.surface() && coordinator.surface()->routeInputEnabled &&
           parent.workspace && parent.workspace->tabs.activeSessionID() == parent.documentID;
}

} // namespace

void MacWorkspaceVisualHostCoordinator::installCommandCallbacks()
{
    const std::weak_ptr<MacWorkspaceVisualHostCoordinator> weak = weak_from_this();
    const std::weak_ptr<MacVisualNativeSurface> weakSurface = m_surface;
    m_surface->onOpenImage = [weak, weakSurface](const MarkdownVisualProjection::Image& image,
                                                 const MacVisualImageResourceContext& context) {
        const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock();
        if (self && weakSurface.lock())
            self->openImage(image, context);
    };
    m_surface->onOpenTable = [weak, weakSurface](DocumentTextRange range) {
        const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock();
        if (self && weakSurface.lock())
            self->openTable(range);
    };
    m_surface->onUnsupportedQuote = [weak] {
        if (const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock())
            self->refuseUnsupportedQuote();
    };
    m_surface->onUnsupportedList = [weak] {
        if (const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock())
            self->refuseUnsupportedList();
    };
    m_surface->onEditOrCreateLink = [weak] {
        if (const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock())
            self->editLinkTarget();
    };
    m_surface->onSelectionChange = [weak] {
        if (const std::shared_ptr<MacWorkspaceVisualHostCoordinator> self = weak.lock())
            self->reportSelectionChange();
    };
}

void MacWorkspaceVisualHostCoordinator::openImage(const MarkdownVisualProjection::Image& image,
                                                  const MacVisualImageResourceContext& context)
{
    if (!opensAttachments(*this))
        return;
    const Components workspace = *m_parent.workspace.get();
    MacVisualWorkspaceTextView* view = textView();
    using QuickLook = MacVisualImageQuickLook;
    // Without the window's image viewer there is nowhere to show the image: the same as a viewer that cannot.
    const QuickLook::PresentationOutcome outcome =
        m_parent.imageQuickLook && view ? m_parent.imageQuickLook->presentImageQuickLook(image, context, view)
                                        : QuickLook::PresentationOutcome(QuickLook::WindowOrControllerUnavailable{});
    std::visit(
        [&](const auto& value) {
            using Outcome = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Outcome, QuickLook::AccessFailure>)
                workspace.assets.handleVisualImageAccessDiagnostic(image.destination, value.diagnostic,
                                                                   m_parent.documentID);
            else if constexpr (std::is_same_v<Outcome, QuickLook::WindowOrControllerUnavailable>)
                workspace.status.setStatusMessage(localizedString(QStringLiteral("visual.image.unavailable")));
        },
        outcome);
}

void MacWorkspaceVisualHostCoordinator::openTable(DocumentTextRange range)
{
    if (!opensAttachments(*this))
        return;
    m_parent.workspace->formatting.requestTableEditorFromVisualEditor(range);
}

void MacWorkspaceVisualHostCoordinator::reportSelectionChange()
{
    // Typing and compositions report their own selection when they reach the document; a selection reported in
    // between would be one the document never showed.
    if (!m_surface || !m_surface->routeInputEnabled || !m_participant || m_participant->hasPendingEdit() ||
        m_participant->hasComposition())
        return;
    try {
        if (!m_parent.workspace)
            throw BoundaryError(BoundaryError::Case::editorUnavailable);
        const MarkdownEditorContentSnapshot snapshot = m_participant->confirmedSnapshot();
        // Moved through the participant, which keeps the revision the move answers: a real move starts a new
        // editing context, and the editor's own checks should not see the old one in the meantime.
        m_participant->selectOwnerSource(snapshot.selection);
    } catch (const MarkdownVisualProjection::ProjectionError& error) {
        // The arrow keys can put the caret inside a task item's marker, which has no place of its own in the
        // source: the document keeps the last selection it had, and nothing has gone wrong.
        if (error.errorCase() != MarkdownVisualProjection::ProjectionError::Case::crossesSyntaxBoundary &&
            m_parent.onError)
            m_parent.onError(std::current_exception());
    } catch (...) {
        if (m_parent.onError)
            m_parent.onError(std::current_exception());
    }
}

void MacWorkspaceVisualHostCoordinator::refuseUnsupportedQuote()
{
    fallBackToSource(QStringLiteral("visual.quote.useSource"));
}

void MacWorkspaceVisualHostCoordinator::refuseUnsupportedList()
{
    fallBackToSource(QStringLiteral("visual.list.useSource"));
}

} // namespace lumaroo
