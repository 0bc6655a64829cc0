/*
 * Checks that a transaction history can be saved as a checkpoint and restored without changing how
 * it behaves. The fixture builds histories by committing edits, makeCheckpoint captures them, and
 * the History constructor restores them under a given document identifier. Refusal tests alter a
 * good checkpoint and compare what restoreOutcome reports with the expected error. Equality tests
 * compare the visible state and then let expectSameBehaviour run the same undo and redo steps on
 * both histories. The last test does this with random edits under small limits.
 */
#include "document/history/DocumentTransactionHistoryCheckpoint.h"
#include "document/history/DocumentJSON.h"
#include "document/history/DocumentTransactionError.h"
#include "document/history/DocumentTransactionHistory.h"
#include "document/editing/MarkdownEditingCheckpoint.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QString>
#include <QUuid>

#include <functional>
#include <random>
#include <variant>

using namespace lumaroo;
using History = DocumentTransactionHistory;
using Checkpoint = DocumentTransactionHistoryCheckpoint;
using ErrorCase = DocumentTransactionError::Case;
using CheckpointError = MarkdownEditingCheckpoint::CheckpointError;

namespace {

const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");

// What restoring a checkpoint threw: nothing, a checkpoint error or a transaction error.
using Outcome = std::variant<std::monostate, CheckpointError::Case, ErrorCase>;

// All checking happens in the constructor, so the restored history itself can be dropped. An
// exception of another type is not caught and fails the test. Success is the monostate, which is
// also what a default Outcome{} holds, so tests compare with that.
Outcome restoreOutcome(const Checkpoint& checkpoint, const QUuid& documentID)
{
    try {
        History restored(checkpoint, documentID);
    } catch (const CheckpointError& error) {
        return error.errorCase();
    } catch (const DocumentTransactionError& error) {
        return error.errorCase();
    }
    return std::monostate{};
}

// The enum cases are shown as their numbers, for the failure messages of the outcome comparisons.
std::string describe(const Outcome& outcome)
{
    if (std::holds_alternative<CheckpointError::Case>(outcome))
        return "CheckpointError " + std::to_string(int(std::get<CheckpointError::Case>(outcome)));
    if (std::holds_alternative<ErrorCase>(outcome))
        return "DocumentTransactionError " + std::to_string(int(std::get<ErrorCase>(outcome)));
    return "restored";
}

const Outcome invalidHistory = CheckpointError::Case::invalidHistory;

// Makes the stored costs and totals agree with the edits again after a test changed their texts.
void recount(Checkpoint& checkpoint)
{
    // The sum starts again from zero and covers undo and redo together, because the diagnostics
    // hold one total for both. Without this step, a test that changes the length of a text would
    // be stopped by the cost check and would not reach the replay it is about.
    checkpoint.diagnostics.retainedBytes = 0;
    for (auto* groups : {&checkpoint.undo, &checkpoint.redo}) {
        for (auto& group : *groups) {
            for (auto& edit : group.edits) {
                edit.retainedByteCount = History::retentionCost(edit.transaction);
                checkpoint.diagnostics.retainedBytes += edit.retainedByteCount;
            }
        }
    }
}

class HistoryCheckpointTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the identifier is stable within a test and
    // differs between tests.
    const QUuid documentID = QUuid::createUuid();

    // Builds an edit that fits the history as it is now: the base revision and the expected text
    // are read from it. It must therefore be committed before the history changes again. Positions
    // count UTF-16 units, and both selections are cursors behind the old and the new text.
    // Replacing five units at 0 with three gives {5, 0} before and {3, 0} after.
    DocumentEditTransaction edit(const History& history, qint64 location, qint64 length, const QString& replacement,
                                 std::optional<QUuid> group = std::nullopt) const
    {
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = history.documentID();
        transaction.baseRevision = history.revision();
        transaction.patch = {{location, length}, history.textStorage().text(location, length), replacement};
        transaction.selectionBefore = {location + length, 0};
        transaction.selectionAfter = {location + replacement.size(), 0};
        transaction.undoGroupID = group;
        // A payload other than zero makes it part of the costs that are stored and compared.
        transaction.retainedPayloadByteCount = 3;
        return transaction;
    }

