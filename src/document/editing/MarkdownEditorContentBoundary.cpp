/*
 * Runs the text exchange between a document's registered editors and the workspace as synchronous
 * operations that collect snapshots, check them and only then change anything. An operation claims
 * its document, reads the registry generation and locks the weakly held editors, so they outlive
 * its calls into them. Since an editor or callback may register or unregister editors while it
 * runs, the generation is compared again around those calls and a difference ends the operation
 * with an error. Snapshots from editors pass through one shared validation, which fixes the error
 * reported for each kind of mismatch. Detached input for a document blocks its operations from the
 * start.
 */
#include "document/editing/MarkdownEditorContentBoundary.h"

#include "document/buffer/DocumentTextStorage.h"
#include "document/editing/MarkdownEditorContentBoundaryPrivate.h"
#include "document/history/DocumentTransactionError.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <exception>

namespace lumaroo {

using namespace contentBoundary;

namespace contentBoundary {

// Without an application object there is no main thread to compare with, so the check passes;
// otherwise a call from another thread ends the process through qFatal.
void requireMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread()) {
        qFatal("MarkdownEditorContentBoundary used off the main thread");
    }
}

void fail(Case errorCase)
{
    throw Error(errorCase);
}

// Upper-case hexadecimal with hyphens and no braces. Registration ordering compares this text, so
// changing the format can change the order in which editors are visited.
QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// Offsets 0 and text.size() never split a pair, and testing them first keeps both index accesses
// in range. For one emoji stored as two UTF-16 units, only offset 1 gives true.
bool splitsSurrogatePair(const QString& text, qint64 offset)
{
    return offset > 0 && offset < text.size() && text[offset - 1].isHighSurrogate() && text[offset].isLowSurrogate();
}

// Acknowledged and shown text are made equal so that a text and selection no editor has shown yet
// can go through the same range and surrogate checks as an editor's snapshot.
MarkdownEditorContentSnapshot proposedSnapshot(const QUuid& documentID, const QString& text,
                                               DocumentTextRange selection)
{
    MarkdownEditorContentSnapshot snapshot;
    snapshot.documentID = documentID;
    snapshot.acknowledgedText = text;
    snapshot.text = text;
    snapshot.selection = selection;
    return snapshot;
}

} // namespace contentBoundary

namespace {

// A caret at the workspace's selection, clamped into the text and moved off the middle of a
// surrogate pair, with its line and column.
MarkdownEditorContentSnapshot mergedSnapshot(const QUuid& documentID, const QString& acknowledgedText,
                                             DocumentTextRange selection,
                                             const std::vector<MarkdownEditorContentSnapshot>& collected)
{
    // Needs at least one collected snapshot. The caller has already established that all of them
    // show the same text, so the first one's text stands for all.
    MarkdownEditorContentSnapshot merged;
    merged.documentID = documentID;
    merged.acknowledgedText = acknowledgedText;
    merged.text = collected.front().text;
    const QString& text = merged.text;
    // A selection beyond the end lands on the end: location 12 in a text of 5 units gives caret 5.
    // The selection's length is dropped.
    qint64 caret = std::clamp<qint64>(selection.location, 0, text.size());
    if (splitsSurrogatePair(text, caret)) {
        --caret;
    }
    merged.selection = {caret, 0};
    const QStringView before = QStringView(text).left(caret);
    // Line and column count from 1, the column in UTF-16 units. For "ab\ncd" with caret 4, the
    // part before it holds one newline, so the line is 2; that newline is at 2, so the column is 4
    // - 3 + 1 = 2. On the first line lastIndexOf gives -1, which makes the line start 0.
    merged.line = 1 + before.count(QLatin1Char('\n'));
    merged.column = caret - (before.lastIndexOf(QLatin1Char('\n')) + 1) + 1;
    merged.hasPendingChanges = std::any_of(collected.begin(), collected.end(),
                                           [](const MarkdownEditorContentSnapshot& s) { return s.hasPendingChanges; });
    return merged;
}

} // namespace

MarkdownEditorContentBoundary::Operation::Operation(MarkdownEditorContentBoundary& boundary, const QUuid& documentID)
    : m_boundary(boundary), m_documentID(documentID)
{
    // Throwing before the insert matters: the destructor does not run for a failed construction,
    // so the outer operation's claim on the document stays in place.
    if (boundary.m_inProgress.contains(documentID)) {
        fail(Case::reentrantRequest);
    }
    boundary.m_inProgress.insert(documentID);
}

