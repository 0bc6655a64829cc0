#pragma once

#include "ai/engines/AIEngineError.h"

#include <QObject>
#include <QString>

namespace lumaroo {

// One answer as it arrives. Every `received` carries the whole answer so far, so a consumer replaces what it shows.
// Signals come from the event loop, never from inside the call that made the stream, and none comes after `cancel`
// or after the stream ended.
class AIStream : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Ends the request; the stream stays silent afterwards.
    virtual void cancel() = 0;
    bool isActive() const { return !m_ended; }

signals:
    void received(const QString& wholeText);
    // `truncated`: the answer is incomplete: the provider stopped at its output limit, or the body ended without the
    // provider's end signal (a connection cut between two events looks like a clean end otherwise).
    void finished(bool truncated);
    void failed(const lumaroo::AIStreamFailure& failure);

protected:
    void emitReceived(const QString& text);
    void emitFinished(bool truncated);
    void emitFailed(const AIStreamFailure& failure);
    void markEnded() { m_ended = true; }

private:
    bool m_ended = false;
};

} // namespace lumaroo