    void type(History& history, const QString& text, std::optional<QUuid> group) const
    {
        // Appends at the end of the text. A failed ASSERT leaves only this helper, and the calling
        // code goes on.
        ASSERT_TRUE(history.commit(edit(history, history.textStorage().utf16Count(), 0, text, group)));
    }

    // Three undo groups (a typed word of three edits, a replacement with an emoji, a deletion) and
    // one redo group of two typed edits.
    History typicalHistory() const
    {
        // The text goes from "Title\n\n" to "Title\n\nHi!", then "T😀\n\nHi!", then "😀\n\nHi!". The
        // tail adds "xy" and the undo takes it away again. That makes seven edits in four groups,
        // numbers the limit tests below depend on.
        History history(documentID, QStringLiteral("Title\n\n"));
        const QUuid word = QUuid::createUuid();
        type(history, QStringLiteral("H"), word);
        // Set once, after "H". Nothing below sets it again, yet "!" still joins the word and "y"
        // joins "x"; the tests expect groups of three and two edits.
        history.setMayJoinPreviousGroup(true);
        type(history, QStringLiteral("i"), word);
        type(history, QStringLiteral("!"), word);
        EXPECT_TRUE(history.commit(edit(history, 0, 5, QStringLiteral("T") + grinning)));
        // Removes the "T" and leaves the emoji at the start of the text, so offset 1 then lies
        // inside a surrogate pair. A tampering case below uses this.
        EXPECT_TRUE(history.commit(edit(history, 0, 1, QString())));
        const QUuid tail = QUuid::createUuid();
        type(history, QStringLiteral("x"), tail);
        type(history, QStringLiteral("y"), tail);
        // One undo moves the whole tail group, both edits, to the redo list.
        history.undo();
        return history;
    }
};

// Undo and redo on both histories, step for step, must give the same results and texts.
void expectSameBehaviour(History original, History restored, const std::vector<bool>& steps)
{
    // Both histories were passed by value, so the steps leave the caller's histories as they were.
    // In the list, true means undo and false means redo.
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        std::optional<History::ReplayResult> expected;
        std::optional<ErrorCase> expectedError;
        try {
            expected = steps[i] ? original.undo() : original.redo();
        } catch (const DocumentTransactionError& error) {
            // An error is kept instead of ending the run, because a step that fails on the
            // original must fail with the same case on the restored history.
            expectedError = error.errorCase();
        }
        std::optional<History::ReplayResult> actual;
        std::optional<ErrorCase> actualError;
        try {
            actual = steps[i] ? restored.undo() : restored.redo();
        } catch (const DocumentTransactionError& error) {
            actualError = error.errorCase();
        }
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(actualError, expectedError);
        // Compared after failed steps too, so an error that changes only one of the histories is
        // noticed.
        EXPECT_EQ(restored.textStorage().text(), original.textStorage().text());
        EXPECT_EQ(restored.revision(), original.revision());
    }
}

} // namespace

TEST_F(HistoryCheckpointTest, AFreshHistoryRestoresToAnEqualHistory)
{
    const History history(documentID, QStringLiteral("text"));
    const Checkpoint checkpoint = history.makeCheckpoint();
    EXPECT_TRUE(checkpoint.undo.isEmpty());
    EXPECT_TRUE(checkpoint.redo.isEmpty());
    EXPECT_EQ(checkpoint.revision, 0u);
    EXPECT_EQ(checkpoint.text, QStringLiteral("text"));
    EXPECT_EQ(checkpoint.diagnostics.retainedTransactions, 0);
    EXPECT_EQ(checkpoint.diagnostics.retainedBytes, 0);
    EXPECT_EQ(checkpoint.diagnostics.maximumTransactions, 512);
    // Both sides have the same document identifier; a different one would be written into the
    // restored history.
    EXPECT_EQ(History(checkpoint, documentID), history);
}

