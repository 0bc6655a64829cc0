/*
 * Keeps two references to one controller in step: the typed weak pointer read here and the direct
 * controller of the base view.
 */
#include "editor/alternate/NativeEditingProbeTextView.h"

#include "editor/alternate/NativeEditingProbeController.h"

namespace lumaroo {

NativeEditingProbeController* NativeEditingProbeTextView::probeController() const
{
    return m_probeController.data();
}

void NativeEditingProbeTextView::setProbeController(NativeEditingProbeController* controller)
{
    m_probeController = controller;
    setDirectController(controller);
}

} // namespace lumaroo
