// The end-to-end suite's own main: the test process joins the X server the application runs on, so that it
// can grab the application's window from the screen. Without an X server it still starts, and every test
// skips saying why.

#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    lumaroo::test::prepareTestEnvironment();
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
