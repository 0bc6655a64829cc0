/*
 * Grabs a still image of each requested screen through Qt and tells how long hidden windows need
 * to vanish first. The wait is not made here: freeze grabs at once, so a caller that has just
 * hidden windows must let settleMilliseconds pass before calling it. That time depends on
 * isCompositorRunning, which asks the X server directly and answers false in a build without XCB.
 */
#include "capture/service/X11DisplayCaptureSource.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

#if defined(LUMAROO_HAVE_XCB) && QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace lumaroo {

FrozenDisplays X11DisplayCaptureSource::freeze(const QList<ScreenCaptureGeometry::Display>& displays)
{
    FrozenDisplays frozen;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const ScreenCaptureGeometry::Display& display : displays) {
        const auto screen = std::find_if(screens.cbegin(), screens.cend(),
                                         [&](const QScreen* s) { return displayID(*s) == display.id; });
        // A display whose screen is gone is skipped, as is a null grab below, so the result can
        // hold fewer screens than were asked for.
        if (screen == screens.cend())
            continue;
        QImage image = (*screen)->grabWindow(0).toImage();
        if (!image.isNull())
            frozen.screens.insert(display.id, {display.frame, std::move(image)});
    }
    return frozen;
}

int X11DisplayCaptureSource::settleMilliseconds() const
{
    // Asked anew on every call, so a compositor started or stopped in the meantime changes the
    // answer.
    return isCompositorRunning() ? compositorSettleMilliseconds : repaintSettleMilliseconds;
}

bool X11DisplayCaptureSource::isCompositorRunning()
{
#if defined(LUMAROO_HAVE_XCB) && QT_CONFIG(xcb)
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The screen number is what follows the dot of the display name (":0.1"); one screen is 0.
    int screenNumber = 0;
    const QByteArray displayName = qgetenv("DISPLAY");
    const qsizetype dot = displayName.lastIndexOf('.');
    // A dot before the colon belongs to a host name, not to a screen: "a.b:0" keeps 0, while
    // ":0.1" gives 1.
    if (dot > displayName.lastIndexOf(':'))
        screenNumber = std::atoi(displayName.constData() + dot + 1);
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    // The 1 means only if it exists: the server then answers XCB_ATOM_NONE for a name nobody has
    // used, instead of creating the atom.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(selection.size()), selection.constData()),
        nullptr);
    if (!atom)
        return false;
    const xcb_atom_t name = atom->atom;
    std::free(atom);
    if (name == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, name), nullptr);
    if (!owner)
        return false;
    const bool running = owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return running;
#else
    return false;
#endif
}

} // namespace lumaroo
