#include "app/window/WindowActivation.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWidget>

#if defined(LUMAROO_HAVE_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#endif

Q_LOGGING_CATEGORY(lumarooWindowActivation, "lumaroo.window.activation", QtWarningMsg)

namespace lumaroo {

namespace {

constexpr const char* xdgActivationVariable = "XDG_ACTIVATION_TOKEN";

#if defined(LUMAROO_HAVE_XCB) && QT_CONFIG(xcb)
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_window_t root = reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return root;
}

// The startup-notification message that ends a launch: "remove: ID=<id>", its value quoted, sent to the root
// in pieces of 20 bytes (the first as _NET_STARTUP_INFO_BEGIN), its closing NUL included.
void completeStartup(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, const QString& startupId)
{
    QByteArray quoted = startupId.toLatin1();
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    QByteArray text = "remove: ID=\"" + quoted + '"';
    text.append('\0');
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    for (qsizetype offset = 0; offset < text.size(); offset += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = offset == 0 ? begin : more;
        std::memcpy(event.data.data8, text.constData() + offset, std::min<qsizetype>(20, text.size() - offset));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

// Asks the window manager to activate `window` as an application's request made at `time`: the moment the
// person launched, which focus-stealing prevention weighs against their latest input elsewhere.
void requestActivation(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, quint32 time)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = internAtom(connection, "_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 1;
    event.data.data32[1] = time;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}
#endif

} // namespace

QString WindowActivation::bringForward(QWidget& window, const LaunchActivationToken& activation)
{
    const QString platform = QGuiApplication::platformName();
    QString record;
    if (platform.startsWith(QLatin1String("wayland")) && !activation.xdgActivationToken.isEmpty())
        record = activateOnWayland(window, activation.xdgActivationToken);
    else if (platform == QLatin1String("xcb") && !activation.startupId.isEmpty())
        record = activateOnX11(window, activation.startupId);
    else {
        window.activateWindow();
        record = QStringLiteral("activation requested without a token");
    }
    qCDebug(lumarooWindowActivation).noquote() << record;
    return record;
}

QString WindowActivation::activateOnWayland(QWidget& window, const QString& token)
{
    // Qt's Wayland shell reads the token from the environment when the window asks to be activated, and takes it
    // out once it has gone to the compositor. A compositor without the activation protocol leaves it there; it
    // must not then reach the programs this one starts, nor a later activation.
    qputenv(xdgActivationVariable, token.toLatin1());
    window.activateWindow();
    const bool taken = !qEnvironmentVariableIsSet(xdgActivationVariable);
    qunsetenv(xdgActivationVariable);
    return taken ? QStringLiteral("xdg-activation token %1 handed to the compositor").arg(token)
                 : QStringLiteral("xdg-activation token %1 not taken: the compositor offers no activation").arg(token);
}

QString WindowActivation::activateOnX11(QWidget& window, const QString& startupId)
{
    window.activateWindow();
#if defined(LUMAROO_HAVE_XCB) && QT_CONFIG(xcb)
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    const auto handle = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = connection ? rootOf(connection, handle) : xcb_window_t(XCB_WINDOW_NONE);
    if (root == XCB_WINDOW_NONE)
        return QStringLiteral("startup id %1 not used: no X server answered").arg(startupId);
    const quint32 time = LaunchActivationToken::startupTime(startupId).value_or(quint32(XCB_CURRENT_TIME));
    requestActivation(connection, root, handle, time);
    completeStartup(connection, root, handle, startupId);
    xcb_flush(connection);
    return QStringLiteral("startup id %1 completed; activation requested at X time %2").arg(startupId).arg(time);
#else
    return QStringLiteral("startup id %1 not used: built without X11 support").arg(startupId);
#endif
}

} // namespace lumaroo
