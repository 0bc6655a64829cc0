#pragma once

#include "support/AppFixture.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>

namespace lumaroo::test {

// The button the main window's toolbar shows for the action of this name, as a user finds it on screen.
inline QToolButton* mainToolbarButton(AppFixture& f, const QString& name)
{
    for (QToolBar* bar : f.window().findChildren<QToolBar*>()) {
        for (QAction* action : bar->actions()) {
            if (action->objectName() == name)
                return qobject_cast<QToolButton*>(bar->widgetForAction(action));
        }
    }
    return nullptr;
}

} // namespace lumaroo::test
