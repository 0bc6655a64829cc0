#include "editor/alternate/DirectUndoManager.h"

#include "editor/alternate/DirectEditingController.h"

#include <exception>

namespace lumaroo {

void DirectUndoManager::setController(DirectEditingController* controller)
{
    m_controller = controller;
    m_controllerObject = controller ? controller->controllerObject() : nullptr;
}

DirectEditingController* DirectUndoManager::controller() const
{
    return m_controllerObject ? m_controller : nullptr;
}

bool DirectUndoManager::canUndo() const
{
    const DirectEditingController* target = controller();
    return target && target->canUndo();
}

bool DirectUndoManager::canRedo() const
{
    const DirectEditingController* target = controller();
    return target && target->canRedo();
}

void DirectUndoManager::undo()
{
    undoRedo(true);
}

void DirectUndoManager::redo()
{
    undoRedo(false);
}

void DirectUndoManager::undoRedo(bool undo)
{
    DirectEditingController* target = controller();
    if (!target)
        return;
    // The controller keeps what went wrong in its own state; the key or menu item that asked has nothing to show.
    try {
        target->undoRedo(undo);
    } catch (const std::exception&) {
    }
}

} // namespace lumaroo
