#pragma once

#include <QObject>
#include <QPointer>

namespace lumaroo {

class DirectEditingController;

// What a direct text view answers for its undo manager: no stack of its own, every question and request goes to
// the controller's session history. Refusals are dropped here; they show in the controller's state and in the
// undo actions that canUndo and canRedo disable.
class DirectUndoManager final {
public:
    DirectUndoManager() = default;
    DirectUndoManager(const DirectUndoManager&) = delete;
    DirectUndoManager& operator=(const DirectUndoManager&) = delete;

    // Held weakly: the controller's life rests with its owners, never with the view.
    void setController(DirectEditingController* controller);
    DirectEditingController* controller() const;

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();

private:
    void undoRedo(bool undo);

    QPointer<QObject> m_controllerObject;
    DirectEditingController* m_controller = nullptr;
};

// The two editors' managers are one type under their own names.
using NativeProbeUndoManager = DirectUndoManager;
using NativeVisualUndoManager = DirectUndoManager;

} // namespace lumaroo
