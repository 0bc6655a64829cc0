/*
 * Replaces the controller's timer, on-device model and model catalogue with versions a test can
 * steer. Delayed work runs when the test advances the clock, the model answers on a later turn of
 * the event loop, and a catalogue request waits until the test calls its callback. The arguments
 * received are kept for inspection.
 */
#pragma once

#include "ai/controller/AIController.h"
#include "platform/time/Clock.h"

#include <QTimer>

#include <map>

namespace lumaroo::test {

// Delayed work that runs only when the test moves its manual clock.
class ManualDelayScheduler final : public AIDelayScheduler {
public:
    explicit ManualDelayScheduler(ManualClock& clock) : m_clock(clock) {}

    std::function<void()> schedule(double seconds, std::function<void()> work) override
    {
        const int id = ++m_nextID;
        // The due time is cut to whole milliseconds, so 0.25 s becomes 250 ms.
        m_pending.emplace(id, Pending{m_clock.now().addMSecs(static_cast<qint64>(seconds * 1000)), std::move(work)});
        // Erasing an id that is gone does nothing, so cancelling after the work has run has no
        // effect. The function refers to this scheduler and must not be called after its
        // destruction.
        return [this, id] { m_pending.erase(id); };
    }

    // Moves the clock and runs the work that has become due, in order.
    void advance(double seconds)
    {
        m_clock.advance(seconds);
        // The map is walked by id, so work that falls due in the same step runs in the order it
        // was scheduled.
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->second.due > m_clock.now()) {
                ++it;
                continue;
            }
            // The entry is removed before its work runs, so work that calls its own cancel
            // function finds nothing to erase and the iterator already points past it.
            auto work = std::move(it->second.work);
            it = m_pending.erase(it);
            work();
        }
    }

    size_t pendingCount() const { return m_pending.size(); }

private:
    struct Pending {
        QDateTime due;
        std::function<void()> work;
    };
    ManualClock& m_clock;
    int m_nextID = 0;
    std::map<int, Pending> m_pending;
};

class FakeOnDeviceModel final : public OnDeviceLanguageModel {
public:
    bool available = false;
    QString answer = QStringLiteral("on-device answer");
    // Index 0 holds the instructions and index 1 the prompt of the latest call. It is mutable
    // because respond is const.
    mutable QStringList prompts;

    bool isAvailable() const override { return available; }
    void respond(const QString& instructions, const QString& prompt,
                 std::function<void(std::optional<QString>)> done) const override
    {
        prompts = {instructions, prompt};
        // Answering from the event loop lets the caller see its streaming state first. The text is
        // copied now, so a later change of answer doesn't affect it.
        QTimer::singleShot(0, [done, text = answer] { done(text); });
    }
};

// A catalogue that answers when the test says so.
class FakeModelCatalog final : public AIModelCatalogFetching {
public:
    struct Call {
        AICloudProvider provider;
        QString baseURL;
        QString apiKey;
        std::function<void(AIModelCatalogOutcome)> done;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Call>> calls;

    std::function<void()> fetchModels(AICloudProvider provider, const QString& baseURL, const QString& apiKey,
                                      std::function<void(AIModelCatalogOutcome)> done) override
    {
        auto call = std::make_shared<Call>(Call{provider, baseURL, apiKey, std::move(done)});
        calls.push_back(call);
        // Cancelling only sets the flag. The callback stays callable, which lets a test deliver an
        // answer that comes too late.
        return [call] { call->cancelled = true; };
    }
};

} // namespace lumaroo::test
