/*
 * Stops the process through qFatal, naming the operation, when a call comes from outside the
 * application object's thread; without an application object nothing is checked.
 */
#include "editor/alternate/DirectEditingController.h"

#include <QCoreApplication>
#include <QThread>

namespace lumaroo {

void requireDirectEditingMainThread(const char* operation)
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        qFatal("The direct editing operation %s was called off the main thread", operation);
}

} // namespace lumaroo
