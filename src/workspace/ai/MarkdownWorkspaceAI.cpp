// The workspace's side of the assistant: its document snapshot, preparing and starting requests, and applying
// results as edits of the active tab.
#include "workspace/core/MarkdownWorkspace.h"

#include "persistence/history/DocumentSnapshotStore.h"
#include "platform/localization/Localization.h"
#include "workspace/ai/AIResultEdit.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

namespace lumaroo {

namespace {

constexpr double aiActionStartDelay = 0.18;

// The text form of a session's id that snapshots carry; startAIAction compares it before and after
// its pause to notice a change of tab.
QString documentIDString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

std::optional<QString> sourceIssueMessage(AISourceValidation validation)
{
    if (validation == AISourceValidation::valid)
        return std::nullopt;
    return localizedString(localizationKey(validation));
}

// The assistant reads the tab that aiDocumentSnapshot reads, so that tab's editors hand over their input first.
// Without an open tab there is nothing to confirm and the callers' own checks say why nothing happens.
// Dismissing a session lets go of the document reader, so every draft hands it over again.
void connectSourceSnapshot(MarkdownWorkspace& workspace, AIController& controller)
{
    // The pointer turns null when the workspace is destroyed, so a reader still held by the
    // controller then answers nothing instead of reaching a dead object.
    QPointer<MarkdownWorkspace> guarded(&workspace);
    controller.currentSourceSnapshot = [guarded]() -> std::optional<AIDocumentSnapshot> {
        return guarded ? guarded->aiDocumentSnapshot() : std::nullopt;
    };
}

bool confirmAssistantDocument(MarkdownWorkspace& workspace)
{
    const auto index = workspace.activeSessionIndex();
    return !index || workspace.confirmEditorContent(workspace.sessions().at(*index).id, true);
}

} // namespace

// Null until installAI has run, so callers test the result before using it.
AIController* MarkdownWorkspace::ai() const
{
    return m_ai ? m_ai->controller.get() : nullptr;
}

void MarkdownWorkspace::installAI(const WorkspaceAIServices& services)
{
    // A start still in its pause belongs to the earlier setup; left alone, it would open its draft
    // on the new controller.
    pendingAIActionTask.cancel();
    m_ai = std::make_unique<WorkspaceAI>(m_services.defaults, m_services.tasks, services);
    AIController* controller = m_ai->controller.get();
    connect(controller, &AIController::draftChanged, this, &MarkdownWorkspace::aiChanged);
    connect(controller, &AIController::sessionChanged, this, &MarkdownWorkspace::aiChanged);
    connect(controller, &AIController::settingsChanged, this, &MarkdownWorkspace::aiChanged);
    connect(controller, &AIController::statusChanged, this, &MarkdownWorkspace::aiChanged);
    connectSourceSnapshot(*this, *controller);
}

// Reads the active tab afresh on each call and keeps nothing, which lets startAIAction compare two
// snapshots taken at different times.
std::optional<AIDocumentSnapshot> MarkdownWorkspace::aiDocumentSnapshot()
{
    const auto index = activeSessionIndex();
    if (!index)
        return std::nullopt;
    const DocumentSession& session = m_tabs->sessions().at(*index);
    AIDocumentSnapshot snapshot;
    snapshot.documentID = documentIDString(session.id);
    snapshot.text = session.text();
    // The answer concerns exactly the text just copied. A snapshot is returned even when the
    // editors do not confirm it; startAIAction and prepareAIRequestDraft turn that case into a
    // status message.
    snapshot.isReadyForAI = m_editorContentBoundary.editorsConfirmText(session.id, snapshot.text);
    return snapshot;
}

// A missing controller is reported as the unavailable case, so it yields a message just as a
// failed validation does; an empty result means the draft may be used.
std::optional<QString>
MarkdownWorkspace::aiRequestSourceIssueMessage(const std::shared_ptr<AIRequestDraftState>& draft) const
{
    if (!ai())
        return sourceIssueMessage(AISourceValidation::unavailable);
    return sourceIssueMessage(ai()->validateRequestContext(draft));
}

std::optional<QString> MarkdownWorkspace::aiApplySourceIssueMessage(const std::shared_ptr<AIResultState>& result) const
{
    if (!ai())
        return sourceIssueMessage(AISourceValidation::unavailable);
    return sourceIssueMessage(ai()->validateResultApplication(result));
}

// Works in two steps: the checks here report a problem at once, then the pause runs, and the draft
// is prepared only if the document is unchanged. The action and range are captured by value
// because the caller's own are gone by then.
void MarkdownWorkspace::startAIAction(AITextAction action, std::optional<DocumentTextRange> range)
{
    if (!confirmAssistantDocument(*this))
        return;
    const auto snapshot = aiDocumentSnapshot();
    if (!snapshot) {
        setStatusMessage(localizedString(QStringLiteral("ai.source.unavailable")));
        return;
    }
    if (!snapshot->isReadyForAI) {
        setStatusMessage(localizedString(QStringLiteral("ai.source.inputInProgress")));
        return;
    }
    // The task field cancels the earlier start; it also cancels this one when the workspace goes away.
    pendingAIActionTask.start(aiActionStartDelay,
                              [this, documentID = snapshot->documentID, text = snapshot->text, action, range] {
                                  // The whole text is compared, not just the document, because the
                                  // range was measured in it: three characters typed before the
                                  // range would leave it pointing three units off.
                                  const auto current = aiDocumentSnapshot();
                                  if (!current || current->documentID != documentID || current->text != text) {
                                      setStatusMessage(localizedString(QStringLiteral("ai.source.documentChanged")));
                                      return;
                                  }
                                  prepareAIRequestDraft(action, range);
                              });
}

// Repeats the checks of startAIAction, since the editors may have taken new input during the
// pause. After them it settles the selection, drops the earlier session, fills a draft from one
// snapshot and hands it to the controller.
void MarkdownWorkspace::prepareAIRequestDraft(AITextAction action, std::optional<DocumentTextRange> range)
{
    if (!requireOpenDocument())
        return;
    if (!confirmAssistantDocument(*this))
        return;
    AIController* controller = ai();
    const auto snapshot = aiDocumentSnapshot();
    // Past this test m_ai is known to exist, which the diagnostic line at the end relies on.
    if (!controller || !snapshot) {
        setStatusMessage(localizedString(QStringLiteral("ai.source.unavailable")));
        return;
    }
    if (!snapshot->isReadyForAI) {
        setStatusMessage(localizedString(QStringLiteral("ai.source.inputInProgress")));
        return;
    }
    const QString& text = snapshot->text;
    const qint64 length = text.size();
    if (length < 1) {
        setStatusMessage(localizedString(QStringLiteral("ai.status.emptyDocument")));
        return;
    }

    DocumentTextRange selection;
    if (range) {
        // With a text of 10 units, a range at 8 of length 5 becomes 8 and 2, and one at 12 becomes
        // 10 and 0. The location is clamped first so that the upper limit for the length cannot be
        // negative.
        const qint64 location = std::clamp<qint64>(range->location, 0, length);
        selection = {location, std::clamp<qint64>(range->length, 0, length - location)};
        m_find->selectTextRange(selection.location, selection.length);
    } else {
        selection = activeSelectionRange();
    }
    // The selection read from the editor has not been measured against this text yet, so its end
    // is cut to fit here; a range clamped above passes through unchanged.
    const qint64 location = std::min(length, selection.location);
    const DocumentTextRange selectionRange{location,
                                           std::min(std::max<qint64>(length - location, 0), selection.length)};

    // Done only after the checks have passed, so a refused start leaves the controller's earlier
    // session in place.
    controller->cancelPendingTasks();
    controller->clearSession();

    auto draft = std::make_shared<AIRequestDraftState>();
    draft->action = action;
    draft->selectionRange = selectionRange;
    draft->selectionInput =
        selectionRange.length > 0 ? text.mid(selectionRange.location, selectionRange.length) : QString();
    // Text, ranges and snapshot all come from the same reading, so the offsets in the draft fit
    // the text it carries.
    draft->fullInput = text;
    draft->fullRange = {0, length};
    draft->sourceSnapshot = snapshot;
    // Selection scope needs both a non-empty selection and an action that is not a document
    // command. A document command with 40 units selected still covers the full document, though
    // selectionInput holds those 40.
    draft->setScope(action.isDocumentCommand() || selectionRange.length == 0 ? AIRequestScope::fullDocument
                                                                             : AIRequestScope::selection);
    draft->setInstruction(action.kind == AITextAction::Kind::customInstruction ? controller->customInstruction()
                                                                               : QString());
    // Set before the draft is handed over, so that whatever the new draft sets off already finds a
    // reader.
    connectSourceSnapshot(*this, *controller);
    controller->setDraft(draft);

    // Records the action and two lengths, not the document's text.
    writeAIDiagnostic(m_ai->diagnosticsEnabled, QStringLiteral("prepare action=%1 selectionLength=%2 fullLength=%3")
                                                    .arg(action.id())
                                                    .arg(draft->selectionInput.size())
                                                    .arg(draft->fullInput.size()));
}

// Pending editor input is folded in before the run starts, and a refusal stops it. Without a
// controller nothing happens.
void MarkdownWorkspace::startAIRequest()
{
    if (!confirmAssistantDocument(*this))
        return;
    if (AIController* controller = ai())
        controller->startDraftRun();
}

// The early returns are silent: no assistant, an unfinished result or a blank answer. Then the
// editors are confirmed, the result is checked against the document, and the edit is made.
void MarkdownWorkspace::applyAIResult(bool insertBelow)
{
    AIController* controller = ai();
    if (!controller)
        return;
    const std::shared_ptr<AIResultState> result = controller->session();
    if (!result || result->status() != AIResultState::Status::done)
        return;
    // Trimming comes before the empty test, so an answer of only spaces cannot wipe out its
    // source. AIResultEdit expects the trimmed form too.
    const QString answer = result->text().trimmed();
    if (answer.isEmpty())
        return;
    if (!confirmAssistantDocument(*this))
        return;
    // Must follow the confirmation, which can bring new input into the document and so make the
    // result's source out of date.
    const AISourceValidation validation = controller->validateResultApplication(result);
    if (validation != AISourceValidation::valid) {
        setStatusMessage(localizedString(localizationKey(validation)));
        return;
    }
    // Reports (summaries, audits, suggestions) are read beside the text, never put in its place.
    if (!insertBelow && !result->action.allowsReplace())
        return;
    const auto index = activeSessionIndex();
    if (!index)
        return;
    const DocumentSession& session = m_tabs->sessions().at(*index);
    const QString text = session.text();
    const AIResultEdit edit = AIResultEdit::make(text, result->sourceRange, answer, insertBelow);
    // Saved ahead of the edit so that the stored text is the one before the answer went in. A
    // document without a file has no URL to store it under and is skipped.
    if (session.fileURL && m_ai->snapshotStore)
        m_ai->snapshotStore->saveSnapshot(text, *session.fileURL, DocumentSnapshotStore::Reason::beforeAIApply);

    // The zero-length range places a plain caret after the answer. If the edit is refused, the
    // session stays and the result is not lost.
    if (!applyFormattingReplacement(edit.range, edit.replacement, DocumentTextRange{edit.caret, 0}, false,
                                    DocumentEditOrigin::ai))
        return;
    setStatusMessage(localizedString(QStringLiteral("status.aiApplied")));
    controller->dismissSession();
}

} // namespace lumaroo
