/*
 * Keeps one visual editor's view in step with the owner of its document and represents it in the
 * content boundary's registry. make() registers a participant only when the view already shows the
 * owner's source. Later observations first compare the owner with the acknowledged revision, then
 * the view's text with the projection, and throw on the first disagreement. suspend() ends the
 * registration and captures recovery evidence for input it could not confirm. The work belongs on
 * the main thread.
 */
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualTypingPlace.h"

#include <QCoreApplication>
#include <QThread>

namespace lumaroo {

// Owner and surface are held weakly and locked for each use. The boundary is kept by address, so
// it must still exist when suspend() unregisters.
MarkdownVisualEditorContentParticipant::MarkdownVisualEditorContentParticipant(
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint>& owner,
    const std::shared_ptr<MarkdownVisualNativeSurface>& surface, MarkdownEditorContentBoundary& boundary)
    : m_owner(owner), m_surface(surface), m_boundary(&boundary)
{
}

MarkdownVisualEditorContentParticipant::~MarkdownVisualEditorContentParticipant() = default;

void MarkdownVisualEditorContentParticipant::requireMainThread()
{
    // The registry calls back into the participant in the middle of its own operations; from another thread those
    // calls would interleave with the view's changes, so this is a hard stop in every build.
    const QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is no main thread to compare with, and the check passes.
    if (application && QThread::currentThread() != application->thread())
        qFatal("MarkdownVisualEditorContentParticipant used off the main thread");
}

void MarkdownVisualEditorContentParticipant::refuse(ParticipantCase errorCase)
{
    throw MarkdownVisualParticipantError(errorCase);
}

void MarkdownVisualEditorContentParticipant::refuse(BoundaryCase errorCase)
{
    throw MarkdownEditorContentBoundaryError(errorCase);
}

std::shared_ptr<MarkdownVisualEditorContentParticipant>
MarkdownVisualEditorContentParticipant::make(const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint>& owner,
                                             const std::shared_ptr<MarkdownVisualNativeSurface>& surface,
                                             MarkdownEditorContentBoundary& boundary,
                                             const MarkdownVisualProjection* built)
{
    requireMainThread();
    // Registration needs a shared pointer to the participant, which its constructor cannot supply,
    // so it is the last step here. A refusal before it frees the object with nothing registered.
    std::shared_ptr<MarkdownVisualEditorContentParticipant> participant(
        new MarkdownVisualEditorContentParticipant(owner, surface, boundary));
    if (!owner)
        refuse(BoundaryCase::editorUnavailable);
    const MarkdownVisualOwnerRead read = owner->visualOwnerRead();
    participant->m_acknowledgedRevision = read.revision;
    participant->m_acknowledgedRawSnapshot = read.rawSnapshot;
    // A projection built earlier is reused only if it was made from exactly the source just read;
    // otherwise a new one is made.
    participant->m_projection = built && built->source == read.source ? *built : MarkdownVisualProjection(read.source);

    // The view must already show the owner's source: anything else on screen would be input nobody confirmed.
    if (!surface)
        refuse(BoundaryCase::editorUnavailable);
    const MarkdownVisualNativeObservation native = surface->makeSurfaceContentSnapshot();
    if (!native.isSettled() || !(participant->m_projection.displayText == native.displayText))
        refuse(ParticipantCase::unconfirmedInput);
    // A caret inside hidden syntax has no source position to edit at.
    participant->sourceSelection(native);

    participant->m_registration = boundary.registerParticipant(participant, read.revision.documentID);
    return participant;
}

std::optional<MarkdownVisualRecoveryEvidence> MarkdownVisualEditorContentParticipant::suspend()
{
    requireMainThread();
    // A repeated call changes nothing and returns the evidence of the first one.
    if (m_isSuspended)
        return m_recoveryEvidence;

    bool discard = false;
    try {
        // Input may be discarded only when the snapshot could be confirmed and has no pending
        // changes.
        discard = !confirmedSnapshot().hasPendingChanges;
    } catch (...) {
        // Whatever could not be confirmed is kept: the evidence below and the registry's detached input.
        discard = false;
    }
    if (!discard)
        captureRecoveryEvidence();

    // Set before leaving, since the registry asks for detached input while this participant unregisters.
    m_isSuspended = true;
    if (m_registration) {
        const Registration registration = *m_registration;
        m_boundary->unregisterParticipant(registration, discard);
        m_registration.reset();
    }
    return m_recoveryEvidence;
}

// Captured evidence blocks further work even while the participant is still registered, because
// the view then holds input the owner never confirmed.
void MarkdownVisualEditorContentParticipant::ensureActive() const
{
    requireMainThread();
    if (m_isSuspended || !m_registration)
        refuse(ParticipantCase::suspended);
    if (m_recoveryEvidence)
        refuse(ParticipantCase::unconfirmedInput);
}

// The caller gets a strong pointer, which keeps the owner alive for the length of its call.
std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> MarkdownVisualEditorContentParticipant::requireOwner() const
{
    std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = m_owner.lock();
    if (!owner)
        refuse(BoundaryCase::editorUnavailable);
    return owner;
}

std::shared_ptr<MarkdownVisualNativeSurface> MarkdownVisualEditorContentParticipant::requireSurface() const
{
    std::shared_ptr<MarkdownVisualNativeSurface> surface = m_surface.lock();
    if (!surface)
        refuse(BoundaryCase::editorUnavailable);
    return surface;
}

// The context is left out on purpose: readConfirmedOwner() decides whether a new one may be taken
// over. The source is compared too, so an equal revision number alone is not enough.
bool MarkdownVisualEditorContentParticipant::matchesAcknowledgedOwner(const MarkdownVisualOwnerRead& read) const
{
    const EditorRevision& acknowledged = m_acknowledgedRevision;
    return read.revision.ownerID == acknowledged.ownerID && read.revision.documentID == acknowledged.documentID &&
           read.revision.revision == acknowledged.revision && m_projection.source == read.source;
}

DocumentTextRange
MarkdownVisualEditorContentParticipant::sourceSelection(const MarkdownVisualNativeObservation& native) const
{
    // A selection that was installed is answered with the source range stored beside it instead of
    // being derived again through the projection.
    if (m_installedSelection && native.selection == m_installedSelection->display)
        return m_installedSelection->source;
    // The arrow keys can put the caret inside a marker the display draws, which has no place of its own in the
    // source: it stands for the place where typing there goes. Saving and switching must not fail over a caret.
    try {
        return toDocument(m_projection.sourceRange(toProjection(native.selection)));
    } catch (const MarkdownVisualProjection::ProjectionError& error) {
        // Only a bare caret at a syntax boundary gets the fallback; a selected range or another
        // projection error is passed on to the caller.
        if (native.selection.length != 0 ||
            error.errorCase() != MarkdownVisualProjection::ProjectionError::Case::crossesSyntaxBoundary)
            throw;
        const std::optional<qsizetype> place = visualTypingPlace(m_projection, native.selection.location);
        if (!place)
            throw;
        return toDocument(m_projection.sourceRange({*place, 0}));
    }
}

MarkdownVisualOwnerRead MarkdownVisualEditorContentParticipant::readConfirmedOwner()
{
    requireMainThread();
    MarkdownVisualOwnerRead read = requireOwner()->visualOwnerRead();
    if (!matchesAcknowledgedOwner(read))
        refuse(ParticipantCase::ownerChanged);
    // A new context of the same revision (a moved selection, another editor's confirmation) is taken over only
    // while nothing is staged against the old one.
    if (isIdle()) {
        m_acknowledgedRevision = read.revision;
        return read;
    }
    // While something is staged, even a new context with the same number and text is refused,
    // since the staged work was made against the old one.
    if (!(read.revision == m_acknowledgedRevision))
        refuse(ParticipantCase::ownerChanged);
    return read;
}

// Returns the view's state if owner and text agree. Marked text is refused even when a mutation is
// allowed, and unlike idleObservation() this does not look at the participant's own composition.
MarkdownVisualNativeObservation MarkdownVisualEditorContentParticipant::currentObservation(bool allowingMutation)
{
    requireMainThread();
    readConfirmedOwner();
    const MarkdownVisualNativeObservation native = requireSurface()->makeSurfaceContentSnapshot();
    if ((native.mutationDepth != 0 && !allowingMutation) || native.hasMarkedText)
        refuse(BoundaryCase::inputInProgress);
    if (native.hasUnknownMutation || !(m_projection.displayText == native.displayText))
        refuse(ParticipantCase::unconfirmedInput);
    return native;
}

MarkdownVisualNativeObservation MarkdownVisualEditorContentParticipant::idleObservation()
{
    requireMainThread();
    readConfirmedOwner();
    const MarkdownVisualNativeObservation native = requireSurface()->makeSurfaceContentSnapshot();
    // Tested first, so a view with both an unknown mutation and marked text fails as
    // unconfirmedInput here, while currentObservation() reports inputInProgress for it.
    if (native.hasUnknownMutation)
        refuse(ParticipantCase::unconfirmedInput);
    if (native.mutationDepth != 0 || native.hasMarkedText || m_composition)
        refuse(BoundaryCase::inputInProgress);
    if (!(m_projection.displayText == native.displayText))
        refuse(ParticipantCase::unconfirmedInput);
    return native;
}

// Moves the owner's selection and takes over the revision that comes back. The owner must answer
// with exactly the requested range; otherwise the acknowledged revision stays as it was.
void MarkdownVisualEditorContentParticipant::selectOwnerSource(DocumentTextRange sourceRange)
{
    requireMainThread();
    const MarkdownVisualOwnerRead read = requireOwner()->selectVisualSource(sourceRange, m_acknowledgedRevision);
    if (!matchesAcknowledgedOwner(read) || read.selection != sourceRange)
        refuse(ParticipantCase::ownerChanged);
    m_acknowledgedRevision = read.revision;
}

void MarkdownVisualEditorContentParticipant::captureRecoveryEvidence()
{
    requireMainThread();
    const std::shared_ptr<MarkdownVisualNativeSurface> surface = m_surface.lock();
    // With the view gone there is nothing to record, and evidence captured earlier is kept.
    if (!surface)
        return;
    m_recoveryEvidence = makeRecoveryEvidence(surface->makeSurfaceContentSnapshot());
}

MarkdownVisualRecoveryEvidence
MarkdownVisualEditorContentParticipant::makeRecoveryEvidence(const MarkdownVisualNativeObservation& native) const
{
    MarkdownVisualRecoveryEvidence evidence;
    evidence.documentID = m_acknowledgedRevision.documentID;
    // After a commit the confirmed source, revision and raw snapshot come from the committed read,
    // while the projection may still be the older one. With revision 6 acknowledged and 7
    // committed, the evidence carries 7, and projectionSource still tells which source the
    // confirmed display was drawn from.
    evidence.confirmedSource = m_committedRead ? m_committedRead->source : QString(m_projection.source);
    evidence.candidateDisplay = native.displayText;
    evidence.projectionSource = m_projection.source;
    evidence.confirmedDisplay = m_projection.displayText;
    evidence.candidateSelection = native.selection;
    if (m_composition)
        evidence.originalCompositionRange = m_composition->displayRange;
    evidence.ownerRevision = m_committedRead ? m_committedRead->revision.revision : m_acknowledgedRevision.revision;
    evidence.nativeGeneration = native.generation;
    evidence.confirmedRawSnapshot =
        m_committedRead ? std::optional(m_committedRead->rawSnapshot) : m_acknowledgedRawSnapshot;
    return evidence;
}

} // namespace lumaroo
