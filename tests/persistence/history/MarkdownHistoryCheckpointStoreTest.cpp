/*
 * Runs Markdown editing checkpoints through their record codec and through a real on-disk store,
 * then checks them by replaying undo and redo. A session is opened from fixed bytes, edited and
 * turned into a checkpoint. That checkpoint is encoded directly, or saved by one store object and
 * read back through an inventory, and a session restored from it must yield the same raw file
 * bytes. Checkpoints are compared by their encoded bytes, not field by field. Malformed,
 * contradictory and oversized values are derived from a valid checkpoint by changing one thing, so
 * that a refusal can be pinned on that change.
 */
#include "persistence/history/MarkdownHistoryCheckpointStore.h"

#include "document/session/MarkdownEditingSession.h"
#include "persistence/history/HistoryStoreTestSupport.h"
#include "persistence/json/JsonValueQtBridge.h"
#include "persistence/support/QtPrinters.h"
#include "support/TemporaryDirectory.h"

#include <QDir>

#include <gtest/gtest.h>

#include <mutex>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace lumaroo {
namespace {

using Store = MarkdownHistoryCheckpointStore;
using Traits = HistoryCheckpointTraits<MarkdownEditingCheckpoint>;
using Group = DocumentTransactionHistoryCheckpoint::Group;
using RawEdit = MarkdownEditingCheckpoint::RawEdit;

// A file with a byte-order mark, CR LF, a lone CR and scalars of every UTF-8 length.
const QByteArray mixedFile = "\xEF\xBB\xBF# T\xC3\xADtulo\r\nline two \xF0\x9F\x98\x80\r\nthird\rfourth \xE4\xB8\xAD\n";

// Path and timestamp are fixed and the size is taken from the data, so two calls with equal bytes
// give the same snapshot. The tests rely on this when they restore: passing the original bytes
// again stands for a file on disk that has not changed since the session opened it.
MarkdownFileSnapshot fileSnapshot(const QByteArray& data)
{
    return {QUrl::fromLocalFile(QStringLiteral("/home/writer/notes.md")), data,
            QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), data.size()};
}

// Builds a replacement of `length` UTF-16 units at `location`. The base revision and the expected
// text are read from the session as it stands, so the result fits that state alone and is to be
// applied before any other edit. The caret goes from the end of the replaced range to the end of
// the replacement: for location 3, length 2 and an empty replacement, from 5 to 3.
DocumentEditTransaction editOf(const MarkdownEditingSession& session, qint64 location, qint64 length,
                               const QString& replacement)
{
    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = session.documentID();
    transaction.baseRevision = session.revision();
    transaction.patch = {{location, length}, session.history.textStorage().text(location, length), replacement};
    transaction.selectionBefore = {location + length, 0};
    transaction.selectionAfter = {location + replacement.size(), 0};
    return transaction;
}

// Edited, with one group undone, so that the checkpoint carries undo and redo history.
MarkdownEditingSession editedSession()
{
    // The three edits cover a replacement, a pure insertion and a pure deletion. After the first,
    // the text begins with "## Título", so the third removes "Tí" at units 3 and 4: two UTF-16
    // units but three UTF-8 bytes, which keeps text offsets and raw byte offsets apart. That
    // deletion is the group then undone, so it is the one in the redo history.
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(fileSnapshot(mixedFile), QUuid::createUuid());
    session.applySessionEdit(editOf(session, 0, 1, QStringLiteral("##")));
    session.applySessionEdit(editOf(session, 10, 0, QStringLiteral("new\nline / slash")));
    session.applySessionEdit(editOf(session, 3, 2, QString()));
    session.undoRedoSession(true);
    return session;
}

// The record's own bytes for the checkpoint: equal bytes are equal checkpoints as far as any
// record can tell.
QByteArray recordForm(const MarkdownEditingCheckpoint& checkpoint)
{
    // Sorted keys give a checkpoint one spelling, so the byte strings can be compared directly.
    return encodeSortedKeysJSON(Traits::encode(checkpoint));
}

