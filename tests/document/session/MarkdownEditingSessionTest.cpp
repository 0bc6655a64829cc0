/*
 * Drives an editing session through typing, undo, saving, copying, moving and re-reading its file,
 * and checks both the outcome and what stays put when a call is refused. A session holds the
 * document twice: a buffer with the file's exact bytes, including byte order mark and line
 * endings, and a history whose text uses LF. The raw patches in rawEdits, keyed by transaction id,
 * are what lets undo bring the bytes back along with the text. Saving takes two steps:
 * makeSaveRequest records a pending request, then applySaveReceipt or abandonPendingSave ends it.
 * No test touches the disk; snapshots and receipts are built by the helpers.
 */
#include "document/session/MarkdownEditingSession.h"
#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownFileStoreError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumaroo;

namespace {

using Buffer = MarkdownDocumentBuffer;
using SessionCase = MarkdownEditingSessionError::Case;
using TransactionCase = DocumentTransactionError::Case;

// The case of whatever typed error the operation threw, as text, so one assertion covers every type.
std::string thrownCase(const std::function<void()>& operation)
{
    // Enum cases become their integer value behind a prefix for the error type, so equal numbers
    // from two enums stay different texts. An exception of a type not caught here leaves the
    // function, and GoogleTest then fails the test.
    try {
        operation();
    } catch (const MarkdownEditingSessionError& error) {
        return "session:" + std::to_string(int(error.errorCase()));
    } catch (const DocumentTransactionError& error) {
        return "transaction:" + std::to_string(int(error.errorCase()));
    } catch (const MarkdownFileStoreError& error) {
        // This error contributes its message instead of a number, which is why the table of
        // refused saves expects the text "store:notAFileURL".
        return std::string("store:") + error.what();
    } catch (const Buffer::BufferError& error) {
        return "buffer:" + std::to_string(int(error.errorCase()));
    } catch (const DocumentEditGroupingError& error) {
        return "grouping:" + std::to_string(int(error.errorCase()));
    }
    // Reached when the operation returned normally, so tests can also assert that a call was
    // accepted.
    return "nothing";
}

// Builds the expected side of a comparison with thrownCase. The prefix here and in transactionCase
// has to match the one used there.
std::string sessionCase(SessionCase errorCase)
{
    return "session:" + std::to_string(int(errorCase));
}
std::string transactionCase(TransactionCase errorCase)
{
    return "transaction:" + std::to_string(int(errorCase));
}

QUrl fileURL(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// The stamp counts whole seconds since the epoch, so 9 becomes 9000 milliseconds. Two calls with
// the same path and data but different stamps give snapshots that differ in time alone, which is
// how the tests imitate a file that was touched without a change of content.
MarkdownFileSnapshot fileSnapshot(const QString& path, const QByteArray& data, qint64 stamp = 1)
{
    return {fileURL(path), data, QDateTime::fromMSecsSinceEpoch(stamp * 1000, Qt::UTC), data.size()};
}

// The parts of a session that an operation must leave alone when it throws.
struct Observed {
    // Bytes and text are held side by side because they come from the buffer and the history: an
    // operation that changed one and then threw would show up here even if the other still looked
    // right.
    QByteArray bytes;
    QString text;
    quint64 revision;
    DocumentTextRange selection;
    qint64 rawEditCount;
    std::optional<MarkdownSaveRequest> pendingSave;
    std::optional<quint64> savedRevision;
    bool needsDiskReconciliation;
    // The defaulted comparison covers every member, so a field added to this struct takes part in
    // all the "exactly as it was" checks once observe fills it.
    bool operator==(const Observed&) const = default;
};

Observed observe(const MarkdownEditingSession& session)
{
    // The values are matched to the members of Observed by position, so the order here must follow
    // the order of declaration there.
    return {session.buffer.snapshot().snapshotRawData(),
            session.history.textStorage().text(),
            session.revision(),
            session.selection,
            session.rawEdits.count(),
            session.pendingSave,
            session.savedRevision,
            session.needsDiskReconciliation};
}

class MarkdownEditingSessionTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for every test, so the id differs between tests but is
    // shared by the sessions and transactions within one.
    const QUuid documentID = QUuid::createUuid();
    const QString path = QStringLiteral("/documents/note.md");

    MarkdownEditingSession opened(const QByteArray& bytes) const
    {
        return MarkdownEditingSession::fromFile(fileSnapshot(path, bytes), documentID);
    }

    // Replaces a range of the session's current LF text as typing does.
    DocumentEditTransaction edit(const MarkdownEditingSession& session, qint64 location, qint64 length,
                                 const QString& replacement) const
    {
        // Base revision and expected text are read from the session now, so a transaction has to
        // be built after the edit before it was applied. Tests that need a refused transaction
        // build a valid one here and then spoil a single field.
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = documentID;
        transaction.baseRevision = session.revision();
        transaction.patch = {{location, length}, session.history.textStorage().text(location, length), replacement};
        transaction.selectionBefore = {location + length, 0};
        // The caret lands after the replacement as passed in, counted in UTF-16 units before any
        // line endings are normalised.
        transaction.selectionAfter = {location + replacement.size(), 0};
        return transaction;
    }

    DocumentEditTransaction append(const MarkdownEditingSession& session, const QString& text) const
    {
        // The buffer's count is used as a position in the history's LF text. This works for a CR
        // LF document because the buffer counts such an ending as one unit, as the history text
        // does.
        return edit(session, session.buffer.utf16Count(), 0, text);
    }

    static QByteArray bytes(const MarkdownEditingSession& session)
    {
        return session.buffer.snapshot().snapshotRawData();
    }

    // The receipt the file store gives for a request whose bytes it wrote and read back unchanged.
    static MarkdownFileSaveReceipt receiptFor(const MarkdownSaveRequest& request, qint64 stamp = 2)
    {
        // Taking the bytes from the request makes the receipt match it in all respects; tests of
        // refused receipts then change one field of the result. The default stamp of 2 makes the
        // written file newer than the one that opened creates with stamp 1.
        const QByteArray written = request.snapshot.snapshotRawData();
        return {request.id,
                request.documentID,
                request.revision,
                request.destination,
                {fileSnapshot(request.destination.toLocalFile(), written, stamp), true}};
    }
};

TEST_F(MarkdownEditingSessionTest, FreshSessionsFromAFileAndWithoutOne)
{
    const MarkdownEditingSession fromFile = opened("\xEF\xBB\xBFtitle\r\nbody\r\n");
    // Opening a file counts as having saved revision 0. An untitled document has no saved
    // revision, and so has unsaved changes before the first edit.
    EXPECT_EQ(fromFile.savedRevision, 0u);
    EXPECT_EQ(fromFile.fileSnapshot->data, "\xEF\xBB\xBFtitle\r\nbody\r\n");
    EXPECT_FALSE(fromFile.sessionHasUnsavedChanges());
    EXPECT_TRUE(fromFile.sessionTextIsConsistent());
    EXPECT_EQ(fromFile.history.textStorage().text(), QStringLiteral("title\nbody\n"));
    EXPECT_EQ(fromFile.documentID(), documentID);

    const MarkdownEditingSession untitled = MarkdownEditingSession::untitled(documentID, QStringLiteral("a\r\nb"));
    EXPECT_FALSE(untitled.savedRevision);
    EXPECT_TRUE(untitled.sessionHasUnsavedChanges());
    EXPECT_EQ(untitled.history.textStorage().text(), QStringLiteral("a\nb"));

    // The byte 0xFF can't occur in UTF-8, so no session is created from it.
    EXPECT_EQ(thrownCase([&] { opened("\xFF"); }),
              "buffer:" + std::to_string(int(Buffer::BufferError::Case::invalidUTF8)));
}

TEST_F(MarkdownEditingSessionTest, EditsKeepTheFileLineEndingsAndUndoRestoresTheExactBytes)
{
    const QByteArray original = "\xEF\xBB\xBFone\r\ntwo\r\n";
    MarkdownEditingSession session = opened(original);

    // The inserted text mixes CR LF with a lone CR. Both become LF in the committed patch and in
    // the history, and both are written to the buffer as CR LF, the ending this document already
    // uses.
    const auto committed = session.applySessionEdit(edit(session, 3, 0, QStringLiteral(" x\r\ny\rz")));
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->transaction.patch.replacementText, QStringLiteral(" x\ny\nz"));
    EXPECT_EQ(session.history.textStorage().text(), QStringLiteral("one x\ny\nz\ntwo\n"));
    EXPECT_EQ(bytes(session), "\xEF\xBB\xBFone x\r\ny\r\nz\r\ntwo\r\n");
    // The caret is 3 plus the 7 units of the replacement as given, with its CR LF counted as two.
    // It comes from the transaction and isn't worked out again from the normalised text, which is
    // 6 units long.
    EXPECT_EQ(session.selection, (DocumentTextRange{10, 0}));
    EXPECT_EQ(session.rawEdits.count(), 1);
    // The transaction that comes back carries the size of the raw bytes the session keeps for it,
    // so the history knows of them although they are stored outside it.
    EXPECT_EQ(committed->transaction.retainedPayloadByteCount,
              session.rawEdits.find(committed->transaction.id)->replacementBytes.size());
    EXPECT_TRUE(session.sessionHasUnsavedChanges());

