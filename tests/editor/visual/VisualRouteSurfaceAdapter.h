#pragma once

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "platform/time/Clock.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/visual/MacEditorLinkTargetSurface.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualRecoveryEvidence.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace lumaroo {

// What the window's visual host will be for a tab's route controller, reduced to what the tests drive: the real
// view, surface, owner endpoint and participant of one mount, built over the document as the workspace holds it
// now with their input off, and answering the controller as its visual surface. Held strongly by the test, as the
// host's coordinator is by its view; the controller holds it weakly. Main thread only.
class VisualRouteSurfaceAdapter final : public MacEditorLinkTargetSurface,
                                        public std::enable_shared_from_this<VisualRouteSurfaceAdapter> {
public:
    // Builds the editor inside `parent` (which owns the view). Throws what the owner read, the surface or the
    // participant refuse; nothing stays registered then.
    static std::shared_ptr<VisualRouteSurfaceAdapter> make(MarkdownWorkspace& workspace, const QUuid& documentID,
                                                           const Clock& clock, QWidget* parent);
    ~VisualRouteSurfaceAdapter() override;
    VisualRouteSurfaceAdapter(const VisualRouteSurfaceAdapter&) = delete;
    VisualRouteSurfaceAdapter& operator=(const VisualRouteSurfaceAdapter&) = delete;

    // The host's view has appeared: hands this editor to the controller for the mount `mountID`. A refused
    // mount takes the editor down.
    bool completeMount(MacEditorRouteController& controller, const QUuid& mountID);

    MacVisualWorkspaceTextView& view() const { return *m_surface->textView(); }
    MacVisualNativeSurface& surface() const { return *m_surface; }
    MarkdownVisualEditorContentParticipant& participant() const { return *m_participant; }
    bool didDetach() const { return m_didDetach; }
    // Whether the user can type into the view now.
    bool acceptsInput() const;

    QUuid documentID;
    int linkTargetEdits = 0;
    int sourceEditRequired = 0;
    QStringList errors;
    // Input the participant still held when it left the registry.
    std::optional<MarkdownVisualRecoveryEvidence> leftEvidence;

    // --- MacEditorLinkTargetSurface ---
    std::optional<MarkdownEditorContentBoundary::Registration> contentRegistration() const override;
    std::optional<MarkdownEditorContentSnapshot> pendingInputSnapshot() override;
    MarkdownEditorContentSnapshot confirmedSnapshot() override;
    void installOwnerRead(const MarkdownVisualOwnerRead& owner) override;
    void setRouteInputEnabled(bool enabled) override;
    void focusEditor() override;
    void detachFromContentBoundary() override;
    std::optional<qint64> readingAnchor() const override;
    void holdReadingPosition(qint64 offset) override;
    void editLinkTarget() override;

private:
    VisualRouteSurfaceAdapter() = default;

    std::shared_ptr<MacWorkspaceVisualOwnerEndpoint> m_endpoint;
    std::shared_ptr<MacVisualNativeSurface> m_surface;
    std::shared_ptr<MarkdownVisualEditorContentParticipant> m_participant;
    bool m_didDetach = false;
};

} // namespace lumaroo
