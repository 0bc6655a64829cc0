/*
 * Takes Tab and Return ahead of the base class while a controller is set, and leaves the other
 * keys to DirectEditingTextView. Without a controller both keys go to the base class as well.
 */
#include "editor/alternate/NativeVisualEditingTextView.h"

#include "editor/alternate/NativeVisualEditingController.h"

#include <QKeyEvent>
#include <QMimeData>

namespace lumaroo {

namespace {

// Qt usually reports Shift+Tab as Key_Backtab. Shift is not among the excluded modifiers, so both
// forms count, while Ctrl+Tab does not.
bool isTabKey(const QKeyEvent& event)
{
    const bool tab = event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab;
    return tab && !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool isReturnKey(const QKeyEvent& event)
{
    const bool key = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    return key && !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

NativeVisualEditingController* NativeVisualEditingTextView::controller() const
{
    return m_controller.data();
}

void NativeVisualEditingTextView::setController(NativeVisualEditingController* controller)
{
    // The weak pointer here and the base class's direct controller are set together, so key
    // handling and the base never follow different controllers.
    m_controller = controller;
    setDirectController(controller);
}

void NativeVisualEditingTextView::keyPressEvent(QKeyEvent* event)
{
    NativeVisualEditingController* owner = m_controller.data();
    if (owner && isTabKey(*event)) {
        // Tab is a list command and never a tab character, also when the command is refused.
        event->accept();
        owner->handleTab(event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier));
        return;
    }
    if (owner && isReturnKey(*event)) {
        event->accept();
        // The key is already accepted, so during a handoff or a composition Return does nothing at
        // all.
        if (owner->isSuspendedForHandoff() || owner->hasComposition() || hasMarkedText())
            return;
        // A Return that the controller does not handle goes on to the base class like other keys.
        if (owner->handleReturn())
            return;
    }
    DirectEditingTextView::keyPressEvent(event);
}

void NativeVisualEditingTextView::applyBlockFormats(QTextDocument*) const {}

QString NativeVisualEditingTextView::plainTextFromMimeData(const QMimeData* source) const
{
    // Plain text only: no HTML, images or file URLs reach the display.
    if (!source || !source->hasFormat(QStringLiteral("text/plain")))
        return QString();
    return source->text();
}

} // namespace lumaroo