TEST_F(HistoryCheckpointTest, ARestoredHistoryUndoesAndRedoesLikeTheOriginal)
{
    const History history = typicalHistory();
    const Checkpoint checkpoint = history.makeCheckpoint();
    // These sizes are asserted because the lines below index into the lists.
    ASSERT_EQ(checkpoint.undo.size(), 3);
    ASSERT_EQ(checkpoint.redo.size(), 1);
    EXPECT_EQ(checkpoint.undo[0].edits.size(), 3);
    EXPECT_EQ(checkpoint.redo[0].edits.size(), 2);

    // Restoring under the same identifier allows the groups to be compared directly, since their
    // transactions carry the document identifier.
    const History restored(checkpoint, documentID);
    EXPECT_EQ(restored.textStorage().text(), history.textStorage().text());
    EXPECT_EQ(restored.revision(), history.revision());
    EXPECT_EQ(restored.undoGroups(), history.undoGroups());
    EXPECT_EQ(restored.redoGroups(), history.redoGroups());
    EXPECT_EQ(restored.retainedTransactionIDs(), history.retainedTransactionIDs());
    EXPECT_EQ(restored.undoTransactionCount(), history.undoTransactionCount());
    EXPECT_EQ(restored.redoTransactionCount(), history.redoTransactionCount());
    EXPECT_EQ(restored.undoByteCount(), history.undoByteCount());
    EXPECT_EQ(restored.redoByteCount(), history.redoByteCount());
    EXPECT_EQ(restored.retentionDiagnostics(), history.retentionDiagnostics());
    EXPECT_EQ(restored.limits(), history.limits());
    // Not stored: the window of revision entries, and the joining state.
    EXPECT_TRUE(restored.revisionEntries().isEmpty());
    // The original has recent edits and had joining switched on, so these are deliberate
    // differences and not equal by chance.
    EXPECT_TRUE(restored.recentTransactionIDs().isEmpty());
    EXPECT_FALSE(restored.mayJoinPreviousGroup());
    // A second checkpoint equals the first, so saving and restoring repeatedly does not alter the
    // stored state.
    EXPECT_EQ(restored.makeCheckpoint(), checkpoint);

    // The steps go past both ends. Two redos meet one redo group, five undos then meet four undo
    // groups, and four redos bring all the groups back.
    expectSameBehaviour(history, restored, {false, false, true, true, true, true, true, false, false, false, false});
}

TEST_F(HistoryCheckpointTest, ARestoredHistoryBelongsToTheNewDocument)
{
    const History history = typicalHistory();
    const QUuid newID = QUuid::createUuid();
    // The identifier passed here differs from the one in the checkpoint. The restored edits take
    // the new one, as the loop below confirms for both lists.
    History restored(history.makeCheckpoint(), newID);
    EXPECT_EQ(restored.documentID(), newID);
    const Checkpoint again = restored.makeCheckpoint();
    EXPECT_EQ(again.documentID, newID);
    for (const auto* groups : {&again.undo, &again.redo})
        for (const auto& group : *groups)
            for (const auto& committed : group.edits)
                EXPECT_EQ(committed.transaction.documentID, newID);

    // The helper stamps the new identifier, so the old one is put back; the revision and the text
    // remain right, and only the document is wrong.
    DocumentEditTransaction stale = edit(restored, 0, 0, QStringLiteral("x"));
    stale.documentID = documentID;
    try {
        restored.commit(stale);
        ADD_FAILURE() << "a transaction of the old document was accepted";
    } catch (const DocumentTransactionError& error) {
        EXPECT_EQ(error.errorCase(), ErrorCase::wrongDocument);
    }
    // And its own transactions still undo and redo the restored edits.
    EXPECT_TRUE(restored.commit(edit(restored, 0, 0, QStringLiteral("x"))));
    // The three undos remove the new "x", bring back the deleted "T" and turn "T😀" back into
    // "Title". The typed word is older and stays.
    for (int i = 0; i < 3; ++i)
        restored.undo();
    EXPECT_EQ(restored.textStorage().text(), QStringLiteral("Title\n\nHi!"));
}

TEST_F(HistoryCheckpointTest, ClosedHistoriesMakeNoCheckpoint)
{
    History history = typicalHistory();
    // Closing comes after real edits, so the refusal is not due to an empty history.
    history.close();
    try {
        history.makeCheckpoint();
        ADD_FAILURE() << "a closed history made a checkpoint";
    } catch (const DocumentTransactionError& error) {
        EXPECT_EQ(error.errorCase(), ErrorCase::documentClosed);
    }
}

