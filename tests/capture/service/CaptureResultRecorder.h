#pragma once

#include "capture/geometry/ScreenCaptureOperations.h"
#include "support/HangGuard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QList>
#include <QTimer>

#include <memory>

namespace lumaroo::test {

// Every result a capture delivers, in order, so that a second delivery shows.
class CaptureResultRecorder final {
public:
    ScreenCaptureCompletion completion()
    {
        return [state = m_state](const ScreenCaptureResult& result) {
            state->results.append(result);
            if (state->waiting)
                state->waiting->quit();
        };
    }

    const QList<ScreenCaptureResult>& results() const { return m_state->results; }
    qsizetype count() const { return m_state->results.size(); }

    // Runs the event loop until the first result arrives (the capture's worker reports through it).
    void waitForResult(const char* what = "the capture") const
    {
        if (m_state->results.isEmpty()) {
            HangGuard guard(what);
            QEventLoop loop;
            m_state->waiting = &loop;
            loop.exec();
            m_state->waiting = nullptr;
        }
        settle();
    }

    // A few more turns of the event loop, for anything that would come after the result.
    static void settle()
    {
        for (int turn = 0; turn < 5; ++turn) {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

private:
    struct State {
        QList<ScreenCaptureResult> results;
        QEventLoop* waiting = nullptr;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

inline bool isCancelled(const ScreenCaptureResult& result)
{
    return std::holds_alternative<ScreenCaptureCancelled>(result);
}

inline std::optional<ScreenCaptureFailure> failureOf(const ScreenCaptureResult& result)
{
    if (const auto* failure = std::get_if<ScreenCaptureFailure>(&result))
        return *failure;
    return std::nullopt;
}

inline QImage capturedImage(const ScreenCaptureResult& result)
{
    if (const auto* payload = std::get_if<ScreenCapturePayload>(&result))
        return QImage::fromData(payload->pngData, "PNG");
    return {};
}

} // namespace lumaroo::test
