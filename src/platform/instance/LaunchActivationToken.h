#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace lumaroo {

// What the desktop gave a launch so that the window it leads to may come forward past the desktop's
// focus-stealing prevention: an xdg-activation token on Wayland, a startup-notification id on X11. A later
// launch that only hands its files over passes these on to the running window, which then comes forward in
// its place.
struct LaunchActivationToken {
    QString xdgActivationToken;
    QString startupId;

    bool isEmpty() const { return xdgActivationToken.isEmpty() && startupId.isEmpty(); }

    // XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID, read before the application object exists (the X11
    // platform takes the startup id out of the environment when it connects). A value that is not well formed
    // is left out.
    static LaunchActivationToken fromEnvironment();
    // Tokens are opaque to us but travel between processes: printable ASCII without spaces, and short.
    static bool isWellFormed(const QString& value);
    // The X server time a startup id carries after its last "_TIME", when it carries one.
    static std::optional<quint32> startupTime(const QString& startupId);

    friend bool operator==(const LaunchActivationToken&, const LaunchActivationToken&) = default;
};

} // namespace lumaroo

Q_DECLARE_METATYPE(lumaroo::LaunchActivationToken)
