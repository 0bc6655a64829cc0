// The part of the editor content boundary that keeps what editors leave behind unconfirmed, and the
// operations that settle it.

#include "document/editing/MarkdownEditorContentBoundary.h"
#include "document/editing/MarkdownEditorContentBoundaryPrivate.h"

#include <algorithm>

namespace lumaroo {

using namespace contentBoundary;

namespace {

// Two empty lists do not match. clearDetachedInput() relies on this to pass over a document whose
// entry is only the empty list left for missing input. Otherwise the lists must agree snapshot by
// snapshot, in order.
bool listsMatch(const QList<MarkdownEditorContentSnapshot>& a, const QList<MarkdownEditorContentSnapshot>& b)
{
    if (a.isEmpty() || a.size() != b.size()) {
        return false;
    }
    for (qsizetype index = 0; index < a.size(); ++index) {
        if (!a[index].matchesExactly(b[index])) {
            return false;
        }
    }
    return true;
}

// The order depends only on the text of the ids, so the reviews built from it do not follow the
// container's own iteration order.
template <typename Keys> QList<QUuid> sortedByText(const Keys& keys)
{
    QList<QUuid> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end(), [](const QUuid& a, const QUuid& b) { return uuidText(a) < uuidText(b); });
    return sorted;
}

} // namespace

// Files the snapshot under the registration's document, whatever document the snapshot itself
// names. With no snapshot to file, the document is marked as having missing input instead.
void MarkdownEditorContentBoundary::recordDetachedInput(const Registration& registration,
                                                        const std::weak_ptr<Participant>& participant)
{
    const QUuid& documentID = registration.documentID;
    std::optional<Snapshot> snapshot;
    if (const std::shared_ptr<Participant> live = participant.lock()) {
        try {
            snapshot = live->detachedInputSnapshot();
        } catch (...) {
            // An editor that cannot say what it showed is treated like one that is gone.
        }
    }
    if (!snapshot) {
        // Creates an empty list when the document has none and leaves existing snapshots alone.
        // The key matters even with nothing in it: applyDetachedInputReview() refuses a live
        // source while the key exists.
        m_detachedInput[documentID];
        recordMissingInput(documentID);
        return;
    }
    m_detachedInput[documentID].append(*snapshot);
    // Such a snapshot is kept for review, but it does not tell what the editor held for this
    // document, so that counts as missing as well.
    if (snapshot->documentID != documentID) {
        recordMissingInput(documentID);
    }
    const QUuid id = QUuid::createUuid();
    // Ids and snapshots are parallel lists: the id at position 1 names the snapshot at position 1.
    // Whatever adds to or removes from one must do the same to the other, and keep the origin
    // entry in step.
    m_detachedInputIDs[documentID].append(id);
    m_detachedInputOrigins.insert(id, registration);
}

// The mark and the evidence id are set together and removed together. A second loss replaces the
// id, so a MissingInputReview taken after the first loss can no longer settle both.
void MarkdownEditorContentBoundary::recordMissingInput(const QUuid& documentID)
{
    m_unknownDetachedDocumentIDs.insert(documentID);
    m_missingEvidenceIDs.insert(documentID, QUuid::createUuid());
}

bool MarkdownEditorContentBoundary::hasUnsettledEditorInput(const QUuid& documentID) const
{
    return m_unknownDetachedDocumentIDs.contains(documentID) || !m_detachedInput.value(documentID).isEmpty();
}

// A document with an empty list yields no review here; its loss is reported by
// missingInputReviews().
QList<MarkdownEditorContentBoundary::DetachedInputReview> MarkdownEditorContentBoundary::detachedInputReviews() const
{
    QList<DetachedInputReview> reviews;
    for (const QUuid& documentID : sortedByText(m_detachedInput.keys())) {
        const QList<QUuid> ids = m_detachedInputIDs.value(documentID);
        const QList<Snapshot> snapshots = m_detachedInput.value(documentID);
        for (qsizetype index = 0; index < std::min(ids.size(), snapshots.size()); ++index) {
            reviews.append({ids[index], documentID, m_detachedInputOrigins.value(ids[index]), snapshots[index]});
        }
    }
    return reviews;
}

