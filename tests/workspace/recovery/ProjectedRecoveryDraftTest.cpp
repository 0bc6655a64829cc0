/*
 * Opens drafts from a stored recovery record and checks the resulting tabs and message. DraftSetup
 * writes one record into the workspace's store; the tests then run the opening coroutine to its
 * end and compare the tabs with those from before. A refusal before the work starts leaves no
 * message, whereas a failure during it leaves one, and in both cases the tab list stays the same.
 */
#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "platform/localization/Localization.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/recovery/ProjectedRecoveryFixture.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace lumaroo {
namespace {

using test::finish;
using BoundaryError = MarkdownEditorContentBoundaryError;
using Store = MarkdownProjectedInputRecoveryStore;

// A workspace whose store holds one record of visual input typed over "# Title\nbody\n".
struct DraftSetup {
    test::WorkspaceFixture w;
    QUuid document = QUuid::createUuid();
    // Declared after w and document because its initialiser uses both, and members are initialised
    // in that order. The two texts differ on purpose: the first is the confirmed source that a
    // draft must contain, the second is the display text, which must not end up in it.
    Store::Record record = WorkspaceProjectedRecovery::writeEarlierProjectedObservationRecord(
        *w.launchRestore().projectedRecoveryStore(),
        test::retainedSnapshot(document, QStringLiteral("# Title\nbody\n"), QStringLiteral("Title\nbody typed\n")),
        QUuid::createUuid());

    // An empty optional means that nothing was reported, which the refusal cases tell apart from
    // an error text.
    std::optional<QString> message() { return w.launchRestore().projectedRecoveryMessage(); }
};

// Inheriting the setup lets tests use its members directly, while DraftSetup alone can still be
// created once per case inside a loop.
struct ProjectedRecoveryDraft : ::testing::Test, DraftSetup {};

TEST_F(ProjectedRecoveryDraft, EachOpeningMakesANewActiveUnsavedDraftOfTheCheckpoint)
{
    // The drafts are expected at the end of the list, so this count is also the index of the first
    // one.
    const qsizetype before = w.tabs().sessions().size();
    finish(w.projectedRecovery().openProjectedRecoveryDraft(record));
    finish(w.projectedRecovery().openProjectedRecoveryDraft(record));
    ASSERT_EQ(w.tabs().sessions().size(), before + 2);
    EXPECT_EQ(message(), localizedString(QStringLiteral("visual.recovery.message13")));

    const DocumentSession& first = w.tabs().sessions().at(before);
    const DocumentSession& second = w.tabs().sessions().at(before + 1);
    // Two drafts of one record must share no identity, or work on one could be taken for work on
    // the other.
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.persistenceKey(), second.persistenceKey());
    EXPECT_NE(first.editingState.ownerID, second.editingState.ownerID);
    EXPECT_EQ(w.tabs().activeSessionID(), second.id);
    for (const DocumentSession* draft : {&first, &second}) {
        EXPECT_EQ(draft->recoveryDisplayName, localizedString(QStringLiteral("visual.recovery.message02")));
        EXPECT_EQ(draft->text(), QStringLiteral("# Title\nbody\n"));
        // The editing session belongs to the new draft; as the two ids differ, it cannot be the
        // recorded document's id in both.
        EXPECT_EQ(draft->editingState.session.documentID(), draft->id);
        EXPECT_FALSE(draft->fileURL);
        EXPECT_FALSE(draft->recoveryRequestID);
        // The record's checkpoint belongs to no file, and the draft says so.
        EXPECT_FALSE(draft->recoverySourceURL);
        // The text equals the checkpoint, but no file holds it, so the draft counts as unsaved
        // from the start without any edit.
        EXPECT_TRUE(draft->editingState.initiallyRequiresSave);
        EXPECT_TRUE(draft->isDirty());
        EXPECT_EQ(draft->selectedTextRange, draft->editingState.session.selection);
        ASSERT_TRUE(draft->selectionRequest);
        EXPECT_EQ(draft->selectionRequest->range, draft->selectedTextRange);
        EXPECT_TRUE(draft->selectionRequest->scrollsToSelection);
        EXPECT_FALSE(draft->selectionRequest->scrollRange);
        EXPECT_EQ(draft->selectionRequest->scrollBehavior, TextSelectionScrollBehavior::reveal());
    }
    EXPECT_EQ(test::storedRecordCount(w), 1) << "the record stays";
    // The flag has to be released at the end, since while set it makes the next opening do
    // nothing.
    EXPECT_FALSE(w.projectedRecovery().isPersistingProjectedRecovery());
}

TEST_F(ProjectedRecoveryDraft, ARecordGoneFromDiskShowsTheStoreErrorAndOpensNothing)
{
    // Only the file goes; the record in memory stays complete, so a failure shows that opening
    // depends on the stored copy.
    ASSERT_TRUE(QFile::remove(QDir(test::projectedRecoveryFolder()).filePath(record.backing.fileName)));
    const QList<DocumentSession> before = w.tabs().sessions();
    finish(w.projectedRecovery().openProjectedRecoveryDraft(record));
    EXPECT_EQ(w.tabs().sessions(), before);
    ASSERT_TRUE(message());
    EXPECT_FALSE(message()->isEmpty());
    EXPECT_NE(message(), localizedString(QStringLiteral("visual.recovery.message13")));
}

TEST_F(ProjectedRecoveryDraft, NothingOpensWhileRecoveryIsBusy)
{
    // Busy from the moment the store was asked: the draft is not added.
    const QList<DocumentSession> before = w.tabs().sessions();
    // The task starts running at the call and the busy flag is set before it is finished. Setting
    // the flag first would test the silent refusal below instead of the check made after the store
    // has answered.
    QCoro::Task<> opening = w.projectedRecovery().openProjectedRecoveryDraft(record);
    w.fileOperations().setIsFileRecoveryBusy(true);
    finish(std::move(opening));
    EXPECT_EQ(w.tabs().sessions(), before);
    EXPECT_EQ(message(), QString::fromUtf8(BoundaryError(BoundaryError::Case::workspaceChanged).what()));

    // Each case has a store of its own (in the same folder, which it empties first).
    struct Case {
        const char* what;
        std::function<void(DraftSetup&)> arrange;
    };
    const QList<Case> cases = {
        {"a file recovery action runs", [](DraftSetup& t) { t.w.fileOperations().setIsFileRecoveryBusy(true); }},
        {"another recovery action holds the store",
         [](DraftSetup& t) { t.w.projectedRecovery().setIsPersistingProjectedRecovery(true); }},
        {"no store", [](DraftSetup& t) { t.w.launchRestore().setProjectedRecoveryStore(nullptr); }},
    };
    for (const Case& c : cases) {
        // The setup comes before arrange because writing the record needs the store that one case
        // takes away.
        DraftSetup t;
        c.arrange(t);
        const QList<DocumentSession> before = t.w.tabs().sessions();
        finish(t.w.projectedRecovery().openProjectedRecoveryDraft(t.record));
        EXPECT_EQ(t.w.tabs().sessions(), before) << c.what;
        // Refused before any work began, so unlike the interrupted opening above there is no
        // message.
        EXPECT_FALSE(t.message()) << c.what;
    }
}

} // namespace
} // namespace lumaroo
