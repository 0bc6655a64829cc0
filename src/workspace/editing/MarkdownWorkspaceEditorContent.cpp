#include "workspace/core/MarkdownWorkspace.h"

#include "markdown/projection/MarkdownVisualProjection.h"

#include "platform/localization/Localization.h"
#include "workspace/core/TextPositions.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace lumaroo {

std::optional<QString> MarkdownWorkspace::documentText(QUuid documentID) const
{
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (session.id == documentID)
            return session.text();
    }
    return std::nullopt;
}

namespace {

// Recovery records are written a turn later, outside the confirmation that found input to keep.
void persistRecoveryOnNextTurn(MarkdownWorkspace& workspace)
{
    QMetaObject::invokeMethod(
        &workspace,
        [weak = QPointer<MarkdownWorkspace>(&workspace)] {
            if (weak)
                weak->projectedRecovery().persistProjectedRecoveryRecords();
        },
        Qt::QueuedConnection);
}

} // namespace

bool MarkdownWorkspace::confirmEditorContent(QUuid documentID, bool report)
{
    const Operation operation(*this);
    for (const MacRetainedProjectedInput& held : launchRestore().retainedProjectedInputs()) {
        if (held.snapshot.documentID == documentID) {
            // The document takes nothing while visual input of it waits for review. Typing the source editor holds
            // meanwhile would otherwise live in its view alone, and a crash would take it: it is kept and written
            // like any other unconfirmed input.
            const qsizetype known = retainedSourceInputs.size();
            collectSourceEditorInput();
            if (retainedSourceInputs.size() != known)
                persistRecoveryOnNextTurn(*this);
            if (report)
                setStatusMessage(localizedString(QStringLiteral("editor.content.unconfirmed")));
            return false;
        }
    }
    const auto found = std::find_if(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                                    [&](const DocumentSession& session) { return session.id == documentID; });
    if (found == m_tabs->sessions().cend())
        return false;
    const QString expectedText = found->text();
    const DocumentTextRange selection = found->selectedTextRange;

    ++editorContentFlushDepth[documentID];
    try {
        m_editorContentBoundary.confirmedSnapshot(
            documentID, expectedText, selection,
            [this, documentID, expectedText](const MarkdownEditorContentSnapshot& s) {
                return flushEditorSnapshot(s, documentID, expectedText);
            });
    } catch (const std::exception& error) {
        const auto* boundaryError = dynamic_cast<const MarkdownEditorContentBoundaryError*>(&error);
        using Case = MarkdownEditorContentBoundaryError::Case;
        const bool inputInProgress = boundaryError && boundaryError->errorCase() == Case::inputInProgress;
        collectUnconfirmedEditorInput(!inputInProgress);
        if (!launchRestore().retainedProjectedInputs().isEmpty())
            persistRecoveryOnNextTurn(*this);
        if (report) {
            QString key = QStringLiteral("editor.content.unconfirmed");
            if (inputInProgress)
                key = QStringLiteral("editor.content.inputInProgress");
            else if (boundaryError && (boundaryError->errorCase() == Case::wrongDocument ||
                                       boundaryError->errorCase() == Case::workspaceChanged))
                key = QStringLiteral("editor.content.changedDuringAction");
            setStatusMessage(localizedString(key));
        }
        endEditorContentFlush(documentID);
        return false;
    }
    for (qsizetype i = 0; i < m_tabs->sessions().size(); ++i) {
        if (m_tabs->sessions()[i].id == documentID && m_tabs->sessions()[i].hasPendingEditorInput) {
            QList<DocumentSession> sessions = m_tabs->sessions();
            sessions[i].hasPendingEditorInput = false;
            setSessions(std::move(sessions));
            break;
        }
    }
    // Input kept earlier whose text the document now holds is no longer at stake: it is neither offered any more
    // nor reopened by a later launch. A persistence run still writing it keeps it until the next confirmation.
    if (!m_projectedRecovery->isPersistingProjectedRecovery()) {
        const std::optional<QString> confirmed = documentText(documentID);
        std::vector<WorkspaceProjectedRecovery::SourceRecoveryRecord> settled;
        const qsizetype dropped = retainedSourceInputs.removeIf([&](const MacSourceRecoveryObservation& input) {
            if (input.snapshot.documentID != documentID || confirmed != input.snapshot.text)
                return false;
            if (const auto record = history().sourceRecoveryRecords().constFind(input.id);
                record != history().sourceRecoveryRecords().cend()) {
                settled.push_back(*record);
                history().sourceRecoveryRecords().erase(record);
            }
            return true;
        });
        if (dropped > 0) {
            history().refreshHistoryEvictionProtection();
            if (!settled.empty())
                clearRestoreOnLaunchFlags(settled);
            announce(&MarkdownWorkspace::recoveryChanged);
        }
    }
    endEditorContentFlush(documentID);
    return true;
}

