/*
 * Sends input to the X server and queries its windows by running the xdotool program and judging
 * its exit code and output. Queries fall back to an empty or zero value on failure, while input
 * calls answer whether xdotool succeeded. Pictures are grabbed through Qt instead. Since other
 * processes react in their own time, waitUntil() polls for the effects.
 */
#include "XdotoolDriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>

namespace lumaroo::test {

QString XdotoolDriver::unavailableReason()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no X server: DISPLAY is not set (scripts/test runs the tests under xvfb-run)");
    // A set DISPLAY is not enough: grab() hands X window ids to Qt, which must itself be on the
    // xcb platform.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("the test process is not on the X server (platform %1)")
            .arg(QGuiApplication::platformName());
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return QStringLiteral("xdotool is not installed (scripts/install-deps installs it)");
    return {};
}

// Gives nothing when xdotool cannot start, outlasts the patience, crashes or exits non-zero.
// Success without output is an empty string that still has a value, which is why the input calls
// test has_value() and not the text.
std::optional<QString> XdotoolDriver::run(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted() || !process.waitForFinished(patienceMilliseconds))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

bool XdotoolDriver::windowManagerRunning()
{
    return run({QStringLiteral("get_desktop")}).has_value();
}

// A failed search and one without a match both give an empty list.
QList<qulonglong> XdotoolDriver::visibleWindows(qint64 pid) const
{
    QList<qulonglong> windows;
    const std::optional<QString> output =
        run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    if (!output)
        return windows;
    for (const QString& line : output->split(u'\n', Qt::SkipEmptyParts)) {
        bool ok = false;
        // A line that is not a number is dropped, so it cannot turn into window 0.
        const qulonglong id = line.trimmed().toULongLong(&ok);
        if (ok)
            windows.append(id);
    }
    return windows;
}

QString XdotoolDriver::windowName(qulonglong window) const
{
    return run({QStringLiteral("getwindowname"), QString::number(window)}).value_or(QString()).trimmed();
}

QRect XdotoolDriver::windowGeometry(qulonglong window) const
{
    const std::optional<QString> output =
        run({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (!output)
        return {};
    // The shell format prints lines such as WIDTH=800. The multiline option lets ^ and $ match at
    // each of them, negative positions are kept, and a missing name yields 0.
    const auto value = [&](const char* name) {
        const QRegularExpression pattern(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(name)),
                                         QRegularExpression::MultilineOption);
        return pattern.match(*output).captured(1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

// Answers 0 when the query fails. With -f xdotool reports the window holding the focus itself,
// without looking for a top-level one above it.
qulonglong XdotoolDriver::focusedWindow() const
{
    return run({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}).value_or(QString()).trimmed().toULongLong();
}

bool XdotoolDriver::focus(qulonglong window) const
{
    return run({QStringLiteral("windowfocus"), QString::number(window)}).has_value();
}

// Each sequence becomes its own argument, and modifiers already held down are lifted so that they
// do not change it.
bool XdotoolDriver::key(const QString& keys) const
{
    return run(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} +
               keys.split(u' ', Qt::SkipEmptyParts))
        .has_value();
}

// The delay is 40 ms per keystroke, so 50 characters take about two seconds; around 2,250 would
// use up the 90 seconds run() allows.
bool XdotoolDriver::type(const QString& text) const
{
    return run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}).has_value();
}

bool XdotoolDriver::click(const QPoint& screenPoint, int button) const
{
    // A synchronous move waits for the pointer to leave where it is, so a click where the last one was
    // would wait out xdotool's own timeout: the pointer steps aside first.
    const QPoint aside = screenPoint + QPoint(1, 1);
    if (!run({QStringLiteral("mousemove"), QString::number(aside.x()), QString::number(aside.y())}))
        return false;
    // Move and click share one xdotool call, so the button goes down only after the synchronous
    // move.
    return run({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screenPoint.x()),
                QString::number(screenPoint.y()), QStringLiteral("click"), QString::number(button)})
        .has_value();
}

bool XdotoolDriver::scroll(const QPoint& screenPoint, int steps) const
{
    // As for a click, the pointer steps aside first so that the synchronous move has somewhere to go.
    const QPoint aside = screenPoint + QPoint(1, 1);
    if (!run({QStringLiteral("mousemove"), QString::number(aside.x()), QString::number(aside.y())}))
        return false;
    if (!run({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screenPoint.x()),
              QString::number(screenPoint.y())}))
        return false;
    // X reports the wheel as buttons 4 (up) and 5 (down), one press per notch.
    const QString button = steps > 0 ? QStringLiteral("5") : QStringLiteral("4");
    // The sign has already chosen the button, so the count is its absolute value: -3 gives three
    // presses of button 4, 60 ms apart.
    return run({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(std::abs(steps)),
                QStringLiteral("--delay"), QStringLiteral("60"), button})
        .has_value();
}

QImage XdotoolDriver::grab(qulonglong window)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return screen->grabWindow(WId(window)).toImage();
}

// Tests the condition before the deadline, so it is asked at least once even with no time given,
// and once more after the last pause. The wait can therefore overrun by one round.
bool XdotoolDriver::waitUntil(const std::function<bool()>& condition, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Qt's events must run here, or a condition reading a QProcess state might never see that
        // the process ended.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(150);
    }
    return true;
}

} // namespace lumaroo::test
