/*
 * Starts openbox where no window manager answers and ends it with the session object. A failed
 * launch or an early exit also returns an empty string from start(), so only a fresh query of the
 * display tells success.
 */
#include "WindowManagerSession.h"

#include "EndToEndSupport.h"
#include "XdotoolDriver.h"

#include <QStandardPaths>

namespace lumaroo::test {

WindowManagerSession::~WindowManagerSession()
{
    // True as well when start() found a manager already running: that one is left alone.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(XdotoolDriver::patienceMilliseconds))
        m_process.kill();
    // After kill() this wait collects the process before its QProcess member is destroyed.
    m_process.waitForFinished();
}

QString WindowManagerSession::start(const QProcessEnvironment& environment)
{
    if (XdotoolDriver::windowManagerRunning())
        return {};
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        return QStringLiteral("openbox is not installed (scripts/install-deps installs it)");
    // Over the private folders, so that it reads no configuration of the machine's user.
    m_process.setProcessEnvironment(environment);
    m_process.setStandardOutputFile(outputFolder() + QStringLiteral("/openbox.log"));
    m_process.setStandardErrorFile(outputFolder() + QStringLiteral("/openbox.log"), QIODevice::Append);
    m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (m_process.waitForStarted()) {
        XdotoolDriver::waitUntil(
            [&] { return XdotoolDriver::windowManagerRunning() || m_process.state() == QProcess::NotRunning; });
    }
    return {};
}

} // namespace lumaroo::test
