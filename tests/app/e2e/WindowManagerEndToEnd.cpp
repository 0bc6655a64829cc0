/*
 * Prepares the X display for each window test and clears it afterwards. Set-up skips the test when
 * real input or openbox is missing, leaves a running window manager alone, and otherwise starts
 * openbox and waits until it answers. Tear-down ends the application first, then openbox if this
 * fixture started it.
 */
#include "WindowManagerEndToEnd.h"

#include "XdotoolDriver.h"

#include <QStandardPaths>

namespace lumaroo::test {

void WindowManagerEndToEnd::SetUp()
{
    const QString unavailable = XdotoolDriver::unavailableReason();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    answerTheFirstLaunchQuestion(e.root);
    if (XdotoolDriver::windowManagerRunning())
        return;
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "openbox is not installed (scripts/install-deps installs it)";
    // Over the private folders, so that it reads no configuration of the machine's user.
    m_windowManager.setProcessEnvironment(e.environment);
    m_windowManager.setStandardOutputFile(outputFolder() + QStringLiteral("/openbox.log"));
    // Both channels write to one log, so the second opens it for appending and does not truncate
    // it again.
    m_windowManager.setStandardErrorFile(outputFolder() + QStringLiteral("/openbox.log"), QIODevice::Append);
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(m_windowManager.waitForStarted());
    // An openbox that exits early ends the wait at once, and the next check reports it.
    ASSERT_TRUE(XdotoolDriver::waitUntil(
        [&] { return XdotoolDriver::windowManagerRunning() || m_windowManager.state() == QProcess::NotRunning; }));
    ASSERT_TRUE(XdotoolDriver::windowManagerRunning()) << "openbox did not take the display";
}

void WindowManagerEndToEnd::TearDown()
{
    // The application goes before the window manager that holds its windows.
    app.reset();
    if (m_windowManager.state() == QProcess::NotRunning)
        return;
    m_windowManager.terminate();
    if (!m_windowManager.waitForFinished(XdotoolDriver::patienceMilliseconds))
        m_windowManager.kill();
    m_windowManager.waitForFinished();
}

} // namespace lumaroo::test
