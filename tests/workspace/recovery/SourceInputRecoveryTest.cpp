/*
 * Follows source typing that was never confirmed from the retained list to a record on disk and on
 * to a restored tab. The input's identifier ties the stages together: it is the key in the
 * history's table and the persistence identifier of the record. Restoring relies on that record,
 * so persisting has to come first. Failures appear as a false answer with a message, and the tests
 * read the folder through a second store to see the files and not just the workspace's memory.
 */
#include "persistence/history/HistoryStoreError.h"
#include "platform/localization/Localization.h"
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/recovery/ProjectedRecoveryFixture.h"
#include "workspace/recovery/WorkspaceProjectedRecovery.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::finish;
using test::sourceInput;

struct SourceInputRecovery : ::testing::Test {
    test::WorkspaceFixture w;

    // Dereferences the optional, so it must not be called once a test has cleared the folder.
    QUrl folder() { return *w.launchRestore().sourceRecoveryDirectory(); }

    std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot> recordsOnDisk()
    {
        // A separate store over the same folder: its inventory comes from the files and cannot
        // repeat what the workspace merely remembers.
        MarkdownHistoryCheckpointStore store(folder());
        std::vector<MarkdownHistoryCheckpointStore::RecordSnapshot> records = store.inventory().records;
        // Leaves just the records with the display name given to source input, so other
        // checkpoints in the folder do not disturb the counts.
        std::erase_if(records, [](const auto& record) {
            return record.context.displayName != QStringLiteral("Unconfirmed Source input recovery");
        });
        return records;
    }

    // Expected text for a run in which some input could not be written, with the store error's
    // description filled in.
    QString partialFailure(const HistoryStoreError& error) const
    {
        return w.localization.localizedFormat(QStringLiteral("visual.recovery.sourcePartialFailure"),
                                              {error.description()});
    }
};

// The folder is checked first so that the true answer comes from having nothing to write and not
// from having nowhere to write it.
TEST_F(SourceInputRecovery, NothingRetainedAnswersTrueWithoutTouchingTheStore)
{
    ASSERT_TRUE(w.launchRestore().sourceRecoveryDirectory());
    EXPECT_TRUE(finish(w.projectedRecovery().persistRetainedSourceInputs()));
    EXPECT_TRUE(recordsOnDisk().empty());
    EXPECT_FALSE(w.launchRestore().projectedRecoveryMessage());
}

TEST_F(SourceInputRecovery, WritingTwiceKeepsOneRecordAsTheInputHoldsIt)
{
    const MacSourceRecoveryObservation input = sourceInput(QStringLiteral("typed but never confirmed\nline two"));
    w.editorContent().setRetainedSourceInputs({input});

    ASSERT_TRUE(finish(w.projectedRecovery().persistRetainedSourceInputs()));
    // value() answers a default record for an unknown key, so the identifier check that follows
    // also shows that an entry exists.
    const auto first = w.history().sourceRecoveryRecords().value(input.id);
    EXPECT_EQ(first.persistenceID, input.id);
    // The record holds the typed text as plain UTF-8 without a byte order mark, and not the
    // acknowledged "before" that it was typed over.
    EXPECT_EQ(first.checkpoint.current.data, input.snapshot.text.toUtf8());
    EXPECT_FALSE(first.checkpoint.current.hasUTF8BOM);
    EXPECT_EQ(first.checkpoint.revision, 0u);
    // The caret is not carried over: the input had it at position 34, the end of its text, while
    // the record starts at 0.
    EXPECT_EQ(first.checkpoint.selection, DocumentTextRange({0, 0}));
    // With no saved revision and no source URL the text counts as never saved, which later makes
    // the restored tab dirty and untitled.
    EXPECT_FALSE(first.checkpoint.savedRevision);
    EXPECT_FALSE(first.checkpoint.sourceURL);
    EXPECT_TRUE(first.context.shouldRestoreOnLaunch);
    EXPECT_FALSE(first.context.typedEvidence);

    ASSERT_TRUE(finish(w.projectedRecovery().persistRetainedSourceInputs()));
    EXPECT_EQ(w.history().sourceRecoveryRecords().value(input.id), first);
    ASSERT_EQ(recordsOnDisk().size(), 1u);
    // Equal records in memory would not rule out a second file, so the count and the file name on
    // disk are compared too.
    EXPECT_EQ(recordsOnDisk().front().fileName, first.fileName);
}

