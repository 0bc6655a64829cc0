#pragma once

#include <QObject>

#include <functional>

class QSessionManager;
class QSocketNotifier;

namespace lumaroo {

class MarkdownWorkspace;

// Every way the application can end goes through here, so that nothing unsaved is lost:
// - the Quit command and the main window's close button ask the workspace whether a document
//   operation may begin, and if so start its quit on the next turn of the event loop; a terminate
//   answer quits the application, whose aboutToQuit runs the workspace's last persistence;
// - the X11 session's end runs the same flow in a local event loop when the user may be asked, and
//   cancels the logout when the answer is to stay; without interaction it persists what it can;
// - SIGTERM (how a Wayland session usually ends) wakes the event loop through a self-pipe; nobody
//   can answer a question then, so drafts and history of every tab are written, no document file,
//   and the process ends at once with status 0 (1 when the drafts could not be written), without
//   waiting for a history write still running after the final persistence's wait or for the teardown
//   of the windows: the drafts already hold every unsaved text, and a write cut short is as safe as
//   after a crash.
// The application turns off quitOnLastWindowClosed, so that nothing else ends it. One per process.
class QuitCoordinator final : public QObject {
    Q_OBJECT
public:
    // How long the final persistence may wait for history writes and file operations to end, once the
    // drafts are stored: a session that ends sends SIGKILL soon after SIGTERM.
    static constexpr int finalPersistenceWaitMilliseconds = 2'000;

    // `exit` ends the process's event loop with a status; QCoreApplication::exit unless replaced.
    explicit QuitCoordinator(MarkdownWorkspace& workspace, std::function<void(int)> exit = {},
                             QObject* parent = nullptr);
    ~QuitCoordinator() override;

    // The Quit command and the main window's close request.
    void requestQuit();

    // Replaces how the process's event loop is ended, also after a signal (the window tests watch for it
    // instead).
    void setExit(std::function<void(int)> exit)
    {
        m_exit = exit;
        m_endAfterSignal = std::move(exit);
    }

    // Routes SIGTERM into the event loop; false when the pipe or the handler could not be set up.
    bool installTerminationSignalHandler();

    // The desktop session is ending (QGuiApplication::commitDataRequest).
    void commitData(QSessionManager& manager);

    // Persists drafts and history without asking anything, then ends the process with status 0, or 1
    // when the settings store holding the drafts could not be written.
    void terminateWithoutQuestions();

signals:
    // A quit request was answered: true when the application is ending.
    void quitAnswered(bool terminate);

private:
    void startQuit(std::function<void(bool)> reply);
    void readTerminationSignal();

    MarkdownWorkspace& m_workspace;
    std::function<void(int)> m_exit;
    // Ends the process once a signal's final persistence is done; ends it at once unless replaced.
    std::function<void(int)> m_endAfterSignal;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_finalPersistenceDone = false;
};

} // namespace lumaroo
