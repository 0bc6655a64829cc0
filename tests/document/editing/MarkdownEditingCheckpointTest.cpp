/*
 * Takes editing sessions through edits, undo and redo, turns them into checkpoints, restores
 * sessions from those and compares both sides byte for byte. The helpers build file snapshots and
 * edits from the session's current text, so an edit has to be applied before the next one is made.
 * Refusals are tested by copying a good checkpoint, spoiling the copy and matching the thrown
 * error as a string of type prefix and case number. Where a copy carries two faults, the expected
 * string also fixes which of them is reported first.
 */
#include "document/editing/MarkdownEditingCheckpoint.h"
#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownEditingSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace lumaroo;

namespace {

using Buffer = MarkdownDocumentBuffer;
using CheckpointCase = MarkdownEditingCheckpoint::CheckpointError::Case;
using BufferCase = Buffer::BufferError::Case;
using SessionCase = MarkdownEditingSessionError::Case;
using TransactionCase = DocumentTransactionError::Case;

// One character of two UTF-16 units and four UTF-8 bytes: text offsets and byte offsets drift
// apart after it, and an offset can fall between its two halves.
const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");
// Three bytes of the file image that are not part of the session's text when recognised as a mark,
// so text offset 0 is then the byte after them.
const QByteArray bom = "\xEF\xBB\xBF";

// The case of whatever typed error the operation threw, as text, so one table covers every type.
std::string thrownCase(const std::function<void()>& operation)
{
    // Four exception types are turned into text. An exception of another type passes through and
    // fails the running test.
    try {
        operation();
    } catch (const MarkdownEditingCheckpoint::CheckpointError& error) {
        // The prefix is needed because each enum has its own numbering: case 0 of one type would
        // otherwise look like case 0 of another.
        return "checkpoint:" + std::to_string(int(error.errorCase()));
    } catch (const MarkdownEditingSessionError& error) {
        return "session:" + std::to_string(int(error.errorCase()));
    } catch (const DocumentTransactionError& error) {
        return "transaction:" + std::to_string(int(error.errorCase()));
    } catch (const Buffer::BufferError& error) {
        return "buffer:" + std::to_string(int(error.errorCase()));
    }
    // Reached when the operation returns normally, so success can be expected through the same
    // string comparison as an error.
    return "nothing";
}

// The overloads choose the prefix by the type of the enum. Their strings must stay identical to
// those built in thrownCase, or a correct error would no longer match its expectation.
std::string named(CheckpointCase c)
{
    return "checkpoint:" + std::to_string(int(c));
}
std::string named(BufferCase c)
{
    return "buffer:" + std::to_string(int(c));
}
std::string named(SessionCase c)
{
    return "session:" + std::to_string(int(c));
}
std::string named(TransactionCase c)
{
    return "transaction:" + std::to_string(int(c));
}

// The timestamp is a constant and not the clock, so two calls with the same bytes and path give
// equal snapshots. The tests that compare a restored fileSnapshot with a newly built one depend on
// this.
MarkdownFileSnapshot fileSnapshot(const QByteArray& data, const QString& path = QStringLiteral("/tmp/notes.md"))
{
    return {QUrl::fromLocalFile(path), data, QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), data.size()};
}

