#pragma once

// How long the main thread keeps the window from answering, per named action of a scripted session.
//
// Two views of the same thing:
// - a watchdog thread posts a ping to the main thread, waits for the reply, and posts the next one 10 ms after the
//   last; a ping's time to its reply is how long the event loop could not answer then (a step of the main thread, or
//   a queue of them). The longest reply while an action runs is the action's longest main-thread step as a window
//   manager's ping would see it.
// - the application's notify() times every outermost event dispatch, so the longest single step is also known with
//   the event and the receiver that began it.
// A step can last longer than anything may wait for it: once one reply is later than the cap, the watchdog prints
// what it has and ends the process, since the main thread may never come back.

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumaroo::bench {

inline qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One named action of the script as the watchdog and the dispatch timing saw it.
struct WatchedAction {
    std::string run;  // the document the script runs over ("10 kB", "10 MB")
    std::string name; // what the user did
    qint64 startNs = 0;
    qint64 endNs = 0;
    double longestReplyMs = 0;    // the watchdog's longest ping
    double longestStepMs = 0;     // the longest outermost dispatch
    std::string longestStepEvent; // its receiver's class and event type
    int stepsOver50 = 0;
    bool overCap = false;
    std::string note;
};

class EventLoopWatchdog final : public QObject {
public:
    // `capSeconds`: a reply later than this stops the process, after `printStuck` showed what was measured.
    EventLoopWatchdog(double capSeconds, std::function<void(const std::vector<WatchedAction>&)> printStuck)
        : m_capNs(qint64(capSeconds * 1e9)), m_printStuck(std::move(printStuck))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~EventLoopWatchdog() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_replied.notify_all();
        m_thread.join();
    }

    // Main thread: begins an action; the previous one, if any, ends now.
    void begin(const std::string& run, const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        const qint64 now = steadyNowNs();
        if (!m_actions.empty() && m_actions.back().endNs == 0)
            m_actions.back().endNs = now;
        WatchedAction action;
        action.run = run;
        action.name = name;
        action.startNs = now;
        m_actions.push_back(action);
        m_current = int(m_actions.size()) - 1;
    }
    // Main thread: ends the current action; pings and steps until the next begin belong to no action.
    void end(bool overCap = false, const std::string& note = {})
    {
        std::lock_guard lock(m_mutex);
        if (m_current < 0)
            return;
        WatchedAction& action = m_actions[size_t(m_current)];
        action.endNs = steadyNowNs();
        action.overCap = overCap;
        action.note = note;
        m_current = -1;
    }
    // Main thread: one outermost dispatch ended.
    void stepEnded(qint64 durationNs, const char* receiverClass, int eventType)
    {
        std::lock_guard lock(m_mutex);
        if (m_current < 0)
            return;
        WatchedAction& action = m_actions[size_t(m_current)];
        const double milliseconds = double(durationNs) / 1e6;
        if (milliseconds >= 50)
            ++action.stepsOver50;
        if (milliseconds > action.longestStepMs) {
            action.longestStepMs = milliseconds;
            action.longestStepEvent = std::string(receiverClass) + " " + eventName(eventType);
        }
    }

    std::vector<WatchedAction> actions() const
    {
        std::lock_guard lock(m_mutex);
        return m_actions;
    }

    static std::string eventName(int type)
    {
        switch (type) {
        case QEvent::Timer:
            return "Timer";
        case QEvent::MetaCall:
            return "MetaCall";
        case QEvent::UpdateRequest:
            return "UpdateRequest";
        case QEvent::Paint:
            return "Paint";
        case QEvent::KeyPress:
            return "KeyPress";
        case QEvent::Resize:
            return "Resize";
        case QEvent::LayoutRequest:
            return "LayoutRequest";
        case QEvent::MouseButtonPress:
            return "MousePress";
        case QEvent::MouseButtonRelease:
            return "MouseRelease";
        case QEvent::DeferredDelete:
            return "DeferredDelete";
        case QEvent::Expose:
            return "Expose";
        case QEvent::SockAct:
            return "SockAct";
        default:
            return "event " + std::to_string(type);
        }
    }

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() != pingType())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_answered = m_sent;
        }
        m_replied.notify_all();
    }

private:
    static QEvent::Type pingType()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    // The part of the wait [from, to] that falls inside each action, as that action's unresponsive time: a wait that
    // began at the end of one action and lasted into the next counts for each with its own share.
    void attribute(qint64 from, qint64 to)
    {
        for (WatchedAction& action : m_actions) {
            const qint64 begin = std::max(from, action.startNs);
            const qint64 end = std::min(to, action.endNs ? action.endNs : to);
            if (end > begin)
                action.longestReplyMs = std::max(action.longestReplyMs, double(end - begin) / 1e6);
        }
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            const qint64 posted = steadyNowNs();
            ++m_sent;
            QCoreApplication::postEvent(this, new QEvent(pingType()));
            while (!m_stop && m_answered != m_sent) {
                m_replied.wait_for(lock, std::chrono::milliseconds(5));
                if (steadyNowNs() - posted > m_capNs) {
                    attribute(posted, steadyNowNs());
                    if (m_current >= 0) {
                        m_actions[size_t(m_current)].overCap = true;
                        m_actions[size_t(m_current)].note = "one step never ended; the run stopped here";
                    }
                    const std::vector<WatchedAction> soFar = m_actions;
                    lock.unlock();
                    if (m_printStuck)
                        m_printStuck(soFar);
                    std::fflush(stdout);
                    std::_Exit(2);
                }
            }
            if (m_stop)
                break;
            attribute(posted, steadyNowNs());
            const qint64 next = posted + 10'000'000;
            while (!m_stop && steadyNowNs() < next)
                m_replied.wait_for(lock, std::chrono::nanoseconds(std::max<qint64>(next - steadyNowNs(), 0)));
        }
    }

    const qint64 m_capNs;
    std::function<void(const std::vector<WatchedAction>&)> m_printStuck;
    mutable std::mutex m_mutex;
    std::condition_variable m_replied;
    bool m_stop = false;
    quint64 m_sent = 0;
    quint64 m_answered = 0;
    int m_current = -1;
    std::vector<WatchedAction> m_actions;
    std::thread m_thread;
};

// The application object whose notify() times each outermost dispatch for the watchdog.
class WatchedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    EventLoopWatchdog* watchdog = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ != 0 || !watchdog) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const int type = event->type();
        const char* receiverClass = receiver ? receiver->metaObject()->className() : "";
        const qint64 start = steadyNowNs();
        const bool handled = QApplication::notify(receiver, event);
        if (watchdog)
            watchdog->stepEnded(steadyNowNs() - start, receiverClass, type);
        --m_depth;
        return handled;
    }

private:
    int m_depth = 0;
};

} // namespace lumaroo::bench
