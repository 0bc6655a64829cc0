/*
 * Sends trace lines to Qt's logging and to a file without making the caller wait on the disk. The
 * calling thread stamps and encodes each line, then queues it on a one-thread pool, where the file
 * is rotated if needed and the line appended. Neither write nor append checks the switch, so a
 * caller has to ask isEnabled first.
 */
#include "editor/source/ScrollDiagnosticsLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace lumaroo {

namespace {

Q_LOGGING_CATEGORY(scrollDiagnostics, "LumarooMarkdown.scroll-diagnostics")

} // namespace

ScrollDiagnosticsLog::ScrollDiagnosticsLog(QString logFilePath, std::function<bool()> defaultsSwitch,
                                           const Clock& clock)
    : m_logFilePath(std::move(logFilePath)), m_defaultsSwitch(std::move(defaultsSwitch)), m_clock(clock)
{
    // One thread keeps the lines in call order and rotation apart from writing.
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
}

ScrollDiagnosticsLog::~ScrollDiagnosticsLog()
{
    // Queued tasks hold a bare this pointer, so they must finish while the path and the other
    // members still exist.
    m_writer.waitForDone();
}

QString ScrollDiagnosticsLog::defaultLogFilePath()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/LumarooMarkdown/LumarooScrollDiagnostics.log");
}

bool ScrollDiagnosticsLog::isEnabled() const
{
    if (qEnvironmentVariable("LMKD_SCROLL_DIAGNOSTICS") == QStringLiteral("1"))
        return true;
    return m_defaultsSwitch && m_defaultsSwitch();
}

void ScrollDiagnosticsLog::write(const QString& message)
{
    qCInfo(scrollDiagnostics).noquote() << QStringLiteral("[LumarooScroll] ") + message;
    append(message);
}

void ScrollDiagnosticsLog::append(const QString& message)
{
    // Stamped on the calling thread, so the time is that of the call even when the writer lags
    // behind.
    const QString time = m_clock.now().toUTC().toString(Qt::ISODate);
    const QByteArray line = (time + QStringLiteral(" [LumarooScroll] ") + message + u'\n').toUtf8();
    m_writer.start([this, line] { appendLine(line); });
}

void ScrollDiagnosticsLog::waitForWrites()
{
    m_writer.waitForDone();
}

void ScrollDiagnosticsLog::appendLine(const QByteArray& line) const
{
    const QFileInfo info(m_logFilePath);
    // Checked before appending, so a file of exactly 1,000,000 bytes still takes this line and
    // rotates at the next.
    if (info.exists() && info.size() > rotationSize) {
        // QFile::rename does not overwrite, so the older generation has to go first.
        QFile::remove(rotatedFilePath());
        QFile::rename(m_logFilePath, rotatedFilePath());
    }
    QDir().mkpath(info.absolutePath());
    QFile file(m_logFilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(line);
}

QString scrollDiagnosticPair(qreal first, qreal second)
{
    return QString::asprintf("(%.1f,%.1f)", double(first), double(second));
}

QString scrollDiagnosticRect(const QRectF& rect)
{
    return QString::asprintf("x:%.1f y:%.1f w:%.1f h:%.1f", rect.x(), rect.y(), rect.width(), rect.height());
}

} // namespace lumaroo