// The id must still be recorded with the same origin, be listed under the review's document, and
// stand beside an identical snapshot. The position is looked up afresh: with ids A and B, removing
// A moves B from 1 to 0, and a review of B stays valid.
bool MarkdownEditorContentBoundary::isDetachedInputReviewValid(const DetachedInputReview& review) const
{
    const auto origin = m_detachedInputOrigins.constFind(review.id);
    if (origin == m_detachedInputOrigins.constEnd() || !(*origin == review.originRegistration)) {
        return false;
    }
    const qsizetype position = m_detachedInputIDs.value(review.documentID).indexOf(review.id);
    if (position < 0) {
        return false;
    }
    const QList<Snapshot> snapshots = m_detachedInput.value(review.documentID);
    return position < snapshots.size() && snapshots[position].matchesExactly(review.snapshot);
}

void MarkdownEditorContentBoundary::removeDetachedInput(const DetachedInputReview& review)
{
    const QUuid& documentID = review.documentID;
    const auto ids = m_detachedInputIDs.find(documentID);
    if (ids == m_detachedInputIDs.end()) {
        return;
    }
    // The position is read before the id is removed, because it is also the index of the matching
    // snapshot.
    const qsizetype position = ids->indexOf(review.id);
    if (position < 0) {
        return;
    }
    ids->removeAt(position);
    const auto snapshots = m_detachedInput.find(documentID);
    if (snapshots != m_detachedInput.end() && position < snapshots->size()) {
        snapshots->removeAt(position);
    }
    m_detachedInputOrigins.remove(review.id);
    // Once the last snapshot is gone the document's entries go too, unless input is still missing.
    // Then the empty list stays as the sign of it until resolveMissingInputReview() runs.
    if (m_detachedInput.value(documentID).isEmpty() && !m_unknownDetachedDocumentIDs.contains(documentID)) {
        m_detachedInput.remove(documentID);
        m_detachedInputIDs.remove(documentID);
    }
}

