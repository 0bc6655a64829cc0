// Saves on their own, over a context and components of the test's making rather than a whole workspace: the
// save command writes the tab's text through the journal and leaves the tab clean, and a background save the
// disk refuses is recorded, told once, and tried again after its pause without telling it again.

#include "workspace/files/WorkspaceDocumentSaves.h"

#include "document/history/DocumentEditOrigin.h"
#include "persistence/files/MarkdownFileStore.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "platform/files/FileSystemError.h"
#include "platform/files/SecurityScopedAccess.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/FileRecoveryErrorMessage.h"
#include "workspace/support/LowerComponents.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace lumaroo {
namespace {

// One file on disk and its tab, active, holding text typed since it was read.
class WorkspaceDocumentSavesOverAContext : public ::testing::Test, protected test::LowerComponents {
protected:
    WorkspaceDocumentSavesOverAContext()
    {
        // The default journal folder lies outside the temporary root and can outlive a test, so it
        // is emptied first; a record left there would otherwise count in a later test's inventory.
        QDir(MarkdownPendingSaveJournal::defaultDirectory().toLocalFile()).removeRecursively();
        QFile out(file.toLocalFile());
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // GoogleTest does not allow that in a constructor.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write("line\n");
        out.close();
        // The tab starts from a snapshot of the real file, so its baseline is "line\n", the same
        // bytes the disk holds. The edit that follows is then the only difference between tab and
        // file.
        DocumentSession tab =
            DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(file), std::nullopt, std::nullopt, {});
        // The cursor goes to the end of the new text: "line\nmine\n" is 10 characters long. The
        // replacement is what makes the tab dirty, which both tests rely on.
        EXPECT_TRUE(tab.editingState.replaceMaterializedText(QStringLiteral("line\nmine\n"), DocumentTextRange{10, 0},
                                                             DocumentEditOrigin::source));
        id = tab.id;
        tabs.storeSessions({tab});
        tabs.storeActiveSessionID(id);
        // Drops whatever the set-up itself put there, so a test starts from an empty record.
        delivered.clear();
    }
    // Runs before the members are destroyed, so writes still under way and answers still posted
    // finish while the components they reach exist.
    ~WorkspaceDocumentSavesOverAContext() override { drain(); }

    QTemporaryDir root;
    // Declared after root because its initializer reads the folder's path; members are initialized
    // in the order of their declaration.
    const QUrl file = QUrl::fromLocalFile(root.filePath(QStringLiteral("doc.md")));
    QUuid id;
    int journalChanges = 0;

    // Must stay above saves, which is built with a reference to it.
    WorkspaceFileOperations fileOperations{context, {saving, history}, {}, announcer(QStringLiteral("fileOperations"))};
    // The callbacks stand in for the rest of a workspace: the guards agree to everything and most
    // others do nothing. Three do real work: setSessions stores the changed list back into tabs,
    // where tab() reads it, fileRecoveryJournalDidChange counts its calls, and
    // fileSystemErrorReason gives the localized reason for an error code.
    WorkspaceDocumentSaves saves{
        context,
        defaults,
        {saving, fileOperations, history},
        {
            .requireOpenDocument = [] { return true; },
            .confirmEditorContent = [](QUuid, bool) { return true; },
            .captureContentActionOrigin = [] { return ContentActionOrigin{}; },
            .verifyContentActionOrigin = [](const ContentActionOrigin&) { return true; },
            .selectedProjectURL = [] { return std::optional<QUrl>(); },
            .reloadProjectTree = [] {},
            .existingAssetFolder = [] { return std::optional<QUrl>(); },
            .copyAssetFoldersForSave = [](QUuid, const std::optional<QUrl>&, const QUrl&,
                                          const std::optional<QUrl>&) {},
            .migrateDraftAssetsForSave = [](QUuid, const QUrl&) {},
            .offerSaveAsAfterFailedSave = [](QUuid, const QString&) {},
            .setSessions = [this](QList<DocumentSession> sessions) { tabs.storeSessions(std::move(sessions)); },
            .makeSessionBookmarkData = [](const DocumentSession&) { return std::optional<QByteArray>(); },
            .shareSessionBookmark = [](const QByteArray&, const DocumentSession&) {},
            .persistSessionState = [] {},
            .persistOpenSessionsTimed = [] {},
            .refreshDerivedState = [] {},
            .scheduleAutosavedDraftPersist = [] {},
            .persistAutosavedSessionDrafts = [] {},
            .closeTab = [](QUuid) {},
            .persistTerminationHistory = [] {},
            .fileRecoveryJournalDidChange = [this] { ++journalChanges; },
            .fileRecoveryErrorMessage = [](const std::exception_ptr&) { return QString(); },
            .fileSystemErrorReason = [this](int code) { return fileSystemErrorReason(code, localization); },
        }};