bool MarkdownEditorContentBoundary::Registration::operator<(const Registration& other) const
{
    // The document ID only breaks ties between equal ids, which keeps this order consistent with
    // the defaulted equality that compares both fields.
    const int byID = uuidText(id).compare(uuidText(other.id));
    return byID != 0 ? byID < 0 : uuidText(documentID) < uuidText(other.documentID);
}

size_t qHash(const MarkdownEditorContentBoundary::Registration& registration, size_t seed) noexcept
{
    // Hashes the same two fields that equality compares, so equal registrations get equal hashes.
    return qHashMulti(seed, registration.id, registration.documentID);
}

// Both IDs are drawn anew for each boundary, so a registration context taken from one boundary
// does not equal one from another, even at the same generation.
MarkdownEditorContentBoundary::MarkdownEditorContentBoundary()
    : m_registrationContextID(QUuid::createUuid()), m_missingReviewBoundaryID(QUuid::createUuid())
{
}

MarkdownEditorContentBoundary::ParticipantList
MarkdownEditorContentBoundary::participantsOf(const QUuid& documentID) const
{
    // Entries whose editor has been destroyed are returned with a null pointer instead of being
    // skipped, so that callers can refuse to go on. The map is ordered by registration id, so
    // finding one document's editors means walking all entries.
    ParticipantList participants;
    for (const auto& [registration, participant] : m_entries) {
        if (registration.documentID == documentID) {
            participants.emplace_back(registration, participant.lock());
        }
    }
    return participants;
}

std::shared_ptr<MarkdownEditorContentBoundary::Participant>
MarkdownEditorContentBoundary::liveParticipant(const Registration& registration) const
{
    // Null means either that the registration is unknown or that its editor no longer exists;
    // callers treat both alike.
    const auto found = m_entries.find(registration);
    return found == m_entries.end() ? nullptr : found->second.lock();
}

quint64 MarkdownEditorContentBoundary::generation(const QUuid& documentID) const
{
    // A document that never had a registration reads as generation 0.
    return m_registryGeneration.value(documentID, 0);
}

void MarkdownEditorContentBoundary::bumpGeneration(const QUuid& documentID)
{
    // Wraps at 2^64: only equality with an earlier reading matters.
    m_registryGeneration.insert(documentID, generation(documentID) + 1);
}

// Call this after anything that may run foreign code. It catches editors that came or went since
// readGeneration was taken, and input that became detached in the meantime.
void MarkdownEditorContentBoundary::recheck(const QUuid& documentID, quint64 readGeneration) const
{
    if (generation(documentID) != readGeneration || m_detachedInput.contains(documentID)) {
        fail(Case::editorUnavailable);
    }
}

void MarkdownEditorContentBoundary::recheck(const Registration& registration, const Participant* participant,
                                            quint64 readGeneration) const
{
    // Beyond the document's generation, the registration must still lead to the very same editor
    // object, compared by address.
    recheck(registration.documentID, readGeneration);
    if (liveParticipant(registration).get() != participant) {
        fail(Case::editorUnavailable);
    }
}

void MarkdownEditorContentBoundary::notifyRecoveryChange() const
{
    if (m_onRecoveryChange) {
        m_onRecoveryChange();
    }
}

MarkdownEditorContentBoundary::Registration
MarkdownEditorContentBoundary::registerParticipant(const std::shared_ptr<Participant>& participant,
                                                   const QUuid& documentID)
{
    requireMainThread();
    // Each call creates a new id, so registering one editor twice gives two independent entries.
    // The generation bump makes an operation already running for the document fail at its next
    // recheck.
    const Registration registration{QUuid::createUuid(), documentID};
    m_entries.insert_or_assign(registration, participant);
    bumpGeneration(documentID);
    return registration;
}

void MarkdownEditorContentBoundary::unregisterParticipant(const Registration& registration,
                                                          bool discardUnconfirmedInput)
{
    requireMainThread();
    const auto found = m_entries.find(registration);
    // An unknown or already removed registration is ignored, so unregistering twice does no harm
    // and leaves the generation alone.
    if (found == m_entries.end()) {
        return;
    }
    // Copied before the erase, which destroys the map element that found refers to.
    const std::weak_ptr<Participant> participant = found->second;
    m_entries.erase(found);
    bumpGeneration(registration.documentID);
    if (discardUnconfirmedInput) {
        return;
    }
    // The entry is already gone and the generation raised when the input is recorded; the listener
    // is told last, so it can read the finished state.
    recordDetachedInput(registration, participant);
    notifyRecoveryChange();
}