    // A preferred ending overrides the document's own.
    session.applySessionEdit(append(session, QStringLiteral("\n")), Buffer::LineEnding::lf);
    const QByteArray edited = bytes(session);
    EXPECT_TRUE(edited.endsWith("two\r\n\n"));

    // Neither edit had a timestamp, and they are undone one at a time. The first undo removes the
    // bare LF, the second the multi-line insertion, and with the opened bytes the clean state
    // returns too.
    session.undoRedoSession(true);
    session.undoRedoSession(true);
    EXPECT_EQ(bytes(session), original);
    EXPECT_FALSE(session.sessionHasUnsavedChanges());
    session.undoRedoSession(false);
    session.undoRedoSession(false);
    EXPECT_EQ(bytes(session), edited);
    EXPECT_TRUE(session.sessionTextIsConsistent());
    // Undo and redo leave the raw patches in place: there is still one for each of the two edits
    // after both have been undone and redone.
    EXPECT_EQ(session.rawEdits.count(), 2);
}

TEST_F(MarkdownEditingSessionTest, RefusedEditsLeaveTheSessionExactlyAsItWas)
{
    MarkdownEditingSession session = opened("abc\n");
    // One committed edit takes the revision to 1, which makes a base revision of 0 stale below. It
    // also gives the session a raw edit and a moved caret that a faulty refusal could disturb.
    session.applySessionEdit(append(session, QStringLiteral("d")));
    const Observed before = observe(session);

    // The text at this place is "a", so expecting "b" is the one thing wrong with the transaction.
    DocumentEditTransaction wrongText = edit(session, 0, 1, QStringLiteral("x"));
    wrongText.patch.expectedText = QStringLiteral("b");
    EXPECT_EQ(thrownCase([&] { session.applySessionEdit(wrongText); }),
              transactionCase(TransactionCase::unexpectedText));

    DocumentEditTransaction stale = edit(session, 0, 1, QStringLiteral("x"));
    stale.baseRevision = 0;
    EXPECT_EQ(thrownCase([&] { session.applySessionEdit(stale); }), transactionCase(TransactionCase::staleRevision));

    // The transaction itself is valid here; the negative timestamp is refused. The unchanged state
    // afterwards shows that the refusal comes before the text or the bytes are altered.
    EXPECT_EQ(thrownCase([&] { session.applySessionEdit(edit(session, 0, 0, QStringLiteral("x")), {}, -1.0); }),
              "grouping:" + std::to_string(int(DocumentEditGroupingError::Case::invalidTimestamp)));
    EXPECT_EQ(observe(session), before);

    // Unchanged text commits nothing and records nothing.
    EXPECT_FALSE(session.applySessionEdit(edit(session, 0, 2, QStringLiteral("ab"))));
    EXPECT_EQ(observe(session), before);
}

