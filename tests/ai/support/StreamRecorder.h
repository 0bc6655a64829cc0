#pragma once

#include "ai/engines/AIStream.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace lumaroo::test {

// Everything one stream reported, collected until it ended.
struct StreamOutcome {
    QStringList elements;
    std::optional<bool> truncated; // set when it finished
    std::optional<AIStreamFailure> failure;
};

// Runs the event loop until the stream ends (a generous guard ends a hung test instead of timing anything).
inline StreamOutcome recordUntilEnd(AIStream& stream, const std::function<void(StreamOutcome&)>& onElement = {})
{
    StreamOutcome outcome;
    QEventLoop loop;
    QObject::connect(&stream, &AIStream::received, &loop, [&](const QString& text) {
        outcome.elements.append(text);
        if (onElement)
            onElement(outcome);
    });
    QObject::connect(&stream, &AIStream::finished, &loop, [&](bool truncated) {
        outcome.truncated = truncated;
        loop.quit();
    });
    QObject::connect(&stream, &AIStream::failed, &loop, [&](const AIStreamFailure& failure) {
        outcome.failure = failure;
        loop.quit();
    });
    // A safety net for a stream that never ends, generous enough for a loaded machine.
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    loop.exec();
    return outcome;
}

} // namespace lumaroo::test
