/*
 * Listens on its own xcb connection for client messages to the root window and sorts them into
 * startup texts and activation requests. The constructor connects, selects the root's events and
 * interns the atoms that collect() compares against. collect() drains the queue without blocking
 * and can be called again and again, since an unfinished startup text is kept between calls.
 * Without a connection it does nothing.
 */
#include "X11RootMessages.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace lumaroo::test {

namespace {

// Waits for the server's reply. The 0 lets the server create an atom nobody has named yet; no
// reply gives XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

struct X11RootMessages::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_atom_t startupBegin = XCB_ATOM_NONE;
    xcb_atom_t startupMore = XCB_ATOM_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    ~Connection()
    {
        if (connection)
            xcb_disconnect(connection);
    }
};

X11RootMessages::X11RootMessages() : m_connection(std::make_unique<Connection>())
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        // A failed xcb_connect still returns an object that must be released.
        xcb_disconnect(connection);
        return;
    }
    m_connection->connection = connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    // A message sent to the root with an event mask reaches clients that selected a bit of it:
    // startup messages are sent with property change, activation requests with the substructure
    // bits.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screens.data->root, XCB_CW_EVENT_MASK, &mask);
    m_connection->startupBegin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    m_connection->startupMore = internAtom(connection, "_NET_STARTUP_INFO");
    m_connection->activeWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
    xcb_flush(connection);
}

X11RootMessages::~X11RootMessages() = default;

QString X11RootMessages::unavailableReason() const
{
    return m_connection->connection ? QString() : QStringLiteral("no X server to listen on");
}

void X11RootMessages::collect()
{
    xcb_connection_t* connection = m_connection->connection;
    if (!connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        // The top bit marks events sent by another client, so it is masked off before comparing.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->type == m_connection->activeWindow && message->format == 32) {
                m_activationRequests.append({message->window, message->data.data32[0], message->data.data32[1]});
            } else if ((message->type == m_connection->startupBegin || message->type == m_connection->startupMore) &&
                       message->format == 8) {
                if (message->type == m_connection->startupBegin)
                    m_pendingStartupMessage.clear();
                const auto* bytes = reinterpret_cast<const char*>(message->data.data8);
                // A piece holds 20 bytes and a zero ends the text. With 45 bytes the pieces give
                // 20, 20 and 5, and the 5 completes it; a text of exactly 40 needs a third piece
                // that starts with the zero.
                const qsizetype end = qsizetype(::strnlen(bytes, 20));
                m_pendingStartupMessage.append(bytes, end);
                if (end < 20) {
                    m_startupMessages.append(m_pendingStartupMessage);
                    m_pendingStartupMessage.clear();
                }
            }
        }
        std::free(event);
    }
}

} // namespace lumaroo::test
