#include "workspace/core/MarkdownWorkspace.h"

#include "markdown/projection/MarkdownVisualProjection.h"

#include "platform/localization/Localization.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/commands/WorkspaceFormatting.h"
#include "workspace/core/TextPositions.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/files/WorkspaceDrafts.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/find/WorkspaceFind.h"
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
        updateCursorPosition(position.line, position.column, snapshot.selection, documentID);
        return true;
    }
    if (!updateSessionCursor(snapshot.text, snapshot.selection, documentID))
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
    const WorkspaceLaunchRestore::ProjectedInputProviders providers = launchRestore().projectedInputProviders();
    QList<MarkdownEditorContentSnapshot> snapshots;
    for (const auto& [providerID, access] : providers) {
        if (!access.observe)
            continue;
        if (const std::optional<MacProjectedRecoveryObservation> observation = access.observe())
            snapshots.append(observation->snapshot);
    }
    return snapshots;
}

// Editor callbacks.

void MarkdownWorkspace::updateCursorPosition(int line, int column, DocumentTextRange selection,
                                             std::optional<QUuid> documentID)
{
    const std::optional<QUuid> target = documentID ? documentID : m_tabs->activeSessionID();
    if (!target)
        return;
    const auto found = std::find_if(m_tabs->sessions().cbegin(), m_tabs->sessions().cend(),
                                    [&](const DocumentSession& session) { return session.id == *target; });
    if (found == m_tabs->sessions().cend())
        return;
    line = std::max(line, 1);
    column = std::max(column, 1);
    if (found->cursorLine == line && found->cursorColumn == column && found->selectedTextRange == selection)
        return;
    updateSession(*target, [&](DocumentSession& session) {
        session.cursorLine = line;
        session.cursorColumn = column;
        session.selectedTextRange = selection;
    });
}

bool MarkdownWorkspace::updateSessionCursor(const QString& text, DocumentTextRange selection, QUuid documentID)
{
    const Operation operation(*this);
    if (m_tabs->activeSessionID() == documentID)
        m_assets->refreshActiveAssetBaseline();
    const bool committed = updateSession(documentID, [&](DocumentSession& session) {
        replaceSessionText(text, session, selection, false, DocumentEditOrigin::source);
    });
    if (!committed)
        return false;
    drafts().scheduleAutosavedDraftPersist();
    if (m_tabs->activeSessionID() == documentID) {
        m_find->scheduleSearchRefresh(false);
        m_derivedState->scheduleDerivedStateRefresh(true, false);
        m_documentSaves->scheduleAutoSave();
        const QString editing = localizedString(QStringLiteral("status.editing"));
        if (statusMessage() != editing)
            setStatusMessage(editing);
    }
    return true;
}

namespace {

// Whether the quick-insert list still answers for the slash that opened it: that document in front and, when the
// text is to change, the caret right after that very slash with nothing selected. Anything else means the writer
// went on writing, and the key is theirs.
bool isAtItsSlash(const MarkdownWorkspace& workspace, const SlashCommandOrigin& origin, bool checksCaret)
{
    if (workspace.activeSessionID() != origin.documentID)
        return false;
    if (!checksCaret)
        return true;
    const DocumentTextRange selection = workspace.activeSelectionRange();
    const std::optional<QString> text = workspace.documentText(origin.documentID);
    return text && selection.length == 0 && selection.location == origin.slashLocation + 1 &&
           origin.slashLocation >= 0 && origin.slashLocation < text->size() && text->at(origin.slashLocation) == u'/';
}

} // namespace

