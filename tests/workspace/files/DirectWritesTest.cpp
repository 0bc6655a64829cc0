/*
 * Calls writeDocumentFile directly on editing states made on the spot and checks three outcomes: a
 * file written, a refusal because the target already exists, and a refusal while a file move is in
 * progress. Each test then looks at the folder, the journal records and the state itself, because
 * a write that has ended, well or badly, must leave neither a record nor a pending save behind.
 */
#include "document/session/MarkdownEditingSessionError.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/support/EnglishTexts.h"
#include "workspace/support/SavingFixture.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using test::SavingFixture;

MarkdownWorkspaceEditingState newDocumentState(const QString& text)
{
    return MarkdownWorkspaceEditingState(MarkdownEditingSession::untitled(QUuid::createUuid(), text),
                                         QUuid::createUuid(), true);
}

TEST(DirectWrites, ASuccessfulWriteLeavesNoRecordAndNothingUnsaved)
{
    SavingFixture f;
    MarkdownWorkspaceEditingState state = newDocumentState("# new\n\n");
    f.w.fileOperations().writeDocumentFile(state, f.url("new.md"));
    EXPECT_EQ(f.readFile("new.md"), "# new\n\n");
    EXPECT_TRUE(f.journalRecords().isEmpty());
    EXPECT_FALSE(state.editingStateRequiresSave());
    EXPECT_FALSE(state.session.pendingSave);
    EXPECT_FALSE(f.w.status().fileRecoveryNotice());
}

TEST(DirectWrites, AFileThatAppearedMeanwhileIsKeptAndTheRefusedWriteLeavesNoRecord)
{
    SavingFixture f;
    test::EnglishTexts english(f.w.localization);
    MarkdownWorkspaceEditingState state = newDocumentState("# new\n\n");
    // The state was built from text and never read from this file, so the write meets bytes it
    // knows nothing of and has to throw instead of replacing them.
    f.writeFile("new.md", "someone else's\n");
    EXPECT_THROW(f.w.fileOperations().writeDocumentFile(state, f.url("new.md")), MarkdownFileStoreError);
    EXPECT_EQ(f.readFile("new.md"), "someone else's\n");
    EXPECT_TRUE(f.journalRecords().isEmpty());
    EXPECT_FALSE(f.w.status().fileRecoveryNotice());
    EXPECT_FALSE(state.session.pendingSave);
}

TEST(DirectWrites, AWriteDuringAMoveIsRefusedBeforeAnythingIsRecorded)
{
    SavingFixture f;
    MarkdownWorkspaceEditingState state = newDocumentState("# new\n\n");
    // Copied before the call, so that a single comparison afterwards shows the refusal left the
    // state as it was.
    const MarkdownWorkspaceEditingState before = state;
    f.w.fileOperations().setIsFileMoveInProgress(true);
    try {
        f.w.fileOperations().writeDocumentFile(state, f.url("new.md"));
        // Reached only if nothing was thrown; otherwise the handler and its check of the error
        // case would be passed over in silence.
        ADD_FAILURE() << "no refusal";
    } catch (const MarkdownEditingSessionError& error) {
        EXPECT_EQ(error.errorCase(), MarkdownEditingSessionError::Case::saveInProgress);
    }
    EXPECT_EQ(state, before);
    EXPECT_TRUE(f.journalRecords().isEmpty());
    EXPECT_FALSE(QFile::exists(f.root.filePath("new.md")));
}

} // namespace
} // namespace lumaroo