// Settles either a live source editor or one detached review by installing the text in the
// document's other editors. It works in passes: check the request, question every editor, install,
// confirm, and only then change the tables. A refusal in any earlier pass therefore leaves the
// source registered, or the review recorded.
void MarkdownEditorContentBoundary::applyDetachedInputReview(const std::optional<Registration>& source,
                                                             const std::optional<DetachedInputReview>& review,
                                                             const Registration& target, const QString& text,
                                                             DocumentTextRange selection,
                                                             const std::function<void()>& validate)
{
    requireMainThread();
    const QUuid documentID = target.documentID;
    // Exactly one of the two names what is being settled; with both the outcome would be neither's.
    if (source && review) {
        fail(Case::detachedUnconfirmedInput);
    }
    if (source) {
        // The source loses its registration at the end, so the target has to be a different editor
        // of the same document.
        if (*source == target || source->documentID != documentID || !liveParticipant(*source)) {
            fail(Case::editorUnavailable);
        }
    } else if (!review || review->documentID != documentID || !isDetachedInputReviewValid(*review)) {
        fail(Case::detachedUnconfirmedInput);
    }
    if (!liveParticipant(target)) {
        fail(Case::editorUnavailable);
    }
    // A review may be settled while other detached snapshots wait, but a live source may not, even
    // if the entry is an empty list.
    if (!review && m_detachedInput.contains(documentID)) {
        fail(Case::detachedUnconfirmedInput);
    }
    // A local object, so it spans all the calls to validate() and to the editors, and ends when a
    // refusal is thrown too.
    const Operation operation(*this, documentID);
    validateSnapshot(proposedSnapshot(documentID, text, selection), documentID, text);
    const quint64 readGeneration = generation(documentID);

    // Holds a shared pointer, so an editor cannot be destroyed between being questioned and being
    // confirmed.
    struct Collected {
        Registration registration;
        std::shared_ptr<Participant> participant;
        Snapshot snapshot;
    };
    ParticipantList participants;
    // The source is not questioned, since its own unconfirmed text would make the check below
    // refuse.
    for (const auto& entry : participantsOf(documentID)) {
        if (!source || !(entry.first == *source)) {
            participants.push_back(entry);
        }
    }
    std::sort(participants.begin(), participants.end(),
              [](const auto& a, const auto& b) { return uuidText(a.first.id) < uuidText(b.first.id); });

    validate();
    std::vector<Collected> collected;
    // Every editor is questioned before any is changed, so a refusal here comes before the first
    // applyReplacement().
    for (const auto& [registration, participant] : participants) {
        if (!participant) {
            fail(Case::editorUnavailable);
        }
        Snapshot snapshot = participant->snapshotBeforeRestore(documentID, text, selection);
        // Each editor is checked against its own acknowledged text, not the new text, which it
        // need not hold yet.
        validateSnapshot(snapshot, documentID, snapshot.acknowledgedText);
        // Installing over unconfirmed text would lose it. An editor with acknowledged text "ab"
        // that shows "abc" is refused even if it reports no pending changes.
        if (snapshot.hasPendingChanges || snapshot.text != snapshot.acknowledgedText) {
            fail(Case::unconfirmedNativeText);
        }
        collected.push_back({registration, participant, std::move(snapshot)});
    }

    // Editor calls and validate() run code outside this class that may change the tables, so this
    // is repeated before each step that relies on them.
    const auto recheckStanding = [&] {
        if (generation(documentID) != readGeneration) {
            fail(Case::editorUnavailable);
        }
        if (source) {
            if (m_detachedInput.contains(documentID) || !liveParticipant(*source)) {
                fail(Case::editorUnavailable);
            }
        } else if (!isDetachedInputReviewValid(*review)) {
            fail(Case::detachedUnconfirmedInput);
        }
    };
    // Compares the object, not just the registration: an editor that has gone, or another one
    // under the same registration, is refused.
    const auto requireSameParticipant = [&](const Collected& editor) {
        if (liveParticipant(editor.registration) != editor.participant) {
            fail(Case::editorUnavailable);
        }
    };

    recheckStanding();
    for (const Collected& editor : collected) {
        recheckStanding();
        validate();
        requireSameParticipant(editor);
        // The expected text is what this editor reported earlier, so editors may start from
        // different texts and still end with the same one.
        editor.participant->applyReplacement(documentID, editor.snapshot.text, text, selection);
    }
    // Runs only after all installs, so it also notices an editor disturbed by an install in a
    // later one.
    for (const Collected& editor : collected) {
        recheckStanding();
        validate();
        requireSameParticipant(editor);
        const Snapshot snapshot = editor.participant->confirmedSnapshot();
        validateSnapshot(snapshot, documentID, text);
        if (snapshot.hasPendingChanges || snapshot.selection != selection || snapshot.text != text) {
            fail(Case::unconfirmedNativeText);
        }
    }
    // Catches changes made during the last confirmedSnapshot(), which no loop pass follows.
    recheckStanding();
    validate();

    // The source's entry is erased without recording detached input, because the settled text now
    // stands in the confirmed editors.
    if (source) {
        m_entries.erase(*source);
    } else {
        removeDetachedInput(*review);
    }
    bumpGeneration(documentID);
    if (review) {
        notifyRecoveryChange();
    }
}

// Drops a review without installing it anywhere. This is allowed only for input still in display
// form, and only while no editor is registered for the document.
void MarkdownEditorContentBoundary::discardDetachedInputReview(const DetachedInputReview& review,
                                                               const std::function<bool()>& confirm)
{
    requireMainThread();
    const QUuid& documentID = review.documentID;
    // Looks at the registrations alone, so one whose editor has already gone still counts.
    const auto hasRegistration = [&] {
        return std::any_of(m_entries.begin(), m_entries.end(),
                           [&](const auto& entry) { return entry.first.documentID == documentID; });
    };
    if (!review.snapshot.projectedInput || !isDetachedInputReviewValid(review) || hasRegistration()) {
        fail(Case::detachedUnconfirmedInput);
    }
    const Operation operation(*this, documentID);
    if (!confirm()) {
        fail(Case::workspaceChanged);
    }
    // confirm() is the caller's code and may have changed the tables, so both conditions are
    // tested again.
    if (!isDetachedInputReviewValid(review) || hasRegistration()) {
        fail(Case::workspaceChanged);
    }
    removeDetachedInput(review);
    bumpGeneration(documentID);
    notifyRecoveryChange();
}