bool MarkdownWorkspace::flushEditorSnapshot(const MarkdownEditorContentSnapshot& snapshot, QUuid documentID,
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
        m_editing->updateCursorPosition(position.line, position.column, snapshot.selection, documentID);
        return true;
    }
    if (!m_editing->updateSessionCursor(snapshot.text, snapshot.selection, documentID))
        return false;
    const std::optional<QString> after = documentText(documentID);
    return after && *after == snapshot.text;
}

void MarkdownWorkspace::endEditorContentFlush(QUuid documentID)
{
    const auto found = editorContentFlushDepth.find(documentID);
    if (found == editorContentFlushDepth.end())
        return;
    if (--found.value() <= 0)
        editorContentFlushDepth.erase(found);
}

void MarkdownWorkspace::collectUnconfirmedEditorInput(bool retainsProjectedInput)
{
    collectSourceEditorInput();
    const QList<MarkdownEditorContentSnapshot> live = liveProjectedInputSnapshots();
    // A failure because input is still being composed loses nothing: the visual editors keep that input themselves.
    if (!retainsProjectedInput)
        return;
    for (const MarkdownEditorContentSnapshot& snapshot : live)
        retainProjectedInput(snapshot);
}

void MarkdownWorkspace::collectSourceEditorInput()
{
    // A live route's source editor may hold typing that was never confirmed; so may an editor that already left.
    for (const std::shared_ptr<MacEditorRouteController>& controller : editorRoutes().liveRoutes()) {
        if (const std::optional<MacEditorRouteController::SourceRegistration> pending =
                controller->routeSourceRegistration())
            retainSourceInput(pending->registration, pending->snapshot);
    }
    for (const MarkdownEditorContentBoundary::DetachedInputReview& review :
         m_editorContentBoundary.detachedInputReviews()) {
        if (!review.snapshot.projectedInput)
            retainSourceInput(review.originRegistration, review.snapshot);
    }
}

void MarkdownWorkspace::retainSourceInput(const MarkdownEditorContentBoundary::Registration& registration,
                                          const MarkdownEditorContentSnapshot& snapshot)
{
    if (snapshot.projectedInput)
        return;
    // Input whose unconfirmed text is the text the editor or its document already holds loses nothing: an open
    // pre-edit or an undo step that led back leaves it so. Kept, it would be offered for recovery as if typing
    // were at stake, and reopened at every launch.
    if (snapshot.text == snapshot.acknowledgedText || documentText(snapshot.documentID) == snapshot.text)
        return;
    for (const MacSourceRecoveryObservation& retained : retainedSourceInputs) {
        if (retained.registration == registration && retained.snapshot == snapshot)
            return;
    }
    retainedSourceInputs.append(MacSourceRecoveryObservation{QUuid::createUuid(), registration, snapshot});
}

void MarkdownWorkspace::retainProjectedInput(const MarkdownEditorContentSnapshot& snapshot)
{
    if (!snapshot.projectedInput)
        return;
    // Input whose unconfirmed text is its confirmed text is no input at all: kept, it would only hold back saving
    // and the editor switch until someone dismissed it.
    if (snapshot.text == snapshot.acknowledgedText &&
        MarkdownVisualProjection(snapshot.acknowledgedText).displayText == snapshot.projectedInput->displayText)
        return;
    WorkspaceLaunchRestore& restore = launchRestore();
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
    announce(&MarkdownWorkspace::recoveryChanged);
}

QUuid MarkdownWorkspace::registerProjectedInputProvider(const MacProjectedInputRecoveryAccess& access)
{
    const QUuid providerID = QUuid::createUuid();
    launchRestore().projectedInputProviders().append({providerID, access});
    return providerID;
}

void MarkdownWorkspace::removeProjectedInputProvider(const QUuid& providerID)
{
    launchRestore().projectedInputProviders().removeIf(
        [&](const auto& provider) { return provider.first == providerID; });
}

QList<MarkdownEditorContentSnapshot> MarkdownWorkspace::liveProjectedInputSnapshots() const
{
    // A copy: an observation may reach into the editor, whose host could register or remove a provider meanwhile.
    const WorkspaceLaunchRestore::ProjectedInputProviders providers = m_launchRestore->projectedInputProviders();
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
