/*
 * Cuts a response body into text lines, keeping the unfinished tail in m_pending between reads.
 * Call append() for each read and stop once it reports a passed limit; call finish() once at the
 * end of the body.
 */
#include "ai/engines/ResponseLineReader.h"

namespace lumaroo {

ResponseLineReader::ResponseLineReader(qsizetype lineLimit, qsizetype bodyLimit)
    : m_lineLimit(lineLimit), m_bodyLimit(bodyLimit)
{
}

QList<QString> ResponseLineReader::append(const QByteArray& bytes, bool* withinLimits)
{
    m_total += bytes.size();
    m_pending += bytes;
    QList<QString> lines = takeCompleteLines();
    *withinLimits = !m_overLimit && m_total <= m_bodyLimit && m_pending.size() <= m_lineLimit;
    return lines;
}

QList<QString> ResponseLineReader::finish()
{
    QList<QString> lines = takeCompleteLines();
    if (!m_pending.isEmpty()) {
        // A CR held back for a possible LF is a line break after all when the body ends, so "a\r"
        // gives "a".
        QByteArray last = m_pending;
        if (last.endsWith('\r'))
            last.chop(1);
        lines.append(QString::fromUtf8(last));
        m_pending.clear();
    }
    return lines;
}

QList<QString> ResponseLineReader::takeCompleteLines()
{
    QList<QString> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending[i];
        if (c != '\n' && c != '\r')
            continue;
        if (c == '\r' && i + 1 == m_pending.size())
            break; // an LF may follow in the next read
        if (i - start > m_lineLimit) {
            m_overLimit = true; // the caller stops; a huge line is never decoded
            return lines;
        }
        // For "ab\r\ncd" the CR at 2 gives "ab", the LF is skipped, start becomes 4 and "cd" stays
        // pending.
        lines.append(QString::fromUtf8(m_pending.constData() + start, i - start));
        if (c == '\r' && m_pending[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    m_pending.remove(0, start);
    return lines;
}

} // namespace lumaroo