QString lfView(QString text)
{
    // The pair has to go first. If lone CRs were replaced before it, the one break in "a\r\nb"
    // would turn into two and the text would count one unit too many.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Replaces a range of the session's LF text as an editor would, caret after the replacement.
DocumentEditTransaction editOf(const MarkdownEditingSession& session, qint64 location, qint64 length,
                               const QString& replacement)
{
    // Location and length count UTF-16 units of the LF text, not bytes of the file. The
    // transaction describes the session as it is at this moment, with its revision and its text.
    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = session.documentID();
    transaction.baseRevision = session.revision();
    // The text to be replaced is read from the history itself, so it agrees with the document. The
    // replacement goes in with its own line breaks, CR LF included.
    transaction.patch = {{location, length}, session.history.textStorage().text(location, length), replacement};
    transaction.selectionBefore = {location + length, 0};
    // The caret counts LF units. Inserting "new\r\nline " and the four-byte character at 10 passes
    // 12 units, but the CR LF counts as one, so the caret lands on 10 + 11 = 21.
    transaction.selectionAfter = {location + lfView(replacement).size(), 0};
    return transaction;
}

// The image includes the mark and the original line breaks, so comparing it finds differences that
// the LF text cannot show.
QByteArray bytesOf(const MarkdownEditingSession& session)
{
    return session.buffer.snapshot().snapshotRawData();
}

// A file with a byte-order mark, CR LF, a lone CR, a two-byte, a three-byte and a four-byte scalar.
const QByteArray mixedFile = bom + "# T\xC3\xADtulo\r\nline two \xF0\x9F\x98\x80\r\nthird\rfourth \xE4\xB8\xAD\n";

// A session on that file with three undo groups (the last of several typed keystrokes) and one redo group.
MarkdownEditingSession editedSession(const QUuid& documentID)
{
    // The offsets used below are positions in the LF text after the edits before them, so changing
    // the file's first line or the order of the edits shifts them.
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(fileSnapshot(mixedFile), documentID);
    session.applySessionEdit(editOf(session, 0, 1, QStringLiteral("##")));
    // After the first edit the heading takes units 0 to 8 and its line break unit 9, so 10 is the
    // start of the second line. The inserted CR LF and four-byte character make the patch's length
    // in bytes differ from its length in text.
    session.applySessionEdit(editOf(session, 10, 0, QStringLiteral("new\r\nline ") + grinning));
    double time = 100;
    for (const QString& key : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        // Read again for each key, because the key before it made the text one unit longer.
        const qint64 end = session.history.textStorage().utf16Count();
        const DocumentEditTransaction typed = editOf(session, end, 0, key);
        // The keys arrive at about 100.1, 100.2 and 100.3, close enough to share one undo group,
        // yet each leaves a raw edit of its own.
        session.applySessionEdit(typed, std::nullopt, time += 0.1);
    }
    // Deletes "Tí" from "## Título": two units of text, but three bytes.
    session.applySessionEdit(editOf(session, 3, 2, QString()));
    // This has to stay the last step, since it is what puts the deletion on the redo side.
    session.undoRedoSession(true);
    return session;
}

// GoogleTest constructs a new fixture object for each test, so the ID is constant within one test
// and differs from that of the next.
class MarkdownEditingCheckpointTest : public ::testing::Test {
protected:
    const QUuid documentID = QUuid::createUuid();
};

} // namespace

// Without edits there is nothing to replay, so the restored state rests on the stored bytes, their
// metadata and the selection.
TEST_F(MarkdownEditingCheckpointTest, AnUneditedSessionRestoresToTheSameState)
{
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(fileSnapshot(mixedFile), documentID);
    // Two units away from the start, so a restore that fell back to an empty selection at 0 would
    // be noticed.
    session.setSessionSelection(3, 2);
    const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(session);
    EXPECT_TRUE(checkpoint.rawEdits.isEmpty());
    EXPECT_TRUE(checkpoint.history.undo.isEmpty());
    EXPECT_TRUE(checkpoint.history.redo.isEmpty());
    EXPECT_EQ(checkpoint.persistenceID, documentID);
    EXPECT_EQ(checkpoint.current, (MarkdownEditingCheckpoint::Content{mixedFile, true, Buffer::LineEnding::crlf}));
    EXPECT_EQ(checkpoint.saved, checkpoint.current);
    EXPECT_EQ(checkpoint.savedRevision, 0u);
    EXPECT_EQ(checkpoint.sourceURL, session.fileSnapshot->url);
    EXPECT_EQ(checkpoint.sourceBaselineData, mixedFile);

    // The original ID is passed in again, so that the two histories can be compared as a whole at
    // the end.
    const MarkdownEditingSession restored = restoreSession(checkpoint, fileSnapshot(mixedFile), documentID);
    EXPECT_EQ(bytesOf(restored), mixedFile);
    EXPECT_EQ(restored.selection, (DocumentTextRange{3, 2}));
    EXPECT_EQ(restored.savedRevision, 0u);
    EXPECT_EQ(restored.fileSnapshot, fileSnapshot(mixedFile));
    EXPECT_FALSE(restored.sessionHasUnsavedChanges());
    EXPECT_TRUE(restored.sessionTextIsConsistent());
    EXPECT_EQ(restored.history, session.history);
}