// An identifier alone does not entitle an input to a record: the text has to match as well, or the
// write is refused.
TEST_F(SourceInputRecovery, ARecordOnDiskIsReusedOnlyWhenItHoldsTheSameText)
{
    const MacSourceRecoveryObservation input = sourceInput(QStringLiteral("kept from an earlier run"));
    // Written before the workspace knows the input, so the history has no entry and the run must
    // find this record on disk.
    const auto earlier = WorkspaceProjectedRecovery::persistSourceInputRecovery(folder(), std::nullopt, input);
    w.editorContent().setRetainedSourceInputs({input});
    ASSERT_TRUE(finish(w.projectedRecovery().persistRetainedSourceInputs()));
    // The same file name means the earlier record was adopted and not replaced by a new file.
    EXPECT_EQ(w.history().sourceRecoveryRecords().value(input.id).fileName, earlier.fileName);
    EXPECT_EQ(recordsOnDisk().size(), 1u);

    MacSourceRecoveryObservation other = sourceInput(QStringLiteral("something else"));
    other.id = QUuid::createUuid();
    // A copy keeps the identifier, so the text set next is the one difference between the two
    // inputs.
    MacSourceRecoveryObservation sameID = other;
    sameID.snapshot.text = QStringLiteral("different text under the same identifier");
    WorkspaceProjectedRecovery::persistSourceInputRecovery(folder(), std::nullopt, other);
    try {
        WorkspaceProjectedRecovery::persistSourceInputRecovery(folder(), std::nullopt, sameID);
        ADD_FAILURE() << "a record holding other text was taken over";
    } catch (const HistoryStoreError& error) {
        // The refusal protects the stored text: writing on would replace one input's only record
        // with another's words.
        EXPECT_EQ(error.kind(), HistoryStoreError::Kind::staleRecord);
    }
}

// A refused input used to end the run, leaving every input after it unwritten; each now gets its record.
TEST_F(SourceInputRecovery, AnInputThatCannotBeWrittenNoLongerBlocksTheOnesAfterIt)
{
    const MacSourceRecoveryObservation blocked = sourceInput(QStringLiteral("mine"));
    MacSourceRecoveryObservation squatter = blocked;
    // Occupies the identifier with other text, so the write for `blocked` meets a record it may
    // not take over.
    squatter.snapshot.text = QStringLiteral("someone else's text under this identifier");
    WorkspaceProjectedRecovery::persistSourceInputRecovery(folder(), std::nullopt, squatter);
    const MacSourceRecoveryObservation later = sourceInput(QStringLiteral("written after the failure"));
    // The order matters: the refused input comes first, so a record for `later` proves that the
    // run went on past the failure.
    w.editorContent().setRetainedSourceInputs({blocked, later});

    EXPECT_FALSE(finish(w.projectedRecovery().persistRetainedSourceInputs()));
    EXPECT_EQ(w.launchRestore().projectedRecoveryMessage(),
              partialFailure(HistoryStoreError(HistoryStoreError::Kind::staleRecord)));
    // The refused input gets no entry, so it cannot be restored from the other text stored under
    // its identifier.
    EXPECT_FALSE(w.history().sourceRecoveryRecords().contains(blocked.id));
    ASSERT_TRUE(w.history().sourceRecoveryRecords().contains(later.id));
    EXPECT_EQ(w.history().sourceRecoveryRecords().value(later.id).checkpoint.current.data,
              later.snapshot.text.toUtf8());
}

// The run covers the inputs present when it started. A changed list turns the answer to false,
// which tells the caller that another run is needed.
TEST_F(SourceInputRecovery, InputArrivingWhileWritingIsReportedAsAChange)
{
    w.editorContent().setRetainedSourceInputs({sourceInput(QStringLiteral("first"))});
    QCoro::Task<bool> running = w.projectedRecovery().persistRetainedSourceInputs();
    // Keeps the first input and appends a second while the run is still in flight.
    w.editorContent().setRetainedSourceInputs(
        w.editorContent().retainedSourceInputs() +
        QList<MacSourceRecoveryObservation>{sourceInput(QStringLiteral("typed meanwhile"))});
    EXPECT_FALSE(finish(std::move(running)));
    EXPECT_EQ(w.launchRestore().projectedRecoveryMessage(),
              localizedString(QStringLiteral("visual.recovery.sourceChanged")));
    // One record, not two: "first" was written, "typed meanwhile" was not.
    EXPECT_EQ(w.history().sourceRecoveryRecords().size(), 1);
}

// Having input but no folder is a failure, unlike having no input at all, which answers true.
TEST_F(SourceInputRecovery, WithoutAFolderNothingIsWritten)
{
    w.editorContent().setRetainedSourceInputs({sourceInput(QStringLiteral("text"))});
    w.launchRestore().setSourceRecoveryDirectory(std::nullopt);
    EXPECT_FALSE(finish(w.projectedRecovery().persistRetainedSourceInputs()));
    EXPECT_EQ(w.launchRestore().projectedRecoveryMessage(),
              localizedString(QStringLiteral("visual.recovery.sourceFailed")));
    EXPECT_TRUE(w.history().sourceRecoveryRecords().isEmpty());
}

