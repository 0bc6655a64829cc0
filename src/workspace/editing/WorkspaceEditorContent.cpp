#include "workspace/editing/WorkspaceEditorContent.h"

#include "markdown/projection/MarkdownVisualProjection.h"

#include "platform/localization/Localization.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>
#include <vector>

namespace lumaroo {

WorkspaceEditorContent::WorkspaceEditorContent(const WorkspaceContext& context, Components components,
                                               Callbacks callbacks, std::function<void()> announceRecoveryChange)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceRecoveryChange(std::move(announceRecoveryChange))
{
}

std::optional<QString> WorkspaceEditorContent::documentText(QUuid documentID) const
{
    for (const DocumentSession& session : m_context.tabs().sessions()) {
        if (session.id == documentID)
            return session.text();
    }
    return std::nullopt;
}

bool WorkspaceEditorContent::confirmActiveEditorContent()
{
    const std::optional<qsizetype> index = m_context.tabs().activeSessionIndex();
    return !index || confirmEditorContent(m_context.tabs().sessions()[*index].id, true);
}

bool WorkspaceEditorContent::confirmEditorContent(QUuid documentID, bool report)
{
    const WorkspaceContext::Operation operation(m_context);
    for (const MacRetainedProjectedInput& held : m_components.launchRestore.retainedProjectedInputs()) {
        if (held.snapshot.documentID == documentID) {
            // The document takes nothing while visual input of it waits for review. Typing the source editor holds
            // meanwhile would otherwise live in its view alone, and a crash would take it: it is kept and written
            // like any other unconfirmed input.
            const qsizetype known = m_retainedSourceInputs.size();
            collectSourceEditorInput();
            if (m_retainedSourceInputs.size() != known)
                m_callbacks.persistRecoveryOnNextTurn();
            if (report)
                m_context.setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
            return false;
        }
    }
    const auto found = std::find_if(m_context.tabs().sessions().cbegin(), m_context.tabs().sessions().cend(),
                                    [&](const DocumentSession& session) { return session.id == documentID; });
    if (found == m_context.tabs().sessions().cend())
        return false;
    const QString expectedText = found->text();
    const DocumentTextRange selection = found->selectedTextRange;

    beginEditorContentFlush(documentID);
    try {
        m_components.editorContentBoundary.confirmedSnapshot(
            documentID, expectedText, selection,
            [this, documentID, expectedText](const MarkdownEditorContentSnapshot& s) {
                return flushEditorSnapshot(s, documentID, expectedText);
            });
    } catch (const std::exception& error) {
        const auto* boundaryError = dynamic_cast<const MarkdownEditorContentBoundaryError*>(&error);
        using Case = MarkdownEditorContentBoundaryError::Case;
        const bool inputInProgress = boundaryError && boundaryError->errorCase() == Case::inputInProgress;
        collectUnconfirmedEditorInput(!inputInProgress);
        if (!m_components.launchRestore.retainedProjectedInputs().isEmpty())
            m_callbacks.persistRecoveryOnNextTurn();
        if (report) {
            QString key = QStringLiteral("editor.content.unconfirmed");
            if (inputInProgress)
                key = QStringLiteral("editor.content.inputInProgress");
            else if (boundaryError && (boundaryError->errorCase() == Case::wrongDocument ||
                                       boundaryError->errorCase() == Case::workspaceChanged))
                key = QStringLiteral("editor.content.changedDuringAction");
            m_context.setStatusMessage(localizedString(key));
        }
        endEditorContentFlush(documentID);
        return false;
    }
    for (qsizetype i = 0; i < m_context.tabs().sessions().size(); ++i) {
        if (m_context.tabs().sessions()[i].id == documentID && m_context.tabs().sessions()[i].hasPendingEditorInput) {
            QList<DocumentSession> sessions = m_context.tabs().sessions();
            sessions[i].hasPendingEditorInput = false;
            m_callbacks.setSessions(std::move(sessions));
            break;
        }
    }
    // Input kept earlier whose text the document now holds is no longer at stake: it is neither offered any more
    // nor reopened by a later launch. A persistence run still writing it keeps it until the next confirmation.
    if (!m_callbacks.isPersistingProjectedRecovery()) {
        const std::optional<QString> confirmed = documentText(documentID);
        std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot> settled;
        const qsizetype dropped = m_retainedSourceInputs.removeIf([&](const MacSourceRecoveryObservation& input) {
            if (input.snapshot.documentID != documentID || confirmed != input.snapshot.text)
                return false;
            if (const auto record = m_components.history.sourceRecoveryRecords().constFind(input.id);
                record != m_components.history.sourceRecoveryRecords().cend()) {
                settled.push_back(*record);
                m_components.history.sourceRecoveryRecords().erase(record);
            }
            return true;
        });
        if (dropped > 0) {
            m_components.history.refreshHistoryEvictionProtection();
            if (!settled.empty())
                m_callbacks.clearRestoreOnLaunchFlags(settled);
            m_announceRecoveryChange();
        }
    }
    endEditorContentFlush(documentID);
    return true;
}

bool WorkspaceEditorContent::flushEditorSnapshot(const MarkdownEditorContentSnapshot& snapshot, QUuid documentID,
                                                 const QString& expectedText)
{
    const std::optional<QString> current = documentText(documentID);
    if (!current || *current != expectedText)
        return false;
    // A carriage return in an editor's text means its view and the document disagree on line breaks;
    // such a text is never written.
    if (snapshot.text.contains(u'\r'))
        return false;
    if (snapshot.text == expectedText) {
        const LineColumn position = lineColumnForLocation(snapshot.selection.location, snapshot.text);
        m_components.editing.updateCursorPosition(position.line, position.column, snapshot.selection, documentID);
        return true;
    }
    if (!m_components.editing.updateSessionCursor(snapshot.text, snapshot.selection, documentID))
        return false;
    const std::optional<QString> after = documentText(documentID);
    return after && *after == snapshot.text;
}

void WorkspaceEditorContent::beginEditorContentFlush(QUuid documentID)
{
    ++m_editorContentFlushDepth[documentID];
}

void WorkspaceEditorContent::endEditorContentFlush(QUuid documentID)
{
    const auto found = m_editorContentFlushDepth.find(documentID);
    if (found == m_editorContentFlushDepth.end())
        return;
    if (--found.value() <= 0)
        m_editorContentFlushDepth.erase(found);
}

void WorkspaceEditorContent::collectUnconfirmedEditorInput(bool retainsProjectedInput)
{
    collectSourceEditorInput();
    const QList<MarkdownEditorContentSnapshot> live = liveProjectedInputSnapshots();
    // A failure because input is still being composed loses nothing: the visual editors keep that input themselves.
    if (!retainsProjectedInput)
        return;
    for (const MarkdownEditorContentSnapshot& snapshot : live)
        retainProjectedInput(snapshot);
}

void WorkspaceEditorContent::collectSourceEditorInput()
{
    // A live route's source editor may hold typing that was never confirmed; so may an editor that already left.
    m_callbacks.forEachLiveSourceInput(
        [this](const MarkdownEditorContentBoundary::Registration& registration,
               const MarkdownEditorContentSnapshot& snapshot) { retainSourceInput(registration, snapshot); });
    for (const MarkdownEditorContentBoundary::DetachedInputReview& review :
         m_components.editorContentBoundary.detachedInputReviews()) {
        if (!review.snapshot.projectedInput)
            retainSourceInput(review.originRegistration, review.snapshot);
    }
}

void WorkspaceEditorContent::retainSourceInput(const MarkdownEditorContentBoundary::Registration& registration,
                                               const MarkdownEditorContentSnapshot& snapshot)
{
    if (snapshot.projectedInput)
        return;
    // Input whose unconfirmed text is the text the editor or its document already holds loses nothing: an open
    // pre-edit or an undo step that led back leaves it so. Kept, it would be offered for recovery as if typing
    // were at stake, and reopened at every launch.
    if (snapshot.text == snapshot.acknowledgedText || documentText(snapshot.documentID) == snapshot.text)
        return;
    for (const MacSourceRecoveryObservation& retained : m_retainedSourceInputs) {
        if (retained.registration == registration && retained.snapshot == snapshot)
            return;
    }
    m_retainedSourceInputs.append(MacSourceRecoveryObservation{QUuid::createUuid(), registration, snapshot});
}

void WorkspaceEditorContent::retainProjectedInput(const MarkdownEditorContentSnapshot& snapshot)
{
    if (!snapshot.projectedInput)
        return;
    // Input whose unconfirmed text is its confirmed text is no input at all: kept, it would only hold back saving
    // and the editor switch until someone dismissed it.
    if (snapshot.text == snapshot.acknowledgedText &&
        MarkdownVisualProjection(snapshot.acknowledgedText).displayText == snapshot.projectedInput->displayText)
        return;
    WorkspaceLaunchRestore& restore = m_components.launchRestore;
    // Exact comparison: a precomposed and a decomposed accent are different input, and both must survive.
    const QList<MacRetainedProjectedInput>& held = restore.retainedProjectedInputs();
    const bool known = std::any_of(held.cbegin(), held.cend(), [&](const MacRetainedProjectedInput& input) {
        return input.snapshot.matchesExactly(snapshot);
    });
    if (!known) {
        QList<MacRetainedProjectedInput> inputs = held;
        inputs.append(MacRetainedProjectedInput{QUuid::createUuid(), snapshot});
        restore.setRetainedProjectedInputs(std::move(inputs));
    }
    // Observers re-read the recovery state even when nothing was added: the caller saw input worth keeping.
    m_announceRecoveryChange();
}

void WorkspaceEditorContent::setRetainedSourceInputs(QList<MacSourceRecoveryObservation> inputs)
{
    m_retainedSourceInputs = std::move(inputs);
}

QUuid WorkspaceEditorContent::registerProjectedInputProvider(const MacProjectedInputRecoveryAccess& access)
{
    const QUuid providerID = QUuid::createUuid();
    m_components.launchRestore.projectedInputProviders().append({providerID, access});
    return providerID;
}

void WorkspaceEditorContent::removeProjectedInputProvider(const QUuid& providerID)
{
    m_components.launchRestore.projectedInputProviders().removeIf(
        [&](const auto& provider) { return provider.first == providerID; });
}

QList<MarkdownEditorContentSnapshot> WorkspaceEditorContent::liveProjectedInputSnapshots() const
{
    // A copy: an observation may reach into the editor, whose host could register or remove a provider meanwhile.
    const WorkspaceLaunchRestore::ProjectedInputProviders providers =
        m_components.launchRestore.projectedInputProviders();
    QList<MarkdownEditorContentSnapshot> snapshots;
    for (const auto& [providerID, access] : providers) {
        if (!access.observe)
            continue;
        if (const std::optional<MacProjectedRecoveryObservation> observation = access.observe())
            snapshots.append(observation->snapshot);
    }
    return snapshots;
}

} // namespace lumaroo
