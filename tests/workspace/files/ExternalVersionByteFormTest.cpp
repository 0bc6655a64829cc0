// A disk version that comes back in another byte form (line endings, byte-order mark) than the tab holds is
// loaded as one undoable step: one undo brings back the writer's text and bytes, and the next save writes
// exactly what the writer had.

#include "document/buffer/LineBreaks.h"
#include "document/editing/MarkdownEditingCheckpoint.h"
#include "persistence/history/DocumentSnapshotStore.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/editing/WorkspaceEditing.h"
#include "workspace/files/WorkspaceDocumentSaves.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/files/WorkspaceSaving.h"
#include "workspace/support/ExternalChangeFixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace lumaroo {
namespace {

using Detection = test::ExternalChangeFixture;

const QDateTime moment(QDate(2026, 12, 10), QTime(14, 7, 30));

struct FormCase {
    const char* name;
    QByteArray held;   // the file as the tab opened it
    QByteArray onDisk; // what another program wrote afterwards
};

QList<FormCase> formCases()
{
    return {
        {"the same line endings", "a\nb\n", "a\nb\nc\n"},
        {"LF held, CR LF on disk", "a\nb\n", "a\r\nb\r\nc\r\n"},
        {"CR LF held, the same text in LF on disk", "a\r\nb\r\n", "a\nb\n"},
        {"lone CR on disk", "a\nb\n", "a\rb\r"},
        {"a byte-order mark added to the same text", "a\nb\n",
         "\xEF\xBB\xBF"
         "a\nb\n"},
        {"a byte-order mark removed",
         "\xEF\xBB\xBF"
         "a\r\nb\r\n",
         "a\r\nb\r\nc\r\n"},
        {"mixed line endings", "a\r\nb\nc\r", "a\nb\r\nc\r\nd"},
        {"an empty file gains a byte-order mark", "", "\xEF\xBB\xBF"},
        {"line endings changed inside a longer text", "one\r\ntwo\r\nthree\r\nfour\r\n",
         "one\r\ntwo\nthree\r\nfour\r\n"},
    };
}

QString lfText(const QByteArray& bytes)
{
    return normalizedLineBreaks(QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes));
}

// The tab, undone once, holds the writer's version; redone, the disk version; undone again and saved, the
// file holds the writer's bytes.
void expectOneUndoBringsBack(Detection& f, const QUuid& id, const QByteArray& writers, const QByteArray& onDisk)
{
    EXPECT_EQ(f.rawBytes(id), onDisk);
    EXPECT_EQ(f.tab(id).text(), lfText(onDisk));
    EXPECT_FALSE(f.unsaved(id));
    EXPECT_EQ(f.w.status().statusMessage(), "externalChange.loaded");
    ASSERT_TRUE(f.w.editing().canUndo(id));

    ASSERT_TRUE(f.w.editing().undoFromEditor(id));
    EXPECT_EQ(f.rawBytes(id), writers);
    EXPECT_EQ(f.tab(id).text(), lfText(writers));
    EXPECT_EQ(f.tab(id).editingState.materializedText, lfText(writers));
    EXPECT_TRUE(f.unsaved(id));

    ASSERT_TRUE(f.w.editing().redoFromEditor(id));
    EXPECT_EQ(f.rawBytes(id), onDisk);
    EXPECT_FALSE(f.unsaved(id));
    ASSERT_TRUE(f.w.editing().undoFromEditor(id));

    f.w.runner.advance(WorkspaceDocumentSaves::autoSaveDelay);
    f.finishWrites();
    EXPECT_EQ(f.readFile("a.md"), writers);
    EXPECT_FALSE(f.unsaved(id));
}

TEST(ExternalVersionByteForm, ACleanTabLoadsEveryFormAsOneStepThatUndoTakesBack)
{
    for (const FormCase& c : formCases()) {
        SCOPED_TRACE(c.name);
        Detection f;
        const QUuid id = f.openFile(f.writeFile("a.md", c.held));
        ASSERT_EQ(f.rawBytes(id), c.held);
        f.writeFile("a.md", c.onDisk);
        f.activateAndSettle();
        expectOneUndoBringsBack(f, id, c.held, c.onDisk);
    }
}

