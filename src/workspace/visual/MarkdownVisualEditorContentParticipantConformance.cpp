// What the registry asks of the visual editor: its confirmed content, the acknowledgement of a committed edit,
// replacements made elsewhere, and the input it leaves behind.

#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"

#include "workspace/visual/MarkdownVisualReadingPosition.h"

namespace lumaroo {

// Compares three things before anything is reported or changed: the projection held here, a fresh
// observation of the view and, where it matters, a fresh owner read. The snapshot methods throw on
// a mismatch and otherwise translate the view's selection into source terms. A staged edit passes
// through confirmedSnapshot() while it is being submitted and is then settled by acknowledge().
// Replacements from elsewhere go through replaceAcknowledgedContent(), which plans on a copy of
// the projection, installs it and records it last. Both paths end by moving m_projection,
// m_acknowledgedRevision and m_acknowledgedRawSnapshot together, because later checks measure the
// view and the owner against them.
MarkdownEditorContentSnapshot
MarkdownVisualEditorContentParticipant::confirmedViewSnapshot(const QUuid& documentID,
                                                              const MarkdownVisualNativeObservation& native) const
{
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = documentID;
    snapshot.acknowledgedText = m_sourceStrings.of(m_projection.source);
    snapshot.text = snapshot.acknowledgedText;
    snapshot.selection = sourceSelection(native);
    snapshot.isFocused = native.isFocused;
    return snapshot;
}

// Answers in two states only. With nothing staged, acknowledged text and current text are the same
// source. With a staged edit under submission, they are the source before and after that edit. An
// edit that is staged but not yet being submitted is refused, as is a running composition.
MarkdownEditorContentSnapshot MarkdownVisualEditorContentParticipant::confirmedSnapshot()
{
    requireMainThread();
    ensureActive();
    if (m_composition)
        refuse(BoundaryCase::inputInProgress);
    const MarkdownVisualNativeObservation native = requireSurface()->makeSurfaceContentSnapshot();
    // The view is asked as well as m_composition, since it can be inside a mutation or hold marked
    // text while no composition is recorded here.
    if (native.mutationDepth != 0 || native.hasMarkedText)
        refuse(BoundaryCase::inputInProgress);

    if (!m_pending) {
        // Called for the checks it makes; its result is dropped and the observation taken above
        // supplies the selection and focus.
        currentObservation(false);
        return confirmedViewSnapshot(m_acknowledgedRevision.documentID, native);
    }
    // Typed text the owner has not been handed yet.
    if (!m_submitting)
        refuse(BoundaryCase::unconfirmedNativeText);
    m_pending->validate(native);
    readConfirmedOwner();

    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = m_acknowledgedRevision.documentID;
    // The old source, the staged source and the staged selection are the same three values
    // acknowledge() later demands back, so a snapshot built differently here would be refused
    // there.
    snapshot.acknowledgedText = m_sourceStrings.of(m_projection.source);
    snapshot.text = m_sourceStrings.of(m_pending->nextProjection.source);
    snapshot.selection = m_pending->proposal.transaction.selectionAfter;
    snapshot.hasPendingChanges = true;
    snapshot.isFocused = native.isFocused;
    return snapshot;
}

// Takes the projection's source and the owner's source as separate expectations, so the two may
// legitimately differ, as they do when the owner already holds other text than the view shows. The
// view must still show exactly the held projection, and nothing may be staged, composing,
// submitting or awaiting acknowledgement.
MarkdownEditorContentSnapshot
MarkdownVisualEditorContentParticipant::confirmedSnapshot(const QUuid& documentID,
                                                          const QString& expectedProjectionSource,
                                                          const QString& ownerSource, DocumentTextRange ownerSelection)
{
    requireMainThread();
    ensureActive();
    if (documentID != m_acknowledgedRevision.documentID)
        refuse(BoundaryCase::wrongDocument);
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = m_owner.lock();
    const std::shared_ptr<MarkdownVisualNativeSurface> surface = m_surface.lock();
    if (isBusy() || !owner || !surface)
        refuse(ParticipantCase::unconfirmedInput);

    const MarkdownVisualNativeObservation native = surface->makeSurfaceContentSnapshot();
    if (native.mutationDepth != 0 || native.hasMarkedText)
        refuse(BoundaryCase::inputInProgress);
    if (native.hasUnknownMutation || !(m_projection.displayText == native.displayText) ||
        !(m_projection.source == expectedProjectionSource))
        refuse(ParticipantCase::unconfirmedInput);

    const MarkdownVisualOwnerRead read = owner->visualOwnerRead();
    // Only the owner and document ids are compared, not the whole revision; the caller's source
    // and selection take the place of the rest. A revision that moved on is therefore accepted as
    // long as the owner holds exactly what the caller named.
    if (read.revision.ownerID != m_acknowledgedRevision.ownerID ||
        read.revision.documentID != m_acknowledgedRevision.documentID || read.source != ownerSource ||
        read.selection != ownerSelection)
        refuse(ParticipantCase::ownerChanged);
    return confirmedViewSnapshot(documentID, native);
}

MarkdownEditorContentSnapshot MarkdownVisualEditorContentParticipant::snapshotBeforeRestore(const QUuid& documentID,
                                                                                            const QString& text,
                                                                                            DocumentTextRange selection)
{
    // Passing the projection's own source makes that comparison hold by construction. What remains
    // to be proven is that the view shows the projection and that the owner already holds the text
    // and selection being restored.
    return confirmedSnapshot(documentID, m_projection.source, text, selection);
}

// The new text and its selection are ignored. The owner only has to be alive and is not read, and
// the snapshot returned carries the view's present selection, not the one the replacement will
// set.
MarkdownEditorContentSnapshot
MarkdownVisualEditorContentParticipant::snapshotBeforeReplacement(const QUuid& documentID, const QString& expectedText,
                                                                  const QString&, DocumentTextRange)
{
    requireMainThread();
    ensureActive();
    if (documentID != m_acknowledgedRevision.documentID)
        refuse(BoundaryCase::wrongDocument);
    const std::shared_ptr<MarkdownVisualNativeSurface> surface = m_surface.lock();
    if (isBusy() || !m_owner.lock() || !surface)
        refuse(ParticipantCase::unconfirmedInput);

    // The owner already holds the new text when it asks, so only the view is checked here: it must show the
    // projection of the text the replacement starts from, with nothing of its own.
    const MarkdownVisualNativeObservation native = surface->makeSurfaceContentSnapshot();
    if (native.mutationDepth != 0 || native.hasMarkedText)
        refuse(BoundaryCase::inputInProgress);
    if (native.hasUnknownMutation || !(m_projection.displayText == native.displayText) ||
        !(m_projection.source == expectedText))
        refuse(ParticipantCase::unconfirmedInput);
    return confirmedViewSnapshot(documentID, native);
}

// Settles the staged edit once the owner has committed it. With nothing staged it changes nothing
// and merely confirms that the snapshot agrees with the current content. m_submitting and
// m_committedRead are not touched here, so isBusy() still answers true when a staged edit has just
// been acknowledged.
void MarkdownVisualEditorContentParticipant::acknowledge(const MarkdownEditorContentSnapshot& snapshot)
{
    requireMainThread();
    ensureActive();
    if (!m_pending) {
        const MarkdownEditorContentSnapshot own = confirmedSnapshot();
        if (snapshot.hasPendingChanges || snapshot.text != own.text || snapshot.selection != own.selection)
            refuse(ParticipantCase::unexpectedAcknowledgement);
        return;
    }
    if (!m_submitting || !m_committedRead)
        refuse(ParticipantCase::unexpectedAcknowledgement);
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = m_owner.lock();
    const std::shared_ptr<MarkdownVisualNativeSurface> surface = m_surface.lock();
    if (!owner || !surface)
        refuse(ParticipantCase::unexpectedAcknowledgement);

    const MarkdownVisualOwnerRead fresh = owner->visualOwnerRead();
    const MarkdownVisualNativeObservation native = surface->makeSurfaceContentSnapshot();
    const Pending& pending = *m_pending;
    pending.validate(native);

    // Ties four parties to one result: the owner must still be at the revision it committed, and
    // the staged projection, the snapshot and the owner must agree on text and selection. The
    // snapshot must also start from the source held here, which rules out one taken for an earlier
    // edit.
    const bool committedAsStaged =
        fresh.revision == m_committedRead->revision && pending.nextProjection.source == fresh.source &&
        pending.nextProjection.source == snapshot.text && m_projection.source == snapshot.acknowledgedText &&
        snapshot.documentID == m_acknowledgedRevision.documentID && fresh.selection == snapshot.selection &&
        snapshot.selection == pending.proposal.transaction.selectionAfter;
    if (!committedAsStaged)
        refuse(ParticipantCase::unexpectedAcknowledgement);

    // Installing comes before any field changes, so if it throws, the edit stays staged and the
    // old projection stays recorded.
    surface->installProjection(pending.nextProjection, pending.displaySelectionAfter, native, pending.changedBlocks);

    m_projection = pending.nextProjection;
    // The remembered pair belongs to the projection just replaced; keeping it could report a stale
    // source selection for a matching display range.
    m_installedSelection.reset();
    m_acknowledgedRevision = fresh.revision;
    m_acknowledgedRawSnapshot = fresh.rawSnapshot;
    // `pending` refers into m_pending, so this reset has to follow its last use.
    m_pending.reset();
    m_recoveryEvidence.reset();
}

void MarkdownVisualEditorContentParticipant::applyReplacement(const QUuid& documentID, const QString& expectedText,
                                                              const QString& newText, DocumentTextRange selection)
{
    requireMainThread();
    ensureActive();
    if (documentID != m_acknowledgedRevision.documentID)
        refuse(BoundaryCase::wrongDocument);
    // One patch spanning the whole old text: replacing "abc" by "abXc" gives range {0, 3},
    // expected "abc", replacement "abXc". Being a single patch, it may still qualify for the
    // one-paragraph install.
    const DocumentTextPatch whole{{0, expectedText.size()}, expectedText, newText};
    replaceAcknowledgedContent({whole}, expectedText, selection);
}

void MarkdownVisualEditorContentParticipant::applyReplacement(const QUuid& documentID, const QString& expectedText,
                                                              const QString& newText, DocumentTextRange selection,
                                                              const QList<DocumentTextPatch>& patches)
{
    requireMainThread();
    ensureActive();
    if (documentID != m_acknowledgedRevision.documentID)
        refuse(BoundaryCase::wrongDocument);
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = m_owner.lock();
    if (isBusy() || !owner)
        refuse(ParticipantCase::unconfirmedInput);
    // newText is not passed on, so this is the one place it is compared with the owner. The helper
    // later checks that the patches really lead to the owner's source.
    if (owner->visualOwnerRead().source != newText)
        refuse(ParticipantCase::ownerChanged);
    replaceAcknowledgedContent(patches, expectedText, selection);
}

void MarkdownVisualEditorContentParticipant::replaceAcknowledgedContent(const QList<DocumentTextPatch>& patches,
                                                                        const QString& expectedText,
                                                                        DocumentTextRange selection)
{
    requireMainThread();
    ensureActive();
    const std::shared_ptr<MarkdownVisualEditorOwnerEndpoint> owner = m_owner.lock();
    const std::shared_ptr<MarkdownVisualNativeSurface> surface = m_surface.lock();
    if (isBusy() || !owner || !surface)
        refuse(ParticipantCase::unconfirmedInput);
    const MarkdownVisualNativeObservation native = surface->makeSurfaceContentSnapshot();
    if (!native.isSettled() || !(m_projection.displayText == native.displayText) ||
        !(m_projection.source == expectedText))
        refuse(ParticipantCase::unconfirmedInput);

    // Patches apply in list order, each to the projection the previous one left, so offsets count
    // earlier changes. If the first inserts 2 characters at 0, a second aimed at original offset
    // 10 must say 12.
    MarkdownVisualProjection next = m_projection;
    std::optional<MarkdownVisualCommittedParagraphUpdate> paragraphUpdate;
    for (const DocumentTextPatch& patch : patches) {
        MarkdownVisualProjection::Update update = next.applying(patch);
        // Only a lone patch starts from what the view shows; after several, the last step's
        // "before" is an intermediate text. This must run before `next` is overwritten, as it
        // compares the old and new projections.
        if (patches.size() == 1)
            paragraphUpdate = makeCommittedParagraphUpdate(next, update, native);
        next = std::move(update.projection);
    }

    const MarkdownVisualOwnerRead read = owner->visualOwnerRead();
    // Nothing has reached the view yet, so a patch list that misses the owner's text, or a
    // selection that moved, is refused without a visible change.
    if (read.revision.ownerID != m_acknowledgedRevision.ownerID ||
        read.revision.documentID != m_acknowledgedRevision.documentID || read.selection != selection ||
        !next.blocksTileSource() || !(next.source == read.source))
        refuse(ParticipantCase::ownerChanged);

    const DocumentTextRange displaySelection = displayRangeOfSource(next, selection);

    if (paragraphUpdate)
        surface->applyCommittedParagraphUpdate(*paragraphUpdate, displaySelection, native);
    else
        surface->installProjection(next, displaySelection, native);

    // The install is believed only when the owner stood still meanwhile and the view shows exactly what was asked.
    const MarkdownVisualOwnerRead again = requireOwner()->visualOwnerRead();
    const MarkdownVisualNativeObservation installed = surface->makeSurfaceContentSnapshot();
    // The fields below are assigned only once this holds, so a refusal leaves the previous
    // projection and revision recorded.
    if (!(again.revision == read.revision) || again.source != read.source || again.selection != read.selection ||
        again.selection != selection || !installed.isSettled() || !(next.displayText == installed.displayText) ||
        installed.selection != displaySelection)
        refuse(ParticipantCase::unconfirmedInput);

    m_projection = std::move(next);
    m_installedSelection = InstalledSelection{selection, displaySelection};
    m_acknowledgedRevision = read.revision;
    m_acknowledgedRawSnapshot = read.rawSnapshot;
}

// Both text fields carry the confirmed source, because the unconfirmed input exists only as
// display text and travels in projectedInput. hasPendingChanges is what tells a reader that equal
// texts do not mean nothing is outstanding.
std::optional<MarkdownEditorContentSnapshot> MarkdownVisualEditorContentParticipant::detachedInputSnapshot()
{
    requireMainThread();
    captureRecoveryEvidence();
    if (!m_recoveryEvidence)
        return std::nullopt;
    const MarkdownVisualRecoveryEvidence& evidence = *m_recoveryEvidence;
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = evidence.documentID;
    snapshot.acknowledgedText = evidence.confirmedSource;
    snapshot.text = evidence.confirmedSource;
    snapshot.hasPendingChanges = true;
    snapshot.projectedInput = MarkdownProjectedInputEvidence{evidence.candidateDisplay, evidence.candidateSelection,
                                                             evidence.ownerRevision, evidence.confirmedRawSnapshot};
    return snapshot;
}

// An empty answer is no error: the caller then installs the whole projection. An update is offered
// only when one paragraph becomes one paragraph at the same display start. For instance, "ab" at
// 10 turning into "abc" has old range {10, 2} and new range {10, 3}, and the patch must replace
// exactly {10, 2} with 3 characters.
std::optional<MarkdownVisualCommittedParagraphUpdate>
MarkdownVisualEditorContentParticipant::makeCommittedParagraphUpdate(const MarkdownVisualProjection& before,
                                                                     const MarkdownVisualProjection::Update& update,
                                                                     const MarkdownVisualNativeObservation& native)
{
    if (!update.usedLocalProjection)
        return std::nullopt;
    const MarkdownVisualProjection::BlockIndexRange oldBlocks = update.oldBlockRange;
    const MarkdownVisualProjection::BlockIndexRange newBlocks = update.newBlockRange;
    const MarkdownVisualProjection& after = update.projection;
    // Block ranges are half-open, so 4 to 5 is one block. Splitting or joining paragraphs gives
    // another count on one side and falls out here; the bounds tests protect the two lookups
    // below.
    if (oldBlocks.upperBound - oldBlocks.lowerBound != 1 || newBlocks.upperBound - newBlocks.lowerBound != 1 ||
        oldBlocks.lowerBound < 0 || oldBlocks.lowerBound >= before.blocks.size() || newBlocks.lowerBound < 0 ||
        newBlocks.lowerBound >= after.blocks.size())
        return std::nullopt;

    const MarkdownVisualProjection::Block oldBlock = before.blocks[oldBlocks.lowerBound];
    const MarkdownVisualProjection::Block newBlock = after.blocks[newBlocks.lowerBound];
    if (oldBlock.kind != MarkdownVisualProjection::BlockKind::paragraph ||
        newBlock.kind != MarkdownVisualProjection::BlockKind::paragraph)
        return std::nullopt;

    const DocumentTextPatch& displayPatch = update.displayPatch;
    const ProjectionRange oldRange = oldBlock.displayRange;
    const ProjectionRange newRange = newBlock.displayRange;
    if (toDocument(oldRange) != displayPatch.range || newRange != update.newDisplayRange)
        return std::nullopt;
    // An equal start means the text ahead of the paragraph did not shift, and the observation must
    // be of the settled "before" text for the patch's offsets to apply to the view.
    if (oldRange.location != newRange.location || displayPatch.replacementText.size() != newRange.length ||
        !(before.displayText == native.displayText) || !native.isSettled())
        return std::nullopt;
    // The characters the view replaces must be the ones the patch names, or the install would splice wrongly.
    if (before.displayText.sliced(oldRange.location, oldRange.length) != displayPatch.expectedText ||
        after.displayText.sliced(oldRange.location, newRange.length) != displayPatch.replacementText)
        return std::nullopt;

    return MarkdownVisualCommittedParagraphUpdate{
        after,
        {toDocument(oldRange), displayPatch.expectedText, displayPatch.replacementText},
        {oldRange.location, newRange.length},
        native};
}

} // namespace lumaroo
