// How the visual host hands input the document never confirmed to the workspace's recovery: the provider it
// registers while it lives, and what it keeps when a surface error leaves such input behind.

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHostCoordinator.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/MacProjectedInputRecoveryAccess.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MacEditorRouteError.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include <QTimer>

namespace lumaroo {

namespace {

using Coordinator = MacWorkspaceVisualHostCoordinator;
using Participant = MarkdownVisualEditorContentParticipant;

// Both held for the length of one call: a discard or a staged source may tear the host down from inside.
struct LiveEditor {
    std::shared_ptr<Coordinator> coordinator;
    std::shared_ptr<Participant> participant;
};

LiveEditor requireLiveEditor(const std::weak_ptr<Coordinator>& weak)
{
    std::shared_ptr<Coordinator> coordinator = weak.lock();
    if (!coordinator || !coordinator->participant())
        throw MacEditorRouteError(MacEditorRouteError::Case::unavailable);
    return {coordinator, coordinator->participant()};
}

} // namespace

std::optional<MacProjectedRecoveryObservation> Coordinator::observeProjectedInput()
{
    if (m_didDetach || !m_surface || !m_participant)
        return std::nullopt;
    const std::optional<MarkdownEditorContentBoundary::Registration> registration = m_participant->registration();
    if (!registration)
        return std::nullopt;
    const std::optional<MarkdownVisualOwnerRead> read = readOwnerIfPossible();
    if (!read)
        return std::nullopt;
    try {
        if (!m_participant->confirmedSnapshot().hasPendingChanges)
            return std::nullopt;
    } catch (...) {
        // The participant cannot vouch for what the view shows: that is exactly the input worth keeping.
    }

    const MarkdownVisualNativeObservation native = m_surface->makeSurfaceContentSnapshot();
    const std::optional<MarkdownVisualRecoveryEvidence>& held = m_participant->recoveryEvidence();
    const MarkdownVisualProjection& projection = m_participant->projection();
    const MarkdownWorkspaceEditingState::EditorRevision acknowledged = m_participant->acknowledgedRevision();
    // A view that shows exactly the confirmed display, with nothing typed under way, holds nothing the document
    // lacks: a refusal that left the view as it was is no input to keep, and kept it would block saving.
    if (!held && !m_participant->hasPendingEdit() && !m_participant->hasComposition() && !native.hasMarkedText &&
        projection.displayText == native.displayText)
        return std::nullopt;

    // Evidence the participant already holds names the confirmed side its failure was measured against; without it
    // the confirmed side is what the editor last installed.
    MarkdownVisualRecoveryEvidence evidence;
    evidence.documentID = m_parent.documentID;
    evidence.confirmedSource = held ? held->confirmedSource : projection.source.flat();
    evidence.candidateDisplay = native.displayText;
    evidence.projectionSource = projection.source.flat();
    evidence.confirmedDisplay = projection.displayText.flat();
    evidence.candidateSelection = native.selection;
    if (held)
        evidence.originalCompositionRange = held->originalCompositionRange;
    evidence.ownerRevision = held ? held->ownerRevision : acknowledged.revision;
    evidence.nativeGeneration = native.generation;
    // The file image is kept only when it is known to belong to the confirmed source: a later revision's bytes
    // would restore another text than the one recorded.
    if (held && held->confirmedRawSnapshot)
        evidence.confirmedRawSnapshot = held->confirmedRawSnapshot;
    else if (read->revision == acknowledged)
        evidence.confirmedRawSnapshot = read->rawSnapshot;

    MacProjectedRecoveryObservation observation;
    observation.registration = *registration;
    observation.ownerRevision = read->revision;
    observation.native = native;
    observation.snapshot = evidence.detachedInputSnapshot();
    observation.evidence = std::move(evidence);
    observation.isActiveComposition = compositionIsActive(*m_participant, native);
    return observation;
}

void Coordinator::retainProjectedInputForRecovery()
{
    const std::optional<MacProjectedRecoveryObservation> observation = observeProjectedInput();
    const WeakComponents workspace = m_parent.workspace;
    if (!observation || !workspace)
        return;
    workspace->editorContent.retainProjectedInput(observation->snapshot);
    // The error may arrive from inside the editor's own input handling; the records are written a turn later, and
    // only while this editor is still around to have caused them.
    const std::weak_ptr<Coordinator> weak = weak_from_this();
    QTimer::singleShot(0, workspace.context(), [weak, workspace] {
        if (weak.lock() && workspace)
            workspace->projectedRecovery.persistProjectedRecoveryRecords();
    });
}

void Coordinator::registerRecoveryProvider()
{
    const WeakComponents workspace = m_parent.workspace;
    if (!workspace || !m_surface || !m_participant)
        return;
    m_providerID = workspace->editorContent.registerProjectedInputProvider(makeRecoveryAccess());
}

void Coordinator::unregisterRecoveryProvider()
{
    if (m_providerID && m_parent.workspace)
        m_parent.workspace->editorContent.removeProjectedInputProvider(*m_providerID);
    m_providerID.reset();
}

MacProjectedInputRecoveryAccess Coordinator::makeRecoveryAccess()
{
    using DiscardReview = Participant::DiscardReview;
    using Registration = MarkdownEditorContentBoundary::Registration;
    const std::weak_ptr<Coordinator> weak = weak_from_this();

    MacProjectedInputRecoveryAccess access;
    access.observe = [weak]() -> std::optional<MacProjectedRecoveryObservation> {
        const std::shared_ptr<Coordinator> coordinator = weak.lock();
        return coordinator ? coordinator->observeProjectedInput() : std::nullopt;
    };
    access.review = [weak] { return requireLiveEditor(weak).participant->makeDiscardReview(); };
    access.validate = [weak](const DiscardReview& review) {
        requireLiveEditor(weak).participant->validateDiscardReview(review);
    };
    access.discard = [weak](const DiscardReview& review, const Registration& sourceRegistration) {
        const LiveEditor editor = requireLiveEditor(weak);
        editor.participant->discardReviewedInput(review, sourceRegistration);
    };
    access.sourceRegistration = [weak]() -> std::optional<Registration> {
        const std::shared_ptr<Coordinator> coordinator = weak.lock();
        const std::shared_ptr<MacEditorRouteController> route = coordinator ? coordinator->parent().route : nullptr;
        const std::shared_ptr<MacEditorRouteSurface> source = route ? route->source.lock() : nullptr;
        return source ? source->contentRegistration() : std::nullopt;
    };
    access.stageSource = [weak](const MarkdownWorkspaceEditingState::EditorRevision& revision) {
        const std::shared_ptr<Coordinator> coordinator = weak.lock();
        const std::shared_ptr<MacEditorRouteController> route = coordinator ? coordinator->parent().route : nullptr;
        if (!route)
            throw MacEditorRouteError(MacEditorRouteError::Case::unavailable);
        route->routeReturnToSource(revision);
    };
    return access;
}

} // namespace lumaroo
