#pragma once

#include "platform/time/Clock.h"

#include <QRectF>
#include <QString>
#include <QThreadPool>

#include <functional>

namespace lumaroo {

// An opt-in trace of caret and scroll decisions. A caller first asks `isEnabled()`, builds its message only
// then, and hands it to `write`, which sends it to the system log and appends it as one line to the log file.
// File work runs on one writer thread in call order; its errors are swallowed, since diagnostics must never
// affect the editor. Before every line a file larger than 1,000,000 bytes becomes the one older generation
// (the same name with ".1" appended).
class ScrollDiagnosticsLog final {
public:
    static constexpr qint64 rotationSize = 1'000'000;

    // `defaultsSwitch` reads the stored preference; it is asked afresh on every call, as is the environment.
    ScrollDiagnosticsLog(QString logFilePath, std::function<bool()> defaultsSwitch, const Clock& clock);
    ~ScrollDiagnosticsLog();
    ScrollDiagnosticsLog(const ScrollDiagnosticsLog&) = delete;
    ScrollDiagnosticsLog& operator=(const ScrollDiagnosticsLog&) = delete;

    // "$XDG_STATE_HOME/LumarooMarkdown/LumarooScrollDiagnostics.log", with ~/.local/state as the default.
    static QString defaultLogFilePath();

    // On when LMKD_SCROLL_DIAGNOSTICS is exactly "1"; otherwise the stored preference decides.
    bool isEnabled() const;
    // To the system log as "[LumarooScroll] " + message, then to the file.
    void write(const QString& message);
    // Appends "<ISO 8601 UTC time> [LumarooScroll] <message>\n" on the writer thread; returns at once.
    void append(const QString& message);
    // Waits until every line handed over so far is written.
    void waitForWrites();

    const QString& logFilePath() const { return m_logFilePath; }
    QString rotatedFilePath() const { return m_logFilePath + QStringLiteral(".1"); }

private:
    void appendLine(const QByteArray& line) const;

    QString m_logFilePath;
    std::function<bool()> m_defaultsSwitch;
    const Clock& m_clock;
    QThreadPool m_writer;
};

// "(" x "," y ")" with one decimal each.
QString scrollDiagnosticPair(qreal first, qreal second);
// "x:" x " y:" y " w:" width " h:" height, one decimal each.
QString scrollDiagnosticRect(const QRectF& rect);

} // namespace lumaroo