// GoogleTest builds a new fixture for each test, so each gets its own temporary directory and sees
// no records left by another.
class MarkdownHistoryCheckpointStoreTest : public ::testing::Test {
protected:
    // Nothing in the fixture creates this folder, so a test's first save starts without it.
    QString folder() const { return directory.filePath(QStringLiteral("DocumentHistory")); }
    QString path(const QString& name) const { return folder() + QLatin1Char('/') + name; }

    test::TemporaryDirectory directory;
};

TEST_F(MarkdownHistoryCheckpointStoreTest, AnEditingCheckpointRoundTripsWithItsUndoHistory)
{
    const MarkdownEditingSession session = editedSession();
    const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(session);
    Store::Context context;
    context.shouldRestoreOnLaunch = true;
    context.displayName = QStringLiteral("notes.md");
    {
        // The inner block ends the writer's life before the reader is made, so whatever the reader
        // reports must have come from the files and not from state held by the writer.
        Store writer(QUrl::fromLocalFile(folder()));
        writer.saveCheckpoint(checkpoint, context, std::nullopt);
    }

    Store reader(QUrl::fromLocalFile(folder()));
    const Store::Inventory inventory = reader.inventory();
    EXPECT_TRUE(inventory.issues.empty());
    ASSERT_EQ(inventory.records.size(), 1u);
    const Store::RecordSnapshot& record = inventory.records.front();
    EXPECT_EQ(record.persistenceID, checkpoint.persistenceID);
    EXPECT_EQ(record.context, context);
    EXPECT_EQ(recordForm(record.checkpoint), recordForm(checkpoint));

    // Comparing the buffers right after restoring shows that the undone edit stays undone. The
    // redo that follows is also made on a copy of the original session, which gives the bytes to
    // expect.
    MarkdownEditingSession restored =
        restoreSession(reader.loadCheckpoint(record), fileSnapshot(mixedFile), QUuid::createUuid());
    EXPECT_EQ(restored.buffer.snapshot().snapshotRawData(), session.buffer.snapshot().snapshotRawData());
    restored.undoRedoSession(false);
    MarkdownEditingSession original = session;
    original.undoRedoSession(false);
    EXPECT_EQ(restored.buffer.snapshot().snapshotRawData(), original.buffer.snapshot().snapshotRawData());
    // With the redo applied, all three edits have to be taken back. Ending at `mixedFile` shows
    // that the byte-order mark and the mix of line endings survive, not just the visible text. The
    // loop ends only because each undo lowers the count.
    while (restored.history.undoTransactionCount() > 0)
        restored.undoRedoSession(true);
    EXPECT_EQ(restored.buffer.snapshot().snapshotRawData(), mixedFile);
}

