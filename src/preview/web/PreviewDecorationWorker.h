#pragma once

#include "platform/tasks/SerialQueue.h"
#include "preview/web/WebPreviewCoordinator.h"

#include <QObject>

namespace lumaroo {

// Decorates preview pages one at a time on a thread of its own, so that a page of megabytes never
// holds the main thread; each result comes back on the thread that owns the worker, in order, and not
// at all once the worker is gone.
class PreviewDecorationWorker final : public QObject, public PreviewDecorationRunner {
    Q_OBJECT
public:
    explicit PreviewDecorationWorker(QObject* parent = nullptr);
    ~PreviewDecorationWorker() override;

    void run(std::function<std::optional<DecoratedPreviewPage>()> work,
             std::function<void(std::optional<DecoratedPreviewPage>)> done) override;

    // Blocks until the decorations asked for so far have run; for shutdown and tests.
    void waitForIdle() { m_queue.waitForIdle(); }

private:
    SerialQueue m_queue;
};

} // namespace lumaroo
