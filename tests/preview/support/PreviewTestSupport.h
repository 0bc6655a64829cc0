#pragma once

#include "platform/tasks/DelayedTaskRunner.h"

#include <QTimer>

namespace lumaroo::test {

// Runs delayed work on the event loop at once, so that "later on the main queue" happens while a web
// test waits for the page.
class ImmediateTaskRunner final : public DelayedTaskRunner {
public:
    TaskID schedule(double, std::function<void()> work) override
    {
        QTimer::singleShot(0, [work = std::move(work)] { work(); });
        return ++m_next;
    }
    void cancel(TaskID) override {}

private:
    TaskID m_next = 0;
};

} // namespace lumaroo::test