// A file with a doubled byte-order mark reads as text that begins with U+FEFF; pasting and deleting
// text that begins with one puts it at the start of patch and inverse-patch texts as well.
TEST_F(MarkdownHistoryCheckpointStoreTest, TextsBeginningWithAZeroWidthNoBreakSpaceAreWrittenAndRestored)
{
    // The first mark is taken as the file's own and the second stays in the text, which is
    // therefore seven units long: U+FEFF, "title" and the line feed. Location 6 below is thus just
    // before the line feed, and deleting one unit at 0 removes the mark itself.
    const QByteArray file = "\xEF\xBB\xBF\xEF\xBB\xBFtitle\n";
    const QString mark(QChar(0xFEFF));
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(fileSnapshot(file), QUuid::createUuid());
    ASSERT_TRUE(session.history.textStorage().text().startsWith(mark));
    session.applySessionEdit(editOf(session, 6, 0, mark + QStringLiteral("pasted")));
    session.applySessionEdit(editOf(session, 0, 1, QString()));
    Store::Context context;
    context.shouldRestoreOnLaunch = true;
    context.displayName = mark + QStringLiteral("notes.md");

    Store writer(QUrl::fromLocalFile(folder()));
    // The snapshot returned by this save is handed to the next one as the record it replaces,
    // which is why the inventory below must hold one record and not two.
    const Store::RecordSnapshot first = writer.saveCheckpoint(makeEditingCheckpoint(session), context, std::nullopt);
    session.applySessionEdit(editOf(session, 0, 0, mark));
    const MarkdownEditingCheckpoint latest = makeEditingCheckpoint(session);
    writer.saveCheckpoint(latest, context, first);

    Store reader(QUrl::fromLocalFile(folder()));
    const Store::Inventory inventory = reader.inventory();
    EXPECT_TRUE(inventory.issues.empty());
    ASSERT_EQ(inventory.records.size(), 1u);
    const Store::RecordSnapshot& record = inventory.records.front();
    EXPECT_EQ(record.context, context);
    EXPECT_EQ(recordForm(record.checkpoint), recordForm(latest));
    MarkdownEditingSession restored =
        restoreSession(reader.loadCheckpoint(record), fileSnapshot(file), QUuid::createUuid());
    EXPECT_EQ(restored.buffer.snapshot().snapshotRawData(), session.buffer.snapshot().snapshotRawData());
    while (restored.history.undoTransactionCount() > 0)
        restored.undoRedoSession(true);
    EXPECT_EQ(restored.buffer.snapshot().snapshotRawData(), file);
}

