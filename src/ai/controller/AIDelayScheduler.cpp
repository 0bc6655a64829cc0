/*
 * Runs delayed work on a single-shot QTimer that has no parent and schedules its own deletion,
 * either when it fires or when the returned function cancels it.
 */
#include "ai/controller/AIDelayScheduler.h"

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace lumaroo {

std::function<void()> TimerAIDelayScheduler::schedule(double seconds, std::function<void()> work)
{
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, work = std::move(work)] {
        timer->deleteLater();
        work();
    });
    // Rounds to whole milliseconds: 0.25 s gives 250, and 0.0004 s gives 0.
    timer->start(static_cast<int>(std::lround(seconds * 1000)));
    // Becomes null once the timer is deleted, so a late or repeated cancel does nothing.
    QPointer<QTimer> guarded(timer);
    return [guarded] {
        if (guarded) {
            guarded->stop();
            guarded->deleteLater();
        }
    };
}

} // namespace lumaroo
