#include "platform/files/FileCoordinator.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace lumaroo;

namespace {

// A save job still running when the process exits must not touch a destroyed coordination table.
TEST(FileCoordinator, AWriteStillRunningAtExitFindsTheTableIntact)
{
    QProcess child;
    child.start(QStringLiteral(LUMAROO_COORDINATED_WRITE_AT_EXIT_CHILD), {});
    ASSERT_TRUE(child.waitForFinished(60'000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
}

} // namespace
