#pragma once

#include "editor/alternate/NativeVisualEditingController.h"

#include <chrono>

namespace lumaroo {

// Adds the time of one step to its phase when timings are on, also when the step leaves by an exception. With
// timings off the clock is never read.
class NativeVisualEditingController::PhaseTimer final {
public:
    PhaseTimer(NativeVisualEditingController& controller, const char* phase)
        : m_controller(controller), m_phase(phase),
          m_start(controller.m_recordsOperationTimings ? nowNanoseconds() : -1)
    {
    }
    ~PhaseTimer()
    {
        if (m_start >= 0)
            m_controller.recordOperationTiming(QString::fromLatin1(m_phase), m_start);
    }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

    static qint64 nowNanoseconds()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    NativeVisualEditingController& m_controller;
    const char* m_phase;
    qint64 m_start;
};

} // namespace lumaroo
