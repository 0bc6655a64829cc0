#pragma once

#include "editor/alternate/DirectEditingTextView.h"

#include <QPointer>

namespace lumaroo {

class NativeEditingProbeController;

// The direct source editor's text view. Its controller attaches it and decides every change; the view holds the
// controller weakly and its undo manager forwards to it.
class NativeEditingProbeTextView final : public DirectEditingTextView {
public:
    explicit NativeEditingProbeTextView(QWidget* parent = nullptr) : DirectEditingTextView(parent) {}

    NativeEditingProbeController* probeController() const;
    NativeProbeUndoManager& journalUndoManager() { return undoManager(); }

private:
    friend class NativeEditingProbeController;
    void setProbeController(NativeEditingProbeController* controller);

    QPointer<NativeEditingProbeController> m_probeController;
};

} // namespace lumaroo