TEST_F(MarkdownEditingCheckpointTest, ARestoredSessionUndoesAndRedoesToTheExactEarlierBytes)
{
    const MarkdownEditingSession session = editedSession(documentID);
    const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(session);
    // Two single edits, three keystrokes and the undone deletion make six: the redo side needs its
    // raw bytes as much as the undo side.
    ASSERT_EQ(checkpoint.rawEdits.size(), 6);
    ASSERT_EQ(checkpoint.history.undo.size(), 3) << "the three keystrokes are one undo group";

    // The restored document gets a new identity, while the ID it was checkpointed under stays
    // available as its persistence ID.
    const QUuid newID = QUuid::createUuid();
    MarkdownEditingSession restored = restoreSession(checkpoint, std::nullopt, newID);
    EXPECT_EQ(restored.documentID(), newID);
    EXPECT_EQ(restored.checkpointPersistenceID, documentID);
    EXPECT_EQ(bytesOf(restored), bytesOf(session));
    EXPECT_EQ(restored.buffer.baselineSnapshot(), session.buffer.baselineSnapshot());
    EXPECT_EQ(restored.selection, session.selection);
    EXPECT_EQ(restored.rawEdits.count(), session.rawEdits.count());
    EXPECT_FALSE(restored.fileSnapshot);
    EXPECT_TRUE(restored.sessionHasUnsavedChanges());

    MarkdownEditingSession original = session;
    // The first step redoes the deletion, which makes four undo groups. Four undos then lead back
    // to the file as opened, and four redos to the end again. Both sessions take each step
    // together, so a difference shows at the step that causes it.
    for (bool undo : {false, true, true, true, true, false, false, false, false}) {
        original.undoRedoSession(undo);
        restored.undoRedoSession(undo);
        ASSERT_EQ(bytesOf(restored), bytesOf(original));
        EXPECT_EQ(restored.selection, original.selection);
    }
    // The sequence above ends with all four groups applied, so four undos empty the undo side.
    for (int i = 0; i < 4; ++i)
        restored.undoRedoSession(true);
    EXPECT_EQ(bytesOf(restored), mixedFile);
    EXPECT_TRUE(restored.history.undoGroups().isEmpty());
}

