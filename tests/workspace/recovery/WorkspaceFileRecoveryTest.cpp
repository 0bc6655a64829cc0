// The file recovery manager on its own, over a context and components of the test's making rather than a whole
// workspace: how its reloads announce through the change scope, and the rule that keeps its actions away from
// saves, moves and the quit's saving.

#include "workspace/recovery/WorkspaceFileRecovery.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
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
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceChangeScope.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

// The tests drive a real recovery manager through the state it shares with real sheets, saving and
// file operations, while its callbacks give fixed answers. Journal entries are written straight to
// the default directory, the same one the manager is told to read. A reload runs on the recovery
// queue and its result arrives as a posted event, so a test sees new items only after drain().
// Members are built in declaration order and each takes references to earlier ones, so their order
// has to stay.
class WorkspaceFileRecoveryOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    WorkspaceFileRecoveryOverAContext()
    {
        // The journal directory comes from a static default and not from this fixture, so entries
        // left there by an earlier test would add to the two items counted below.
        QDir(MarkdownPendingSaveJournal::defaultDirectory().toLocalFile()).removeRecursively();
    }

    WorkspaceSheets sheets{{announcer(QStringLiteral("sheets")), announcer(QStringLiteral("editorModes")),
                            announcer(QStringLiteral("sessions"))}};
    WorkspaceSaving saving{runner, announcer(QStringLiteral("status")), announcer(QStringLiteral("projects"))};
    // Only read, by the file operations.
    WorkspaceHistory history{context, {sheets, saving}, {}, [] {}, [] {}, [] {}};
    WorkspaceFileOperations fileOperations{context, {saving, history}, {}, announcer(QStringLiteral("fileOperations"))};
    // Its own announcements are recorded as "fileRecovery" and journal changes as "sheets", so the
    // exact lists compared below would also show a journal announcement made during a reload.
    WorkspaceFileRecovery recovery{
        context,
        {sheets, fileOperations, saving},
        {
            .pendingFileSavesDirectory = [] { return std::optional(MarkdownPendingSaveJournal::defaultDirectory()); },
            .panelStartingFolder = [] { return QUrl::fromLocalFile(QDir::homePath()); },
            .openURL = [](const QUrl&) { return true; },
            .confirmEditorContent = [](QUuid) { return true; },
            .addActiveTab = [](const DocumentSession&) {},
            .persistOpenTabs = [] {},
            .announceJournalChange = announcer(QStringLiteral("sheets")),
        },
        announcer(QStringLiteral("fileRecovery"))};

    // Lets the recovery queue end its work and delivers its answers.
    void drain()
    {
        // Each round waits first, because an answer is posted only once its work has run;
        // delivering that answer may queue more work, which the next round picks up.
        for (int round = 0; round < 3; ++round) {
            recovery.fileRecoveryQueue().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    static void recordAttempt(const QString& fileName)
    {
        // Fresh ids keep two calls apart as two entries. The destination is only a path in the
        // temporary folder; no file is created there.
        MarkdownSaveRequest request;
        request.id = QUuid::createUuid();
        request.documentID = QUuid::createUuid();
        request.snapshot = MarkdownDocumentBuffer::makeDocumentBuffer("text\n").snapshot();
        request.destination = QUrl::fromLocalFile(QDir::temp().filePath(fileName));
        makePendingSaveJournal().recordAttempt(request);
    }
};

TEST_F(WorkspaceFileRecoveryOverAContext, AReloadAnnouncesOnceTheOutermostOperationEndsAndOnlyTheNewestPublishes)
{
    recordAttempt(QStringLiteral("first.md"));
    {
        WorkspaceContext::Operation operation(context);
        recovery.reloadFileRecoveryItems(true);
        // Recorded between the two reloads, so the newer one must find two entries while the older
        // may have read just one. The final count of 2 therefore belongs to the newer.
        recordAttempt(QStringLiteral("second.md"));
        recovery.reloadFileRecoveryItems(true);
        EXPECT_TRUE(delivered.isEmpty()) << "held while the operation runs";
    }
    EXPECT_EQ(delivered, QStringList{QStringLiteral("fileRecovery")});
    // Results need posted events to arrive and none have been sent yet, so loading is still on
    // however quickly the queue worked.
    EXPECT_TRUE(recovery.isFileRecoveryLoading());

    delivered.clear();
    drain();
    EXPECT_EQ(delivered, QStringList{QStringLiteral("fileRecovery")})
        << "one publication: the first reload's is dropped";
    EXPECT_FALSE(recovery.isFileRecoveryLoading());
    EXPECT_EQ(recovery.fileRecoveryItems().size(), 2);
}

TEST_F(WorkspaceFileRecoveryOverAContext, ActionsWaitForAnotherActionAMoveTheQuitsSavingAndAPendingSave)
{
    FileRecoveryItem item;
    // The item itself permits removal, so a refusal below can come only from the hold.
    item.canRemove = true;
    DocumentSession savingTab(QStringLiteral("text"), std::nullopt, true);
    // An empty request is enough: the rule looks at whether a pending save is present.
    savingTab.editingState.session.pendingSave = MarkdownSaveRequest{};

    struct Case {
        const char* name;
        std::function<void(bool)> hold;
    };
    const QList<Case> cases{
        {"another recovery action", [&](bool on) { fileOperations.setIsFileRecoveryBusy(on); }},
        {"a move", [&](bool on) { fileOperations.setIsFileMoveInProgress(on); }},
        {"the quit's saving",
         [&](bool on) {
             if (on)
                 saving.setTerminationSaveCompletion([](bool) {});
             else
                 saving.takeTerminationSaveCompletion();
         }},
        {"a tab's pending save",
         [&](bool on) { tabs.storeSessions(on ? QList<DocumentSession>{savingTab} : QList<DocumentSession>{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one manager, so a hold left over from the previous case would let this
        // one pass for the wrong reason.
        ASSERT_TRUE(recovery.canRunFileRecoveryAction());
        c.hold(true);
        EXPECT_FALSE(recovery.canRunFileRecoveryAction());
        // Without this reset, the busy message from the previous case would satisfy the check
        // below even if this call reported nothing.
        recovery.setFileRecoveryManagerError(std::nullopt);
        recovery.confirmAndRemoveFileRecoveryItem(item);
        EXPECT_EQ(recovery.fileRecoveryManagerError(), localizedString(QStringLiteral("file.recovery.error.busy")));
        EXPECT_TRUE(dialogs.alerts.isEmpty()) << "nothing is asked while another action holds the journal";
        c.hold(false);
        EXPECT_TRUE(recovery.canRunFileRecoveryAction());
    }
}

} // namespace
} // namespace lumaroo
