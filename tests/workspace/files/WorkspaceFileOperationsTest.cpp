// Document moves on their own, over a context and components of the test's making rather than a whole
// workspace: a file moves on disk with every tab that shows it and leaves no journal record behind, and a move
// asked for while another runs is refused before anything is journalled.

#include "workspace/files/WorkspaceFileOperations.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "document/session/MarkdownFileURL.h"
#include "persistence/files/MarkdownFileStore.h"
#include "persistence/journal/MarkdownPendingSaveJournal.h"
#include "workspace/assets/ReferencedAssetFiles.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/support/ComponentContext.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

// Gives the tests a temporary folder with notes.md and an empty folder B to move it into. Saving,
// history and the move itself are the real components, while the callbacks agree to everything, so
// the flag of a running move is the one refusal the tests set up. What a move did is read from the
// disk, the tabs, the journal and the count of journal changes.
class WorkspaceFileOperationsOverAContext : public ::testing::Test, protected test::ComponentContext {
protected:
    WorkspaceFileOperationsOverAContext()
    {
        // The journal's default folder does not depend on the temporary root, so records from an
        // earlier test could still be there. Removing it makes a count of zero mean something.
        QDir(MarkdownPendingSaveJournal::defaultDirectory().toLocalFile()).removeRecursively();
        QDir(root.path()).mkpath(QStringLiteral("B"));
        QFile out(root.filePath(QStringLiteral("notes.md")));
        // A fatal assertion cannot be used in a constructor, hence the non-fatal one.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("# Notes\n");
    }

    // Paths go through the same standardisation for the arguments and the expected values, so that
    // comparing URLs does not fail over two spellings of one path.
    QUrl url(const QString& relative) const
    {
        return standardizedFileURL(QUrl::fromLocalFile(root.filePath(relative)));
    }

    // Makes a journal for each count and reads its inventory, so the number does not come from
    // anything the fixture remembers.
    static int journalRecordCount() { return int(makePendingSaveJournal().inventory().records.size()); }

    QTemporaryDir root;
    int journalChanges = 0;

    // The order of these members matters: history refers to sheets and saving, and the operations
    // refer to saving and history, so each is declared after what it uses.
    WorkspaceSheets sheets{{[] {}, [] {}, [] {}}};
    WorkspaceSaving saving{runner, [] {}, [] {}};
    // Only read: its history notice is the one thing a move may write there.
    WorkspaceHistory history{context, {sheets, saving}, {}, [] {}, [] {}, [] {}};
    WorkspaceFileOperations operations{
        context,
        {saving, history},
        {
            .confirmEditorContent = [](QUuid, bool) { return true; },
            .canBeginDocumentOperation = [] { return true; },
            .selectedProjectURL = [] { return std::optional<QUrl>(); },
            .fileRecoveryJournalDidChange = [this] { ++journalChanges; },
            .setSessions = [this](QList<DocumentSession> sessions) { tabs.storeSessions(std::move(sessions)); },
            .updateSession = {},
            .persistSessionState = [] {},
            .makeSessionBookmarkData = [](const DocumentSession&) { return std::optional<QByteArray>(); },
            .reloadImages = [] {},
            .refreshDerivedState = [] {},
            .saveFailureMessage = [](const std::exception_ptr&) { return QString(); },
            .referencedAssetFilePaths =
                [](const QString& text, const QUrl& documentURL) {
                    return referencedAssetFilePaths(text, documentURL);
                },
        },
        announcer(QStringLiteral("fileOperations"))};
};

// Moves the same file twice, first with no tab open and then with a tab showing it. Disk and
// journal must end alike in both rounds, and in the second the tab's URL must follow the file.
TEST_F(WorkspaceFileOperationsOverAContext, AMovedFileLeavesNoRecordAndTakesTheTabsShowingItAlong)
{
    for (const bool shownInATab : {false, true}) {
        SCOPED_TRACE(shownInATab ? "shown in a tab" : "shown in no tab");
        // The first round leaves its file in B, which would occupy the destination of the second.
        // Results are ignored because a file may not be there, as in B on the first round.
        QFile::remove(root.filePath(QStringLiteral("B/notes.md")));
        QFile::remove(root.filePath(QStringLiteral("notes.md")));
        QFile out(root.filePath(QStringLiteral("notes.md")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("# Notes\n");
        // The file object lives until the end of the round, so without closing it here the text
        // could still sit in its buffer when the snapshot is read and the file moved.
        out.close();
        tabs.storeSessions({});
        if (shownInATab)
            tabs.storeSessions({DocumentSession::initLoadedFile(MarkdownFileStore().readFileSnapshot(url("notes.md")),
                                                                std::nullopt, std::nullopt, {})});
        // Reset right before the move, so the count below belongs to this round alone.
        journalChanges = 0;

        const WorkspaceFileOperations::MovedDocumentContent moved =
            operations.moveDocumentFile(url("notes.md"), url("B/notes.md"));

        EXPECT_EQ(moved.receipt.resultingSnapshot.url, url("B/notes.md"));
        EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("notes.md"))));
        EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("B/notes.md"))));
        EXPECT_EQ(journalRecordCount(), 0);
        EXPECT_GT(journalChanges, 0) << "the recovery manager lists the journal again";
        EXPECT_FALSE(operations.isFileMoveInProgress());
        if (shownInATab) {
            EXPECT_EQ(tabs.sessions().first().fileURL, std::optional(url("B/notes.md")));
        }
    }
}

// Raises the flag by hand instead of running a second move, which keeps the test in one thread.
// The constructor has already put notes.md in place, so the move would have had a source.
TEST_F(WorkspaceFileOperationsOverAContext, AMoveAskedForWhileAnotherRunsIsRefusedBeforeAnythingIsJournalled)
{
    operations.setIsFileMoveInProgress(true);
    // Raising the flag may itself be announced, so the list is emptied before the refused call.
    delivered.clear();

    EXPECT_THROW(operations.moveDocumentFile(url("notes.md"), url("B/notes.md")), MarkdownEditingSessionError);

    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("notes.md"))));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("B/notes.md"))));
    EXPECT_EQ(journalRecordCount(), 0);
    EXPECT_EQ(journalChanges, 0);
    // A refusal that lowered the flag on its way out would let a third request in while the first
    // move was still running.
    EXPECT_TRUE(operations.isFileMoveInProgress()) << "the running move keeps its flag";
    EXPECT_TRUE(delivered.isEmpty());
}

} // namespace
} // namespace lumaroo