TEST(ExternalVersionByteForm, LoadingTheDiskVersionOverTypingUndoesBackToTheTypingInItsOwnForm)
{
    for (const FormCase& c : formCases()) {
        SCOPED_TRACE(c.name);
        Detection f;
        const QUuid id = f.unsavedFile(QStringLiteral("a.md"), c.held, lfText(c.held) + QStringLiteral("typed\n"));
        const QByteArray typed = f.rawBytes(id);
        f.writeFile("a.md", c.onDisk);
        f.activateAndSettle();
        ASSERT_EQ(f.promptDocument(), id);
        f.w.externalChanges().chooseLoadExternal(moment);
        expectOneUndoBringsBack(f, id, typed, c.onDisk);
        // The typing before the load is still one more undo away.
        ASSERT_TRUE(f.w.editing().undoFromEditor(id));
        EXPECT_EQ(f.rawBytes(id), c.held);
    }
}

// The history a tab keeps across launches holds the step with its form; restored, the undo still brings the
// writer's bytes back.
TEST(ExternalVersionByteForm, TheStepSurvivesTheEditingCheckpoint)
{
    Detection f;
    const QUuid id = f.openFile(f.writeFile("a.md", "\xEF\xBB\xBF"
                                                    "a\r\nb\r\n"));
    f.writeFile("a.md", "a\nb\nc\n");
    f.activateAndSettle();
    const MarkdownEditingSession& loaded = f.tab(id).editingState.session;
    MarkdownEditingSession restored =
        restoreSession(makeEditingCheckpoint(loaded), loaded.fileSnapshot, QUuid::createUuid(), std::nullopt);
    EXPECT_EQ(restored.buffer.snapshot().snapshotRawData(), "a\nb\nc\n");
    restored.undoRedoSession(true);
    EXPECT_EQ(restored.buffer.snapshot().snapshotRawData(), "\xEF\xBB\xBF"
                                                            "a\r\nb\r\n");
}

// A load too large for the history's limits cannot be undone: the status says where the writer's text is
// kept instead of promising an undo.
TEST(ExternalVersionByteForm, ALoadTooLargeToUndoSaysWhereTheWritersTextIsKept)
{
    Detection f;
    DocumentSnapshotStore versions{f.root.filePath(QStringLiteral("Snapshots")), f.w.clock};
    f.w.saving().setDocumentSnapshotStore(&versions);
    const QByteArray held = QByteArray("line\n").repeated(400'000);
    const QUuid id = f.openFile(f.writeFile("a.md", held));
    QByteArray onDisk = held;
    onDisk.replace("\n", "\r\n");
    f.writeFile("a.md", onDisk);
    f.activateAndSettle();

    EXPECT_EQ(f.rawBytes(id), onDisk);
    EXPECT_FALSE(f.unsaved(id));
    EXPECT_FALSE(f.w.editing().canUndo(id));
    EXPECT_EQ(f.w.status().statusMessage(), "externalChange.loadedWithoutUndo");
    const QList<DocumentSnapshot> kept = versions.snapshots(f.url("a.md")).result();
    ASSERT_EQ(kept.size(), 1);
    QFile stored(kept[0].fileURL.toLocalFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), held);
    f.w.saving().setDocumentSnapshotStore(nullptr);
}

// Typing that already holds exactly the disk version's bytes: the load changes nothing but the baseline,
// and the status does not promise an undo of a load that made no change.
TEST(ExternalVersionByteForm, TypingThatAlreadyHoldsTheDiskVersionIsSaidToBeTheSame)
{
    Detection f;
    const QUuid id = f.unsavedFile(QStringLiteral("a.md"), "a\r\n", QStringLiteral("a\nb\n"));
    const QByteArray typed = f.rawBytes(id);
    ASSERT_EQ(typed, "a\r\nb\r\n");
    f.writeFile("a.md", typed);
    f.activateAndSettle();
    ASSERT_EQ(f.promptDocument(), id);
    f.w.externalChanges().chooseLoadExternal(moment);

    EXPECT_EQ(f.rawBytes(id), typed);
    EXPECT_FALSE(f.unsaved(id));
    EXPECT_EQ(f.w.status().statusMessage(), "externalChange.loadedSame");
    EXPECT_FALSE(f.promptDocument());
}

} // namespace
} // namespace lumaroo