// The record form of a checkpoint: every field under its own name, the optional ones left out when
// absent and read as absent when missing or null, unknown members ignored, and anything missing or
// of the wrong type refused.
TEST(MarkdownHistoryCheckpointTraits, TheRecordFormLeavesOutAbsentMembersAndRefusesMalformedOnes)
{
    // An untitled session has no file behind it, so its checkpoint lacks the source URL, the
    // baseline and the saved revision. Its encoding therefore consists of the required members
    // alone, and the loop over missing members below takes its keys from it.
    MarkdownEditingSession untitledSession =
        MarkdownEditingSession::untitled(QUuid::createUuid(), QStringLiteral("a\r\nb"));
    untitledSession.checkpointPersistenceID = QUuid::createUuid();
    const MarkdownEditingCheckpoint untitled = makeEditingCheckpoint(untitledSession);
    const JsonValue bare = Traits::encode(untitled);
    const auto keysOf = [](const JsonValue& object) {
        std::vector<QByteArray> keys;
        for (const auto& [key, member] : object.object())
            keys.push_back(key);
        return keys;
    };
    EXPECT_EQ(keysOf(bare),
              (std::vector<QByteArray>{"current", "documentID", "hadPendingSave", "history", "needsDiskReconciliation",
                                       "persistenceID", "rawEdits", "revision", "saved", "selection"}));
    EXPECT_EQ(keysOf(bare.member("current")), (std::vector<QByteArray>{"data", "fallbackLineEnding", "hasUTF8BOM"}));
    // The selection is written as a two-element array of location and length rather than as an
    // object.
    EXPECT_EQ(encodeSortedKeysJSON(bare.member("selection")), "[0,0]");

    const MarkdownEditingCheckpoint edited = makeEditingCheckpoint(editedSession());
    // The tests below alter or null the optional members of this checkpoint. Were one absent from
    // the start, those checks would pass without showing anything.
    ASSERT_TRUE(edited.sourceURL && edited.sourceBaselineData && edited.savedRevision);
    const JsonValue full = Traits::encode(edited);
    EXPECT_EQ(full.member("sourceURL").utf8(), "file:///home/writer/notes.md");
    EXPECT_EQ(full.member("sourceBaselineData").toData(), mixedFile);
    // The saved revision is zero here and is still written: zero is a value, distinct from an
    // absent revision.
    EXPECT_EQ(full.member("savedRevision").toUInt64(), 0u);
    EXPECT_EQ(keysOf(full.member("rawEdits").array().at(0)), (std::vector<QByteArray>{"patch", "transactionID"}));
    EXPECT_EQ(full.member("current").member("fallbackLineEnding").utf8(), "\r\n");
    for (const MarkdownEditingCheckpoint* checkpoint : {&edited, &untitled})
        EXPECT_EQ(recordForm(Traits::decode(Traits::encode(*checkpoint))), recordForm(*checkpoint));

    JsonValue nulls = full;
    for (const char* key : {"savedRevision", "sourceURL", "sourceBaselineData"})
        nulls = test::withMember(nulls, key, nullptr);
    nulls = test::withMember(nulls, "somethingNew", 42);
    const MarkdownEditingCheckpoint reread = Traits::decode(nulls);
    EXPECT_FALSE(reread.savedRevision);
    EXPECT_FALSE(reread.sourceURL);
    EXPECT_FALSE(reread.sourceBaselineData);

    // Each key is erased from a fresh copy of the full object, so one member at a time is missing
    // and the exception can have no other cause.
    for (const QByteArray& key : keysOf(bare)) {
        SCOPED_TRACE(key.toStdString());
        JsonValue::Object members = full.object();
        members.erase(key);
        EXPECT_ANY_THROW(Traits::decode(JsonValue(std::move(members))));
    }
    struct Case {
        const char* key;
        JsonValue value;
    };
    // Optional members appear here too. Absence and null are accepted for them, but a present
    // value of the wrong kind must be refused and not quietly read as absent.
    const Case wrongTypes[] = {
        {"hadPendingSave", 1},
        {"needsDiskReconciliation", "false"},
        {"revision", -1},
        {"savedRevision", -1},
        {"savedRevision", "3"},
        {"sourceURL", 3},
        {"sourceBaselineData", "not base64!"},
        {"selection", JsonValue(JsonValue::Array{1})},
        {"rawEdits", JsonValue(JsonValue::Object{})},
        {"rawEdits", JsonValue(JsonValue::Array{JsonValue(JsonValue::Object{{"transactionID", "x"}})})},
        {"current", test::withMember(full.member("current"), "fallbackLineEnding", "\n\n")},
    };
    for (const Case& c : wrongTypes) {
        SCOPED_TRACE(c.key);
        EXPECT_ANY_THROW(Traits::decode(test::withMember(full, c.key, c.value)));
    }
    // A raw patch that does not decode refuses the checkpoint.
    JsonValue::Array rawEdits = full.member("rawEdits").array();
    // `withMember` returns a changed copy, so a nested change is rebuilt from the inside out:
    // first the patch, then the raw edit, then the list and the checkpoint.
    rawEdits[0] =
        test::withMember(rawEdits[0], "patch", test::withMember(rawEdits[0].member("patch"), "expectedBytes", "%%%"));
    EXPECT_ANY_THROW(Traits::decode(test::withMember(full, "rawEdits", JsonValue(std::move(rawEdits)))));
}

