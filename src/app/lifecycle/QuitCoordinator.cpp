/*
 * Leads the ways of ending the application to the workspace, which decides or persists before the
 * process goes. A quit request and an interactive session end share startQuit() and wait for its
 * reply, which may come later; SIGTERM travels through a pipe to terminateWithoutQuestions(),
 * which asks nothing. A flag records that the final persistence has run, so that aboutToQuit does
 * not repeat it.
 */
#include "app/lifecycle/QuitCoordinator.h"

#include "workspace/core/MarkdownWorkspace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace lumaroo {

namespace {

// The pipe the signal handler writes into; a process has one set of signal handlers, so one pipe.
int terminationPipe[2] = {-1, -1};

extern "C" void writeTerminationByte(int)
{
    // The handler can interrupt code that is about to read errno, so the value is put back after
    // the write.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

// A supplied exit function serves both endings. Without one, a normal quit leaves the event loop,
// while a signal flushes the C streams and ends the process at once, with no destructors run.
QuitCoordinator::QuitCoordinator(MarkdownWorkspace& workspace, std::function<void(int)> exit, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_exit(exit ? exit : [](int status) { QCoreApplication::exit(status); }),
      m_endAfterSignal(exit ? exit : [](int status) {
          std::fflush(nullptr);
          ::_exit(status);
      })
{
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        application->setQuitOnLastWindowClosed(false);
#ifndef QT_NO_SESSIONMANAGER
        // Direct, because the session manager has to be answered before this signal returns.
        connect(application, &QGuiApplication::commitDataRequest, this, &QuitCoordinator::commitData,
                Qt::DirectConnection);
#endif
    }
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (!m_finalPersistenceDone)
            m_workspace.handleApplicationWillTerminate();
    });
}

QuitCoordinator::~QuitCoordinator()
{
    // The notifier exists only when both the pipe and the handler were set up, so it stands for
    // all there is to undo.
    if (m_signalNotifier) {
        ::signal(SIGTERM, SIG_DFL);
        ::close(terminationPipe[0]);
        ::close(terminationPipe[1]);
        terminationPipe[0] = terminationPipe[1] = -1;
    }
}

void QuitCoordinator::requestQuit()
{
    if (!m_workspace.canBeginDocumentOperation(true)) {
        emit quitAnswered(false);
        return;
    }
    // The request is queued and the workspace's reply may come later still, so both steps check
    // that the coordinator is alive.
    QPointer<QuitCoordinator> weak(this);
    QMetaObject::invokeMethod(
        this,
        [weak] {
            if (!weak)
                return;
            weak->startQuit([weak](bool terminate) {
                if (!weak)
                    return;
                emit weak->quitAnswered(terminate);
                if (terminate)
                    weak->m_exit(0);
            });
        },
        Qt::QueuedConnection);
}

void QuitCoordinator::startQuit(std::function<void(bool)> reply)
{
    m_workspace.handleApplicationShouldTerminate(std::move(reply));
}

bool QuitCoordinator::installTerminationSignalHandler()
{
    if (m_signalNotifier)
        return true;
    // Non-blocking, so that a full pipe cannot stall the handler and the reading loop ends when
    // the pipe is empty.
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = writeTerminationByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0) {
        ::close(terminationPipe[0]);
        ::close(terminationPipe[1]);
        terminationPipe[0] = terminationPipe[1] = -1;
        return false;
    }
    m_signalNotifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &QuitCoordinator::readTerminationSignal);
    return true;
}

void QuitCoordinator::readTerminationSignal()
{
    char bytes[16];
    while (::read(terminationPipe[0], bytes, sizeof bytes) > 0) {
    }
    terminateWithoutQuestions();
}

void QuitCoordinator::terminateWithoutQuestions()
{
    bool persisted = true;
    if (!m_finalPersistenceDone) {
        // Set before persisting, so that neither a further call nor aboutToQuit starts the final
        // persistence again.
        m_finalPersistenceDone = true;
        persisted = m_workspace.persistForForcedTermination(finalPersistenceWaitMilliseconds);
    }
    // A failed write of the drafts is not reported as a clean end to whoever sent the signal.
    m_endAfterSignal(persisted ? 0 : 1);
}

void QuitCoordinator::commitData(QSessionManager& manager)
{
#ifndef QT_NO_SESSIONMANAGER
    if (!manager.allowsInteraction()) {
        // The logout may still be cancelled by another program, so the application goes on as before.
        m_workspace.persistForForcedTermination(finalPersistenceWaitMilliseconds);
        // The final persistence flag stays unset here, so a later quit still stores what changed
        // in the meantime.
        return;
    }
    // Stays false when the workspace refuses to begin, which cancels the logout.
    bool terminate = false;
    if (m_workspace.canBeginDocumentOperation(true)) {
        QEventLoop loop;
        // Queued so that the reply comes while the loop runs: an exit() before exec() would be
        // lost and the loop would not end. The references to locals hold because this method waits
        // in exec() for the reply.
        QMetaObject::invokeMethod(
            this,
            [this, &loop, &terminate] {
                startQuit([&loop, &terminate](bool reply) {
                    terminate = reply;
                    loop.exit();
                });
            },
            Qt::QueuedConnection);
        loop.exec();
    }
    if (!terminate)
        manager.cancel();
    // Gives up the right to interact once the answer is known, so that other programs may ask
    // their questions.
    manager.release();
    emit quitAnswered(terminate);
    if (terminate)
        m_exit(0);
#else
    Q_UNUSED(manager);
#endif
}

} // namespace lumaroo
