#pragma once

#include "ai/controller/AIRequestState.h"
#include "ai/prompts/AITextAction.h"
#include "document/buffer/DocumentTextRange.h"
#include "platform/tasks/DelayedTask.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {

class AIController;
class DelayedTaskRunner;
class MarkdownEditorContentBoundary;
class UserDefaults;
class WorkspaceContext;
class WorkspaceFind;
struct WorkspaceAIServices;

// The workspace's assistant: the controller with the bridges it reads the workspace's defaults and pauses through,
// and the operations that hand it the active tab and put its answers back there. The assistant reads only what the
// tab's editors have confirmed, and a result is applied only while the text it was made from is still there.
class WorkspaceAI final {
public:
    // The components the assistant calls.
    struct Components {
        WorkspaceFind& find;
        MarkdownEditorContentBoundary& editorContent;
    };
    // What the assistant asks of the concerns above it, which stay with the workspace.
    struct Callbacks {
        // False, reported, without an open document.
        std::function<bool()> requireOpenDocument;
        // Folds what the tab's editors show into it; false, reported, when it cannot.
        std::function<bool(QUuid)> confirmEditorContent;
        std::function<DocumentTextRange()> activeSelectionRange;
        // The answer put into the active tab as one undoable edit of the assistant; false when it was refused.
        std::function<bool(DocumentTextRange range, const QString& replacement, DocumentTextRange selectionAfter)>
            applyResultEdit;
        // A change of the assistant's draft, result, settings or status.
        std::function<void()> aiChanged;
    };

    // `defaults` and `tasks` are the workspace's; the bridges the controller reads them through are made by
    // installAI.
    WorkspaceAI(const WorkspaceContext& context, UserDefaults& defaults, DelayedTaskRunner& tasks,
                Components components, Callbacks callbacks);
    ~WorkspaceAI();
    WorkspaceAI(const WorkspaceAI&) = delete;
    WorkspaceAI& operator=(const WorkspaceAI&) = delete;

    // Absent until installAI makes it over the application's network manager and key store.
    AIController* controller() const;
    // A new controller and bridges; the earlier ones, and a start still waiting for its pause, are dropped.
    void installAI(const WorkspaceAIServices& services);

    // The active document as the assistant sees it; nothing without an active tab.
    std::optional<AIDocumentSnapshot> aiDocumentSnapshot();
    // Why the draft or the result no longer fits the document (localised), or nothing when it does.
    std::optional<QString> aiRequestSourceIssueMessage(const std::shared_ptr<AIRequestDraftState>& draft) const;
    std::optional<QString> aiApplySourceIssueMessage(const std::shared_ptr<AIResultState>& result) const;
    // Prepares a request after a short pause, so that only the last of quick successive starts opens a draft;
    // the range is the floating toolbar's selection.
    void startAIAction(AITextAction action, std::optional<DocumentTextRange> range = std::nullopt);
    void prepareAIRequestDraft(AITextAction action, std::optional<DocumentTextRange> range = std::nullopt);
    void startAIRequest();
    // Applies the finished result in place of its source or below it, as one undoable edit.
    void applyAIResult(bool insertBelow);

private:
    // The bridges and the controller; the controller goes first, so that nothing it cancels on the way out
    // reaches a bridge already gone.
    struct Installed;

    // The assistant reads the tab that aiDocumentSnapshot reads, so that tab's editors hand over their input
    // first. Without an open tab there is nothing to confirm and the callers' own checks say why nothing happens.
    bool confirmAssistantDocument();
    // Dismissing a session lets go of the document reader, so every draft hands it over again.
    void connectSourceSnapshot(AIController& controller);

    const WorkspaceContext& m_context;
    UserDefaults& m_defaults;
    DelayedTaskRunner& m_tasks;
    Components m_components;
    Callbacks m_callbacks;
    // The controller reads the document and tells of its changes while this object lives; it outlives the
    // controller, whose last changes on the way out are still told.
    QObject m_alive;
    std::unique_ptr<Installed> m_installed;
    // Cancels the earlier start; it also cancels this one when the assistant goes away.
    DelayedTask m_pendingAIActionTask;
};

} // namespace lumaroo
