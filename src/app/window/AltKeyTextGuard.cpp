/*
 * Watches key events across the whole application and swallows those that would type a character
 * while Alt is held, for as long as the guard object lives.
 */
#include "app/window/AltKeyTextGuard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace lumaroo {

AltKeyTextGuard::AltKeyTextGuard(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

AltKeyTextGuard::~AltKeyTextGuard()
{
    qApp->removeEventFilter(this);
}

bool AltKeyTextGuard::typesWithAlt(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    if (!modifiers.testFlag(Qt::AltModifier) || modifiers.testFlag(Qt::ControlModifier) ||
        modifiers.testFlag(Qt::MetaModifier))
        return false;
    const QString text = event.text();
    // Alt+Left carries no text and Alt+Enter a control character, so both pass through.
    return !text.isEmpty() && text.front().isPrint();
}

bool AltKeyTextGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // A key reaches the QWindow, which is no widget, before Qt hands it to a widget; dropping it
    // there would also take it from open menus.
    if (!watched->isWidgetType() || qobject_cast<QMenu*>(watched) || qobject_cast<QMenuBar*>(watched))
        return false;
    return typesWithAlt(*static_cast<QKeyEvent*>(event));
}

} // namespace lumaroo
