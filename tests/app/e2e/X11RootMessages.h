#pragma once

#include <QByteArrayList>
#include <QList>
#include <QString>

#include <memory>

namespace lumaroo::test {

// The client messages sent to the root window of the test's X server, as a window manager and a launcher
// receive them: startup-notification messages, put together from their pieces, and activation requests.
class X11RootMessages {
public:
    struct ActivationRequest {
        quint32 window = 0;
        quint32 source = 0;
        quint32 time = 0;
    };

    X11RootMessages();
    ~X11RootMessages();
    // Empty when listening works; else why not.
    QString unavailableReason() const;

    // Reads what has arrived so far.
    void collect();
    const QByteArrayList& startupMessages() const { return m_startupMessages; }
    const QList<ActivationRequest>& activationRequests() const { return m_activationRequests; }

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
    QByteArray m_pendingStartupMessage;
    QByteArrayList m_startupMessages;
    QList<ActivationRequest> m_activationRequests;
};

} // namespace lumaroo::test
