#pragma once

#include "platform/instance/LaunchActivationToken.h"

#include <QString>

class QWidget;

namespace lumaroo {

// Brings the main window forward for a launch that handed its files over: the desktop let that launch take
// the focus, and the token it was given lets the running window take it instead. On Wayland the token goes to
// the compositor through Qt's activation request; on X11 the startup id's time stamps the activation request
// and its startup notification is completed, so that the launcher stops showing a launch in progress. Each
// step is recorded under the logging category "lumaroo.window.activation" (off unless QT_LOGGING_RULES turns
// its debug messages on).
class WindowActivation final {
public:
    // What was done, in the words of the record.
    static QString bringForward(QWidget& window, const LaunchActivationToken& activation);

private:
    static QString activateOnWayland(QWidget& window, const QString& token);
    static QString activateOnX11(QWidget& window, const QString& startupId);
};

} // namespace lumaroo