TEST_F(MarkdownEditingSessionTest, DriftedTextIsRefusedBeforeAnythingHappens)
{
    MarkdownEditingSession session = opened("abc");
    session.applySessionEdit(append(session, QStringLiteral("d")));
    // The history now holds five units against the buffer's four, so the two no longer describe
    // the same document. A difference in length is enough to refuse an edit.
    session.history = DocumentTransactionHistory(documentID, QStringLiteral("abcde"));
    const Observed before = observe(session);

    EXPECT_EQ(thrownCase([&] { session.applySessionEdit(edit(session, 0, 1, QStringLiteral("x"))); }),
              sessionCase(SessionCase::inconsistentText));
    // The replaced history has nothing to undo, and that is reported ahead of the mismatch in
    // length. When there is a group to undo, the mismatch is reported, as the last check of the
    // undo and redo test shows.
    EXPECT_EQ(thrownCase([&] { session.undoRedoSession(true); }), transactionCase(TransactionCase::nothingToUndo));
    EXPECT_EQ(observe(session), before);

    // Same length, different text: the cheap check lets edits through, the full one stops saves.
    MarkdownEditingSession sameLength = opened("abc");
    sameLength.history = DocumentTransactionHistory(documentID, QStringLiteral("xyz"));
    EXPECT_FALSE(sameLength.sessionTextIsConsistent());
    EXPECT_EQ(thrownCase([&] { sameLength.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt); }),
              sessionCase(SessionCase::inconsistentText));
    EXPECT_FALSE(sameLength.pendingSave);
}

TEST_F(MarkdownEditingSessionTest, UndoAndRedoNeedTheRecordedRawPatch)
{
    MarkdownEditingSession session = opened("abc");
    const auto committed = session.applySessionEdit(append(session, QStringLiteral("d")));
    // Leaves the history able to undo the text while the bytes needed to undo the buffer are gone.
    // Going ahead would change the text alone, so undo has to refuse.
    session.rawEdits.removeValue(committed->transaction.id);
    const Observed before = observe(session);
    EXPECT_EQ(thrownCase([&] { session.undoRedoSession(true); }), sessionCase(SessionCase::missingRawHistory));
    EXPECT_EQ(observe(session), before);
    // The refused undo must not take the group off the stack either.
    EXPECT_EQ(session.history.undoGroups().count(), 1);

    // Undo with a grown history text but the old buffer: the length check comes first.
    MarkdownEditingSession drifted = opened("abc");
    drifted.applySessionEdit(append(drifted, QStringLiteral("d")));
    drifted.buffer = Buffer::makeDocumentBuffer("abc");
    EXPECT_EQ(thrownCase([&] { drifted.undoRedoSession(true); }), sessionCase(SessionCase::inconsistentText));
}

TEST_F(MarkdownEditingSessionTest, RawPatchesFollowWhatTheHistoryRetains)
{
    // An undo budget of 40 bytes: a long insertion is too big to keep.
    MarkdownEditingSession session(Buffer::makeDocumentBuffer("abc"), documentID, std::nullopt, {512, 4096, 40});
    // The edit is still committed, so it returns a transaction, but it can't be undone. Its raw
    // patch must not be kept, since no undo step would ever use it or lead to its removal.
    const auto oversized = session.applySessionEdit(append(session, QString(30, QLatin1Char('x'))));
    ASSERT_TRUE(oversized);
    EXPECT_FALSE(session.rawEdits.contains(oversized->transaction.id));
    EXPECT_EQ(thrownCase([&] { session.undoRedoSession(true); }), transactionCase(TransactionCase::nothingToUndo));

    MarkdownEditingSession typed = opened("abc");
    const auto first = typed.applySessionEdit(append(typed, QStringLiteral("d")));
    typed.undoRedoSession(true);
    // An undone edit can still be redone, so its raw patch has to outlive the undo.
    EXPECT_TRUE(typed.rawEdits.contains(first->transaction.id));
    // A new edit drops the redo stack, and the raw patch with it.
    const auto second = typed.applySessionEdit(append(typed, QStringLiteral("e")));
    EXPECT_FALSE(typed.rawEdits.contains(first->transaction.id));
    EXPECT_TRUE(typed.rawEdits.contains(second->transaction.id));
    EXPECT_EQ(typed.rawEdits.count(), 1);
}