TEST_F(HistoryCheckpointTest, ClaimedLimitsOutOfRangeAreRefusedBeforeAnyEdit)
{
    struct Case {
        const char* name;
        qint64 transactions;
        qint64 remapEntries;
        qint64 bytes;
        bool accepted;
    };
    // The rows sit on both sides of each bound: 1 to 16384 transactions, 1 to 65536 remap entries
    // and at most 134217728 bytes, which is 128 MiB. Each row moves one limit and leaves the other
    // two at usual values.
    const Case cases[] = {
        {"no transactions", 0, 4096, 8'388'608, false},
        {"too many transactions", 16'385, 4096, 8'388'608, false},
        {"most transactions", 16'384, 4096, 8'388'608, true},
        {"no remap entries", 512, 0, 8'388'608, false},
        {"too many remap entries", 512, 65'537, 8'388'608, false},
        {"most remap entries", 512, 65'536, 8'388'608, true},
        {"negative bytes", 512, 4096, -1, false},
        {"too many bytes", 512, 4096, 134'217'729, false},
        {"most bytes", 512, 4096, 134'217'728, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Checkpoint checkpoint = History(documentID, QStringLiteral("x")).makeCheckpoint();
        checkpoint.diagnostics.maximumTransactions = c.transactions;
        checkpoint.diagnostics.maximumRemapEntries = c.remapEntries;
        checkpoint.diagnostics.maximumBytes = c.bytes;
        // A broken edit that would be noticed only if the edits were examined.
        checkpoint.undo.append(Checkpoint::Group{});
        // With the empty group present, even the rows with acceptable limits are refused.
        const Outcome outcome = restoreOutcome(checkpoint, documentID);
        EXPECT_EQ(outcome, invalidHistory) << describe(outcome);
        // A fresh history has no undo groups, so clearing the list leaves the claimed limits as
        // the only thing that can be refused.
        checkpoint.undo.clear();
        EXPECT_EQ(restoreOutcome(checkpoint, documentID) == Outcome{}, c.accepted);
    }

    // More groups than the claimed limit allows.
    Checkpoint checkpoint = typicalHistory().makeCheckpoint();
    // Three is below both the four groups and the seven edits. The case with a limit of 4 in the
    // next test lets the groups through and is refused for its edits.
    checkpoint.diagnostics.maximumTransactions = 3;
    EXPECT_EQ(restoreOutcome(checkpoint, documentID), invalidHistory);
}

TEST_F(HistoryCheckpointTest, TamperedCheckpointsAreRefusedWithTheRightError)
{
    const History history = typicalHistory();
    const Checkpoint good = history.makeCheckpoint();
    // The untouched checkpoint must restore first; otherwise the refusals below would prove
    // nothing about the changes made to it.
    ASSERT_EQ(restoreOutcome(good, documentID), Outcome{});
    // undo[0]: "H", "i", "!" typed in one group; undo[1]: "Title" -> "T😀"; undo[2]: "T" deleted;
    // redo[0]: "x", "y" in one group.
    const QString text = good.text; // "😀\n\nHi!"
    // The cases use offsets into this text of seven units: the emoji at 0 and 1, the newlines at 2
    // and 3, and "Hi!" from 4 to 6.
    ASSERT_EQ(text, grinning + QStringLiteral("\n\nHi!"));

    struct Case {
        const char* name;
        std::function<void(Checkpoint&)> spoil;
        Outcome outcome;
    };
    // The return type is spelled out because a lambda would otherwise return a copy, and the cases
    // would change that copy instead of the checkpoint.
    const auto firstEdit = [](Checkpoint& k) -> DocumentCommittedEdit& { return k.undo[0].edits[0]; };
    // Contradictions within the stored data give invalidHistory, while edits that do not fit the
    // text give a transaction error from the replay. A retained payload that is negative or too
    // large gives its own cost error, although the stored cost no longer agrees either.
    const Case cases[] = {
        {"retained bytes one more than the edits cost", [](Checkpoint& k) { k.diagnostics.retainedBytes += 1; },
         invalidHistory},
        {"retained transactions one fewer", [](Checkpoint& k) { k.diagnostics.retainedTransactions -= 1; },
         invalidHistory},
        {"an edit's stored cost differs from its cost", [&](Checkpoint& k) { firstEdit(k).retainedByteCount += 1; },
         invalidHistory},
        {"a negative retained payload", [&](Checkpoint& k) { firstEdit(k).transaction.retainedPayloadByteCount = -1; },
         ErrorCase::invalidRetentionCost},
        {"a payload too large to count",
         [&](Checkpoint& k) { firstEdit(k).transaction.retainedPayloadByteCount = std::numeric_limits<qint64>::max(); },
         ErrorCase::retentionCostOverflow},
        {"a group of two edits with different group identifiers",
         [](Checkpoint& k) { k.undo[0].edits[1].transaction.undoGroupID = QUuid::createUuid(); }, invalidHistory},
        {"a group of two edits without a group identifier",
         [](Checkpoint& k) {
             // Both identifiers go, so the edits still agree with each other. A missing identifier
             // is fine for a single edit, as in undo[1], but not for a group of two.
             for (auto& edit : k.redo[0].edits)
                 edit.transaction.undoGroupID.reset();
         },
         invalidHistory},
        {"a group whose edits come from different editors",
         [](Checkpoint& k) { k.undo[0].edits[2].transaction.origin = DocumentEditOrigin::visual; }, invalidHistory},
        {"an empty group", [](Checkpoint& k) { k.redo.append(Checkpoint::Group{}); }, invalidHistory},
        {"the same transaction in the undo and the redo list",
         [](Checkpoint& k) { k.redo[0].edits[0].transaction.id = k.undo[1].edits[0].transaction.id; }, invalidHistory},
        {"an edit of another document",
         [&](Checkpoint& k) { firstEdit(k).transaction.documentID = QUuid::createUuid(); }, invalidHistory},
        {"a checkpoint of another document than its edits", [](Checkpoint& k) { k.documentID = QUuid::createUuid(); },
         invalidHistory},
        {"revisions out of order", [](Checkpoint& k) { std::swap(k.undo[1], k.undo[2]); }, invalidHistory},
        {"a redo group listed before the undo groups",
         [](Checkpoint& k) {
             // The edits only change lists, so the totals over undo and redo stay right and the
             // order of the revisions is what is wrong.
             k.undo.prepend(k.redo[0]);
             k.redo.clear();
         },
         invalidHistory},
        {"an edit newer than the history", [](Checkpoint& k) { k.revision = 5; }, invalidHistory},
        {"a base revision that is not the one before",
         [&](Checkpoint& k) { firstEdit(k).transaction.baseRevision += 1; }, invalidHistory},
        {"the largest base revision",
         [&](Checkpoint& k) { firstEdit(k).transaction.baseRevision = std::numeric_limits<quint64>::max(); },
         invalidHistory},
        {"an inverse patch that is not the mirror of its patch",
         [](Checkpoint& k) { k.undo[1].edits[0].inversePatch.replacementText = QStringLiteral("Tytle"); },
         invalidHistory},
        {"an inverse patch at another place", [](Checkpoint& k) { k.undo[2].edits[0].inversePatch.range.location = 1; },
         invalidHistory},
        {"a patch length that is not its expected text's",
         [](Checkpoint& k) { k.undo[1].edits[0].transaction.patch.range.length = 4; }, invalidHistory},
        {"a patch that changes nothing",
         [](Checkpoint& k) {
             auto& edit = k.undo[2].edits[0];
             edit.transaction.patch.replacementText = edit.transaction.patch.expectedText;
             // The inverse is rewritten along with the patch, so the two still mirror each other:
             // "T" at {0, 1} becomes "T" in both directions.
             edit.inversePatch = {{0, 1}, edit.transaction.patch.expectedText, edit.transaction.patch.expectedText};
         },
         invalidHistory},
        {"an unpaired surrogate in a patch",
         [](Checkpoint& k) {
             auto& edit = k.undo[0].edits[0];
             // The first half of the emoji is one unit long, like the "H" it replaces, so the
             // ranges still fit their texts.
             edit.transaction.patch.replacementText = grinning.left(1);
             edit.inversePatch.expectedText = grinning.left(1);
         },
         invalidHistory},
        {"edits costing more than the claimed byte limit", [](Checkpoint& k) { k.diagnostics.maximumBytes = 40; },
         invalidHistory},
        {"more edits than the claimed transaction limit", [](Checkpoint& k) { k.diagnostics.maximumTransactions = 4; },
         invalidHistory},
        {"a text that differs where the newest edit wrote",
         [](Checkpoint& k) { k.text = grinning + QStringLiteral("\n\nHi?"); }, ErrorCase::unexpectedText},
        {"a text too short for the older edits", [](Checkpoint& k) { k.text = QString(); }, ErrorCase::invalidRange},
        {"a selection that splits a surrogate pair",
         [](Checkpoint& k) {
             // Offset 1 falls between the two halves of the emoji that starts the text once the
             // "T" is gone.
             k.undo[2].edits[0].transaction.selectionAfter = {1, 0};
         },
         ErrorCase::invalidSelection},
        {"a redo edit that does not find its text",
         [](Checkpoint& k) {
             auto& edit = k.redo[0].edits[0];
             // The edit used to insert "x" at the end. It now claims to replace an "X" at offset
             // 2, where the text has a newline.
             edit.transaction.patch = {{2, 1}, QStringLiteral("X"), QStringLiteral("x")};
             edit.inversePatch = {{2, 1}, QStringLiteral("x"), QStringLiteral("X")};
             // The expected text grew from nothing to one unit, so the costs must be brought up to
             // date before the replay can be reached.
             recount(k);
         },
         ErrorCase::unexpectedText},
        {"a redo edit past the end of the text",
         [](Checkpoint& k) {
             auto& edit = k.redo[0].edits[0];
             // The insertion moves from offset 7 to 17, beyond the seven units of text. Patch and
             // inverse move together and the texts do not change, so mirror and costs still hold.
             edit.transaction.patch.range.location += 10;
             edit.inversePatch.range.location += 10;
         },
         ErrorCase::invalidRange},
        {"an inner undo edit that does not lead to the stored text",
         [](Checkpoint& k) {
             // The deletion claims it removed "X"; undoing it matches, but replaying forward from
             // the older edits finds "T" there.
             auto& edit = k.undo[2].edits[0];
             // Both patches say "X", so they remain mirrors. Undoing the deletion now gives "X😀"
             // at the start, where the edit before it wrote "T😀".
             edit.transaction.patch.expectedText = QStringLiteral("X");
             edit.inversePatch.replacementText = QStringLiteral("X");
             recount(k);
         },
         ErrorCase::unexpectedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case damages its own copy, so the changes do not add up from row to row.
        Checkpoint checkpoint = good;
        c.spoil(checkpoint);
        const Outcome outcome = restoreOutcome(checkpoint, documentID);
        EXPECT_EQ(outcome, c.outcome) << describe(outcome);
    }
}

TEST_F(HistoryCheckpointTest, TextThatNoEditTouchedIsLeftToTheRecordDigest)
{
    // The replays check only what the edits wrote; the text elsewhere is the record's to guard.
    Checkpoint checkpoint = typicalHistory().makeCheckpoint();
    // The newlines come from the initial text and no edit wrote them. The replacement is also two
    // units long, so the offsets of "Hi!" behind it stay valid; a different length would break the
    // replay.
    checkpoint.text.replace(QStringLiteral("\n\n"), QStringLiteral("\n-"));
    EXPECT_EQ(restoreOutcome(checkpoint, documentID), Outcome{});
}

TEST_F(HistoryCheckpointTest, JSONFormRoundTripsAndRequiresEveryKey)
{
    const Checkpoint checkpoint = typicalHistory().makeCheckpoint();
    const QJsonObject json = checkpoint.toJson();
    EXPECT_EQ(QStringList(json.keys()), (QStringList{"diagnostics", "documentID", "redo", "revision", "text", "undo"}));
    EXPECT_EQ(json.value("documentID").toString(), documentID.toString(QUuid::WithoutBraces).toUpper());
    // A group is stored as an object with a single key, not as a bare array of edits.
    EXPECT_EQ(json.value("undo").toArray().at(0).toObject().keys(), QStringList{"edits"});

    // Through the bytes, as the store keeps it.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    EXPECT_EQ(Checkpoint::fromJson(reread), checkpoint);

    for (const QString& key : json.keys()) {
        SCOPED_TRACE(key.toStdString());
        QJsonObject missing = json;
        missing.remove(key);
        EXPECT_THROW(Checkpoint::fromJson(missing), DocumentJSONError);
    }
    QJsonObject wrongType = json;
    // An object stands where an array is required; insert replaces the value already stored under
    // the key.
    wrongType.insert("undo", QJsonObject{});
    EXPECT_THROW(Checkpoint::fromJson(wrongType), DocumentJSONError);
    // Starts again from the good JSON, so the second refusal is due to "redo" alone. There the
    // array is right and its element is not an object.
    wrongType = json;
    wrongType.insert("redo", QJsonArray{1});
    EXPECT_THROW(Checkpoint::fromJson(wrongType), DocumentJSONError);
}

// Random typing, replacing, deleting, undo and redo; at random moments the history becomes a
// checkpoint, goes through its JSON form and is restored, and from then on both must behave alike.
TEST_F(HistoryCheckpointTest, RandomHistoriesSurviveTheRoundTrip)
{
    // The pieces take one to four bytes in UTF-8, and the emoji also takes two UTF-16 units, so
    // byte counts and offsets drift apart.
    const QStringList pieces = {QStringLiteral("a"),
                                QStringLiteral(" "),
                                QStringLiteral("\n"),
                                QString::fromUtf8("\xC3\xA9"),
                                QString::fromUtf8("\xE4\xB8\xAD"),
                                grinning};
    // A fixed seed repeats the same run with the same standard library. All choices come from this
    // one engine, so an added or removed draw changes everything after it.
    std::mt19937 engine(20240611);
    // Both bounds are included.
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine); };
    // Small limits so that eviction and its counters take part.
    History history(documentID, QString(), History::Limits{12, 20, 400});
    std::optional<QUuid> group;
    for (int step = 0; step < 600; ++step) {
        // Of ten values, six make an edit, two undo and two redo.
        const int action = uniform(0, 9);
        if (action <= 5) {
            // A range on scalar boundaries.
            const QString text = history.textStorage().text();
            qint64 start = uniform(0, int(text.size()));
            // Steps back when the start falls inside a surrogate pair.
            if (start > 0 && start < text.size() && text[start].isLowSurrogate())
                --start;
            qint64 end = std::min<qint64>(text.size(), start + uniform(0, 3));
            // Steps forward for the same reason, so a range may be one unit longer than drawn: in
            // "a😀" a range from 0 to 2 becomes 0 to 3.
            if (end > 0 && end < text.size() && text[end].isLowSurrogate())
                ++end;
            QString replacement;
            for (int i = uniform(0, 3); i > 0; --i)
                replacement += pieces[uniform(0, int(pieces.size()) - 1)];
            // A new identifier is drawn one time in three. Otherwise the last one is used again,
            // so that neighbouring edits can fall into one group.
            if (uniform(0, 2) == 0)
                group = QUuid::createUuid();
            history.setMayJoinPreviousGroup(uniform(0, 1) == 1);
            // One edit in four has no group. The result is not asserted, because an empty range
            // with an empty replacement is possible and changes nothing.
            history.commit(edit(history, start, end - start, replacement, uniform(0, 3) ? group : std::nullopt));
        } else if (action <= 7) {
            // Undo and redo are called only when there is a group to move, so the long run itself
            // does not depend on the errors of empty lists.
            if (!history.undoGroups().isEmpty())
                history.undo();
        } else if (!history.redoGroups().isEmpty()) {
            history.redo();
        }
        // Holds for step 0, 37 and so on up to 592, which makes 17 checkpoints, the first after a
        // single action.
        if (step % 37 == 0) {
            SCOPED_TRACE("step " + std::to_string(step));
            const Checkpoint checkpoint = history.makeCheckpoint();
            const Checkpoint reread = Checkpoint::fromJson(checkpoint.toJson());
            // Stops the test here, since comparing the behaviour of a checkpoint that was read
            // wrongly would only add noise.
            ASSERT_EQ(reread, checkpoint);
            History restored(reread, documentID);
            EXPECT_EQ(restored.retentionDiagnostics(), history.retentionDiagnostics());
            std::vector<bool> steps;
            for (int i = 0; i < 16; ++i)
                steps.push_back(uniform(0, 2) != 0);
            // The steps run on copies, so the main history continues from the state it had at the
            // checkpoint.
            expectSameBehaviour(history, restored, steps);
        }
    }
}