// Clears the documents whose snapshots are exactly those in seen, or all non-empty lists when seen
// is absent, and returns what was removed. A document seen with one snapshot that now has two is
// kept whole.
MarkdownEditorContentBoundary::DetachedInput
MarkdownEditorContentBoundary::clearDetachedInput(const std::optional<DetachedInput>& seen)
{
    requireMainThread();
    const DetachedInput reference = seen ? *seen : m_detachedInput;
    DetachedInput cleared;
    // Matches are gathered first because the next loop removes entries from the table being walked
    // here.
    for (auto current = m_detachedInput.cbegin(); current != m_detachedInput.cend(); ++current) {
        const auto seenList = reference.constFind(current.key());
        if (seenList != reference.cend() && listsMatch(current.value(), *seenList)) {
            cleared.insert(current.key(), current.value());
        }
    }
    for (auto document = cleared.cbegin(); document != cleared.cend(); ++document) {
        const QUuid& documentID = document.key();
        // Clearing the snapshots does not settle missing input, so the empty list stays and
        // hasUnsettledEditorInput() remains true.
        if (m_unknownDetachedDocumentIDs.contains(documentID)) {
            m_detachedInput[documentID].clear();
        } else {
            m_detachedInput.remove(documentID);
        }
        // Origins are keyed by id, so they must go before the list of ids does.
        for (const QUuid& id : m_detachedInputIDs.value(documentID)) {
            m_detachedInputOrigins.remove(id);
        }
        m_detachedInputIDs.remove(documentID);
        bumpGeneration(documentID);
    }
    notifyRecoveryChange();
    return cleared;
}

QList<MarkdownEditorContentBoundary::MissingInputReview> MarkdownEditorContentBoundary::missingInputReviews() const
{
    requireMainThread();
    QList<MissingInputReview> reviews;
    for (const QUuid& documentID : sortedByText(m_missingEvidenceIDs.keys())) {
        reviews.append({documentID, m_missingReviewBoundaryID, m_missingEvidenceIDs.value(documentID)});
    }
    return reviews;
}

// The boundary id rejects a review stamped with a different one, and the evidence id rejects one
// that predates a newer loss.
bool MarkdownEditorContentBoundary::isMissingInputReviewValid(const MissingInputReview& review) const
{
    requireMainThread();
    const auto evidence = m_missingEvidenceIDs.constFind(review.documentID);
    return review.boundaryID == m_missingReviewBoundaryID && m_unknownDetachedDocumentIDs.contains(review.documentID) &&
           evidence != m_missingEvidenceIDs.constEnd() && *evidence == review.evidenceID;
}

// Settles only the loss. Snapshots kept for the same document stay and need their own reviews;
// just an empty list is removed.
void MarkdownEditorContentBoundary::resolveMissingInputReview(const MissingInputReview& review)
{
    requireMainThread();
    const QUuid& documentID = review.documentID;
    const Operation operation(*this, documentID);
    if (!isMissingInputReviewValid(review)) {
        fail(Case::detachedUnconfirmedInput);
    }
    m_missingEvidenceIDs.remove(documentID);
    m_unknownDetachedDocumentIDs.remove(documentID);
    const auto snapshots = m_detachedInput.constFind(documentID);
    if (snapshots != m_detachedInput.cend() && snapshots->isEmpty()) {
        m_detachedInput.remove(documentID);
        m_detachedInputIDs.remove(documentID);
    }
    bumpGeneration(documentID);
    notifyRecoveryChange();
}

} // namespace lumaroo
