/*
 * Runs the linked GoogleTest cases while a windowless QCoreApplication exists.
 */
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    lumaroo::test::prepareTestEnvironment();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Returns 1 if any test fails.
    return RUN_ALL_TESTS();
}
