#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumaroo {

// Splits a response body into lines as its bytes arrive: at LF, CRLF and CR (a CR at the end of the bytes so far
// waits for the next byte, in case an LF follows). A line is decoded from UTF-8 only once complete, so a character
// split between two reads arrives whole. Lines and the whole body have caps against hostile endpoints.
class ResponseLineReader final {
public:
    static constexpr qsizetype defaultLineLimit = 1 << 20;
    static constexpr qsizetype defaultBodyLimit = 8 << 20;

    explicit ResponseLineReader(qsizetype lineLimit = defaultLineLimit, qsizetype bodyLimit = defaultBodyLimit);

    // Takes the next bytes and returns the lines they completed; false in `withinLimits` once a cap was passed.
    QList<QString> append(const QByteArray& bytes, bool* withinLimits);
    // The last line when the body ended without a line break.
    QList<QString> finish();

private:
    QList<QString> takeCompleteLines();

    qsizetype m_lineLimit;
    qsizetype m_bodyLimit;
    qsizetype m_total = 0;
    bool m_overLimit = false;
    QByteArray m_pending;
};

} // namespace lumaroo
