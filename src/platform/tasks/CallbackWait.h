#pragma once

#include <QObject>
#include <QVariant>

#include <coroutine>
#include <exception>
#include <utility>

namespace lumaroo {

// One suspension of a task: a callback, a timer or the tear-down of what it waits on ends it,
// whichever comes first, exactly once. The task resumes from the event loop, never inside the
// callback that ended the wait.
class CallbackWait final : public QObject {
public:
    CallbackWait() = default;

    void succeed(QVariant value = {})
    {
        if (m_done) {
            return;
        }
        m_value = std::move(value);
        finish();
    }

    void fail(std::exception_ptr error)
    {
        if (m_done) {
            return;
        }
        m_error = std::move(error);
        finish();
    }

    bool isDone() const { return m_done; }

    // What the task awaits: a handle on this wait, which stays where the task's frame keeps it.
    struct Awaiter {
        CallbackWait* wait;

        bool await_ready() const noexcept { return wait->m_done; }
        void await_suspend(std::coroutine_handle<> handle) { wait->m_handle = handle; }
        QVariant await_resume() const
        {
            if (wait->m_error) {
                std::rethrow_exception(wait->m_error);
            }
            return wait->m_value;
        }
    };

    Awaiter awaiter() { return Awaiter{this}; }

private:
    void finish()
    {
        m_done = true;
        if (!m_handle) {
            return;
        }
        const std::coroutine_handle<> handle = std::exchange(m_handle, {});
        QMetaObject::invokeMethod(
            this, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    bool m_done = false;
    QVariant m_value;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_handle;
};

} // namespace lumaroo
