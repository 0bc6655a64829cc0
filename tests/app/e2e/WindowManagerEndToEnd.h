#pragma once

#include "EndToEndSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <memory>

namespace lumaroo::test {

// The built application on an X server with a window manager in charge, as a new user's desktop has one: the one
// already running if there is one, otherwise openbox over the private folders, ended after the application.
// A row is skipped where real X input or openbox cannot be had.
class WindowManagerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    bool alive() const { return app && app->running(); }

    EndToEnd e;
    std::unique_ptr<ApplicationProcess> app;
    qint64 pid = 0;
    qulonglong window = 0;

private:
    QProcess m_windowManager;
};

} // namespace lumaroo::test