// A restored tab must come up as new work: active, without a file, and marked as unsaved so that
// closing it cannot pass for harmless.
TEST_F(SourceInputRecovery, RestoringOpensAnActiveUntitledTabThatNeedsSaving)
{
    const DocumentSession open(QStringLiteral("open"));
    w.tabs().setSessions({open});
    // Another tab is made active first, so the check on the active session shows a real switch.
    w.tabs().setActiveSessionID(open.id);
    const MacSourceRecoveryObservation input = sourceInput(QStringLiteral("recovered\ntext"));
    w.editorContent().setRetainedSourceInputs({input});
    EXPECT_FALSE(w.projectedRecovery().canRestoreSourceRecovery(input)) << "no record yet";
    ASSERT_TRUE(finish(w.projectedRecovery().persistRetainedSourceInputs()));
    // The record written by the run is what turns the answer from false to true; the input itself
    // has not changed.
    ASSERT_TRUE(w.projectedRecovery().canRestoreSourceRecovery(input));

    finish(w.projectedRecovery().restoreSourceRecovery(input));
    ASSERT_EQ(w.tabs().sessions().size(), 2);
    const DocumentSession& tab = w.tabs().sessions().last();
    EXPECT_EQ(w.tabs().activeSessionID(), tab.id);
    EXPECT_EQ(tab.text(), input.snapshot.text);
    EXPECT_FALSE(tab.fileURL);
    EXPECT_EQ(tab.recoveryDisplayName, localizedString(QStringLiteral("visual.recovery.sourceTitle")));
    // The record carries no source URL, so the tab must not claim to come from a file.
    EXPECT_FALSE(tab.recoverySourceURL);
    EXPECT_TRUE(tab.isDirty());
    EXPECT_EQ(tab.selectedTextRange, DocumentTextRange({0, 0}));
    // The request is checked beside the stored range because it is a separate field: both have to
    // point to the start of the text.
    ASSERT_TRUE(tab.selectionRequest);
    EXPECT_EQ(tab.selectionRequest->range, DocumentTextRange({0, 0}));
    // The input and its record stay: the same input can be opened again.
    EXPECT_TRUE(w.projectedRecovery().canRestoreSourceRecovery(input));
}

// Two separate reasons for refusal, tested one after the other with a valid record in place.
TEST_F(SourceInputRecovery, RestoreIsRefusedWhileRecoveryWorkRunsOrTheInputChanged)
{
    const MacSourceRecoveryObservation input = sourceInput(QStringLiteral("text"));
    w.editorContent().setRetainedSourceInputs({input});
    ASSERT_TRUE(finish(w.projectedRecovery().persistRetainedSourceInputs()));
    const qsizetype tabs = w.tabs().sessions().size();

    w.projectedRecovery().setIsPersistingProjectedRecovery(true);
    EXPECT_FALSE(w.projectedRecovery().canRestoreSourceRecovery(input));
    // Called in spite of the negative answer: the restore has to check for itself and open
    // nothing.
    finish(w.projectedRecovery().restoreSourceRecovery(input));
    EXPECT_EQ(w.tabs().sessions().size(), tabs);
    // Lowered before the next check, so that the refusal there is due to the changed input alone.
    w.projectedRecovery().setIsPersistingProjectedRecovery(false);

    MacSourceRecoveryObservation changed = input;
    // Identifier and text stay equal and just the focus differs. That is enough to refuse, so the
    // comparison covers more of the snapshot than its text.
    changed.snapshot.isFocused = true;
    EXPECT_FALSE(w.projectedRecovery().canRestoreSourceRecovery(changed));
}

// The remembered record and the file must still agree when the tab is opened, not just when the
// record was written.
TEST_F(SourceInputRecovery, ARecordChangedOnDiskOpensNoTab)
{
    const MacSourceRecoveryObservation input = sourceInput(QStringLiteral("text"));
    w.editorContent().setRetainedSourceInputs({input});
    ASSERT_TRUE(finish(w.projectedRecovery().persistRetainedSourceInputs()));
    const auto record = w.history().sourceRecoveryRecords().value(input.id);
    // The name comes from the remembered record, so the change hits exactly the file that the
    // restore will read.
    QFile file(QDir(folder().toLocalFile()).filePath(record.fileName));
    ASSERT_TRUE(file.open(QIODevice::Append));
    // A single added space is enough: the file no longer is what the record describes, though the
    // workspace's copy of the record is untouched.
    file.write(" ");
    file.close();
    const qsizetype tabs = w.tabs().sessions().size();

    finish(w.projectedRecovery().restoreSourceRecovery(input));
    EXPECT_EQ(w.tabs().sessions().size(), tabs);
    // An empty argument yields the fixed start of the message, which leaves the store's own
    // wording out of the comparison.
    const QString prefix =
        w.localization.localizedFormat(QStringLiteral("visual.recovery.sourcePartialFailure"), {QString()});
    ASSERT_TRUE(w.launchRestore().projectedRecoveryMessage());
    EXPECT_TRUE(w.launchRestore().projectedRecoveryMessage()->startsWith(prefix))
        << w.launchRestore().projectedRecoveryMessage()->toStdString();
}

} // namespace
} // namespace lumaroo
