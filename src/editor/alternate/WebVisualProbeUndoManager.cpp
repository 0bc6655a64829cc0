/*
 * Forwards undo and redo to the owning controller as asynchronous history steps. Both commands
 * meet in one helper and differ by a flag, and the state queries ask the same weakly held owner.
 */
#include "editor/alternate/WebVisualProbeUndoManager.h"

#include "editor/alternate/WebVisualEditingController.h"

namespace lumaroo {

WebVisualProbeUndoManager::WebVisualProbeUndoManager(QObject* parent) : QObject(parent) {}

WebVisualEditingController* WebVisualProbeUndoManager::owner() const
{
    return m_owner.data();
}

void WebVisualProbeUndoManager::setOwner(WebVisualEditingController* owner)
{
    m_owner = owner;
}

bool WebVisualProbeUndoManager::canUndo() const
{
    return m_owner && m_owner->canUndo();
}

bool WebVisualProbeUndoManager::canRedo() const
{
    return m_owner && m_owner->canRedo();
}

void WebVisualProbeUndoManager::undo()
{
    startStep(true);
}

void WebVisualProbeUndoManager::redo()
{
    startStep(false);
}

// The lambda takes its values as parameters because a coroutine copies those into its frame,
// whereas captures would die with the temporary closure.
void WebVisualProbeUndoManager::startStep(bool undo)
{
    // The task outlives this call and holds the controller only weakly; its outcome is the controller's to show.
    [](QPointer<WebVisualEditingController> owner, bool undoing) -> QCoro::Task<> {
        if (!owner)
            co_return;
        try {
            co_await owner->performHistoryStep(undoing);
        } catch (...) {
        }
    }(m_owner, undo);
}

} // namespace lumaroo