// Long lists of undo groups and raw edits are decoded in runs side by side; the result is the
// list in order, and a list with several bad elements fails with the error of the first.
TEST(MarkdownHistoryCheckpointTraits, LongListsDecodeInOrderAndFailAtTheFirstBadElement)
{
    const MarkdownEditingCheckpoint edited = makeEditingCheckpoint(editedSession());
    const JsonValue full = Traits::encode(edited);
    const JsonValue history = full.member("history");
    const JsonValue group = history.member("undo").array().front();
    const JsonValue rawEdit = full.member("rawEdits").array().front();
    JsonValue::Array groups(600, group);
    JsonValue::Array rawEdits(600, rawEdit);
    // Every seventh element, 86 of the 600 from index 0 to 595, is a different one. If all were
    // alike, runs joined in the wrong order would go unnoticed.
    for (size_t i = 0; i < groups.size(); i += 7) {
        groups[i] = history.member("undo").array().back();
        rawEdits[i] = full.member("rawEdits").array().back();
    }
    const auto withLists = [&](JsonValue::Array undo, JsonValue::Array raw) {
        return test::withMember(test::withMember(full, "history", test::withMember(history, "undo", JsonValue(undo))),
                                "rawEdits", JsonValue(raw));
    };
    const MarkdownEditingCheckpoint decoded = Traits::decode(withLists(groups, rawEdits));
    ASSERT_EQ(decoded.history.undo.size(), 600);
    ASSERT_EQ(decoded.rawEdits.size(), 600);
    for (qsizetype i = 0; i < 600; ++i) {
        // The expected element is decoded by itself through the Qt JSON form, independently of the
        // list decoding under test.
        EXPECT_EQ(decoded.history.undo[i], Group::fromJson(qtJsonObjectFromJsonValue(groups[size_t(i)]))) << i;
        EXPECT_EQ(decoded.rawEdits[i], RawEdit::fromJson(qtJsonObjectFromJsonValue(rawEdits[size_t(i)]))) << i;
    }

    // Returns a fixed word when nothing is thrown, so an accepted bad list shows up as a mismatch
    // in the comparisons below.
    const auto errorOf = [&](const JsonValue& value) -> std::string {
        try {
            Traits::decode(value);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "decoded";
    };
    const JsonValue noEdits = test::withMember(group, "edits", JsonValue(42));
    const JsonValue noObject = JsonValue("group");
    const std::string noEditsError = errorOf(withLists(JsonValue::Array{noEdits}, rawEdits));
    const std::string noObjectError = errorOf(withLists(JsonValue::Array{noObject}, rawEdits));
    // Unless the two defects give different messages, the loop below could not tell which
    // element's error was reported.
    ASSERT_NE(noEditsError, noObjectError);
    // Both orders are tried, so neither kind of defect can win by its nature. The element at 310
    // must decide the error even if the one at 520 is reached sooner by another run.
    for (const auto& [first, second, expected] :
         {std::tuple{noEdits, noObject, noEditsError}, std::tuple{noObject, noEdits, noObjectError}}) {
        JsonValue::Array spoiled = groups;
        spoiled[310] = first;
        spoiled[520] = second;
        EXPECT_EQ(errorOf(withLists(spoiled, rawEdits)), expected);
    }
}

// A record is written with the file images, the baseline and the text encoded straight from the
// checkpoint; the bytes must be those of encoding the checkpoint's JSON value, and what that value
// refuses must be refused alike.
TEST(MarkdownHistoryCheckpointTraits, WriteTheLargeMembersAsTheirJsonValuesEncode)
{
    const MarkdownEditingCheckpoint edited = makeEditingCheckpoint(editedSession());
    const MarkdownEditingCheckpoint untitled =
        makeEditingCheckpoint(MarkdownEditingSession::untitled(QUuid::createUuid(), QStringLiteral("a\nb")));
    MarkdownEditingCheckpoint awkward = edited;
    // 70,001 is 3 × 23,333 + 2, so the encoding also ends in a partial group with one padding
    // character.
    awkward.current.data = QByteArray(70'001, '\xFF'); // every Base64 digit a slash
    awkward.saved.data = QByteArray();
    // The length is given explicitly because the bytes begin with a zero, where a C string would
    // end.
    awkward.sourceBaselineData = QByteArray("\x00\x01\x02", 3);
    // Joins characters that JSON must escape with ones it may leave alone, and with scalars of
    // two, three and four UTF-8 bytes. The 20,000 trailing units take 40,000 bytes in UTF-8, so a
    // size reckoned in units would fall short.
    awkward.history.text = QStringLiteral("\"quoted\" \\ / \t\u0001\u001F\u007F") + QChar(0xFEFF) +
                           QString::fromUtf8("\xF0\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9") + QString(20'000, QChar(0x7FF));
    // Images of every tail length with slashes here and there, each written beside the others.
    MarkdownEditingCheckpoint mixed = edited;
    // The buffer starts uninitialized and is filled completely by the loop. The pattern depends on
    // the index alone, so a failure repeats.
    QByteArray noise(300'001, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    // The three lengths leave remainders 1, 2 and 0 when divided by 3, which gives two, one and no
    // padding characters.
    mixed.current.data = noise;
    mixed.saved.data = noise.left(299'999);
    mixed.sourceBaselineData = noise.left(300'000);
    for (const MarkdownEditingCheckpoint* checkpoint :
         {&edited, &untitled, static_cast<const MarkdownEditingCheckpoint*>(&awkward),
          static_cast<const MarkdownEditingCheckpoint*>(&mixed)}) {
        // Starts with the 14 bytes that precede a checkpoint in a record, so the encoder is tested
        // appending to a buffer that already holds something.
        QByteArray written = "{\"checkpoint\":";
        // Bytes told final are hashed and written at once: they must already be what they end as.
        QByteArray seenWhenTold;
        std::mutex telling;
        // The callback receives an end offset counted from the start of the buffer, prefix
        // included. It takes a lock because members may be written side by side and it may be
        // called from more than one thread. Offsets must strictly grow.
        Traits::appendEncoded(written, *checkpoint, 0, [&](qsizetype end) {
            const std::lock_guard lock(telling);
            EXPECT_GT(end, seenWhenTold.size());
            // Copies just the newly announced bytes, as they are at this moment: if 14 were told
            // and then 40, the second call takes 26. A byte altered later, or a tail never
            // announced, makes the copy differ from the finished buffer.
            seenWhenTold.append(written.constData() + seenWhenTold.size(), end - seenWhenTold.size());
        });
        EXPECT_EQ(written, "{\"checkpoint\":" + encodeSortedKeysJSON(Traits::encode(*checkpoint)));
        EXPECT_EQ(seenWhenTold, written);
    }

    // A high surrogate with no partner has no UTF-8 form, so the text cannot be encoded.
    MarkdownEditingCheckpoint loneSurrogate = edited;
    loneSurrogate.history.text.append(QChar(0xD800));
    MarkdownEditingCheckpoint tooLarge = edited;
    // 2^63 is one more than the largest signed 64-bit integer.
    tooLarge.revision = quint64(1) << 63;
    for (const MarkdownEditingCheckpoint* refused :
         std::initializer_list<const MarkdownEditingCheckpoint*>{&loneSurrogate, &tooLarge}) {
        // The message of the value encoder becomes the expectation for the direct writer, so both
        // must refuse for the same stated reason.
        std::string expected;
        try {
            encodeSortedKeysJSON(Traits::encode(*refused));
            ADD_FAILURE() << "encoded";
        } catch (const std::exception& error) {
            expected = error.what();
        }
        QByteArray written;
        try {
            Traits::appendEncoded(written, *refused, 0);
            ADD_FAILURE() << "written";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), expected);
        }
    }
}

// A write judges the checkpoint it reads back by this comparison instead of encoding it again, so
// it must answer exactly as comparing the two encodings would: for a difference in any member,
// large or small, and for a large member present on one side only.
TEST(MarkdownHistoryCheckpointTraits, EncodeAlikeExactlyWhenTheirEncodingsAreEqual)
{
    const MarkdownEditingCheckpoint edited = makeEditingCheckpoint(editedSession());
    // Decoding from bytes gives this copy its own storage. A plain copy would share its Qt buffers
    // with the original, and equal contents would then hardly be tested.
    const MarkdownEditingCheckpoint decoded = Traits::decode(decodeJSON(recordForm(edited)));
    const std::vector<std::pair<const char*, std::function<void(MarkdownEditingCheckpoint&)>>> changes{
        {"nothing", [](MarkdownEditingCheckpoint&) {}},
        {"one byte of the current image", [](MarkdownEditingCheckpoint& c) { c.current.data[3] = 'x'; }},
        {"the saved image's length", [](MarkdownEditingCheckpoint& c) { c.saved.data.append('\n'); }},
        {"the baseline dropped", [](MarkdownEditingCheckpoint& c) { c.sourceBaselineData.reset(); }},
        {"an empty baseline", [](MarkdownEditingCheckpoint& c) { c.sourceBaselineData = QByteArray(); }},
        {"one unit of the history's text", [](MarkdownEditingCheckpoint& c) { c.history.text[0] = QChar(0xFEFF); }},
        {"the byte-order-mark flag",
         [](MarkdownEditingCheckpoint& c) { c.current.hasUTF8BOM = !c.current.hasUTF8BOM; }},
        {"the revision", [](MarkdownEditingCheckpoint& c) { ++c.revision; }},
        {"the redo history", [](MarkdownEditingCheckpoint& c) { c.history.redo.clear(); }},
        {"the selection", [](MarkdownEditingCheckpoint& c) { c.selection.length += 1; }},
        {"the file's URL",
         [](MarkdownEditingCheckpoint& c) { c.sourceURL = QUrl(QStringLiteral("file:///a%20b.md")); }},
        {"an edit's retained bytes",
         [](MarkdownEditingCheckpoint& c) { c.history.undo[0].edits[0].transaction.retainedPayloadByteCount += 1; }},
        {"a raw edit's bytes", [](MarkdownEditingCheckpoint& c) { c.rawEdits[0].patch.replacementBytes.append('x'); }},
    };
    for (const auto& [what, change] : changes) {
        // Each change starts from the untouched decoded copy, so changes do not add up from row to
        // row.
        MarkdownEditingCheckpoint changed = decoded;
        change(changed);
        // The expected answer is computed from the encodings and not listed in the table. Both
        // argument orders are checked because a member present on one side only, such as the
        // dropped baseline, could be missed in one direction.
        EXPECT_EQ(Traits::encodesAlike(changed, edited), recordForm(changed) == recordForm(edited)) << what;
        EXPECT_EQ(Traits::encodesAlike(edited, changed), recordForm(changed) == recordForm(edited)) << what;
    }
    EXPECT_TRUE(Traits::encodesAlike(decoded, edited));
}

TEST_F(MarkdownHistoryCheckpointStoreTest, ACheckpointThatDoesNotReplayIsNeitherWrittenNorBelieved)
{
    Store store(QUrl::fromLocalFile(folder()));
    const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(editedSession());
    MarkdownEditingCheckpoint contradicting = checkpoint;
    // One letter changes case and the length stays the same, so offsets still fit but the image no
    // longer agrees with the text of the history.
    contradicting.current.data.replace("third", "thirD");
    EXPECT_THROW(store.saveCheckpoint(contradicting, {}, std::nullopt), MarkdownEditingCheckpoint::CheckpointError);
    // Hidden entries are included so that a leftover temporary file would be found too. A folder
    // that was never created also counts as empty.
    EXPECT_TRUE(QDir(folder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // The same contradiction written by hand with a digest that matches it.
    const Store::RecordSnapshot written = store.saveCheckpoint(checkpoint, {}, std::nullopt);
    // Starting from a real payload keeps its other members valid. As the digest is computed over
    // the altered payload, the record passes that check and can be refused only for its content.
    const JsonValue payload = decodeJSON(test::readAll(path(written.fileName))).member("payload");
    const JsonValue changed = test::withMember(payload, "checkpoint", Traits::encode(contradicting));
    // The mode passed to `open` applies only when the file is created, so the old file is removed
    // first.
    ASSERT_TRUE(QFile::remove(path(written.fileName)));
    test::writePrivateFile(path(written.fileName), test::recordBytes(changed));

    const Store::Inventory inventory = store.inventory();
    EXPECT_TRUE(inventory.records.empty());
    ASSERT_EQ(inventory.issues.size(), 1u);
    // The issue must carry the checkpoint's own error text, and still name the persistence ID even
    // though the record is refused.
    EXPECT_EQ(inventory.issues.front().reason,
              QString::fromUtf8(MarkdownEditingCheckpoint::CheckpointError(
                                    MarkdownEditingCheckpoint::CheckpointError::Case::invalidHistory)
                                    .what()));
    EXPECT_EQ(inventory.issues.front().persistenceID, checkpoint.persistenceID);
}

TEST_F(MarkdownHistoryCheckpointStoreTest, OnlyACheckpointWithNothingUnsavedIsClean)
{
    MarkdownEditingSession session = MarkdownEditingSession::fromFile(fileSnapshot(mixedFile), QUuid::createUuid());
    MarkdownEditingCheckpoint clean = makeEditingCheckpoint(session);
    EXPECT_TRUE(Traits::isClean(clean));
    EXPECT_EQ(Traits::sourceURL(clean), QUrl::fromLocalFile(QStringLiteral("/home/writer/notes.md")));

    MarkdownEditingCheckpoint pending = clean;
    pending.hadPendingSave = true;
    EXPECT_FALSE(Traits::isClean(pending));
    MarkdownEditingCheckpoint reconciling = clean;
    reconciling.needsDiskReconciliation = true;
    EXPECT_FALSE(Traits::isClean(reconciling));
    // The bytes are unchanged here, so being clean takes more than equal file data: the line
    // ending used for new text must match the saved one as well.
    MarkdownEditingCheckpoint otherEnding = clean;
    otherEnding.current.fallbackLineEnding = MarkdownDocumentBuffer::LineEnding::cr;
    EXPECT_FALSE(Traits::isClean(otherEnding));

    session.applySessionEdit(editOf(session, 0, 0, QStringLiteral("x")));
    EXPECT_FALSE(Traits::isClean(makeEditingCheckpoint(session)));
}

TEST_F(MarkdownHistoryCheckpointStoreTest, TheBudgetCountsEveryTextAndByteStringTheCheckpointCarries)
{
    const MarkdownEditingCheckpoint checkpoint = makeEditingCheckpoint(editedSession());
    // Texts are counted by their UTF-8 length, not in UTF-16 units: the deleted "Tí" counts as 3,
    // not 2. An absent baseline would add nothing.
    qint64 expected = checkpoint.current.data.size() + checkpoint.saved.data.size() +
                      checkpoint.sourceBaselineData.value_or(QByteArray()).size() +
                      checkpoint.history.text.toUtf8().size();
    for (const MarkdownEditingCheckpoint::RawEdit& edit : checkpoint.rawEdits)
        expected += edit.patch.expectedBytes.size() + edit.patch.replacementBytes.size();
    int edits = 0;
    for (const auto* groups : {&checkpoint.history.undo, &checkpoint.history.redo}) {
        for (const DocumentTransactionHistoryCheckpoint::Group& group : *groups) {
            for (const DocumentCommittedEdit& edit : group.edits) {
                ++edits;
                for (const DocumentTextPatch* patch : {&edit.transaction.patch, &edit.inversePatch})
                    expected += patch->expectedText.toUtf8().size() + patch->replacementText.toUtf8().size();
            }
        }
    }
    // Undo and redo together must still hold all three edits, although one was undone. This keeps
    // the expected sum from silently leaving out a list.
    ASSERT_EQ(edits, 3);
    ASSERT_EQ(checkpoint.rawEdits.size(), 3);

    // A limit equal to the sum must pass and one byte less must fail, which pins the count from
    // both sides: counting too much breaks the first check, too little the second. Each check has
    // its own budget, since adding to one changes it.
    historyRecord::Budget exact(expected);
    EXPECT_NO_THROW(Traits::addToBudget(checkpoint, exact));
    historyRecord::Budget short_(expected - 1);
    EXPECT_THROW(Traits::addToBudget(checkpoint, short_), HistoryStoreError);
}

} // namespace
} // namespace lumaroo
