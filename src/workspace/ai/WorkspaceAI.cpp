// The workspace's side of the assistant: its document snapshot, preparing and starting requests, and applying
// results as edits of the active tab.
#include "workspace/ai/WorkspaceAI.h"

#include "ai/controller/AIController.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/ai/AIResultEdit.h"
#include "workspace/ai/WorkspaceAIDelayScheduler.h"
#include "workspace/ai/WorkspaceAIServices.h"
#include "workspace/ai/WorkspaceAIUserDefaults.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/find/WorkspaceFind.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

#include <algorithm>

namespace lumaroo {

namespace {

const QString diagnosticsKey = QStringLiteral("LumarooAIDiagnosticsEnabled");
constexpr double aiActionStartDelay = 0.18;

QString documentIDString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// Valid is the one case without a message; each other value is turned into the localised text for
// its key.
std::optional<QString> sourceIssueMessage(AISourceValidation validation)
{
    if (validation == AISourceValidation::valid)
        return std::nullopt;
    return localizedString(localizationKey(validation));
}

} // namespace

// Ties the controller to the bridges it was built on, so that installAI replaces them as one unit
// and none is left pointing at another's predecessor.
struct WorkspaceAI::Installed {
    Installed(UserDefaults& userDefaults, DelayedTaskRunner& tasks, const WorkspaceAIServices& services)
        : defaults(userDefaults), scheduler(tasks), snapshotStore(services.snapshotStore)
    {
        AIControllerServices controllerServices;
        // The controller is given the addresses of these two members, so an Installed has to stay
        // where it was built. It is made on the heap and only its owning pointer changes hands.
        controllerServices.defaults = &defaults;
        controllerServices.modelCatalogClient = services.modelCatalogClient;
        controllerServices.keychain = services.keychain;
        controllerServices.scheduler = &scheduler;
        controllerServices.network = services.network;
        controllerServices.onDeviceModel = services.onDeviceModel;
        UserDefaults* store = &userDefaults;
        // An unset key counts as off. The lambda keeps the address of the workspace's own
        // defaults, which must therefore outlive the controller.
        diagnosticsEnabled = [store] { return store->boolean(diagnosticsKey).value_or(false); };
        // The controller gets a copy and the member stays, so the line written by
        // prepareAIRequestDraft obeys the same switch as the controller's.
        controllerServices.diagnosticsEnabled = diagnosticsEnabled;
        controller = std::make_unique<AIController>(std::move(controllerServices));
    }

