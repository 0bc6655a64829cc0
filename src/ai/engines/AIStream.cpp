/*
 * Lets text through until the first finish, failure or cancel; the flag is set before the closing
 * signal, so slots already see an ended stream.
 */
#include "ai/engines/AIStream.h"

namespace lumaroo {

void AIStream::emitReceived(const QString& text)
{
    if (!m_ended)
        emit received(text);
}

void AIStream::emitFinished(bool truncated)
{
    if (m_ended)
        return;
    m_ended = true;
    emit finished(truncated);
}

void AIStream::emitFailed(const AIStreamFailure& failure)
{
    if (m_ended)
        return;
    m_ended = true;
    emit failed(failure);
}

} // namespace lumaroo