// The saved image is usually the document as it was before the oldest retained edit, which the
// proof's undo pass reaches anyway; restoring then takes that buffer instead of building another. A
// saved image that differs from it in any way, bytes or metadata, is built from its own bytes.
TEST_F(MarkdownEditingCheckpointTest, TheBaselineIsTheSavedImageWhereverItComesFrom)
{
    const MarkdownEditingCheckpoint edited = makeEditingCheckpoint(editedSession(documentID));
    ASSERT_EQ(edited.saved.data, mixedFile);
    using Content = MarkdownEditingCheckpoint::Content;
    // The second and third images have the same bytes as the first but other metadata. A restore
    // that reused the replayed buffer on equal bytes alone would give those two the wrong line
    // ending or mark flag.
    const Content savedImages[] = {
        edited.saved,
        {mixedFile, true, Buffer::LineEnding::cr},
        {mixedFile, false, Buffer::LineEnding::crlf}, // the same file image, its mark read as text
        {mixedFile + "more", true, Buffer::LineEnding::crlf},
        {bom, true, Buffer::LineEnding::lf},
        {QByteArray(), false, Buffer::LineEnding::lf},
    };
    for (const Content& saved : savedImages) {
        SCOPED_TRACE(saved.data.size());
        MarkdownEditingCheckpoint checkpoint = edited;
        checkpoint.saved = saved;
        const MarkdownEditingSession restored = restoreSession(checkpoint, std::nullopt, QUuid::createUuid());
        // Built straight from the saved content, without any replay, so it gives the same
        // expectation whichever way the restore obtained its baseline.
        const Buffer::Snapshot expected =
            Buffer::makeDocumentBufferFromContent(saved.data, saved.hasUTF8BOM, saved.fallbackLineEnding).snapshot();
        EXPECT_EQ(restored.buffer.baselineSnapshot(), expected);
        EXPECT_EQ(restored.buffer.baselineSnapshot().snapshotRawData(), saved.data);
        EXPECT_EQ(restored.buffer.baselineSnapshot().hasUTF8BOM, saved.hasUTF8BOM);
    }

    // Its own errors still come before those of the history.
    MarkdownEditingCheckpoint broken = edited;
    // The byte 0xFF does not occur in valid UTF-8. The history text is damaged as well, so that
    // two errors compete.
    broken.saved.data = "\xFF";
    broken.history.text += "x";
    EXPECT_EQ(thrownCase([&] { restoreSession(broken, std::nullopt, documentID); }), named(BufferCase::invalidUTF8));
    // Claims a mark that its three bytes do not contain. The damaged history text from above is
    // still in place.
    broken.saved = {"abc", true, Buffer::LineEnding::lf};
    EXPECT_EQ(thrownCase([&] { restoreSession(broken, std::nullopt, documentID); }),
              named(BufferCase::invalidBOMMetadata));
}

