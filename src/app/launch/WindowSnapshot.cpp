/*
 * Starts a timer for the delay given in the environment, then has the window render itself and
 * saves the result as a PNG.
 */
#include "app/launch/WindowSnapshot.h"

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace lumaroo {

void WindowSnapshot::scheduleFromEnvironment(QWidget* window)
{
    const QString path = qEnvironmentVariable(pathVariable);
    if (path.isEmpty() || !window)
        return;
    bool ok = false;
    int delay = qEnvironmentVariableIntValue(delayVariable, &ok);
    // An unset, unreadable or negative delay becomes 4000; 0 is kept.
    if (!ok || delay < 0)
        delay = 4000;
    QPointer<QWidget> target(window);
    // The window is also the timer's context, so one destroyed before the delay ends is not
    // grabbed.
    QTimer::singleShot(delay, window, [target, path] {
        if (!grab(target, path))
            std::fprintf(stderr, "lumaroo-markdown: could not write the window snapshot to %s\n", qPrintable(path));
    });
}

bool WindowSnapshot::grab(QWidget* window, const QString& path)
{
    if (!window || !window->isVisible())
        return false;
    const QPixmap image = window->grab();
    return !image.isNull() && image.save(path, "PNG");
}

} // namespace lumaroo