    // Lets the writes and the journal's clean-up end and hands their answers back.
    void drain()
    {
        // One round is not enough, since an answer delivered by sendPostedEvents can queue more
        // work, such as the journal's clean-up after a write. Each round first lets the scheduler
        // finish and then delivers on this thread what it posted.
        for (int round = 0; round < 3; ++round) {
            saves.documentFileIO().scheduler().waitForIdle();
            QCoreApplication::sendPostedEvents();
        }
    }

    const DocumentSession& tab() const { return tabs.sessions().first(); }

    QByteArray disk() const
    {
        // A file that cannot be opened gives a marker no test expects, so it cannot be mistaken
        // for an empty file.
        QFile in(file.toLocalFile());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
};

TEST_F(WorkspaceDocumentSavesOverAContext, TheSaveCommandWritesTheTextAndLeavesTheTabClean)
{
    ASSERT_TRUE(tab().isDirty());
    saves.saveCommand();
    // Looked at before drain(), because the write's answer is only delivered there; until then the
    // save counts as pending even if the bytes are already on disk.
    EXPECT_TRUE(tab().editingState.session.pendingSave) << "the tab waits for its write";
    drain();

    EXPECT_EQ(disk(), "line\nmine\n");
    EXPECT_FALSE(tab().isDirty());
    EXPECT_FALSE(tab().editingState.session.pendingSave);
    EXPECT_TRUE(status.statusMessage().contains(QStringLiteral("doc.md"))) << status.statusMessage().toStdString();
    EXPECT_GT(journalChanges, 0) << "the recovery manager hears of the record's removal";
    EXPECT_TRUE(makePendingSaveJournal().inventory().records.isEmpty()) << "a finished save leaves no record behind";
}

TEST_F(WorkspaceDocumentSavesOverAContext, ABackgroundSaveTheDiskRefusesIsRecordedAndTriedAgainQuietly)
{
    QObject answers;
    // Swaps in a store whose write step throws ENOSPC before touching the file, while moves and
    // folder access keep their real functions. Each attempt therefore fails the same way, and the
    // file keeps its old bytes.
    saves.setDocumentFileIO(
        MarkdownFileIO(MarkdownFileStore(
                           [](const QByteArray&, const QUrl& url, const MarkdownFileStore::WriteOptions&) {
                               throw FileSystemError(ENOSPC, url.toLocalFile());
                           },
                           &MarkdownFileStore::moveFileWithoutReplacing),
                       &answers, &SecurityScopedAccess::startAccessing, &SecurityScopedAccess::stopAccessing,
                       &MarkdownFileIO::defaultBuildSession));

    saves.saveDocumentInBackground(id, true, true);
    drain();
    ASSERT_TRUE(saving.autoSaveFailure());
    EXPECT_EQ(saving.autoSaveFailure()->documentID, id);
    EXPECT_EQ(saving.autoSaveFailure()->attemptCount, 1);
    // Kept for the comparison after the retry, which must leave this very message standing.
    const QString told = status.statusMessage();
    EXPECT_EQ(told, localization.localizedFormat(QStringLiteral("status.autoSaveFailed"),
                                                 {saving.autoSaveFailure()->message}));
    EXPECT_EQ(disk(), "line\n");
    EXPECT_FALSE(saves.autoSaveFailureNeedsReview()) << "nothing was written, so nothing waits for a review";

    // The runner's clock moves only when told to, so the retry's pause passes without real
    // waiting. The drain() after it is still needed, because the retried write goes through the
    // scheduler like the first one.
    runner.advance(5.0);
    drain();
    ASSERT_TRUE(saving.autoSaveFailure());
    EXPECT_EQ(saving.autoSaveFailure()->attemptCount, 2) << "the retry ran after its pause";
    EXPECT_EQ(status.statusMessage(), told) << "a retry is not announced again";
    // The text typed by the user is still unsaved after two refused writes, so the tab must not
    // look clean.
    EXPECT_TRUE(tab().isDirty());

    // Clearing the failure drops its record without a successful save; the tab's text is not
    // involved.
    saves.clearAutoSaveFailure(id);
    EXPECT_FALSE(saving.autoSaveFailure());
}

} // namespace
} // namespace lumaroo
