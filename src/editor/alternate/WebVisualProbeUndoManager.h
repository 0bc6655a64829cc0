#pragma once

#include <QObject>
#include <QPointer>

namespace lumaroo {

class WebVisualEditingController;

// Turns undo and redo commands into the controller's history steps. It keeps no stack of its own: what can be undone
// is the controller's session history, and without an owner nothing can.
class WebVisualProbeUndoManager final : public QObject {
    Q_OBJECT

public:
    explicit WebVisualProbeUndoManager(QObject* parent = nullptr);

    WebVisualEditingController* owner() const;
    void setOwner(WebVisualEditingController* owner);

    bool canUndo() const;
    bool canRedo() const;
    // Start the step and return; the step reports through the controller, never here.
    void undo();
    void redo();

private:
    void startStep(bool undo);

    QPointer<WebVisualEditingController> m_owner;
};

} // namespace lumaroo