TEST_F(MarkdownEditingSessionTest, MovingTheSelectionEndsTheTypingGroup)
{
    // Both rounds type "a" and "b" a tenth of a second apart. Setting the selection to where it
    // already is, the caret at 1, leaves them in one group and a single undo empties the text.
    // Moving the caret to 0 in between splits them, and the undo leaves "a", although "b" is typed
    // at position 1 in both rounds.
    for (const bool moveSelection : {false, true}) {
        SCOPED_TRACE(moveSelection ? "moved" : "same selection");
        MarkdownEditingSession session = opened("");
        session.applySessionEdit(append(session, QStringLiteral("a")), std::nullopt, 10.0);
        if (moveSelection)
            session.setSessionSelection(0, 0);
        else
            session.setSessionSelection(1, 0);
        session.applySessionEdit(edit(session, 1, 0, QStringLiteral("b")), std::nullopt, 10.1);
        session.undoRedoSession(true);
        EXPECT_EQ(session.history.textStorage().text(), moveSelection ? QStringLiteral("a") : QString());
        EXPECT_EQ(bytes(session), moveSelection ? QByteArray("a") : QByteArray());
    }
}

TEST_F(MarkdownEditingSessionTest, SelectionsMustFitTheTextOnScalarBoundaries)
{
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, so
    // a "b" straight after \x80 would become part of it.
    MarkdownEditingSession session = opened("a\xF0\x9F\x98\x80"
                                            "b");
    struct Case {
        qint64 location;
        qint64 length;
        bool valid;
    };
    // In UTF-16 units the text is "a" at 0, the emoji at 1 and 2, and "b" at 3, with the end at 4.
    // The range 1,2 therefore covers the whole emoji, while 2,0 and 0,2 have an edge between its
    // two halves. A caret at 4 is valid, and one at 5 is past the end.
    for (const Case& c : {Case{0, 4, true}, Case{4, 0, true}, Case{1, 2, true}, Case{2, 0, false}, Case{0, 2, false},
                          Case{-1, 1, false}, Case{0, 5, false}, Case{5, 0, false}, Case{1, -1, false}}) {
        SCOPED_TRACE(testing::Message() << c.location << "," << c.length);
        const DocumentTextRange before = session.selection;
        const std::string thrown = thrownCase([&] { session.setSessionSelection(c.location, c.length); });
        if (c.valid) {
            EXPECT_EQ(thrown, "nothing");
            EXPECT_EQ(session.selection, (DocumentTextRange{c.location, c.length}));
        } else {
            EXPECT_EQ(thrown, transactionCase(TransactionCase::invalidSelection));
            EXPECT_EQ(session.selection, before);
        }
    }
    // The selection 0,0 would be valid in an open document, so the refusal can come from the
    // closed history alone.
    session.history.close();
    EXPECT_EQ(thrownCase([&] { session.setSessionSelection(0, 0); }), transactionCase(TransactionCase::documentClosed));
}

TEST_F(MarkdownEditingSessionTest, CombiningSourcePatchesMakesOneTransactionAndOneUndoStep)
{
    MarkdownEditingSession session = opened("- a\r\n- b\r\n- c\r\n");
    // Positions count the LF text, where the lines start at 0, 4 and 8; in the CR LF bytes they
    // start at 0, 5 and 10. The combined patch runs from the first start to the last end, 8 + 2 =
    // 10, and takes in the unchanged text between the patches.
    const QList<DocumentTextPatch> patches{{{0, 2}, QStringLiteral("- "), QStringLiteral("1. ")},
                                           {{4, 2}, QStringLiteral("- "), QStringLiteral("2. ")},
                                           {{8, 2}, QStringLiteral("- "), QStringLiteral("3. ")}};
    const auto combined = MarkdownEditingSession::combineSourcePatches(session.buffer, patches);
    EXPECT_EQ(combined.patch,
              (DocumentTextPatch{{0, 10}, QStringLiteral("- a\n- b\n- "), QStringLiteral("1. a\n2. b\n3. ")}));
    ASSERT_TRUE(combined.rawPatch);
    EXPECT_EQ(bytes(session), "- a\r\n- b\r\n- c\r\n"); // the session's own buffer is untouched

    // The range 0,10 repeats that of the combined patch, so the transaction and the prepared
    // replacement passed along with it describe the same change.
    DocumentEditTransaction transaction = edit(session, 0, 10, combined.patch.replacementText);
    session.applySessionEdit(transaction, std::nullopt, std::nullopt, combined.preparedReplacement());
    EXPECT_EQ(bytes(session), "1. a\r\n2. b\r\n3. c\r\n");
    session.undoRedoSession(true);
    EXPECT_EQ(bytes(session), "- a\r\n- b\r\n- c\r\n");

    // A batch that changes no byte has no raw patch.
    const auto unchanged = MarkdownEditingSession::combineSourcePatches(
        session.buffer, {{{0, 1}, QStringLiteral("-"), QStringLiteral("-")}});
    EXPECT_FALSE(unchanged.rawPatch);
}

