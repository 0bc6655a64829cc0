/*
 * Checks the history with small fixed cases whose results can be worked out by hand: commits,
 * refusals, grouping, eviction, undo, redo and copying. The fixture builds a transaction from the
 * history's current text and revision, so one has to be built after the previous commit and used
 * before the next. Tests then alter a field or two and commit it. Refusals are caught as values
 * and compared with the expected error, often together with a copy of the history taken
 * beforehand. Offsets and lengths are in UTF-16 units, while retention costs are in UTF-8 bytes,
 * and the emoji used throughout keeps the two apart.
 */
#include "document/history/DocumentTransactionHistory.h"
#include "document/history/DocumentTransactionError.h"

#include "document/buffer/DocumentTextStorageChecks.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUuid>

#include <functional>
#include <limits>
#include <ostream>

namespace lumaroo {
// Has to be in the namespace of the error type, where GoogleTest looks it up by argument; failures
// then show the case number and message.
void PrintTo(const DocumentTransactionError& error, std::ostream* out)
{
    *out << "DocumentTransactionError(" << int(error.errorCase()) << ": " << error.what() << ")";
}
} // namespace lumaroo

using namespace lumaroo;
using ErrorCase = DocumentTransactionError::Case;
using History = DocumentTransactionHistory;

namespace {

// One scalar that takes two UTF-16 units and four UTF-8 bytes.
const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");

// Turns a refusal into a value. If nothing is thrown the result is empty and equals no error, so a
// missing refusal fails the comparison; exceptions of other types pass through.
std::optional<DocumentTransactionError> errorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const DocumentTransactionError& error) {
        return error;
    }
    return std::nullopt;
}

class DocumentTransactionHistoryTest : public ::testing::Test {
protected:
    const QUuid documentID = QUuid::createUuid();

    // Replaces a range of the history's current text, against its current revision, as typing does:
    // the caret before at the end of the range, after at the end of the replacement.
    DocumentEditTransaction edit(const History& history, qint64 location, qint64 length, const QString& replacement,
                                 std::optional<QUuid> group = std::nullopt,
                                 DocumentEditOrigin origin = DocumentEditOrigin::source) const
    {
        // The range must be readable in the current text, because the expected text is taken from
        // it. Tests that need an invalid range replace the patch afterwards.
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = documentID;
        // Ties the transaction to this moment: after another commit, undo or redo it would be
        // refused as stale.
        transaction.baseRevision = history.revision();
        transaction.patch = {{location, length}, history.textStorage().text(location, length), replacement};
        transaction.selectionBefore = {location + length, 0};
        transaction.selectionAfter = {location + replacement.size(), 0};
        transaction.origin = origin;
        transaction.undoGroupID = group;
        return transaction;
    }

    DocumentEditTransaction append(const History& history, const QString& text,
                                   std::optional<QUuid> group = std::nullopt) const
    {
        // The end is counted in UTF-16 units, as ranges are, and not in bytes.
        return edit(history, history.textStorage().utf16Count(), 0, text, group);
    }

    // Commits and expects a change.
    DocumentCommittedEdit commit(History& history, const DocumentEditTransaction& transaction) const
    {
        const std::optional<DocumentCommittedEdit> committed = history.commit(transaction);
        // Does not end the test. If the commit reported no change, a default edit is returned and
        // the test carries on with the failure noted.
        EXPECT_TRUE(committed);
        return committed.value_or(DocumentCommittedEdit{});
    }
};

// Lists the number of edits per group in key order, so the oldest group comes first.
QList<qint64> editCounts(const History::GroupMap& groups)
{
    QList<qint64> counts;
    groups.forEach([&](quint64, const History::UndoGroup& group) { counts.append(group.edits.count()); });
    return counts;
}

} // namespace

TEST_F(DocumentTransactionHistoryTest, CommitAppliesThePatchAndKeepsItsInverseForUndo)
{
    History history(documentID, QStringLiteral("Hello world"));
    // Replaces the 5 units of "world" with 7 units, as the emoji counts for two.
    DocumentEditTransaction transaction = edit(history, 6, 5, QStringLiteral("there") + grinning);
    transaction.retainedPayloadByteCount = 7;
    const DocumentCommittedEdit committed = commit(history, transaction);

    EXPECT_EQ(history.textStorage().text(), QStringLiteral("Hello there") + grinning);
    EXPECT_EQ(history.revision(), 1u);
    EXPECT_EQ(committed.transaction, transaction);
    EXPECT_EQ(committed.revision, 1u);
    // The inverse covers the 7 units that were inserted and expects them, then restores "world".
    EXPECT_EQ(committed.inversePatch,
              (DocumentTextPatch{{6, 7}, QStringLiteral("there") + grinning, QStringLiteral("world")}));
    // The payload of 7, plus twice the 5 bytes of "world" and the 9 bytes of the replacement, five
    // letters and a four-byte emoji: 35.
    EXPECT_EQ(committed.retainedByteCount, 7 + 2 * (5 + 9));

    ASSERT_EQ(history.undoGroups().count(), 1);
    // The key is 1, the revision produced by the group's first edit, whereas the revision entry
    // below is filed under 0, the revision the edit started from.
    const History::UndoGroup group = history.undoGroups().value(1).value();
    EXPECT_EQ(group.edits.value(1), committed);
    EXPECT_EQ(group.byteCount, quint64(committed.retainedByteCount));
    EXPECT_EQ(history.undoTransactionCount(), 1);
    EXPECT_EQ(history.undoByteCount(), quint64(committed.retainedByteCount));
    EXPECT_TRUE(history.retainedTransactionIDs().contains(transaction.id));
    EXPECT_TRUE(history.recentTransactionIDs().contains(transaction.id));
    // The entry records the start revision 0, the 11 units of the text before, the replaced range,
    // the 7 units put in its place, that this was no replay, and the identifier.
    EXPECT_EQ(history.revisionEntries().value(0), (History::RevisionEntry{0, 11, {6, 5}, 7, false, transaction.id}));
    // The edit carries no group identifier, so nothing can join it.
    EXPECT_FALSE(history.mayJoinPreviousGroup());
}