TEST_F(MarkdownEditingCheckpointTest, AttachingToAFileRequiresItsSavedBytes)
{
    const MarkdownEditingSession session = editedSession(documentID);
    const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(session);

    const MarkdownEditingSession attached = restoreSession(checkpoint, fileSnapshot(mixedFile), documentID);
    EXPECT_EQ(attached.fileSnapshot, fileSnapshot(mixedFile));
    EXPECT_EQ(bytesOf(attached), bytesOf(session));
    // The recorded URL is compared in its standard form.
    MarkdownEditingCheckpoint roundabout = checkpoint;
    // Comes down to /tmp/notes.md: the single dot drops out and the two dots cancel x.
    roundabout.sourceURL = QUrl::fromLocalFile(QStringLiteral("/tmp/./x/../notes.md"));
    EXPECT_NO_THROW(restoreSession(roundabout, fileSnapshot(mixedFile), documentID));

    struct Case {
        const char* name;
        // Receives the file as well as the checkpoint, because a case may have to change both to
        // leave just one comparison that can fail.
        std::function<void(MarkdownEditingCheckpoint&, MarkdownFileSnapshot&)> spoil;
    };
    const Case cases[] = {
        {"the file changed on disk", [](auto&, auto& file) { file.data.append('\n'); }},
        {"another file", [](auto&, auto& file) { file.url = QUrl::fromLocalFile(QStringLiteral("/tmp/other.md")); }},
        {"no source URL recorded",
         [](auto& k, auto&) {
             // Both are cleared together. One without the other is refused as invalid history,
             // which would hide the mismatch meant here.
             k.sourceURL.reset();
             k.sourceBaselineData.reset();
         }},
        {"another baseline recorded", [](auto& k, auto&) { k.sourceBaselineData->append('x'); }},
        {"saved bytes that are not the file's",
         [](auto& k, auto& file) {
             // The file and the recorded baseline are made equal to each other, so what remains to
             // be noticed is that the saved content lacks the extra byte.
             file.data = k.saved.data + "x";
             k.sourceBaselineData = file.data;
         }},
        {"a save was pending", [](auto& k, auto&) { k.hadPendingSave = true; }},
        {"the disk needed reconciling", [](auto& k, auto&) { k.needsDiskReconciliation = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownEditingCheckpoint spoiled = checkpoint;
        MarkdownFileSnapshot file = fileSnapshot(mixedFile);
        c.spoil(spoiled, file);
        EXPECT_EQ(thrownCase([&] { restoreSession(spoiled, file, documentID); }),
                  named(CheckpointCase::baselineMismatch));
        // Without a file the same checkpoint restores, with no pending save and nothing to reconcile.
        const MarkdownEditingSession detached = restoreSession(spoiled, std::nullopt, documentID);
        EXPECT_FALSE(detached.pendingSave);
        EXPECT_FALSE(detached.needsDiskReconciliation);
    }
}

TEST_F(MarkdownEditingCheckpointTest, MakingACheckpointRefusesABrokenSession)
{
    MarkdownEditingSession missing = editedSession(documentID);
    // The history still lists this transaction, but the bytes needed to undo it are gone.
    missing.rawEdits.removeValue(missing.history.undoGroups().first()->value.edits.first()->value.transaction.id);
    EXPECT_EQ(thrownCase([&] { makeEditingCheckpoint(missing); }), named(SessionCase::missingRawHistory));

    MarkdownEditingSession inconsistent = editedSession(documentID);
    // The history keeps its text while the buffer now holds another, so the two no longer describe
    // one document.
    inconsistent.buffer = Buffer::makeDocumentBuffer("something else");
    EXPECT_EQ(thrownCase([&] { makeEditingCheckpoint(inconsistent); }), named(SessionCase::inconsistentText));

    MarkdownEditingSession closed = editedSession(documentID);
    closed.history.close();
    EXPECT_EQ(thrownCase([&] { makeEditingCheckpoint(closed); }), named(TransactionCase::documentClosed));
}

TEST_F(MarkdownEditingCheckpointTest, TamperedCheckpointsAreRefusedWithTheRightError)
{
    const MarkdownEditingCheckpoint good = makeEditingCheckpoint(editedSession(documentID));
    // The control run: the checkpoint restores before it is spoiled, so an error further down
    // comes from the change its case makes.
    ASSERT_EQ(thrownCase([&] { restoreSession(good, std::nullopt, documentID); }), "nothing");
    // rawEdits: the five undo edits (two single ones, three keystrokes), then the redone deletion.
    ASSERT_EQ(good.rawEdits.size(), 6);
    // The reference in the return type matters. Plain deduction would return a copy, and the
    // changes would not reach the checkpoint.
    const auto patchOf = [](MarkdownEditingCheckpoint& k, int index) -> Buffer::RawPatch& {
        return k.rawEdits[index].patch;
    };

    struct Case {
        const char* name;
        std::function<void(MarkdownEditingCheckpoint&)> spoil;
        std::string error;
    };
    const std::string invalid = named(CheckpointCase::invalidHistory);
    const Case cases[] = {
        {"another document than the history's", [](auto& k) { k.documentID = QUuid::createUuid(); }, invalid},
        {"another revision than the history's", [](auto& k) { k.revision += 1; }, invalid},
        {"a saved revision ahead of the revision", [](auto& k) { k.savedRevision = k.revision + 1; }, invalid},
        {"a source URL without its bytes", [](auto& k) { k.sourceBaselineData.reset(); }, invalid},
        {"bytes without a source URL", [](auto& k) { k.sourceURL.reset(); }, invalid},
        {"a source that is not a file", [](auto& k) { k.sourceURL = QUrl("https://example.com/a.md"); }, invalid},
        {"current bytes that are not UTF-8", [](auto& k) { k.current.data.append('\xFF'); },
         named(BufferCase::invalidUTF8)},
        {"saved bytes without the mark they claim", [](auto& k) { k.saved.data.remove(0, 3); },
         named(BufferCase::invalidBOMMetadata)},
        {"current bytes whose text is not the history's", [](auto& k) { k.current.data.append("x"); }, invalid},
        {"one raw edit missing", [](auto& k) { k.rawEdits.removeLast(); }, invalid},
        {"one raw edit twice", [](auto& k) { k.rawEdits.last() = k.rawEdits.first(); }, invalid},
        {"a raw edit of a transaction the history does not keep",
         [](auto& k) { k.rawEdits.last().transactionID = QUuid::createUuid(); }, invalid},
        {"the history counting one edit less",
         [](auto& k) {
             // The list and the counter go down together, so comparing those two finds nothing.
             // The groups of the history still hold the transaction.
             k.rawEdits.removeLast();
             k.history.diagnostics.retainedTransactions -= 1;
         },
         invalid},
        {"a byte range starting below zero",
         [&](auto& k) {
             patchOf(k, 0).rawByteRange = {-1, patchOf(k, 0).rawByteRange.upperBound - 1};
         },
         invalid},
        {"a reversed byte range",
         [&](auto& k) { patchOf(k, 1).rawByteRange.upperBound = std::numeric_limits<qint64>::min(); }, invalid},
        {"a byte range longer than its expected bytes", [&](auto& k) { patchOf(k, 1).rawByteRange.upperBound += 1; },
         invalid},
        {"a byte range that does not sit where the text patch maps",
         [&](auto& k) {
             // This edit is an insertion with no expected bytes. Moving both ends by one keeps the
             // range empty, so its length is still right and just its place is wrong.
             patchOf(k, 1).rawByteRange.lowerBound += 1;
             patchOf(k, 1).rawByteRange.upperBound += 1;
         },
         invalid},
        {"a byte range ending beyond the largest offset",
         [&](auto& k) {
             // The expected bytes are the single "#", so the range ends exactly at the largest
             // qint64. The two replacement bytes "##" from the same start would end one beyond it,
             // which a signed sum cannot hold.
             const qint64 length = patchOf(k, 0).expectedBytes.size();
             patchOf(k, 0).rawByteRange = {std::numeric_limits<qint64>::max() - 1,
                                           std::numeric_limits<qint64>::max() - 1 + length};
         },
         invalid},
        {"raw bytes that do not cost what the transaction claims",
         [&](auto& k) { patchOf(k, 2).replacementBytes.append("x"); }, invalid},
        {"stored bytes that are not UTF-8",
         [&](auto& k) {
             // Same size, so that the cost still matches: undoing the edit writes these bytes back,
             // and the replay itself must refuse them.
             ASSERT_EQ(patchOf(k, 0).expectedBytes, "#");
             // 0xC3 opens a two-byte sequence, but the byte that follows it in the document is the
             // space after the heading marks, so the undone text cannot be decoded.
             patchOf(k, 0).expectedBytes = "\xC3";
         },
         named(BufferCase::invalidUTF8)},
        {"replacement bytes that the document does not hold", [&](auto& k) { patchOf(k, 0).replacementBytes = "#%"; },
         named(BufferCase::rawPatchContentMismatch)},
        {"an inserted line break recorded as LF where the document wrote CR LF",
         [&](auto& k) {
             // The LF view agrees; only the bytes tell.
             Buffer::RawPatch& patch = patchOf(k, 1);
             // Two bytes take the place of two, so the patch keeps its size and its cost.
             const qsizetype at = patch.replacementBytes.indexOf("\r\n");
             ASSERT_GE(at, 0);
             patch.replacementBytes.replace(at, 2, "\n ");
         },
         named(BufferCase::rawPatchContentMismatch)},
        {"a raw patch recorded for another line ending",
         [&](auto& k) { patchOf(k, 1).fallbackLineEnding = Buffer::LineEnding::lf; },
         named(BufferCase::rawPatchMetadataMismatch)},
        {"a raw patch recorded with another byte-order mark flag", [&](auto& k) { patchOf(k, 3).hasUTF8BOM = false; },
         named(BufferCase::rawPatchMetadataMismatch)},
        {"a selection past the end",
         [](auto& k) {
             k.selection = {0, qint64(k.history.text.size()) + 1};
         },
         named(BufferCase::rangeOutOfBounds)},
        {"a selection splitting a surrogate pair",
         [](auto& k) {
             // The index of the character is that of its high surrogate, so one further lies
             // between the halves.
             k.selection = {k.history.text.indexOf(grinning) + 1, 0};
         },
         named(BufferCase::invalidUTF16Boundary)},
        {"a history limit beyond what any history may claim",
         [](auto& k) { k.history.diagnostics.maximumTransactions = 16'385; }, invalid},
        {"history text that differs where an edit wrote",
         [](auto& k) {
             // The text and the bytes change alike and keep their length, so they still agree with
             // each other. The fault appears when the first edit is undone and finds "#-" where it
             // wrote "##".
             k.history.text.replace(QStringLiteral("##"), QStringLiteral("#-"));
             k.current.data.replace("##", "#-");
         },
         named(TransactionCase::unexpectedText)},
        // The raw patches are proven beside the history; a fault of both reports the history's.
        {"history text that differs and raw bytes that the document does not hold",
         [&](auto& k) {
             k.history.text.replace(QStringLiteral("##"), QStringLiteral("#-"));
             k.current.data.replace("##", "#-");
             patchOf(k, 0).replacementBytes = "#%";
         },
         named(TransactionCase::unexpectedText)},
        {"current bytes that are not UTF-8 and a history limit beyond any history's",
         [](auto& k) {
             // Either change is refused on its own, with a different error. Together they fix that
             // the current bytes are judged before the history's limits.
             k.current.data.append('\xFF');
             k.history.diagnostics.maximumTransactions = 16'385;
         },
         named(BufferCase::invalidUTF8)},
        {"a selection past the end and a raw patch for another line ending",
         [&](auto& k) {
             k.selection = {0, qint64(k.history.text.size()) + 1};
             patchOf(k, 1).fallbackLineEnding = Buffer::LineEnding::lf;
         },
         named(BufferCase::rangeOutOfBounds)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that no change carries over into the next one.
        MarkdownEditingCheckpoint spoiled = good;
        c.spoil(spoiled);
        EXPECT_EQ(thrownCase([&] { restoreSession(spoiled, std::nullopt, documentID); }), c.error);
    }
}

// Long random histories on documents with a byte-order mark, mixed line breaks and four-byte scalars:
// at intervals the session goes through a checkpoint, and the restored session must
// then undo and redo through exactly the bytes the original goes through.
TEST_F(MarkdownEditingCheckpointTest, LongMixedHistoriesRestoreByteForByte)
{
    // The pieces cover one to four UTF-8 bytes and one or two UTF-16 units. CR and LF are also
    // listed singly, so a pair can come about from two separate pieces or edits.
    const QStringList pieces = {QStringLiteral("a"),
                                QStringLiteral(" "),
                                QStringLiteral("\n"),
                                QStringLiteral("\r\n"),
                                QStringLiteral("\r"),
                                QString::fromUtf8("\xC3\xA9"),
                                QString::fromUtf8("\xE4\xB8\xAD"),
                                grinning,
                                QString::fromUtf8("\xF0\x90\x8D\x88")};
    struct Run {
        unsigned seed;
        DocumentTransactionHistory::Limits limits;
    };
    // The default limits, and small ones so that eviction and dropped redo take part.
    for (const Run run : {Run{7, {}}, Run{11, {24, 64, 900}}}) {
        SCOPED_TRACE("seed " + std::to_string(run.seed));
        // A fixed seed makes a run repeatable. The engine's numbers are laid down by the C++
        // standard but the distribution's are not, so another standard library may produce another
        // history.
        std::mt19937 engine(run.seed);
        const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine); };
        MarkdownEditingSession session(Buffer::makeDocumentBuffer(mixedFile), documentID, fileSnapshot(mixedFile),
                                       run.limits);
        double time = 1000;
        for (int step = 1; step <= 400; ++step) {
            // Both bounds are inclusive: 0 to 6 edits, 7 and 8 undo, 9 redoes, or about 70, 20 and
            // 10 percent of the steps.
            const int action = uniform(0, 9);
            if (action <= 6) {
                const QString text = session.history.textStorage().text();
                // The size itself is a possible result, which makes the edit an append and keeps
                // an empty text valid.
                qint64 start = uniform(0, int(text.size()));
                // A range must not cut a surrogate pair, so the start moves back and the end moves
                // forward. With a pair at 5 and 6, a drawn start of 6 becomes 5; a length of 1
                // then ends at 6, which becomes 7, and the whole pair is replaced.
                if (start > 0 && start < text.size() && text[start].isLowSurrogate())
                    --start;
                qint64 end = std::min<qint64>(text.size(), start + uniform(0, 4));
                if (end > 0 && end < text.size() && text[end].isLowSurrogate())
                    ++end;
                QString replacement;
                // The count is drawn once, at the start of the loop. Zero pieces leave a pure
                // deletion, or an edit that changes nothing if the range is empty too.
                for (int i = uniform(0, 3); i > 0; --i)
                    replacement += pieces[uniform(0, int(pieces.size()) - 1)];
                DocumentEditTransaction transaction = editOf(session, start, end - start, replacement);
                // Replaces the caret that editOf assumed with the selection the session really
                // has, which an earlier undo or redo may have set.
                transaction.selectionBefore = session.selection;
                // Advances by 0 to 1, so the times do not run backwards and successive edits lie
                // at varying distances.
                time += uniform(0, 10) / 10.0;
                // About one edit in four asks for CR, so the document keeps gaining mixed line
                // breaks.
                const auto ending = uniform(0, 3) == 0 ? std::optional(Buffer::LineEnding::cr) : std::nullopt;
                try {
                    // About one edit in five is passed without a time.
                    session.applySessionEdit(transaction, ending, uniform(0, 4) ? std::optional(time) : std::nullopt);
                } catch (const Buffer::BufferError& error) {
                    // An edit between the CR and the LF of a pair; the session stays as it was.
                    ASSERT_EQ(error.errorCase(), BufferCase::lineEndingBoundaryCollision);
                }
            } else if (action <= 8) {
                // Undoing with an empty undo side throws, so such a step is left out.
                if (!session.history.undoGroups().isEmpty())
                    session.undoRedoSession(true);
            } else if (!session.history.redoGroups().isEmpty()) {
                session.undoRedoSession(false);
            }
            // Gives eight checkpoints per run, the last of them at step 400, after the final
            // action.
            if (step % 50 != 0)
                continue;

            SCOPED_TRACE("step " + std::to_string(step));
            const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(session);
            MarkdownEditingSession restored = restoreSession(checkpoint, std::nullopt, QUuid::createUuid());
            ASSERT_EQ(bytesOf(restored), bytesOf(session));
            ASSERT_TRUE(restored.sessionTextIsConsistent());

            // Undo everything, then redo everything, on both.
            MarkdownEditingSession original = session;
            // The original's groups decide how long to go on: a restored session with fewer groups
            // would throw here, and one with more is caught by the check after the loop. The
            // comparison is with the original and not with mixedFile, because under small limits
            // the oldest edits may be gone and cannot be undone.
            while (!original.history.undoGroups().isEmpty()) {
                original.undoRedoSession(true);
                restored.undoRedoSession(true);
                ASSERT_EQ(bytesOf(restored), bytesOf(original));
            }
            EXPECT_TRUE(restored.history.undoGroups().isEmpty());
            // This goes beyond the state at the checkpoint whenever redo groups existed there, so
            // their raw bytes are tested too.
            while (!original.history.redoGroups().isEmpty()) {
                original.undoRedoSession(false);
                restored.undoRedoSession(false);
                ASSERT_EQ(bytesOf(restored), bytesOf(original));
            }
            EXPECT_TRUE(restored.history.redoGroups().isEmpty());
            // And the restored session edits on like the original.
            const DocumentEditTransaction more = editOf(restored, 0, 0, QStringLiteral("x\r\n"));
            // The edit was built from the restored session, so it carries that session's new
            // document ID and current revision.
            EXPECT_TRUE(restored.applySessionEdit(more));
        }
    }
}
