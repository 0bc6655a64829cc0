// The projected recovery on its own, over a context and components of the test's making rather than a whole
// workspace: a persistence request that meets another action's hold is run once that action lets go, and a record
// is removable only while no held input stands behind it.

#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "document/editing/MarkdownEditorContentBoundary.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dialogs/ScriptedDialogs.h"
#include "platform/localization/Localization.h"
#include "platform/tasks/ManualTaskRunner.h"
#include "platform/time/Clock.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/FileAccessServices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/tabs/WorkspaceChangeScope.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

// A context over a change scope that writes down, by group name, what it delivers; no store is opened, so a run
// ends at the store's absence after asking for the source input.
class WorkspaceProjectedRecoveryOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:
    int sourceInputCollections = 0;
    WorkspaceLaunchRestore launchRestore{announcer(QStringLiteral("recovery"))};
    MarkdownEditorContentBoundary boundary;
    WorkspaceProjectedRecovery recovery{
        context,
        {launchRestore, history, boundary},
        {
            .isProjectedRecoveryBusy = [] { return false; },
            .retainedSourceInputs =
                [this](bool collect) {
                    if (collect)
                        ++sourceInputCollections;
                    return QList<MacSourceRecoveryObservation>{};
                },
            .confirmEditorContent = [](QUuid, bool) { return true; },
            .setActiveSessionID = [](QUuid) {},
            .sourceRouteOf = [](QUuid) { return std::optional<WorkspaceProjectedRecovery::SourceRoute>(); },
            .flushStagedRecoverySources = [] {},
            .openDraftTab = [](const DocumentSession&) {},
            .copyText = [](const QString&) { return false; },
            .documentHistoryDirectory = [] { return QUrl(); },
            .announceWorkspaceChange = [] {},
        },
        announcer(QStringLiteral("recovery"))};
};

TEST_F(WorkspaceProjectedRecoveryOverAContext, ARequestRefusedDuringAnotherActionRunsOnceATurnAfterItEnds)
{
    {
        WorkspaceContext::Operation operation(context);
        recovery.setIsPersistingProjectedRecovery(true);
        QCoro::Task<bool> refused = recovery.persistProjectedRecoveryRecords();
        EXPECT_FALSE(QCoro::waitFor(std::move(refused)));
        EXPECT_FALSE(recovery.projectedPersistenceTask()) << "a refused request starts no run";
        recovery.setIsPersistingProjectedRecovery(false);
        EXPECT_TRUE(delivered.isEmpty()) << "held while the operation runs";
    }
    EXPECT_EQ(delivered, QStringList{QStringLiteral("recovery")});
    EXPECT_EQ(sourceInputCollections, 0) << "the refused request runs a turn later, not inside the action's end";

    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(sourceInputCollections, 1) << "the run began with the source input";
    EXPECT_FALSE(recovery.isPersistingProjectedRecovery());
    EXPECT_EQ(launchRestore.projectedRecoveryMessage(), localizedString(QStringLiteral("visual.recovery.message01")));

    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(sourceInputCollections, 1) << "honoured once";
}

TEST_F(WorkspaceProjectedRecoveryOverAContext, ARecordIsRemovableOnlyWhileNothingHeldStandsBehindIt)
{
    const MacRetainedProjectedInput held{QUuid::createUuid(), {}};
    launchRestore.setRetainedProjectedInputs({held});
    WorkspaceProjectedRecovery::ProjectedRecoveryRecord behindHeld;
    behindHeld.payload.evidenceID = held.id;
    WorkspaceProjectedRecovery::ProjectedRecoveryRecord alone;
    alone.payload.evidenceID = QUuid::createUuid();

    EXPECT_FALSE(recovery.canRemoveProjectedRecoveryRecord(behindHeld));
    EXPECT_TRUE(recovery.canRemoveProjectedRecoveryRecord(alone));

    // Once the held input's own record is known, that record's evidence is what it stands behind.
    WorkspaceProjectedRecovery::ProjectedRecoveryRecord written;
    written.payload.evidenceID = QUuid::createUuid();
    recovery.retainedProjectedRecords().insert(held.id, written);
    EXPECT_FALSE(recovery.canRemoveProjectedRecoveryRecord(written));
    EXPECT_TRUE(recovery.canRemoveProjectedRecoveryRecord(behindHeld));

    recovery.setIsPersistingProjectedRecovery(true);
    EXPECT_FALSE(recovery.canRemoveProjectedRecoveryRecord(alone)) << "nothing is removed while a run holds the store";
    recovery.setIsPersistingProjectedRecovery(false);
}

} // namespace
} // namespace lumaroo
