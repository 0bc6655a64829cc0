/*
 * Carries SIGTERM and SIGINT out of the signal handler through a socket pair: the handler writes a
 * byte at one end, a notifier at the other wakes the event loop, and readSignal() emits
 * terminationRequested().
 */
#include "app/launch/TerminationSignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumaroo {

namespace {

// A signal handler may only write to a descriptor; the pair carries the signal over to the event loop.
int signalPipe[2] = {-1, -1};

void forwardSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

} // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent) : QObject(parent)
{
    // Non-blocking at both ends: the handler cannot hang on a full buffer, and the reading loop
    // stops once nothing is left.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignalWatcher::readSignal);
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignalWatcher::~TerminationSignalWatcher()
{
    // Without a notifier the constructor stopped early, so there are no handlers to reset and no
    // descriptors to close.
    if (!m_notifier)
        return;
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void TerminationSignalWatcher::readSignal()
{
    char buffer[16];
    // Emptying the socket lets several signals that arrived together give one emission.
    while (::read(signalPipe[1], buffer, sizeof buffer) > 0) {
    }
    emit terminationRequested();
}

} // namespace lumaroo
