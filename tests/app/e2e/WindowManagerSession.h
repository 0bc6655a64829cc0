#pragma once

#include "support/TemporaryDirectory.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace lumaroo::test {

// A window manager in charge of the test's X server, as a new user's desktop has one: the one already
// running if there is one, otherwise openbox over the private folders, ended with the session.
class WindowManagerSession final {
public:
    WindowManagerSession() = default;
    WindowManagerSession(const WindowManagerSession&) = delete;
    WindowManagerSession& operator=(const WindowManagerSession&) = delete;
    ~WindowManagerSession();

    // Why no window manager can be had here (the row is then skipped), or empty: the caller then checks
    // XdotoolDriver::windowManagerRunning(), since one that failed to take the display is a failure.
    QString start(const QProcessEnvironment& environment);

private:
    QProcess m_process;
};

} // namespace lumaroo::test