MarkdownEditorContentBoundary::RegistrationContext
MarkdownEditorContentBoundary::registrationContext(const QUuid& documentID) const
{
    requireMainThread();
    return {m_registrationContextID, documentID, generation(documentID)};
}

void MarkdownEditorContentBoundary::validateSnapshot(const Snapshot& snapshot, const QUuid& documentID,
                                                     const QString& expectedText)
{
    // The order of these checks decides which error a snapshot with several mismatches reports:
    // projected input comes first, the selection last.
    if (snapshot.projectedInput) {
        fail(Case::unconfirmedNativeText);
    }
    if (snapshot.documentID != documentID) {
        fail(Case::wrongDocument);
    }
    // The editor's edits must start from the text the workspace holds now; a different
    // acknowledged text means one of them has moved on.
    if (expectedText != snapshot.acknowledgedText) {
        fail(Case::workspaceChanged);
    }
    // An editor that reports nothing pending yet shows something other than its acknowledged text
    // contradicts itself.
    if (!snapshot.hasPendingChanges && snapshot.acknowledgedText != snapshot.text) {
        fail(Case::unconfirmedNativeText);
    }
    const qint64 length = snapshot.text.size();
    const DocumentTextRange selection = snapshot.selection;
    // The length is compared with the room left, because location + length could overflow. With a
    // text of 10 units and location 8, length 2 passes and length 3 fails. The sum taken below is
    // therefore within the text.
    if (selection.location < 0 || selection.length < 0 || selection.location > length ||
        selection.length > length - selection.location) {
        fail(Case::invalidSelection);
    }
    if (splitsSurrogatePair(snapshot.text, selection.location) ||
        splitsSurrogatePair(snapshot.text, selection.location + selection.length)) {
        fail(Case::invalidSelection);
    }
}

void MarkdownEditorContentBoundary::verifyPatches(const QList<DocumentTextPatch>& patches, const QString& expectedText,
                                                  const QString& newText)
{
    if (expectedText.contains(QLatin1Char('\r'))) {
        fail(Case::unconfirmedNativeText);
    }
    // Each patch is checked against the text its predecessors left, so offsets are not those of
    // the original. In "abc", replacing "a" at 0 with "xy" gives "xybc", and a following patch for
    // "c" must use location 3, not 2.
    DocumentTextStorage storage(expectedText);
    for (const DocumentTextPatch& patch : patches) {
        const DocumentTextRange range = patch.range;
        if (patch.replacementText.contains(QLatin1Char('\r'))) {
            fail(Case::unconfirmedNativeText);
        }
        if (!storage.isValidRange(range)) {
            throw DocumentTransactionError(DocumentTransactionError::Case::invalidRange);
        }
        // The stated old text must match the range in both length and content, so a patch made for
        // another text is refused even when its range happens to fit.
        if (range.length != patch.expectedText.size() ||
            !storage.textMatches(patch.expectedText, range.location, range.length)) {
            fail(Case::unconfirmedNativeText);
        }
        storage = storage.replacingRange(range.location, range.length, patch.replacementText);
    }
    // An empty patch list gets here with the text untouched and passes only if expectedText
    // already equals newText.
    if (!storage.textMatches(newText, 0, storage.utf16Count())) {
        fail(Case::workspaceChanged);
    }
}

bool MarkdownEditorContentBoundary::editorsConfirmText(QUuid documentID, const QString& text)
{
    requireMainThread();
    // A running operation is answered with false here, before the Operation below could throw for
    // re-entry. A document without editors or detached input yields true, since nobody contradicts
    // the text.
    if (m_detachedInput.contains(documentID) || m_inProgress.contains(documentID)) {
        return false;
    }
    const Operation operation(*this, documentID);
    const quint64 readGeneration = generation(documentID);
    for (const auto& [registration, participant] : participantsOf(documentID)) {
        if (!participant) {
            return false;
        }
        try {
            const Snapshot snapshot = participant->confirmedSnapshot();
            validateSnapshot(snapshot, documentID, text);
            if (snapshot.hasPendingChanges || snapshot.text != text) {
                return false;
            }
        } catch (...) {
            // Whatever an editor throws means only that it does not confirm the text.
            return false;
        }
    }
    // Asking the editors may itself have changed the registry; the answers then no longer cover
    // the current set of editors.
    return generation(documentID) == readGeneration && !m_detachedInput.contains(documentID);
}