TEST_F(MarkdownEditingSessionTest, CombiningSourcePatchesIsBoundedInCountAndSpan)
{
    // One-byte characters make byte offsets equal to UTF-16 positions. The text is longer than the
    // largest allowed span of 65,536, so patches can exceed that span and still lie inside the
    // document.
    const Buffer buffer = Buffer::makeDocumentBuffer(QByteArray(70'000, 'x'));
    // The expected text matches the buffer for every range inside it, so a refusal is due to
    // count, order or span and not to unexpected text.
    const auto patch = [&](qint64 location, qint64 length) {
        return DocumentTextPatch{{location, length}, QString(length, QLatin1Char('x')), QStringLiteral("y")};
    };
    const auto combine = [&](const QList<DocumentTextPatch>& patches) {
        return thrownCase([&] { MarkdownEditingSession::combineSourcePatches(buffer, patches); });
    };
    const std::string invalidRange = transactionCase(TransactionCase::invalidRange);

    QList<DocumentTextPatch> many;
    // These are 1025 adjacent patches of one unit, one more than a batch may hold. Their span is
    // far below its own limit, so the count alone decides, and removing the last makes the batch
    // acceptable.
    for (int index = 0; index < 1025; ++index)
        many.append(patch(index, 1));
    EXPECT_EQ(combine(many), invalidRange);
    many.removeLast();
    EXPECT_EQ(combine(many), "nothing");
    EXPECT_EQ(combine({}), invalidRange);
    EXPECT_EQ(combine({patch(-1, 1)}), invalidRange);
    EXPECT_EQ(combine({patch(69'999, 2)}), invalidRange);
    EXPECT_EQ(combine({patch(5, 1), patch(4, 1)}), invalidRange);
    // The span runs from the first start to the last end. The second patch ends at 65,537 here,
    // one unit too far, and at 65,536 in the next check, which is just allowed.
    EXPECT_EQ(combine({patch(0, 1), patch(65'536, 1)}), invalidRange);
    EXPECT_EQ(combine({patch(0, 1), patch(65'535, 1)}), "nothing");
    // The starts are in order, 0 before 2, but the first patch reaches to 3. Such an overlap is
    // reported by the buffer as a bad batch, whereas starts out of order are an invalid range.
    EXPECT_EQ(combine({patch(0, 3), patch(2, 1)}),
              "buffer:" + std::to_string(int(Buffer::BufferError::Case::invalidReplacementBatch)));
}

TEST_F(MarkdownEditingSessionTest, ABatchRefusesALoneSurrogateAsASingleEditDoes)
{
    MarkdownEditingSession session = opened("ab\ncd\n");
    // This is the first half of a surrogate pair. On its own it has no UTF-8 form, so it could not
    // be written into the buffer's bytes unchanged.
    const QString lone(QChar(0xD83D));
    const std::string invalidText = transactionCase(TransactionCase::invalidText);

    EXPECT_EQ(thrownCase([&] { session.applySessionEdit(edit(session, 1, 0, lone)); }), invalidText);
    // In the second batch the first patch is fine and the lone half comes at the end of the second
    // one, so checking the first patch alone, or the start of a replacement, would not be enough.
    for (const QList<DocumentTextPatch>& batch :
         {QList<DocumentTextPatch>{{{1, 0}, QString(), lone}},
          QList<DocumentTextPatch>{{{0, 1}, QStringLiteral("a"), QStringLiteral("A")},
                                   {{3, 1}, QStringLiteral("c"), QStringLiteral("x") + lone}}}) {
        EXPECT_EQ(thrownCase([&] { MarkdownEditingSession::combineSourcePatches(session.buffer, batch); }),
                  invalidText);
    }
    EXPECT_EQ(bytes(session), "ab\ncd\n");

    // A whole pair is text like any other.
    const auto combined = MarkdownEditingSession::combineSourcePatches(
        session.buffer, {{{1, 0}, QString(), QString::fromUtf8("\xF0\x9F\x98\x80")}});
    session.applySessionEdit(edit(session, 1, 0, combined.patch.replacementText), std::nullopt, std::nullopt,
                             combined.preparedReplacement());
    EXPECT_EQ(bytes(session), QByteArray("a\xF0\x9F\x98\x80") + "b\ncd\n");
}

TEST_F(MarkdownEditingSessionTest, SaveRequestsChooseTheirExpectation)
{
    const QString elsewhere = QStringLiteral("/documents/other.md");
    MarkdownEditingSession session = opened("text");
    const MarkdownFileSnapshot own = *session.fileSnapshot;

    // The own file is replaced against the session's snapshot, given or not.
    for (const std::optional<MarkdownFileSnapshot>& given :
         {std::optional<MarkdownFileSnapshot>(), std::optional(own)}) {
        // Making a request leaves it pending in the session, and a second one would be refused, so
        // each variant works on its own copy.
        MarkdownEditingSession copy = session;
        const MarkdownSaveRequest request = copy.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, given);
        EXPECT_EQ(request.expectation, MarkdownFileWriteExpectation::replace(own));
        EXPECT_EQ(request.destination, own.url);
        EXPECT_EQ(copy.pendingSave, request);
        EXPECT_EQ(request.sourceBaseline, own);
        EXPECT_EQ(request.revision, 0u);
        EXPECT_EQ(request.snapshot.snapshotRawData(), "text");
    }

    // Through "..": still the own file.
    MarkdownEditingSession dotted = session;
    // The path is spelled differently but leads to the same file. Taken for another file, it would
    // get a createNew expectation instead of a replacement of the known snapshot.
    EXPECT_EQ(dotted
                  .makeSaveRequest(fileURL(QStringLiteral("/documents/sub/../note.md")), MarkdownSavePurpose::save,
                                   std::nullopt)
                  .expectation,
              MarkdownFileWriteExpectation::replace(own));

    // Elsewhere: createNew without a snapshot, replace with one.
    MarkdownEditingSession saveAs = session;
    EXPECT_TRUE(
        saveAs.makeSaveRequest(fileURL(elsewhere), MarkdownSavePurpose::save, std::nullopt).expectation.isCreateNew());
    MarkdownEditingSession replaceOther = session;
    const MarkdownFileSnapshot other = fileSnapshot(elsewhere, "old");
    EXPECT_EQ(replaceOther.makeSaveRequest(fileURL(elsewhere), MarkdownSavePurpose::save, other).expectation,
              MarkdownFileWriteExpectation::replace(other));

    MarkdownEditingSession untitled = MarkdownEditingSession::untitled(documentID, QStringLiteral("new"));
    // An untitled document has no file to fall back on, so the destination can't be left out. The
    // refused request leaves nothing pending, which is why the next one succeeds.
    EXPECT_EQ(thrownCase([&] { untitled.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt); }),
              sessionCase(SessionCase::missingDestination));
    const MarkdownSaveRequest first =
        untitled.makeSaveRequest(fileURL(elsewhere), MarkdownSavePurpose::save, std::nullopt);
    EXPECT_TRUE(first.expectation.isCreateNew());
    EXPECT_FALSE(first.sourceBaseline);
    EXPECT_EQ(
        thrownCase([&] { untitled.makeSaveRequest(fileURL(elsewhere), MarkdownSavePurpose::save, std::nullopt); }),
        sessionCase(SessionCase::saveInProgress));
    // The refused second request must not displace the first, whose receipt is still to come.
    EXPECT_EQ(untitled.pendingSave->id, first.id);
}

TEST_F(MarkdownEditingSessionTest, RefusedSaveRequestsAreNotStored)
{
    MarkdownEditingSession session = opened("text");
    const MarkdownFileSnapshot own = *session.fileSnapshot;
    struct Case {
        const char* name;
        std::optional<QUrl> destination;
        MarkdownSavePurpose purpose;
        std::optional<MarkdownFileSnapshot> snapshot;
        bool unreconciled;
        std::string expected;
    };
    const QUrl elsewhere = fileURL(QStringLiteral("/documents/other.md"));
    // Without a destination the session's own file is meant, so the copy would overwrite its
    // source. The different snapshot has the same path and bytes as the session's and another
    // stamp, which is enough to refuse it.
    const std::vector<Case> cases{
        {"web URL", QUrl(QStringLiteral("https://example.com/a.md")), MarkdownSavePurpose::save, std::nullopt, false,
         "store:notAFileURL"},
        {"copy onto own file", std::nullopt, MarkdownSavePurpose::copy, std::nullopt, false,
         sessionCase(SessionCase::copyWouldReplaceSource)},
        {"snapshot of another file", elsewhere, MarkdownSavePurpose::save, own, false,
         sessionCase(SessionCase::baselineBelongsToAnotherFile)},
        {"own file, different snapshot", std::nullopt, MarkdownSavePurpose::save, fileSnapshot(path, "text", 9), false,
         sessionCase(SessionCase::baselineBelongsToAnotherFile)},
        {"own file while unreconciled", std::nullopt, MarkdownSavePurpose::save, std::nullopt, true,
         sessionCase(SessionCase::needsDiskReconciliation)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownEditingSession copy = session;
        // Set before the state is observed, so the flag is part of what must stay the same. The
        // pending save is compared too, and a refused request that had been stored would be
        // noticed.
        copy.needsDiskReconciliation = c.unreconciled;
        const Observed before = observe(copy);
        EXPECT_EQ(thrownCase([&] { copy.makeSaveRequest(c.destination, c.purpose, c.snapshot); }), c.expected);
        EXPECT_EQ(observe(copy), before);
    }
    session.history.close();
    EXPECT_EQ(thrownCase([&] { session.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt); }),
              transactionCase(TransactionCase::documentClosed));
}

TEST_F(MarkdownEditingSessionTest, AReceiptIsAdoptedOnlyWhenItAnswersThePendingRequest)
{
    MarkdownEditingSession session = opened("text");
    session.applySessionEdit(append(session, QStringLiteral("!")));
    const MarkdownSaveRequest request = session.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt);
    const MarkdownFileSaveReceipt good = receiptFor(request);

    struct Case {
        const char* name;
        std::function<void(MarkdownFileSaveReceipt&)> change;
    };
    // Each change spoils one field of a receipt that is otherwise right. The bytes "text?" are as
    // long as the "text!" that was requested, so comparing sizes would not find the difference.
    const std::vector<Case> cases{
        {"request", [](MarkdownFileSaveReceipt& r) { r.requestID = QUuid::createUuid(); }},
        {"document", [](MarkdownFileSaveReceipt& r) { r.documentID = QUuid::createUuid(); }},
        {"revision", [](MarkdownFileSaveReceipt& r) { ++r.revision; }},
        {"URL", [](MarkdownFileSaveReceipt& r) { r.requestedURL = fileURL(QStringLiteral("/documents/x.md")); }},
        {"bytes read back", [](MarkdownFileSaveReceipt& r) { r.result.snapshot.data = "text?"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownFileSaveReceipt receipt = good;
        c.change(receipt);
        const Observed before = observe(session);
        EXPECT_EQ(thrownCase([&] { session.applySaveReceipt(request, receipt); }),
                  sessionCase(SessionCase::invalidSaveReceipt));
        EXPECT_EQ(observe(session), before);
    }

    // Typing while the save runs stays unsaved after the receipt.
    session.applySessionEdit(append(session, QStringLiteral("?")));
    // A receipt saying that nothing was written is accepted as well, as long as the file holds the
    // requested bytes. The saved revision becomes 1, that of the request, and not 2, which the
    // session has reached by now.
    MarkdownFileSaveReceipt skipped = good;
    skipped.result.didWrite = false;
    EXPECT_TRUE(session.applySaveReceipt(request, skipped));
    EXPECT_FALSE(session.pendingSave);
    EXPECT_EQ(session.savedRevision, 1u);
    EXPECT_EQ(session.fileSnapshot, good.result.snapshot);
    EXPECT_EQ(session.buffer.baselineSnapshot().snapshotRawData(), "text!");
    EXPECT_TRUE(session.sessionHasUnsavedChanges());
    // Undoing the later "?" brings the text back to the "text!" that was saved, so the session is
    // clean again.
    session.undoRedoSession(true);
    EXPECT_FALSE(session.sessionHasUnsavedChanges());

    // No longer pending.
    EXPECT_FALSE(session.applySaveReceipt(request, good));
    EXPECT_FALSE(session.abandonPendingSave(request));
}

TEST_F(MarkdownEditingSessionTest, ACopyLeavesTheSessionsOwnFileAlone)
{
    MarkdownEditingSession session = opened("text");
    session.applySessionEdit(append(session, QStringLiteral("!")));
    const auto fileBefore = session.fileSnapshot;
    const MarkdownSaveRequest copy =
        session.makeSaveRequest(fileURL(QStringLiteral("/elsewhere/copy.md")), MarkdownSavePurpose::copy, std::nullopt);
    EXPECT_TRUE(copy.expectation.isCreateNew());
    // The receipt of a copy ends the pending request and does no more. Snapshot, saved revision
    // and baseline still describe the original file, so the "!" remains unsaved there.
    EXPECT_TRUE(session.applySaveReceipt(copy, receiptFor(copy)));
    EXPECT_EQ(session.fileSnapshot, fileBefore);
    EXPECT_EQ(session.savedRevision, 0u);
    EXPECT_EQ(session.buffer.baselineSnapshot().snapshotRawData(), "text");
    EXPECT_FALSE(session.pendingSave);
}

TEST_F(MarkdownEditingSessionTest, AFailedSaveToTheOwnFileNeedsAFreshReadFirst)
{
    MarkdownEditingSession session = opened("text");
    session.applySessionEdit(append(session, QStringLiteral("!")));
    const MarkdownSaveRequest failed = session.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt);
    // Differs from the pending request in its id alone. It is turned down and the real request
    // stays pending, or the next call could not return true.
    MarkdownSaveRequest stranger = failed;
    stranger.id = QUuid::createUuid();
    EXPECT_FALSE(session.abandonPendingSave(stranger));
    EXPECT_TRUE(session.abandonPendingSave(failed));
    // After a failed save the contents of the own file are uncertain, so the old snapshot can no
    // longer serve as the expectation for replacing it.
    EXPECT_TRUE(session.needsDiskReconciliation);
    EXPECT_EQ(thrownCase([&] { session.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt); }),
              sessionCase(SessionCase::needsDiskReconciliation));

    // A save elsewhere is allowed, and its receipt clears the flag.
    MarkdownEditingSession saveAs = session;
    const MarkdownSaveRequest elsewhere =
        saveAs.makeSaveRequest(fileURL(QStringLiteral("/documents/new.md")), MarkdownSavePurpose::save, std::nullopt);
    // The request carries the flag along, and the session takes the new file as its own once the
    // receipt arrives, which leaves the old file's state without importance.
    EXPECT_TRUE(elsewhere.sourceNeedsDiskReconciliation);
    EXPECT_TRUE(saveAs.applySaveReceipt(elsewhere, receiptFor(elsewhere)));
    EXPECT_FALSE(saveAs.needsDiskReconciliation);
    EXPECT_EQ(saveAs.fileSnapshot->url, fileURL(QStringLiteral("/documents/new.md")));

    // An abandoned copy or save elsewhere sets nothing.
    MarkdownEditingSession copying = session;
    const MarkdownSaveRequest copy =
        copying.makeSaveRequest(fileURL(QStringLiteral("/documents/c.md")), MarkdownSavePurpose::copy, std::nullopt);
    // The flag was inherited from the failed save. Clearing it by hand makes it visible if
    // abandoning the copy were to set it again.
    copying.needsDiskReconciliation = false;
    EXPECT_TRUE(copying.abandonPendingSave(copy));
    EXPECT_FALSE(copying.needsDiskReconciliation);

    // Reading the file again makes its bytes the baseline; the text being edited stays.
    EXPECT_EQ(thrownCase([&] { session.reconcileSessionWithDisk(fileSnapshot(QStringLiteral("/x.md"), "text")); }),
              sessionCase(SessionCase::baselineBelongsToAnotherFile));
    // The byte 0xC3 opens a two-byte sequence that doesn't follow, so the contents can't become a
    // baseline. After both refusals the flag is still set.
    EXPECT_EQ(thrownCase([&] { session.reconcileSessionWithDisk(fileSnapshot(path, "\xC3")); }),
              "buffer:" + std::to_string(int(Buffer::BufferError::Case::invalidUTF8)));
    EXPECT_TRUE(session.needsDiskReconciliation);
    // The bytes on disk equal the edited text, so there are no unsaved changes. The saved revision
    // is empty all the same, because the baseline now comes from a read and not from a save of a
    // known revision.
    session.reconcileSessionWithDisk(fileSnapshot(path, "text!", 5));
    EXPECT_FALSE(session.needsDiskReconciliation);
    EXPECT_FALSE(session.savedRevision);
    EXPECT_FALSE(session.sessionHasUnsavedChanges());
    EXPECT_EQ(session.history.textStorage().text(), QStringLiteral("text!"));
    // The new baseline differs from the text, which stays "text!" and so counts as unsaved. The
    // next request expects to replace exactly this snapshot, stamp 6 included.
    session.reconcileSessionWithDisk(fileSnapshot(path, "other", 6));
    EXPECT_TRUE(session.sessionHasUnsavedChanges());
    EXPECT_EQ(session.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt).expectation,
              MarkdownFileWriteExpectation::replace(fileSnapshot(path, "other", 6)));
    // The request made just above is still pending, and a new baseline would change what its
    // receipt is measured against.
    EXPECT_EQ(thrownCase([&] { session.reconcileSessionWithDisk(fileSnapshot(path, "x")); }),
              sessionCase(SessionCase::saveInProgress));
}

TEST_F(MarkdownEditingSessionTest, AMoveReceiptMustStartFromTheSessionsBaseline)
{
    MarkdownEditingSession session = opened("text");
    const MarkdownFileSnapshot own = *session.fileSnapshot;
    const QString movedPath = QStringLiteral("/documents/moved.md");
    const MarkdownFileMoveReceipt receipt{QUuid::createUuid(), own, fileURL(movedPath), own.url,
                                          fileSnapshot(movedPath, "text", 3)};

    struct Case {
        const char* name;
        std::function<void(MarkdownEditingSession&, MarkdownFileMoveReceipt&)> change;
        std::string expected;
    };
    // A case changes either the receipt or the session. The bytes "txet" have the length of
    // "text", so the contents themselves have to be compared, and the other baseline differs from
    // the session's in its stamp alone.
    const std::vector<Case> cases{
        {"other baseline", [&](auto&, auto& r) { r.sourceBaseline = fileSnapshot(path, "text", 7); },
         sessionCase(SessionCase::baselineBelongsToAnotherFile)},
        {"other bytes", [&](auto&, auto& r) { r.resultingSnapshot.data = "txet"; },
         sessionCase(SessionCase::baselineBelongsToAnotherFile)},
        {"no file", [&](auto& s, auto&) { s.fileSnapshot.reset(); },
         sessionCase(SessionCase::baselineBelongsToAnotherFile)},
        {"unreconciled", [&](auto& s, auto&) { s.needsDiskReconciliation = true; },
         sessionCase(SessionCase::needsDiskReconciliation)},
        {"saving", [&](auto& s, auto&) { s.makeSaveRequest(std::nullopt, MarkdownSavePurpose::save, std::nullopt); },
         sessionCase(SessionCase::saveInProgress)},
        {"closed", [&](auto& s, auto&) { s.history.close(); }, transactionCase(TransactionCase::documentClosed)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownEditingSession copy = session;
        MarkdownFileMoveReceipt changed = receipt;
        c.change(copy, changed);
        // Read after the change has been made, because the "no file" case removes the snapshot and
        // it must then still be absent after the refusal.
        const auto before = copy.fileSnapshot;
        EXPECT_EQ(thrownCase([&] { copy.applyMoveReceipt(changed); }), c.expected);
        EXPECT_EQ(copy.fileSnapshot, before);
    }

    // The receipt is held against the file's snapshot and not against the edited text, so an
    // unsaved "!" doesn't stop the move. The session takes over the new location, while the saved
    // revision stays 0 and the edit stays in the buffer.
    session.applySessionEdit(append(session, QStringLiteral("!")));
    session.applyMoveReceipt(receipt);
    EXPECT_EQ(session.fileSnapshot, receipt.resultingSnapshot);
    EXPECT_EQ(session.savedRevision, 0u);
    EXPECT_EQ(bytes(session), "text!");
}

} // namespace
