/*
 * Gets its order from a private thread pool limited to one thread, which both the destructor and
 * waitForIdle drain.
 */
#include "platform/tasks/SerialQueue.h"

namespace lumaroo {

SerialQueue::SerialQueue(QString label, QThread::Priority priority)
    : m_label(std::move(label)), m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1);
    m_pool->setThreadPriority(priority);
    m_pool->setObjectName(m_label);
}

SerialQueue::~SerialQueue()
{
    m_pool->waitForDone();
}

void SerialQueue::async(std::function<void()> job)
{
    m_pool->start(std::move(job));
}

// Must not be called from a job of this queue, which would wait for itself.
void SerialQueue::waitForIdle()
{
    m_pool->waitForDone();
}

} // namespace lumaroo