std::optional<MarkdownEditorContentSnapshot>
MarkdownEditorContentBoundary::confirmedSnapshot(QUuid documentID, const QString& acknowledgedText,
                                                 DocumentTextRange selection,
                                                 const std::function<bool(const Snapshot&)>& accept)
{
    requireMainThread();
    if (m_detachedInput.contains(documentID)) {
        fail(Case::detachedUnconfirmedInput);
    }
    const Operation operation(*this, documentID);
    const quint64 readGeneration = generation(documentID);
    // The shared pointers in this list keep the editors alive until the acknowledgements are done,
    // even if accept closes them.
    const ParticipantList participants = participantsOf(documentID);
    if (participants.empty()) {
        return std::nullopt;
    }

    std::vector<Snapshot> collected;
    for (const auto& [registration, participant] : participants) {
        if (!participant) {
            fail(Case::editorUnavailable);
        }
        Snapshot snapshot = participant->confirmedSnapshot();
        validateSnapshot(snapshot, documentID, acknowledgedText);
        // Comparing with the first snapshot is enough, as equality with it makes all texts equal.
        // Pending changes are allowed here provided every editor shows the same result.
        if (!collected.empty() && snapshot.text != collected.front().text) {
            fail(Case::divergentEditors);
        }
        collected.push_back(std::move(snapshot));
    }
    recheck(documentID, readGeneration);

    // Focus decides only when exactly one editor claims it. With several editors and none or more
    // than one focused, no selection has precedence and a merged caret is used.
    const auto focused =
        std::count_if(collected.begin(), collected.end(), [](const Snapshot& s) { return s.isFocused; });
    Snapshot result;
    if (focused == 1) {
        result = *std::find_if(collected.begin(), collected.end(), [](const Snapshot& s) { return s.isFocused; });
    } else if (collected.size() == 1) {
        result = collected.front();
    } else {
        result = mergedSnapshot(documentID, acknowledgedText, selection, collected);
    }

    // A refusal throws before any acknowledgement, so the editors keep their pending state.
    if (!accept(result)) {
        fail(Case::workspaceChanged);
    }
    // Every editor hears that the workspace now holds the text, even when one of them refuses.
    std::exception_ptr firstError;
    for (size_t index = 0; index < participants.size(); ++index) {
        try {
            participants[index].second->acknowledge(collected[index]);
        } catch (...) {
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }
    // A failure here reports a registry change but does not take back what accept has applied.
    recheck(documentID, readGeneration);
    return result;
}

void MarkdownEditorContentBoundary::commitSubmittedEdit(const Registration& registration,
                                                        const QString& acknowledgedText, const Snapshot& submitted,
                                                        const std::function<bool()>& apply)
{
    requireMainThread();
    const QUuid documentID = registration.documentID;
    if (m_detachedInput.contains(documentID)) {
        fail(Case::detachedUnconfirmedInput);
    }
    const Operation operation(*this, documentID);
    const std::shared_ptr<Participant> submitter = liveParticipant(registration);
    if (!submitter) {
        fail(Case::editorUnavailable);
    }
    // A submission must carry an actual pending edit, and its text may not contain carriage
    // returns.
    if (submitted.text.contains(QLatin1Char('\r')) || !submitted.hasPendingChanges) {
        fail(Case::unconfirmedNativeText);
    }
    validateSnapshot(submitted, documentID, acknowledgedText);
    const quint64 readGeneration = generation(documentID);

    // Before anything is applied, the other editors must all be idle at acknowledgedText. If one
    // held its own pending input, installing the submitted text there would overwrite it.
    ParticipantList others;
    for (const auto& entry : participantsOf(documentID)) {
        if (entry.first == registration) {
            continue;
        }
        if (!entry.second) {
            fail(Case::editorUnavailable);
        }
        const Snapshot snapshot = entry.second->confirmedSnapshot();
        validateSnapshot(snapshot, documentID, acknowledgedText);
        if (snapshot.hasPendingChanges || snapshot.text != acknowledgedText) {
            fail(Case::divergentEditors);
        }
        others.push_back(entry);
    }

    // The submitter is read again after the other editors were called, as those calls may have
    // altered it. Text and selection must still be those submitted.
    const Snapshot current = submitter->confirmedSnapshot();
    validateSnapshot(current, documentID, acknowledgedText);
    if (!current.hasPendingChanges || current.text != submitted.text || current.selection != submitted.selection) {
        fail(Case::unconfirmedNativeText);
    }

    // The last check before the session changes: errors up to this point leave the edit
    // uncommitted.
    recheck(registration, submitter.get(), readGeneration);
    if (!apply()) {
        fail(Case::workspaceChanged);
    }
    recheck(registration, submitter.get(), readGeneration);
    // Acknowledging comes before the other editors are updated, so a failure in one of them does
    // not leave the submitter with a pending edit that is already committed.
    submitter->acknowledge(current);

    // Each editor moves from acknowledgedText to the submitted text and selection. The first
    // exception ends the loop, leaving later editors unchanged.
    for (const auto& [otherRegistration, participant] : others) {
        recheck(registration, submitter.get(), readGeneration);
        participant->applyReplacement(documentID, acknowledgedText, submitted.text, submitted.selection);
    }

    std::vector<Participant*> everyone{submitter.get()};
    for (const auto& entry : others) {
        everyone.push_back(entry.second.get());
    }
    // Read back only after all updates, so a change that one editor's update caused in another is
    // noticed. The expected acknowledged text is now the submitted one.
    for (Participant* participant : everyone) {
        recheck(registration, submitter.get(), readGeneration);
        const Snapshot snapshot = participant->confirmedSnapshot();
        validateSnapshot(snapshot, documentID, submitted.text);
        if (snapshot.hasPendingChanges || snapshot.text != submitted.text ||
            snapshot.selection != submitted.selection) {
            fail(Case::unconfirmedNativeText);
        }
    }
    recheck(registration, submitter.get(), readGeneration);
}

void MarkdownEditorContentBoundary::replaceContent(QUuid documentID, const QString& expectedText,
                                                   const QString& newText, DocumentTextRange selection,
                                                   const std::optional<QList<DocumentTextPatch>>& patches)
{
    requireMainThread();
    if (m_detachedInput.contains(documentID)) {
        fail(Case::detachedUnconfirmedInput);
    }
    const Operation operation(*this, documentID);
    if (newText.contains(QLatin1Char('\r'))) {
        fail(Case::unconfirmedNativeText);
    }
    // The patches are replayed on a separate storage before any editor is asked, so a list that
    // leads elsewhere fails without side effects.
    if (patches) {
        verifyPatches(*patches, expectedText, newText);
    }
    validateSnapshot(proposedSnapshot(documentID, newText, selection), documentID, newText);
    const quint64 readGeneration = generation(documentID);

    // First pass: every editor must be able to take the replacement before any is changed.
    const ParticipantList participants = participantsOf(documentID);
    for (const auto& [registration, participant] : participants) {
        if (!participant) {
            fail(Case::editorUnavailable);
        }
        const Snapshot snapshot = participant->snapshotBeforeReplacement(documentID, expectedText, newText, selection);
        validateSnapshot(snapshot, documentID, expectedText);
        if (snapshot.hasPendingChanges || snapshot.text != expectedText) {
            fail(Case::unconfirmedNativeText);
        }
    }
    recheck(documentID, readGeneration);

    // Installed means acknowledged as newText, nothing pending, and exactly the requested text and
    // selection; an editor that adjusts the selection counts as failed.
    const auto confirmInstalled = [&](Participant& participant) {
        const Snapshot snapshot = participant.confirmedSnapshot();
        validateSnapshot(snapshot, documentID, newText);
        if (snapshot.hasPendingChanges || snapshot.text != newText || snapshot.selection != selection) {
            fail(Case::unconfirmedNativeText);
        }
    };

    // Second pass: every editor is given the replacement, even after another has failed, so that
    // none is left behind needlessly; the first failure is reported.
    std::exception_ptr firstError;
    for (const auto& [registration, participant] : participants) {
        // Stands outside the try, so a registry change ends the pass at once instead of being held
        // back like an editor's failure.
        recheck(documentID, readGeneration);
        try {
            if (patches) {
                participant->applyReplacement(documentID, expectedText, newText, selection, *patches);
            } else {
                participant->applyReplacement(documentID, expectedText, newText, selection);
            }
            confirmInstalled(*participant);
        } catch (...) {
            if (!firstError) {
                firstError = std::current_exception();
            }
        }
    }
    if (firstError) {
        std::rethrow_exception(firstError);
    }

    // Checked once more after the whole pass, because installing the text in a later editor may
    // have disturbed one that was confirmed earlier.
    for (const auto& [registration, participant] : participants) {
        recheck(documentID, readGeneration);
        confirmInstalled(*participant);
    }
    recheck(documentID, readGeneration);
}

} // namespace lumaroo