    WorkspaceAIUserDefaults defaults;
    WorkspaceAIDelayScheduler scheduler;
    DocumentSnapshotStore* snapshotStore = nullptr;
    // Reads "LumarooAIDiagnosticsEnabled" at the moment of each line.
    AIDiagnosticsSwitch diagnosticsEnabled;
    // Keep this the last member: members are destroyed in reverse order, so the controller goes
    // while the bridges and the switch still exist.
    std::unique_ptr<AIController> controller;
};

// Only stores what it is given. The context, defaults, task runner and components are held by
// reference and must outlive this object; the callbacks are owned.
WorkspaceAI::WorkspaceAI(const WorkspaceContext& context, UserDefaults& defaults, DelayedTaskRunner& tasks,
                         Components components, Callbacks callbacks)
    : m_context(context), m_defaults(defaults), m_tasks(tasks), m_components(components),
      m_callbacks(std::move(callbacks)), m_pendingAIActionTask(tasks)
{
}

// Defined here because deleting through the unique_ptr needs the full definition of Installed,
// which the header only declares.
WorkspaceAI::~WorkspaceAI() = default;

AIController* WorkspaceAI::controller() const
{
    return m_installed ? m_installed->controller.get() : nullptr;
}

void WorkspaceAI::installAI(const WorkspaceAIServices& services)
{
    m_pendingAIActionTask.cancel();
    // The new set is built in full before the old one is destroyed. By then m_installed already
    // points to the new set, so a callback told of the old controller's last changes sees the new
    // controller.
    m_installed = std::make_unique<Installed>(m_defaults, m_tasks, services);
    AIController* ai = m_installed->controller.get();
    // This class is not a QObject, so m_alive stands in as the receiver and the connections end
    // with it. The aiChanged callback has to be set, as it is called without a test.
    const auto changed = [this] { m_callbacks.aiChanged(); };
    QObject::connect(ai, &AIController::draftChanged, &m_alive, changed);
    QObject::connect(ai, &AIController::sessionChanged, &m_alive, changed);
    QObject::connect(ai, &AIController::settingsChanged, &m_alive, changed);
    QObject::connect(ai, &AIController::statusChanged, &m_alive, changed);
    connectSourceSnapshot(*ai);
}

void WorkspaceAI::connectSourceSnapshot(AIController& ai)
{
    // The raw this pointer is used only after the test on alive, which turns null when m_alive is
    // destroyed along with this object.
    QPointer<QObject> alive(&m_alive);
    ai.currentSourceSnapshot = [this, alive]() -> std::optional<AIDocumentSnapshot> {
        return alive ? aiDocumentSnapshot() : std::nullopt;
    };
}

bool WorkspaceAI::confirmAssistantDocument()
{
    const auto index = m_context.tabs().activeSessionIndex();
    return !index || m_callbacks.confirmEditorContent(m_context.tabs().sessions().at(*index).id);
}

// Copies the active session's text and id, so a snapshot kept across the pause does not change
// when the user types or switches tabs.
std::optional<AIDocumentSnapshot> WorkspaceAI::aiDocumentSnapshot()
{
    const auto index = m_context.tabs().activeSessionIndex();
    if (!index)
        return std::nullopt;
    const DocumentSession& session = m_context.tabs().sessions().at(*index);
    AIDocumentSnapshot snapshot;
    snapshot.documentID = documentIDString(session.id);
    snapshot.text = session.text();
    // Readiness is recorded, not enforced: the caller still gets the text and decides what to tell
    // the user.
    snapshot.isReadyForAI = m_components.editorContent.editorsConfirmText(session.id, snapshot.text);
    return snapshot;
}

std::optional<QString> WorkspaceAI::aiRequestSourceIssueMessage(const std::shared_ptr<AIRequestDraftState>& draft) const
{
    if (!controller())
        return sourceIssueMessage(AISourceValidation::unavailable);
    return sourceIssueMessage(controller()->validateRequestContext(draft));
}

// Asks a different question from the request check: whether this result may still be applied, not
// whether a draft may be sent.
std::optional<QString> WorkspaceAI::aiApplySourceIssueMessage(const std::shared_ptr<AIResultState>& result) const
{
    if (!controller())
        return sourceIssueMessage(AISourceValidation::unavailable);
    return sourceIssueMessage(controller()->validateResultApplication(result));
}

// The two checks before the pause give immediate feedback; the snapshot's id and text are then
// carried across it as the measure of whether anything changed.
void WorkspaceAI::startAIAction(AITextAction action, std::optional<DocumentTextRange> range)
{
    if (!confirmAssistantDocument())
        return;
    const auto snapshot = aiDocumentSnapshot();
    if (!snapshot) {
        m_context.setStatusMessage(localizedString(QStringLiteral("ai.source.unavailable")));
        return;
    }
    if (!snapshot->isReadyForAI) {
        m_context.setStatusMessage(localizedString(QStringLiteral("ai.source.inputInProgress")));
        return;
    }
    m_pendingAIActionTask.start(
        aiActionStartDelay, [this, documentID = snapshot->documentID, text = snapshot->text, action, range] {
            // Switching tabs changes the id and typing changes the text; either one ends the start
            // with a message, since the range would no longer mark what the user chose.
            const auto current = aiDocumentSnapshot();
            if (!current || current->documentID != documentID || current->text != text) {
                m_context.setStatusMessage(localizedString(QStringLiteral("ai.source.documentChanged")));
                return;
            }
            prepareAIRequestDraft(action, range);
        });
}

// The order matters: an open document, confirmed input, a ready and non-empty text, then the
// selection, and only then the controller's state is changed.
void WorkspaceAI::prepareAIRequestDraft(AITextAction action, std::optional<DocumentTextRange> range)
{
    if (!m_callbacks.requireOpenDocument())
        return;
    if (!confirmAssistantDocument())
        return;
    AIController* ai = controller();
    const auto snapshot = aiDocumentSnapshot();
    // A controller here also means m_installed is set, so the diagnostic below can use it without
    // a test.
    if (!ai || !snapshot) {
        m_context.setStatusMessage(localizedString(QStringLiteral("ai.source.unavailable")));
        return;
    }
    if (!snapshot->isReadyForAI) {
        m_context.setStatusMessage(localizedString(QStringLiteral("ai.source.inputInProgress")));
        return;
    }
    const QString& text = snapshot->text;
    const qint64 length = text.size();
    if (length < 1) {
        m_context.setStatusMessage(localizedString(QStringLiteral("ai.status.emptyDocument")));
        return;
    }

    DocumentTextRange selection;
    if (range) {
        // For a text of 100 units, a range at 95 of length 20 becomes 95 and 5. A negative
        // location becomes 0, and a negative length becomes 0 as well.
        const qint64 location = std::clamp<qint64>(range->location, 0, length);
        selection = {location, std::clamp<qint64>(range->length, 0, length - location)};
        // The finder gets the clamped range, so it is not asked to select past the end of the
        // text.
        m_components.find.selectTextRange(selection.location, selection.length);
    } else {
        selection = m_callbacks.activeSelectionRange();
    }
    // Limits the selection from the callback to this text: at 120 in 100 units it becomes 100 with
    // length 0, which below means the full document.
    const qint64 location = std::min(length, selection.location);
    const DocumentTextRange selectionRange{location,
                                           std::min(std::max<qint64>(length - location, 0), selection.length)};

    // The earlier run is stopped and its session cleared before the new draft exists, so the two
    // do not overlap in the controller.
    ai->cancelPendingTasks();
    ai->clearSession();

    auto draft = std::make_shared<AIRequestDraftState>();
    draft->action = action;
    draft->selectionRange = selectionRange;
    draft->selectionInput =
        selectionRange.length > 0 ? text.mid(selectionRange.location, selectionRange.length) : QString();
    draft->fullInput = text;
    draft->fullRange = {0, length};
    draft->sourceSnapshot = snapshot;
    // An empty selection falls back to the full document, and a document command takes it even
    // when something is selected.
    draft->setScope(action.isDocumentCommand() || selectionRange.length == 0 ? AIRequestScope::fullDocument
                                                                             : AIRequestScope::selection);
    // Other actions get an empty instruction, so a custom text left in the controller does not
    // slip into them.
    draft->setInstruction(action.kind == AITextAction::Kind::customInstruction ? ai->customInstruction() : QString());
    connectSourceSnapshot(*ai);
    ai->setDraft(draft);

    writeAIDiagnostic(m_installed->diagnosticsEnabled,
                      QStringLiteral("prepare action=%1 selectionLength=%2 fullLength=%3")
                          .arg(action.id())
                          .arg(draft->selectionInput.size())
                          .arg(draft->fullInput.size()));
}

// The draft keeps the text it was prepared from; confirming first brings the document up to date,
// so a comparison with it sees what the user typed since.
void WorkspaceAI::startAIRequest()
{
    if (!confirmAssistantDocument())
        return;
    if (AIController* ai = controller())
        ai->startDraftRun();
}

// Nothing is changed until the answer, the editors, the source and the action have all passed. The
// order from confirmation to validation to edit must stay, as each step relies on the document the
// one before it left.
void WorkspaceAI::applyAIResult(bool insertBelow)
{
    AIController* ai = controller();
    if (!ai)
        return;
    const std::shared_ptr<AIResultState> result = ai->session();
    if (!result || result->status() != AIResultState::Status::done)
        return;
    const QString answer = result->text().trimmed();
    if (answer.isEmpty())
        return;
    if (!confirmAssistantDocument())
        return;
    const AISourceValidation validation = ai->validateResultApplication(result);
    if (validation != AISourceValidation::valid) {
        m_context.setStatusMessage(localizedString(localizationKey(validation)));
        return;
    }
    // Reports (summaries, audits, suggestions) are read beside the text, never put in its place.
    if (!insertBelow && !result->action.allowsReplace())
        return;
    // Tested again because the index is needed here and is dereferenced on the next lines.
    const auto index = m_context.tabs().activeSessionIndex();
    if (!index)
        return;
    const DocumentSession& session = m_context.tabs().sessions().at(*index);
    // One copy of the text serves both the edit's offsets and the history snapshot, so both
    // describe the document just before the change.
    const QString text = session.text();
    const AIResultEdit edit = AIResultEdit::make(text, result->sourceRange, answer, insertBelow);
    // The store is optional and may be null. The save comes before the edit, so a snapshot is
    // taken even if the edit is then refused.
    if (session.fileURL && m_installed->snapshotStore)
        m_installed->snapshotStore->saveSnapshot(text, *session.fileURL, DocumentSnapshotStore::Reason::beforeAIApply);

    if (!m_callbacks.applyResultEdit(edit.range, edit.replacement, DocumentTextRange{edit.caret, 0}))
        return;
    m_context.setStatusMessage(localizedString(QStringLiteral("status.aiApplied")));
    // Reached only once the edit is in; after a refusal the result stays open and can be applied
    // again.
    ai->dismissSession();
}

} // namespace lumaroo
