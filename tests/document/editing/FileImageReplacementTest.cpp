// A tab's editing state taking its file's bytes as read again from disk: one undo step, also when only the
// line endings or the byte-order mark changed, that the history keeps across a checkpoint and a restore.

#include "document/editing/MarkdownEditingCheckpoint.h"
#include "document/editing/MarkdownWorkspaceEditingState.h"
#include "document/history/DocumentTransactionError.h"

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using State = MarkdownWorkspaceEditingState;

const QByteArray mark("\xEF\xBB\xBF");

QByteArray imageOf(const State& state)
{
    return state.session.buffer.snapshot().snapshotRawData();
}

State opened(const QByteArray& bytes)
{
    const MarkdownFileSnapshot file{QUrl::fromLocalFile(QStringLiteral("/tmp/a.md")), bytes, {}, bytes.size()};
    return State(MarkdownEditingSession::fromFile(file, QUuid::createUuid()), QUuid::createUuid());
}

TEST(FileImageReplacement, EachImageIsOneStepThatUndoAndRedoReplayExactly)
{
    struct Case {
        const char* name;
        QByteArray held;
        QByteArray read;
    };
    const QList<Case> cases = {
        {"new text", "a\nb\n", "a\nc\n"},
        {"only line endings", "a\nb\n", "a\r\nb\r\n"},
        {"one line ending", "a\r\nb\r\nc\r\n", "a\r\nb\nc\r\n"},
        {"only a byte-order mark", "a\n", mark + "a\n"},
        {"a byte-order mark on an empty file", "", mark},
        {"text, line endings and mark at once", mark + "x\ry\r", "x\nz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        State state = opened(c.held);
        state.replaceMaterializedText(QStringLiteral("typed\n") + state.materializedText, {6, 0},
                                      DocumentEditOrigin::source);
        const QByteArray typed = imageOf(state);
        const quint64 revision = state.session.revision();
        const QUuid context = state.editorContextID;

        const std::optional<DocumentCommittedEdit> committed = state.replaceFileImage(c.read, {0, 0});
        ASSERT_TRUE(committed);
        EXPECT_EQ(committed->transaction.origin, DocumentEditOrigin::resynchronization);
        EXPECT_EQ(imageOf(state), c.read);
        EXPECT_EQ(state.materializedText, state.session.buffer.documentBufferText());
        EXPECT_TRUE(state.session.sessionTextIsConsistent());
        EXPECT_EQ(state.session.revision(), revision + 1);
        EXPECT_NE(state.editorContextID, context);

        // The step survives a checkpoint: the restore proves it and undo still brings back the typing.
        MarkdownEditingSession restored =
            restoreSession(makeEditingCheckpoint(state.session), std::nullopt, QUuid::createUuid(), std::nullopt);
        restored.undoRedoSession(true);
        EXPECT_EQ(restored.buffer.snapshot().snapshotRawData(), typed);

        state.session.undoRedoSession(true);
        EXPECT_EQ(imageOf(state), typed);
        EXPECT_EQ(state.session.buffer.format(), MarkdownDocumentBuffer::makeDocumentBuffer(typed).format());
        state.session.undoRedoSession(false);
        EXPECT_EQ(imageOf(state), c.read);
        state.session.undoRedoSession(true);
        state.session.undoRedoSession(true);
        EXPECT_EQ(imageOf(state), c.held);
    }
}

TEST(FileImageReplacement, TheSameImageOnlyMovesTheSelection)
{
    State state = opened("a\r\nb\r\n");
    EXPECT_FALSE(state.replaceFileImage("a\r\nb\r\n", {1, 0}));
    EXPECT_EQ(state.session.selection, (DocumentTextRange{1, 0}));
    EXPECT_EQ(state.session.revision(), 0u);
    EXPECT_THROW(state.session.undoRedoSession(true), DocumentTransactionError);
}

// Only a resynchronisation with the disk is a step without a text change; anything else that changes no
// text is still no step.
TEST(FileImageReplacement, OtherEditsThatChangeNoTextAreStillNoStep)
{
    State state = opened("a\r\nb\r\n");
    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = state.session.documentID();
    transaction.patch = {{0, 3}, QStringLiteral("a\nb"), QStringLiteral("a\nb")};
    for (const DocumentEditOrigin origin : {DocumentEditOrigin::source, DocumentEditOrigin::resynchronization}) {
        transaction.origin = origin;
        transaction.id = QUuid::createUuid();
        EXPECT_FALSE(state.session.applySessionEdit(transaction));
    }
    EXPECT_EQ(state.session.revision(), 0u);
}

} // namespace
} // namespace lumaroo
