#pragma once

#include <QObject>

class QSocketNotifier;

namespace lumaroo {

// Turns SIGTERM and SIGINT into a signal on the main thread, so that they run the same quit as the window's
// close button instead of ending the process mid-write. One per process.
class TerminationSignalWatcher final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignalWatcher(QObject* parent = nullptr);
    ~TerminationSignalWatcher() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void terminationRequested();

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace lumaroo
