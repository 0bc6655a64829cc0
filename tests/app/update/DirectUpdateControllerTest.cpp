/*
 * Checks when the update controller makes its updater and which checks it passes on. Counted
 * supplies a factory that counts its calls and logs the senders, so a test can tell an updater
 * that was never made from one that was not asked. A label with more than white space in it marks
 * a test build and switches updating off.
 */
#include "app/update/DirectUpdateController.h"

#include <gtest/gtest.h>

namespace lumaroo {

namespace {

// Writes to a list that it does not own, so the log can be read without reaching into the
// controller.
struct Updater final : SoftwareUpdater {
    QList<QObject*>* checks;
    explicit Updater(QList<QObject*>* log) : checks(log) {}
    void checkForUpdates(QObject* sender) override { checks->append(sender); }
};

struct Counted {
    int made = 0;
    QList<QObject*> checks;
    DirectUpdateController::UpdaterFactory factory()
    {
        // The lambda captures this, so the Counted object must outlive the controller; the tests
        // declare it first.
        return [this] {
            ++made;
            return std::make_unique<Updater>(&checks);
        };
    }
};

BuildSettings labelled(const QString& label)
{
    BuildSettings build;
    build.testBuildLabel = label;
    return build;
}

} // namespace

TEST(DirectUpdateController, AMissingOrBlankLabelStartsTheUpdaterOnceAndForwardsChecks)
{
    for (const QString& label : {QString(), QStringLiteral(" \t\n ")}) {
        Counted updater;
        DirectUpdateController controller(labelled(label), updater.factory());
        EXPECT_TRUE(controller.isEnabled());
        EXPECT_TRUE(controller.canCheckForUpdates());
        controller.start();
        EXPECT_EQ(updater.made, 1);
        QObject sender;
        controller.checkForUpdates(&sender);
        controller.checkForUpdates(nullptr);
        EXPECT_EQ(updater.made, 1) << "the updater is made once and kept";
        EXPECT_EQ(updater.checks, (QList<QObject*>{&sender, nullptr}));
    }
}

TEST(DirectUpdateController, ATestBuildNeverMakesAnUpdaterAndIgnoresChecks)
{
    Counted updater;
    DirectUpdateController controller(labelled(QStringLiteral("beta 3")), updater.factory());
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_FALSE(controller.canCheckForUpdates());
    controller.start();
    controller.checkForUpdates(nullptr);
    EXPECT_EQ(updater.made, 0);
    EXPECT_TRUE(updater.checks.isEmpty());
}

TEST(DirectUpdateController, WithoutAnUpdaterOnThisPlatformNothingCanBeChecked)
{
    // With no factory given, the controller still counts as enabled but has nothing to check with,
    // and starting it leaves the updater null.
    DirectUpdateController controller(labelled(QString()));
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_FALSE(controller.canCheckForUpdates());
    controller.start();
    controller.checkForUpdates(nullptr);
    EXPECT_EQ(controller.updaterController(), nullptr);
}

} // namespace lumaroo