bool MarkdownWorkspace::handlePaletteKey(EditorPaletteKeyCommand key)
{
    WorkspaceSheets& sheets = *m_sheets;
    if (sheets.isSlashCommandVisible() && key != EditorPaletteKeyCommand::cancel && sheets.slashCommandOrigin()) {
        const SlashCommandOrigin origin = *sheets.slashCommandOrigin();
        const bool inserts = key == EditorPaletteKeyCommand::insertNewline;
        // What the caret is next to is known once the editor's typing is in the document; typing that cannot be
        // taken yet refuses the insertion as the insertion itself would, and the list stays.
        if (inserts && activeSessionID() == origin.documentID && !confirmEditorContent(origin.documentID, true))
            return true;
        if (!isAtItsSlash(*this, origin, inserts)) {
            sheets.setIsSlashCommandVisible(false);
            return false;
        }
    }
    if (sheets.isSlashCommandVisible()) {
        const int count = int(slashCommandAllCases.size());
        const int index = sheets.slashCommandSelectionIndex();
        switch (key) {
        case EditorPaletteKeyCommand::cancel:
            sheets.setIsSlashCommandVisible(false);
            break;
        case EditorPaletteKeyCommand::moveUp:
            sheets.setSlashCommandSelectionIndex(((index + count - 1) % count + count) % count);
            break;
        case EditorPaletteKeyCommand::moveDown:
            sheets.setSlashCommandSelectionIndex(((index + 1) % count + count) % count);
            break;
        case EditorPaletteKeyCommand::insertNewline:
            m_formatting->insertSlashCommand(slashCommandAllCases[std::clamp(index, 0, count - 1)]);
            break;
        }
        return true;
    }
    if (key == EditorPaletteKeyCommand::cancel && sheets.isCommandPaletteVisible()) {
        sheets.setIsCommandPaletteVisible(false);
        return true;
    }
    return false;
}

void MarkdownWorkspace::noteEditorInput(std::optional<QUuid> documentID)
{
    const Operation operation(*this);
    const std::optional<QUuid> target = documentID ? documentID : m_tabs->activeSessionID();
    if (target) {
        for (qsizetype i = 0; i < m_tabs->sessions().size(); ++i) {
            const DocumentSession& session = m_tabs->sessions()[i];
            if (session.id != *target)
                continue;
            if (session.hasPendingEditorInput && !session.selectionRequest && !session.previewNavigationRequest &&
                !session.revealRequest)
                break;
            QList<DocumentSession> sessions = m_tabs->sessions();
            sessions[i].hasPendingEditorInput = true;
            sessions[i].selectionRequest.reset();
            sessions[i].previewNavigationRequest.reset();
            sessions[i].revealRequest.reset();
            setSessions(std::move(sessions));
            break;
        }
    }
    if (documentID && documentID != m_tabs->activeSessionID())
        return;
    if (!m_isEditorInputActive)
        setIsEditorInputActive(true);
    editorInputIdleTask.start(editorInputIdleDelay, [this] { setIsEditorInputActive(false); });
}

bool MarkdownWorkspace::undoFromEditor(std::optional<QUuid> documentID)
{
    return undoOrRedoFromEditor(documentID, false);
}

bool MarkdownWorkspace::redoFromEditor(std::optional<QUuid> documentID)
{
    return undoOrRedoFromEditor(documentID, true);
}

bool MarkdownWorkspace::undoOrRedoFromEditor(std::optional<QUuid> documentID, bool redo)
{
    const Operation operation(*this);
    const std::optional<QUuid> target = documentID ? documentID : m_tabs->activeSessionID();
    if (!target || target != m_tabs->activeSessionID())
        return false;
    if (!confirmEditorContent(*target, true))
        return false;
    return applyUndoRedo(redo);
}

bool MarkdownWorkspace::canUndo(QUuid documentID) const
{
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (session.id == documentID) {
            const DocumentTransactionHistory& history = session.editingState.session.history;
            return !history.isClosed() && !history.undoGroups().isEmpty();
        }
    }
    return false;
}

bool MarkdownWorkspace::canRedo(QUuid documentID) const
{
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (session.id == documentID) {
            const DocumentTransactionHistory& history = session.editingState.session.history;
            return !history.isClosed() && !history.redoGroups().isEmpty();
        }
    }
    return false;
}

std::optional<SourceEditorState> MarkdownWorkspace::sourceEditorState(QUuid documentID) const
{
    for (const DocumentSession& session : m_tabs->sessions()) {
        if (session.id != documentID)
            continue;
        SourceEditorState state{session.text(), session.selectedTextRange, {}, {}, {}};
        if (session.selectionRequest)
            state.selectionRequestID = session.selectionRequest->id;
        if (session.previewNavigationRequest)
            state.previewNavigationRequestID = session.previewNavigationRequest->id;
        if (session.revealRequest)
            state.revealRequestID = session.revealRequest->id;
        return state;
    }
    return std::nullopt;
}

} // namespace lumaroo