TEST_F(DocumentTransactionHistoryTest, RefusalsLeaveTheHistoryExactlyAsItWas)
{
    // A history with an undo group, a redo group and a surrogate pair to aim at.
    History history(documentID, QStringLiteral("ab") + grinning + QStringLiteral("cd"));
    // The edit "e" stays on the undo stack, so its identifier is known and serves the duplicate
    // case below.
    const DocumentCommittedEdit first = commit(history, append(history, QStringLiteral("e")));
    commit(history, append(history, QStringLiteral("f")));
    history.undo();
    // Two commits and one undo make three revisions, since undo advances the revision too.
    ASSERT_EQ(history.revision(), 3u);

    struct Case {
        const char* name;
        // Changes an otherwise valid transaction so that the named error is the first one met.
        std::function<void(DocumentEditTransaction&)> spoil;
        DocumentTransactionError error;
    };
    // Seven units long: the emoji occupies 2 and 3, and "e" is at 6.
    const QString text = history.textStorage().text(); // "ab😀cde"
    const Case cases[] = {
        {"another document", [](auto& t) { t.documentID = QUuid::createUuid(); },
         DocumentTransactionError(ErrorCase::wrongDocument)},
        {"a known transaction", [&](auto& t) { t.id = first.transaction.id; },
         DocumentTransactionError(ErrorCase::duplicateTransaction)},
        {"an older revision", [](auto& t) { t.baseRevision = 2; }, DocumentTransactionError::staleRevision(2, 3)},
        {"a newer revision", [](auto& t) { t.baseRevision = 4; }, DocumentTransactionError::staleRevision(4, 3)},
        {"another document at an older revision decides by document first",
         [](auto& t) {
             // Both the document and the revision are wrong here, and the document is the one
             // reported.
             t.documentID = QUuid::createUuid();
             t.baseRevision = 0;
         },
         DocumentTransactionError(ErrorCase::wrongDocument)},
        {"a negative payload", [](auto& t) { t.retainedPayloadByteCount = -1; },
         DocumentTransactionError(ErrorCase::invalidRetentionCost)},
        {"a payload too large to count",
         [](auto& t) { t.retainedPayloadByteCount = std::numeric_limits<qint64>::max() - 1; },
         DocumentTransactionError(ErrorCase::retentionCostOverflow)},
        {"a selection before inside a surrogate pair",
         [](auto& t) {
             // Offset 3 lies between the two halves of the emoji.
             t.selectionBefore = {3, 0};
         },
         DocumentTransactionError(ErrorCase::invalidSelection)},
        {"a selection before past the end",
         [](auto& t) {
             // Offset 7 is the end and would do as a caret; the one unit of length is what passes
             // the end.
             t.selectionBefore = {7, 1};
         },
         DocumentTransactionError(ErrorCase::invalidSelection)},
        {"a range past the end",
         [](auto& t) {
             // One past the end, with an empty range, so the location alone is at fault.
             t.patch = {{8, 0}, QString(), QStringLiteral("x")};
         },
         DocumentTransactionError(ErrorCase::invalidRange)},
        {"a range ending inside a surrogate pair",
         [&](auto& t) {
             // Starts on a boundary at 2 but ends at 3, inside the pair. The expected text agrees
             // with the range, so only the boundary rule can refuse it.
             t.patch = {{2, 1}, text.mid(2, 1), QStringLiteral("x")};
         },
         DocumentTransactionError(ErrorCase::invalidRange)},
        {"text that is not there",
         [](auto& t) {
             t.patch = {{0, 2}, QStringLiteral("aB"), QStringLiteral("x")};
         },
         DocumentTransactionError(ErrorCase::unexpectedText)},
        {"a selection after inside a surrogate pair of the new text",
         [&](auto& t) {
             // Offset 1 is valid in the old text, between "a" and "b", but splits the emoji once
             // that is inserted at the start. The selection after is therefore judged against the
             // new text.
             t.patch = {{0, 0}, QString(), grinning};
             t.selectionAfter = {1, 0};
         },
         DocumentTransactionError(ErrorCase::invalidSelection)},
        {"an unpaired surrogate in the replacement",
         [&](auto& t) {
             // Takes only the high half of the pair.
             t.patch = {{0, 0}, QString(), grinning.left(1)};
         },
         DocumentTransactionError(ErrorCase::invalidText)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Valid as it stands: it inserts one byte at the end, which costs 2 on top of the payload.
        // That is why a payload of one less than the maximum no longer fits.
        DocumentEditTransaction transaction = edit(history, 7, 0, QStringLiteral("g"));
        c.spoil(transaction);
        // Each case works on its own copy, so a case that wrongly succeeds cannot disturb the
        // next.
        History attempt = history;
        EXPECT_EQ(errorOf([&] { attempt.commit(transaction); }), c.error);
        EXPECT_EQ(attempt, history);
    }

    History closed = history;
    closed.close();
    const History closedBefore = closed;
    // The transaction is valid for the open history, and the closed copy still has a group on each
    // stack, so closing is the sole reason for the three refusals.
    EXPECT_EQ(errorOf([&] { closed.commit(edit(history, 0, 0, QStringLiteral("x"))); }),
              DocumentTransactionError(ErrorCase::documentClosed));
    EXPECT_EQ(errorOf([&] { closed.undo(); }), DocumentTransactionError(ErrorCase::documentClosed));
    EXPECT_EQ(errorOf([&] { closed.redo(); }), DocumentTransactionError(ErrorCase::documentClosed));
    EXPECT_EQ(closed, closedBefore);
}

TEST_F(DocumentTransactionHistoryTest, ExpectedTextMustMatchByteForByteNotByCanonicalEquivalence)
{
    History history(documentID, QString::fromUtf8("\xC3\x85ngstr\xC3\xB6m")); // precomposed Å and ö
    DocumentEditTransaction transaction = edit(history, 0, 1, QStringLiteral("A"));
    // Also a single UTF-16 unit, so the range still fits the expected text and only the content
    // differs.
    transaction.patch.expectedText = QString::fromUtf8("\xE2\x84\xAB"); // ANGSTROM SIGN, canonically equal
    EXPECT_EQ(errorOf([&] { history.commit(transaction); }), DocumentTransactionError(ErrorCase::unexpectedText));
    EXPECT_EQ(history.revision(), 0u);
}

TEST_F(DocumentTransactionHistoryTest, UnchangedReplacementReturnsNothingAndTouchesNothing)
{
    // One history whose last commit evicted a group, one with a group waiting to be redone.
    History evicting(documentID, QStringLiteral("abc"), {.maximumHistoryEntries = 1});
    const DocumentCommittedEdit evicted = commit(evicting, append(evicting, QStringLiteral("d")));
    commit(evicting, append(evicting, QStringLiteral("e")));
    ASSERT_EQ(evicting.lastRemovedTransactionIDs(), QList<QUuid>{evicted.transaction.id});
    History redoable(documentID, QStringLiteral("abc"));
    commit(redoable, append(redoable, QStringLiteral("d")));
    redoable.undo();
    ASSERT_EQ(redoable.redoTransactionCount(), 1);

    // A commit that changes the text clears the last released identifiers and the redo stack. One
    // history has the former and the other the latter, so a clearing by an unchanged replacement
    // would show in one of them.
    for (History* subject : {&evicting, &redoable}) {
        const History before = *subject;
        // Replaces the two units at 1 with themselves.
        DocumentEditTransaction same = edit(*subject, 1, 2, subject->textStorage().text(1, 2));
        EXPECT_FALSE(subject->commit(same));
        EXPECT_EQ(*subject, before);

        // The selection after is still checked.
        DocumentEditTransaction badSelection = same;
        badSelection.selectionAfter = {1000, 0};
        EXPECT_EQ(errorOf([&] { subject->commit(badSelection); }),
                  DocumentTransactionError(ErrorCase::invalidSelection));

        // Nothing was recorded, so the identifier is still free.
        same.patch.replacementText = QStringLiteral("yz");
        // Works with the same base revision because the unchanged commit did not advance it. "yz"
        // is as long as the text it replaces, so the selection after stays valid as well.
        EXPECT_TRUE(subject->commit(same));
    }
}

TEST_F(DocumentTransactionHistoryTest, AKnownTransactionIsRefusedAlsoWhileItWaitsToBeRedone)
{
    History history(documentID, QString());
    const DocumentEditTransaction first = append(history, QStringLiteral("a"));
    commit(history, first);
    // Everything but the identifier is made to fit the current text and revision, so that the
    // identifier alone can cause the refusal.
    DocumentEditTransaction again = first;
    again.baseRevision = history.revision();
    again.patch = {{1, 0}, QString(), QStringLiteral("b")};
    again.selectionBefore = {1, 0};
    again.selectionAfter = {2, 0};
    EXPECT_EQ(errorOf([&] { history.commit(again); }), DocumentTransactionError(ErrorCase::duplicateTransaction));

    // Undo moves the transaction to the redo stack and empties the text, so the patch has to be
    // made afresh at offset 0.
    history.undo();
    again.baseRevision = history.revision();
    again.patch = {{0, 0}, QString(), QStringLiteral("b")};
    again.selectionBefore = {0, 0};
    again.selectionAfter = {1, 0};
    EXPECT_EQ(errorOf([&] { history.commit(again); }), DocumentTransactionError(ErrorCase::duplicateTransaction));
}

TEST_F(DocumentTransactionHistoryTest, TheRevisionWindowKeeps4096EntriesAndForgetsTheOldestIdentifiers)
{
    History history(documentID, QString());
    QList<DocumentEditTransaction> transactions;
    // The commits start from revisions 0 to 4096, which is one entry more than the window holds,
    // so the entry for revision 0 is dropped and 1 becomes the first key.
    for (int index = 0; index < 4097; ++index) {
        transactions.append(append(history, QStringLiteral("x")));
        commit(history, transactions.back());
    }
    EXPECT_EQ(history.revisionEntries().count(), 4096);
    EXPECT_EQ(history.revisionEntries().first()->key, 1u);
    EXPECT_EQ(history.evictedRemapEntries(), 1u);
    EXPECT_FALSE(history.recentTransactionIDs().contains(transactions[0].id));
    // The undo stack has its own, smaller limit of 512, so most of these identifiers are known
    // through the window alone.
    EXPECT_EQ(history.undoTransactionCount(), 512);

    // Out of the window and out of both stacks: the identifier is accepted again.
    DocumentEditTransaction reused = append(history, QStringLiteral("y"));
    reused.id = transactions[0].id;
    EXPECT_TRUE(history.commit(reused));

    // In the window though evicted from the undo stack: still known.
    DocumentEditTransaction recent = append(history, QStringLiteral("z"));
    // The undo stack keeps the newest 512 transactions and index 3000 is older than those, but its
    // revision entry is still among the newest 4096.
    recent.id = transactions[3000].id;
    ASSERT_FALSE(history.retainedTransactionIDs().contains(recent.id));
    EXPECT_EQ(errorOf([&] { history.commit(recent); }), DocumentTransactionError(ErrorCase::duplicateTransaction));
}

TEST_F(DocumentTransactionHistoryTest, ConsecutiveEditsJoinTheNewestGroupOnlyWhenAllowed)
{
    const QUuid groupA = QUuid::createUuid();
    const QUuid groupB = QUuid::createUuid();
    struct Step {
        std::optional<QUuid> group;
        DocumentEditOrigin origin;
        // Set when the history is told before this step that the previous group may no longer be
        // joined.
        bool closeGroupFirst;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
        QList<qint64> groups;
    };
    const auto source = DocumentEditOrigin::source;
    const Case cases[] = {
        {"one group identifier", {{groupA, source, false}, {groupA, source, false}, {groupA, source, false}}, {3}},
        {"another identifier", {{groupA, source, false}, {groupB, source, false}}, {1, 1}},
        {"another origin", {{groupA, source, false}, {groupA, DocumentEditOrigin::visual, false}}, {1, 1}},
        {"no identifier", {{std::nullopt, source, false}, {std::nullopt, source, false}}, {1, 1}},
        {"no identifier in between",
         {{groupA, source, false}, {std::nullopt, source, false}, {groupA, source, false}},
         {1, 1, 1}},
        {"the owner closed the group", {{groupA, source, false}, {groupA, source, true}}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        History history(documentID, QString());
        for (const Step& step : c.steps) {
            if (step.closeGroupFirst) {
                history.setMayJoinPreviousGroup(false);
            }
            DocumentEditTransaction transaction = append(history, QStringLiteral("k"), step.group);
            transaction.origin = step.origin;
            commit(history, transaction);
            // The permission follows the latest commit: one with a group identifier opens its
            // group for joining, one without leaves nothing to join.
            EXPECT_EQ(history.mayJoinPreviousGroup(), step.group.has_value());
        }
        // Only the newest group can be joined. In the case with an edit without identifier in
        // between, the third edit starts another group with the same identifier as the first,
        // hence 1, 1, 1.
        EXPECT_EQ(editCounts(history.undoGroups()), c.groups);
    }

    // A joined group stays keyed by the revision of its first edit and adds up its costs.
    History history(documentID, QString());
    const DocumentCommittedEdit first = commit(history, append(history, QStringLiteral("a"), groupA));
    const DocumentCommittedEdit second = commit(history, append(history, QStringLiteral("b"), groupA));
    const History::UndoGroup group = history.undoGroups().value(1).value();
    EXPECT_EQ(group.id, groupA);
    EXPECT_EQ(group.byteCount, quint64(first.retainedByteCount + second.retainedByteCount));
    // Edits inside a group are keyed by their own revisions, so the second is found under 2
    // although the group is under 1.
    EXPECT_EQ(group.edits.value(2), second);
}

TEST_F(DocumentTransactionHistoryTest, RetentionCostIsThePayloadPlusTwiceTheUTF8OfBothTexts)
{
    struct Case {
        const char* name;
        qint64 payload;
        QString expected;
        QString replacement;
        // Holds either the cost or the error expected in its place.
        std::variant<qint64, DocumentTransactionError> result;
    };
    const Case cases[] = {
        {"two ASCII characters for one two-byte character", 10, QStringLiteral("ab"), QString::fromUtf8("\xC3\xA9"),
         qint64(18)},
        {"a four-byte scalar", 0, QString(), grinning, qint64(8)},
        {"a three-byte scalar removed", 5, QString::fromUtf8("\xE4\xB8\xAD"), QString(), qint64(11)},
        {"nothing", 0, QString(), QString(), qint64(0)},
        {"a negative payload", -1, QString(), QStringLiteral("a"),
         DocumentTransactionError(ErrorCase::invalidRetentionCost)},
        {"a payload at the edge", std::numeric_limits<qint64>::max() - 2, QString(), QStringLiteral("a"),
         std::numeric_limits<qint64>::max()},
        {"a payload past the edge", std::numeric_limits<qint64>::max() - 1, QString(), QStringLiteral("a"),
         DocumentTransactionError(ErrorCase::retentionCostOverflow)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentEditTransaction transaction;
        // The length is in UTF-16 units, but the cost counts bytes: "ab" replaced by a two-byte
        // character with a payload of 10 costs 10 + 2 * (2 + 2) = 18.
        transaction.patch = {{0, c.expected.size()}, c.expected, c.replacement};
        transaction.retainedPayloadByteCount = c.payload;
        if (const auto* cost = std::get_if<qint64>(&c.result)) {
            // At the edge, the maximum less 2 plus twice one byte gives exactly the maximum, which
            // is still allowed; one more overflows.
            EXPECT_EQ(History::retentionCost(transaction), *cost);
        } else {
            // The cost is computed without a history, and the function itself throws for a payload
            // it cannot count.
            EXPECT_EQ(errorOf([&] { History::retentionCost(transaction); }),
                      std::get<DocumentTransactionError>(c.result));
        }
    }
}

TEST_F(DocumentTransactionHistoryTest, The513thTransactionEvictsTheOldestGroup)
{
    History history(documentID, QString());
    QList<QUuid> ids;
    for (int index = 0; index < 512; ++index) {
        ids.append(commit(history, append(history, QStringLiteral("t"))).transaction.id);
        // Filling the stack up to its limit evicts nothing; only a transaction beyond it does.
        ASSERT_TRUE(history.lastRemovedTransactionIDs().isEmpty());
    }
    EXPECT_EQ(history.undoTransactionCount(), 512);
    EXPECT_EQ(history.evictedUndoGroups(), 0u);

    commit(history, append(history, QStringLiteral("t")));
    EXPECT_EQ(history.undoTransactionCount(), 512);
    EXPECT_EQ(history.undoGroups().count(), 512);
    // The group of revision 1 was the oldest and is gone, so the first key is 2.
    EXPECT_EQ(history.undoGroups().first()->key, 2u);
    EXPECT_EQ(history.evictedUndoGroups(), 1u);
    EXPECT_EQ(history.evictedUndoTransactions(), 1u);
    EXPECT_EQ(history.lastRemovedTransactionIDs(), QList<QUuid>{ids[0]});
    EXPECT_FALSE(history.retainedTransactionIDs().contains(ids[0]));
    // Eviction takes the identifier from the retained ones but not from the revision window, so
    // the transaction is still recognised as a duplicate.
    EXPECT_TRUE(history.recentTransactionIDs().contains(ids[0]));
}

TEST_F(DocumentTransactionHistoryTest, EvictionDropsWholeGroupsAndMayUndershootTheLimit)
{
    History history(documentID, QString(), {.maximumHistoryEntries = 5});
    const QUuid groupA = QUuid::createUuid();
    const QUuid groupB = QUuid::createUuid();
    QList<QUuid> groupAIDs;
    for (int index = 0; index < 3; ++index) {
        groupAIDs.append(commit(history, append(history, QStringLiteral("a"), groupA)).transaction.id);
    }
    commit(history, append(history, QStringLiteral("b"), groupB));
    commit(history, append(history, QStringLiteral("b"), groupB));
    EXPECT_EQ(editCounts(history.undoGroups()), (QList<qint64>{3, 2}));

    // The sixth transaction exceeds the limit of 5. The oldest group goes with all 3 of its edits,
    // leaving 3, although removing one edit would have been enough.
    commit(history, append(history, QStringLiteral("b"), groupB));
    EXPECT_EQ(editCounts(history.undoGroups()), QList<qint64>{3});
    EXPECT_EQ(history.undoTransactionCount(), 3);
    EXPECT_EQ(history.evictedUndoGroups(), 1u);
    EXPECT_EQ(history.evictedUndoTransactions(), 3u);
    // The identifiers of an evicted group are released in the order they were committed.
    EXPECT_EQ(history.lastRemovedTransactionIDs(), groupAIDs);
}

TEST_F(DocumentTransactionHistoryTest, TheByteCapHoldsExactly8MiBOfRetentionCost)
{
    History history(documentID, QString());
    constexpr qint64 mebibyte = 1 << 20;
    QList<QUuid> ids;
    for (int index = 0; index < 8; ++index) {
        DocumentEditTransaction transaction = append(history, QStringLiteral("m"));
        transaction.retainedPayloadByteCount = mebibyte - 2; // plus twice the one byte inserted
        ids.append(commit(history, transaction).transaction.id);
    }
    // Eight edits of one mebibyte each fill the cap exactly, and nothing is evicted, so the cap
    // itself is still allowed.
    EXPECT_EQ(history.undoByteCount(), 8'388'608u);
    EXPECT_EQ(history.evictedUndoGroups(), 0u);

    commit(history, append(history, QStringLiteral("m")));
    // The ninth edit costs only 2 bytes but passes the cap, so the oldest mebibyte goes: 8 MiB + 2
    // - 1 MiB leaves 7 MiB + 2.
    EXPECT_EQ(history.undoByteCount(), quint64(7 * mebibyte + 2));
    EXPECT_EQ(history.undoTransactionCount(), 8);
    EXPECT_EQ(history.lastRemovedTransactionIDs(), QList<QUuid>{ids[0]});
    EXPECT_EQ(history.retentionDiagnostics().retainedBytes, 7 * mebibyte + 2);
}

TEST_F(DocumentTransactionHistoryTest, AnOversizedEditEmptiesTheUndoStackAndTheRestOfItsGroupIsNotRecorded)
{
    History history(documentID, QStringLiteral("start"));
    const QUuid first = commit(history, append(history, QStringLiteral("1"))).transaction.id;
    const QUuid second = commit(history, append(history, QStringLiteral("2"))).transaction.id;
    const QUuid group = QUuid::createUuid();
    DocumentEditTransaction huge = append(history, QStringLiteral("paste"), group);
    huge.origin = DocumentEditOrigin::paste;
    // More than the cap of 8 MiB on its own, so evicting the older groups cannot make room for it.
    huge.retainedPayloadByteCount = 9 * (1 << 20);
    commit(history, huge);

    EXPECT_EQ(history.textStorage().text(), QStringLiteral("start12paste"));
    EXPECT_TRUE(history.undoGroups().isEmpty());
    EXPECT_EQ(history.undoTransactionCount(), 0);
    EXPECT_EQ(history.undoByteCount(), 0u);
    // The two earlier edits are groups of their own, and the oversized group is the third to go.
    EXPECT_EQ(history.evictedUndoGroups(), 3u);
    // Eviction runs from the oldest group onwards, so the edit just committed is released last.
    EXPECT_EQ(history.lastRemovedTransactionIDs(), (QList<QUuid>{first, second, huge.id}));
    EXPECT_EQ(history.discardedUndoGroup(), (History::DiscardedUndoGroup{group, DocumentEditOrigin::paste}));

    // The rest of the group is applied and counted, not recorded.
    DocumentEditTransaction rest = append(history, QStringLiteral("!"), group);
    // The origin must match as well as the identifier. With the default origin this edit would
    // begin a new, recorded group.
    rest.origin = DocumentEditOrigin::paste;
    commit(history, rest);
    EXPECT_EQ(history.discardedOversizedGroupTransactions(), 1u);
    EXPECT_TRUE(history.undoGroups().isEmpty());
    EXPECT_FALSE(history.retainedTransactionIDs().contains(rest.id));
    // The text changed twice since the stack was emptied, yet neither change can be undone.
    EXPECT_EQ(errorOf([&] { history.undo(); }), DocumentTransactionError(ErrorCase::nothingToUndo));

    // The next group is recorded again.
    commit(history, append(history, QStringLiteral("?"), QUuid::createUuid()));
    EXPECT_FALSE(history.discardedUndoGroup());
    EXPECT_EQ(history.undoTransactionCount(), 1);
    // Takes back only "?"; the pasted text and the "!" are now part of what undo cannot reach.
    history.undo();
    EXPECT_EQ(history.textStorage().text(), QStringLiteral("start12paste!"));
}

TEST_F(DocumentTransactionHistoryTest, ACommitDropsTheRedoStackAndReleasesItsIdentifiersInOrder)
{
    History history(documentID, QString());
    const QUuid group = QUuid::createUuid();
    const QUuid a1 = commit(history, append(history, QStringLiteral("a"), group)).transaction.id;
    const QUuid a2 = commit(history, append(history, QStringLiteral("a"), group)).transaction.id;
    const QUuid b = commit(history, append(history, QStringLiteral("b"))).transaction.id;
    // The first undo takes back "b", the second both edits of the group, so the revision goes from
    // 3 to 4 and then to 6.
    history.undo();
    history.undo();
    ASSERT_EQ(history.redoTransactionCount(), 3);
    ASSERT_TRUE(history.textStorage().text().isEmpty());

    // Made against the revision before the undo: stale, never rebased.
    DocumentEditTransaction stale = append(history, QStringLiteral("c"));
    // The text is empty now, but the revision counts on through undo and does not return to an
    // earlier number.
    stale.baseRevision = 3;
    EXPECT_EQ(errorOf([&] { history.commit(stale); }), DocumentTransactionError::staleRevision(3, 6));

    commit(history, append(history, QStringLiteral("c")));
    // Released oldest first, although "b" was undone before the other two.
    EXPECT_EQ(history.lastRemovedTransactionIDs(), (QList<QUuid>{a1, a2, b}));
    EXPECT_EQ(history.invalidatedRedoTransactions(), 3u);
    EXPECT_TRUE(history.redoGroups().isEmpty());
    EXPECT_EQ(history.redoTransactionCount(), 0);
    EXPECT_EQ(history.redoByteCount(), 0u);
    for (const QUuid& id : {a1, a2, b}) {
        EXPECT_FALSE(history.retainedTransactionIDs().contains(id));
    }
    EXPECT_EQ(errorOf([&] { history.redo(); }), DocumentTransactionError(ErrorCase::nothingToRedo));
}

TEST_F(DocumentTransactionHistoryTest, UndoTakesBackAWholeGroupAsNewRevisionsAndRedoReappliesIt)
{
    History history(documentID, QStringLiteral("x") + grinning);
    const QUuid group = QUuid::createUuid();
    // The text is 3 units long, so this goes in at 3 and the next edit at 5.
    const DocumentEditTransaction first = append(history, QStringLiteral("ab"), group);
    commit(history, first);
    const DocumentEditTransaction second = append(history, grinning, group);
    commit(history, second);
    ASSERT_EQ(history.revision(), 2u);

    const History::ReplayResult undone = history.undo();
    // The last edit is taken back first, while its offset 5 still holds; the removal at 3 follows.
    // Each inverse expects the text it removes.
    EXPECT_EQ(undone.patches,
              (QList<DocumentTextPatch>{{{5, 2}, grinning, QString()}, {{3, 2}, QStringLiteral("ab"), QString()}}));
    EXPECT_EQ(undone.transactionIDs, (QList<QUuid>{second.id, first.id}));
    EXPECT_EQ(undone.selection, first.selectionBefore);
    // Two commits and two undone edits: a group counts one revision for each of its edits.
    EXPECT_EQ(undone.revision, 4u);
    EXPECT_EQ(history.revision(), 4u);
    EXPECT_EQ(history.textStorage().text(), QStringLiteral("x") + grinning);
    EXPECT_EQ(history.undoTransactionCount(), 0);
    EXPECT_EQ(history.redoTransactionCount(), 2);
    // The group is still keyed by the revision of its first edit, not by the revision of the undo.
    EXPECT_EQ(history.redoGroups().first()->key, 1u);
    // The text was 7 units long before this step and 5 before the next. Replay entries are marked
    // as such and have no identifier.
    EXPECT_EQ(history.revisionEntries().value(2), (History::RevisionEntry{2, 7, {5, 2}, 0, true, std::nullopt}));
    EXPECT_EQ(history.revisionEntries().value(3), (History::RevisionEntry{3, 5, {3, 2}, 0, true, std::nullopt}));

    const History::ReplayResult redone = history.redo();
    EXPECT_EQ(redone.patches, (QList<DocumentTextPatch>{first.patch, second.patch}));
    EXPECT_EQ(redone.transactionIDs, (QList<QUuid>{first.id, second.id}));
    // Redo ends at the selection after the group's last edit, the counterpart of undo ending at
    // the one before its first.
    EXPECT_EQ(redone.selection, second.selectionAfter);
    EXPECT_EQ(redone.revision, 6u);
    EXPECT_EQ(history.textStorage().text(), QStringLiteral("x") + grinning + QStringLiteral("ab") + grinning);
    EXPECT_EQ(history.undoTransactionCount(), 2);
    EXPECT_EQ(history.redoTransactionCount(), 0);
    // Back on the undo stack under its old key, although the history is at revision 6.
    EXPECT_EQ(history.undoGroups().first()->key, 1u);
}

TEST_F(DocumentTransactionHistoryTest, UndoTwiceAndRedoTwiceRestoresTextAndStacksExactly)
{
    History history(documentID, QStringLiteral("base"));
    commit(history, edit(history, 0, 1, QStringLiteral("B")));
    commit(history, edit(history, 4, 0, QString::fromUtf8(" \xE4\xB8\xAD")));
    const History before = history;

    history.undo();
    history.undo();
    EXPECT_EQ(history.textStorage().text(), QStringLiteral("base"));
    // A failed undo leaves the redo stack alone, so both edits can still be redone below.
    EXPECT_EQ(errorOf([&] { history.undo(); }), DocumentTransactionError(ErrorCase::nothingToUndo));
    history.redo();
    history.redo();
    EXPECT_EQ(errorOf([&] { history.redo(); }), DocumentTransactionError(ErrorCase::nothingToRedo));

    EXPECT_EQ(history.textStorage(), before.textStorage());
    // The text and stacks return but the revision moves on by two undos and two redos, so the
    // histories are compared part by part and not as a whole.
    EXPECT_EQ(history.revision(), before.revision() + 4);
    EXPECT_EQ(history.undoGroups(), before.undoGroups());
    EXPECT_EQ(history.redoGroups(), before.redoGroups());
    EXPECT_EQ(history.retainedTransactionIDs(), before.retainedTransactionIDs());
    EXPECT_EQ(history.undoByteCount(), before.undoByteCount());
    EXPECT_EQ(history.undoTransactionCount(), before.undoTransactionCount());
}

TEST_F(DocumentTransactionHistoryTest, UndoWithNothingToUndoFailsEvenWithRedoGroupsAndChangesNothing)
{
    History history(documentID, QStringLiteral("a"));
    commit(history, append(history, QStringLiteral("b")));
    history.undo();
    const History before = history;
    // The undone edit is waiting on the redo stack, and that must not be mistaken for something to
    // undo.
    EXPECT_EQ(errorOf([&] { history.undo(); }), DocumentTransactionError(ErrorCase::nothingToUndo));
    EXPECT_EQ(history, before);

    History fresh(documentID, QStringLiteral("a"));
    const History freshBefore = fresh;
    EXPECT_EQ(errorOf([&] { fresh.redo(); }), DocumentTransactionError(ErrorCase::nothingToRedo));
    EXPECT_EQ(fresh, freshBefore);
}

TEST_F(DocumentTransactionHistoryTest, UndoAndRedoEndTheTypingGroup)
{
    const QUuid group = QUuid::createUuid();
    for (const bool redoToo : {false, true}) {
        SCOPED_TRACE(redoToo ? "undo and redo" : "undo");
        History history(documentID, QString());
        // A first edit without a group leaves something on the undo stack after the undo, so the
        // count below does not start from an empty stack in either case.
        commit(history, append(history, QStringLiteral("a")));
        commit(history, append(history, QStringLiteral("b"), group));
        history.undo();
        if (redoToo) {
            history.redo();
        }
        EXPECT_FALSE(history.mayJoinPreviousGroup());
        EXPECT_FALSE(history.discardedUndoGroup());
        EXPECT_TRUE(history.lastRemovedTransactionIDs().isEmpty());
        const qint64 groupsBefore = history.undoGroups().count();
        commit(history, append(history, QStringLiteral("c"), group));
        // After undo and redo the newest group has the same identifier and origin as this edit.
        // Only the closed group keeps the two from joining, so the count has to grow by one.
        EXPECT_EQ(history.undoGroups().count(), groupsBefore + 1);
    }
}

TEST_F(DocumentTransactionHistoryTest, CopiesAreIndependentValues)
{
    History history(documentID, QString(10000, u'a'));
    commit(history, edit(history, 5000, 10, QStringLiteral("copy")));
    const History copy = history;
    const QString copyText = copy.textStorage().text();

    commit(history, edit(history, 0, 100, QString()));
    // The two undos take back the removal and then the edit that the copy was made after, so the
    // history goes back past the copy's state.
    history.undo();
    history.undo();
    commit(history, edit(history, 9000, 0, grinning));

    EXPECT_EQ(copy.textStorage().text(), copyText);
    EXPECT_EQ(copy.revision(), 1u);
    // The copy still has its own undo group, although the original has undone that edit and then
    // dropped it from its redo stack with the last commit.
    EXPECT_EQ(copy.undoTransactionCount(), 1);
    EXPECT_TRUE(copy.redoGroups().isEmpty());
    EXPECT_TRUE(lumaroo::test::isWellFormedRope(history.textStorage()));
}

TEST_F(DocumentTransactionHistoryTest, DiagnosticsSumBothStacksAndCarryTheCounters)
{
    History history(documentID, QString(),
                    {.maximumHistoryEntries = 2, .maximumRemapEntries = 3, .maximumUndoBytes = 1000});
    for (int index = 0; index < 3; ++index) {
        commit(history, append(history, QStringLiteral("d")));
    }
    // Moves one transaction to the redo stack and adds a fourth revision entry, one more than the
    // limit of 3.
    history.undo();
    const DocumentHistoryRetentionDiagnostics diagnostics = history.retentionDiagnostics();
    // Three commits against a limit of 2 evict one group. The two left, one on each stack, cost 2
    // bytes each for their single letter, so 4 bytes are retained in total.
    EXPECT_EQ(diagnostics, (DocumentHistoryRetentionDiagnostics{
                               .maximumTransactions = 2,
                               .maximumBytes = 1000,
                               .maximumRemapEntries = 3,
                               .retainedTransactions = 2,
                               .retainedBytes = 4,
                               .evictedUndoGroups = 1,
                               .evictedUndoTransactions = 1,
                               .discardedOversizedGroupTransactions = 0,
                               .invalidatedRedoTransactions = 0,
                               .evictedRemapEntries = 1,
                           }));
}
