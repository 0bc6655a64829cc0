// Drives long random sequences of commits, refused commits, undo and redo through the history and
// through a naive model (a UTF-16 string and plain lists of groups), and compares them after every
// step: text, revision, both stacks, counters, the identifiers released and the rope's structure.

#include "document/history/DocumentTransactionError.h"
#include "document/history/DocumentTransactionHistory.h"

#include "document/buffer/DocumentTextStorageChecks.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QUuid>

#include <deque>
#include <ostream>
#include <random>
#include <vector>

using namespace lumaroo;
using History = DocumentTransactionHistory;
using ErrorCase = DocumentTransactionError::Case;

namespace {

// Each entry is one whole scalar, so text joined from them holds no unpaired surrogate. Their
// UTF-8 lengths run from one to four bytes and the last two take two UTF-16 units, so byte counts
// and offsets drift apart quickly.
const QStringList scalars = {
    QStringLiteral("a"),
    QStringLiteral("b"),
    QStringLiteral("Z"),
    QStringLiteral(" "),
    QStringLiteral("\n"),
    QString::fromUtf8("\xC3\xA9"),         // é, two bytes
    QString::fromUtf8("\xE4\xB8\xAD"),     // 中, three bytes
    QString::fromUtf8("\xF0\x9F\x98\x80"), // four bytes, a surrogate pair
    QString::fromUtf8("\xF0\x9D\x84\x9E"), // four bytes, a surrogate pair
};

// One recorded commit. The revision is the one the commit produced, and undo and redo leave it
// alone, so an edit keeps its key while its group moves between the stacks.
struct ModelEdit {
    DocumentEditTransaction transaction;
    quint64 revision = 0;
    qint64 cost = 0;
};

// A group is created with its first edit and is dropped whole, so edits is not empty and front()
// and back() are valid on it. The bytes are the sum of the costs of its edits.
struct ModelGroup {
    std::optional<QUuid> id;
    DocumentEditOrigin origin = DocumentEditOrigin::source;
    std::vector<ModelEdit> edits;
    qint64 bytes = 0;
};

// The history as plain lists: what the persistent structures must behave like.
struct Model {
    QUuid documentID;
    History::Limits limits;
    QString text;
    quint64 revision = 0;
    std::deque<ModelGroup> undo;                                 // oldest first
    std::vector<ModelGroup> redo;                                // the group to redo next is last
    // One entry per applied patch, whether from a commit or a replay. The key is the revision the
    // patch was applied to, and the identifier is absent for undo and redo.
    std::deque<std::pair<quint64, std::optional<QUuid>>> window; // revision entries
    // Describes just the last applied operation: a commit or replay clears it before adding its
    // own, while refused and unchanged commits leave it standing.
    QList<QUuid> lastRemoved;
    bool mayJoin = false;
    // The identifier and origin of a group that eviction removed together with everything else on
    // the undo stack. While it is set, later edits of that group are counted but not recorded.
    std::optional<std::pair<QUuid, DocumentEditOrigin>> discarded;
    quint64 evictedGroups = 0;
    quint64 evictedTransactions = 0;
    quint64 discardedOversized = 0;
    quint64 invalidatedRedo = 0;
    quint64 evictedRemap = 0;

    // An offset is a boundary unless it falls between the halves of a surrogate pair. In "a"
    // followed by an emoji, offset 2 is refused, since unit 1 is the high half and unit 2 the low
    // half; both ends of the text are accepted without reading a character.
    bool isBoundary(qint64 offset) const
    {
        return offset <= 0 || offset >= text.size() ||
               !(text[offset - 1].isHighSurrogate() && text[offset].isLowSurrogate());
    }
    bool isValid(DocumentTextRange range, const QString& in) const
    {
        // Repeats the rule of isBoundary for the text passed in, which need not be the model's
        // own.
        const auto boundary = [&](qint64 offset) {
            return offset <= 0 || offset >= in.size() ||
                   !(in[offset - 1].isHighSurrogate() && in[offset].isLowSurrogate());
        };
        // The length is compared with what remains after the location, so the sum is formed only
        // once it is known to fit. In a text of 5 units, {3, 2} passes because 2 <= 5 - 3, and {3,
        // 3} fails.
        return range.location >= 0 && range.length >= 0 && range.location <= in.size() &&
               range.length <= in.size() - range.location && boundary(range.location) &&
               boundary(range.location + range.length);
    }
    static qint64 count(const auto& groups)
    {
        qint64 total = 0;
        for (const ModelGroup& group : groups) {
            total += qint64(group.edits.size());
        }
        return total;
    }
    static qint64 bytes(const auto& groups)
    {
        qint64 total = 0;
        for (const ModelGroup& group : groups) {
            total += group.bytes;
        }
        return total;
    }
    // An identifier counts as known while the revision window or either stack holds it. The two
    // forget at different times: eviction can drop a group whose entry is still in the window, and
    // the window can drop an entry whose group can still be undone.
    bool knows(const QUuid& id) const
    {
        for (const auto& entry : window) {
            // An entry left by undo or redo has no identifier and so equals none.
            if (entry.second == id) {
                return true;
            }
        }
        const auto holds = [&](const auto& groups) {
            for (const ModelGroup& group : groups) {
                for (const ModelEdit& edit : group.edits) {
                    if (edit.transaction.id == id) {
                        return true;
                    }
                }
            }
            return false;
        };
        return holds(undo) || holds(redo);
    }

    // Must run before the revision is advanced, because the entry is keyed by the revision the
    // patch starts from. The window grows by one entry per call, so removing one from the front is
    // enough to restore the limit.
    void addWindowEntry(std::optional<QUuid> id)
    {
        window.emplace_back(revision, id);
        if (qint64(window.size()) > limits.maximumRemapEntries) {
            window.pop_front();
            ++evictedRemap;
        }
    }

    void release(const ModelGroup& group)
    {
        for (const ModelEdit& edit : group.edits) {
            lastRemoved.append(edit.transaction.id);
        }
    }

    // Mirrors an accepted commit that changes the text; the caller filters out refusals and
    // unchanged replacements first. The redo stack is released before eviction, and that fixes the
    // order of identifiers in lastRemoved.
    void commit(const DocumentEditTransaction& t, qint64 cost)
    {
        addWindowEntry(t.id);
        text.replace(t.patch.range.location, t.patch.range.length, t.patch.replacementText);
        ++revision;
        lastRemoved.clear();
        if (!redo.empty()) {
            invalidatedRedo += quint64(count(redo));
            // The redo list has its oldest group last, so it is walked from the back to release in
            // commit order. After commits A and B and two undos it holds B, A, and the identifiers
            // come out as A, B.
            for (auto group = redo.rbegin(); group != redo.rend(); ++group) {
                release(*group);
            }
            redo.clear();
        }
        const ModelEdit edit{t, revision, cost};
        // Tested before joining: the rest of a discarded group is applied to the text but gets no
        // undo entry, since undoing a tail without its beginning would leave half a group behind.
        if (mayJoin && discarded && t.undoGroupID == discarded->first && t.origin == discarded->second) {
            ++discardedOversized;
        } else if (mayJoin && t.undoGroupID && !undo.empty() && undo.back().id == t.undoGroupID &&
                   undo.back().origin == t.origin) {
            undo.back().edits.push_back(edit);
            undo.back().bytes += cost;
        } else {
            // The edit starts a new group, so the discarded one is over. The joining branch has
            // nothing to reset, because a discarded group is remembered only while the undo stack
            // is empty.
            discarded.reset();
            undo.push_back({t.undoGroupID, t.origin, {edit}, cost});
        }
        mayJoin = t.undoGroupID.has_value();
        // Whole groups go, oldest first, until both limits hold, and the group just extended or
        // added can go too. With a limit of 20 and groups of 3, 17 and 1 edits, the 3 are dropped
        // and 18 remain.
        while ((count(undo) > limits.maximumHistoryEntries || bytes(undo) > limits.maximumUndoBytes) && !undo.empty()) {
            release(undo.front());
            ++evictedGroups;
            evictedTransactions += undo.front().edits.size();
            undo.pop_front();
        }
        // The stack is empty either because this edit was too costly to keep or because it
        // continued a discarded group. In the second case the same pair is stored again, so the
        // group stays discarded for the next edit.
        if (undo.empty() && t.undoGroupID) {
            discarded = {*t.undoGroupID, t.origin};
        }
    }

    // Applies a group's edits one by one, each as a revision of its own, and returns what the
    // history is expected to report. A group of 3 edits replayed at revision 7 ends at revision
    // 10.
    History::ReplayResult replay(const ModelGroup& group, bool backwards)
    {
        History::ReplayResult result;
        for (size_t index = 0; index < group.edits.size(); ++index) {
            // Undo goes from the last edit to the first, because the range of a later edit is
            // measured in a text that already contains the earlier ones.
            const ModelEdit& edit = group.edits[backwards ? group.edits.size() - 1 - index : index];
            const DocumentTextPatch& forward = edit.transaction.patch;
            // The inverse covers the replacement and puts the expected text back. If "ab" at 4
            // became "xyz", the inverse replaces {4, 3}, expects "xyz" and inserts "ab".
            const DocumentTextPatch patch =
                backwards ? DocumentTextPatch{{forward.range.location, forward.replacementText.size()},
                                              forward.replacementText,
                                              forward.expectedText}
                          : forward;
            // No identifier is entered for a replay; the transaction stays known through its group
            // on the stack.
            addWindowEntry(std::nullopt);
            text.replace(patch.range.location, patch.range.length, patch.replacementText);
            ++revision;
            result.patches.append(patch);
            result.transactionIDs.append(edit.transaction.id);
        }
        // Undo returns to the selection before the group's first edit, redo to the selection after
        // its last one, whatever selections lie between them.
        result.selection =
            backwards ? group.edits.front().transaction.selectionBefore : group.edits.back().transaction.selectionAfter;
        result.revision = revision;
        lastRemoved.clear();
        // A replay closes the group, so the next commit starts a new one even if it carries the
        // same identifier.
        mayJoin = false;
        discarded.reset();
        return result;
    }

    // The undo stack must not be empty, as back() has no meaning on an empty deque. The group
    // moves over unchanged, with its revisions and costs.
    History::ReplayResult undoGroup()
    {
        ModelGroup group = undo.back();
        undo.pop_back();
        History::ReplayResult result = replay(group, true);
        redo.push_back(std::move(group));
        return result;
    }

    // The redo list must not be empty. No eviction is needed here: a commit clears the redo list,
    // so a redone group returns to a stack that already held it within the limits.
    History::ReplayResult redoGroup()
    {
        ModelGroup group = redo.back();
        redo.pop_back();
        History::ReplayResult result = replay(group, false);
        undo.push_back(std::move(group));
        return result;
    }
};

::testing::AssertionResult sameGroups(const History::GroupMap& groups, const auto& modelGroups)
{
    std::vector<const ModelGroup*> expected;
    for (const ModelGroup& group : modelGroups) {
        expected.push_back(&group);
    }
    // The counts are compared first, so that the index into the expected groups cannot run past
    // the end below.
    if (groups.count() != qint64(expected.size())) {
        return ::testing::AssertionFailure() << groups.count() << " groups, model has " << expected.size();
    }
    size_t index = 0;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    groups.forEach([&](quint64 key, const History::UndoGroup& group) {
        const ModelGroup& model = *expected[index++];
        // The visit is not stopped at a mismatch, so the remaining groups are skipped by hand to
        // keep the first failing group's message.
        if (!result) {
            return;
        }
        // A group's key is the revision of its first edit. Comparing the edit counts here also
        // keeps the inner index within the model's edits.
        if (key != model.edits.front().revision || group.id != model.id || group.origin != model.origin ||
            group.byteCount != quint64(model.bytes) || group.edits.count() != qint64(model.edits.size())) {
            result = ::testing::AssertionFailure() << "group at key " << key << " differs from the model";
            return;
        }
        size_t editIndex = 0;
        group.edits.forEach([&](quint64 revision, const DocumentCommittedEdit& edit) {
            const ModelEdit& modelEdit = model.edits[editIndex++];
            if (revision != modelEdit.revision || edit.transaction != modelEdit.transaction ||
                edit.retainedByteCount != modelEdit.cost) {
                result = ::testing::AssertionFailure() << "edit at revision " << revision << " differs";
            }
        });
    });
    return result;
}

struct Scenario {
    const char* name;
    unsigned seed;
    History::Limits limits;
    int initialScalars;
    int steps;
};

// GoogleTest finds this by argument lookup and shows the name on failure instead of the bytes of
// the struct.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class DocumentTransactionHistoryModelTest : public ::testing::TestWithParam<Scenario> {
protected:
    // Seeded per scenario, so the same standard library repeats the same choices. The identifiers
    // come from createUuid and differ between runs, but no choice depends on their values.
    std::mt19937 random{GetParam().seed};

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    bool chance(int percent) { return uniform(1, 100) <= percent; }

    // The count is in scalars, not UTF-16 units, so the result can be up to twice as long as the
    // number asked for.
    QString randomText(int count)
    {
        QString text;
        for (int index = 0; index < count; ++index) {
            text += scalars[uniform(0, int(scalars.size()) - 1)];
        }
        return text;
    }

    // Picks an offset that does not split a pair, moving back by one unit if it does. The low
    // bound has to be a boundary within the text itself; the step back then cannot go below it.
    qint64 randomBoundary(const Model& model, qint64 low, qint64 high)
    {
        qint64 offset = std::uniform_int_distribution<qint64>(low, std::max(low, high))(random);
        offset = std::min<qint64>(offset, model.text.size());
        if (!model.isBoundary(offset)) {
            --offset;
        }
        return offset;
    }

    // Returns an offset between the halves of some pair. It gives up after 20 random tries, so an
    // empty result does not mean that the text has no pair, and callers need another plan.
    std::optional<qint64> surrogatePairAt(const Model& model)
    {
        for (int attempt = 0; attempt < 20 && model.text.size() > 1; ++attempt) {
            const qint64 offset = uniform(1, int(model.text.size()) - 1);
            if (!model.isBoundary(offset)) {
                return offset;
            }
        }
        return std::nullopt;
    }

    // Builds a transaction that is valid against the model's present text and revision. Callers
    // spoil it or swap its identifier when they want a refusal.
    DocumentEditTransaction randomTransaction(const Model& model, const std::optional<QUuid>& typingGroup)
    {
        const qint64 location = randomBoundary(model, 0, model.text.size());
        // Large insertions and removals cross leaves; removals are reached for more often, so that the
        // text stays a few leaves long however long the sequence runs.
        const qint64 reach = chance(model.text.size() > 30000 ? 20 : 3) ? 8000 : 12;
        const qint64 end = randomBoundary(model, location, location + uniform(0, int(reach)));
        DocumentEditTransaction t;
        t.id = QUuid::createUuid();
        t.documentID = model.documentID;
        t.baseRevision = model.revision;
        const QString expected = model.text.mid(location, end - location);
        // One in twenty replacements repeats the text already there, which should commit as no
        // change. An empty replacement of an empty range has the same effect.
        const QString replacement = chance(5) ? expected : randomText(chance(2) ? uniform(1000, 5000) : uniform(0, 6));
        t.patch = {{location, end - location}, expected, replacement};
        if (chance(70)) {
            t.selectionBefore = {end, 0};
        } else {
            const qint64 from = randomBoundary(model, 0, model.text.size());
            t.selectionBefore = {from, randomBoundary(model, from, model.text.size()) - from};
        }
        // This offset is valid only in the text after the patch; it can lie past the end of the
        // present text.
        t.selectionAfter = {location + replacement.size(), 0};
        const int originPick = uniform(1, 10);
        t.origin = originPick <= 7   ? DocumentEditOrigin::source
                   : originPick <= 9 ? DocumentEditOrigin::visual
                                     : DocumentEditOrigin::paste;
        // Half of the picks continue the typing group. Without one they fall through to a fresh
        // identifier, so picks 1 to 8 then start a group and 9 and 10 carry none.
        const int groupPick = uniform(1, 10);
        if (groupPick <= 5 && typingGroup) {
            t.undoGroupID = typingGroup;
        } else if (groupPick <= 8) {
            t.undoGroupID = QUuid::createUuid();
        }
        // Now and then a payload near the byte cap, rarely enough that the count limit is reached too.
        const bool hugePayload = uniform(1, 1000) <= 2;
        // The range reaches a fifth past the cap so that a single edit can empty the undo stack:
        // with a cap of 3000 the payload goes up to 3600.
        t.retainedPayloadByteCount =
            hugePayload ? uniform(0, int(model.limits.maximumUndoBytes * 6 / 5)) : uniform(0, 64);
        return t;
    }

    // A transaction spoiled in one way, with the refusal the model predicts.
    std::pair<DocumentEditTransaction, DocumentTransactionError> refusedTransaction(const Model& model,
                                                                                    const QList<QUuid>& knownIDs)
    {
        // The spoiled transaction is otherwise valid, so the predicted error is the first one the
        // history can meet. A case that cannot be set up in the present state falls through to a
        // later one that can.
        DocumentEditTransaction t = randomTransaction(model, std::nullopt);
        switch (uniform(0, 5)) {
        case 0:
            t.baseRevision = model.revision + quint64(uniform(1, 3));
            return {t, DocumentTransactionError::staleRevision(t.baseRevision, model.revision)};
        case 1:
            if (model.revision > 0) {
                // Goes back by at most 5 revisions and not below 0, so the unsigned subtraction
                // cannot wrap.
                t.baseRevision = model.revision - quint64(uniform(1, int(std::min<quint64>(model.revision, 5))));
                return {t, DocumentTransactionError::staleRevision(t.baseRevision, model.revision)};
            }
            [[fallthrough]];
        case 2:
            t.documentID = QUuid::createUuid();
            return {t, DocumentTransactionError(ErrorCase::wrongDocument)};
        case 3:
            // Identifiers used long ago may have been forgotten and would be accepted, so the
            // first one the model still knows is taken.
            for (const QUuid& id : knownIDs) {
                if (model.knows(id)) {
                    t.id = id;
                    return {t, DocumentTransactionError(ErrorCase::duplicateTransaction)};
                }
            }
            [[fallthrough]];
        case 4:
            if (const auto inside = surrogatePairAt(model)) {
                t.selectionBefore = {0, 0};
                t.patch = {{*inside, 0}, QString(), QStringLiteral("x")};
                return {t, DocumentTransactionError(ErrorCase::invalidRange)};
            }
            [[fallthrough]];
        default:
            // No text built from the scalars contains "?", so the longer expected text cannot
            // match. The longer range may itself be invalid: in "ab", {1, 1} becomes {1, 2} and
            // passes the end, while in "abc" it fits and the texts differ.
            t.patch.expectedText += QStringLiteral("?");
            t.patch.range.length = t.patch.expectedText.size();
            if (!model.isValid(t.patch.range, model.text)) {
                return {t, DocumentTransactionError(ErrorCase::invalidRange)};
            }
            return {t, DocumentTransactionError(ErrorCase::unexpectedText)};
        }
    }

    // A failed ASSERT returns only from this helper, so the caller has to ask HasFatalFailure
    // before it goes on.
    void expectSame(const History& history, const Model& model)
    {
        ASSERT_EQ(history.textStorage().text(), model.text);
        ASSERT_TRUE(lumaroo::test::isWellFormedRope(history.textStorage()));
        ASSERT_EQ(history.textStorage().byteCount(), model.text.toUtf8().size());
        ASSERT_EQ(history.revision(), model.revision);
        ASSERT_TRUE(sameGroups(history.undoGroups(), model.undo));
        // The history's map is visited by ascending key, while the model keeps the group to redo
        // next, the oldest one, last.
        std::vector<ModelGroup> redoAscending(model.redo.rbegin(), model.redo.rend());
        ASSERT_TRUE(sameGroups(history.redoGroups(), redoAscending));
        ASSERT_EQ(history.undoTransactionCount(), Model::count(model.undo));
        ASSERT_EQ(history.redoTransactionCount(), Model::count(model.redo));
        ASSERT_EQ(history.undoByteCount(), quint64(Model::bytes(model.undo)));
        ASSERT_EQ(history.redoByteCount(), quint64(Model::bytes(model.redo)));
        // Equal counts also mean that no identifier is on both stacks or twice on one.
        ASSERT_EQ(history.retainedTransactionIDs().count(), Model::count(model.undo) + Model::count(model.redo));
        ASSERT_EQ(history.lastRemovedTransactionIDs(), model.lastRemoved);
        ASSERT_EQ(history.mayJoinPreviousGroup(), model.mayJoin);
        ASSERT_EQ(history.discardedUndoGroup().has_value(), model.discarded.has_value());
        ASSERT_EQ(history.revisionEntries().count(), qint64(model.window.size()));
        if (!model.window.empty()) {
            ASSERT_EQ(history.revisionEntries().first()->key, model.window.front().first);
        }
        // Entries left by undo and redo have no identifier, so the set of recent identifiers can
        // be smaller than the window.
        qint64 windowIDs = 0;
        for (const auto& entry : model.window) {
            windowIDs += entry.second ? 1 : 0;
        }
        ASSERT_EQ(history.recentTransactionIDs().count(), windowIDs);
        ASSERT_EQ(history.evictedUndoGroups(), model.evictedGroups);
        ASSERT_EQ(history.evictedUndoTransactions(), model.evictedTransactions);
        ASSERT_EQ(history.discardedOversizedGroupTransactions(), model.discardedOversized);
        ASSERT_EQ(history.invalidatedRedoTransactions(), model.invalidatedRedo);
        ASSERT_EQ(history.evictedRemapEntries(), model.evictedRemap);
    }
};

TEST_P(DocumentTransactionHistoryModelTest, LongRandomSequencesAgreeWithANaiveModel)
{
    const Scenario& scenario = GetParam();
    Model model;
    model.documentID = QUuid::createUuid();
    model.limits = scenario.limits;
    model.text = randomText(scenario.initialScalars);
    History history(model.documentID, model.text, scenario.limits);

    std::optional<QUuid> typingGroup;
    QList<QUuid> usedIDs;
    std::vector<std::pair<History, QString>> keptCopies;
    int refusals = 0, undos = 0, redos = 0, unchanged = 0;
    qint64 maximumUndoCount = 0;

    for (int step = 0; step < scenario.steps; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        const int action = uniform(1, 100);
        if (action <= 12) {
            const auto [transaction, expected] = refusedTransaction(model, usedIDs);
            // The copy is compared as a whole afterwards, so a refusal that changed a counter or
            // flag before throwing is noticed too.
            const History before = history;
            try {
                history.commit(transaction);
                FAIL() << "commit was not refused";
            } catch (const DocumentTransactionError& error) {
                ASSERT_EQ(error, expected);
            }
            ASSERT_EQ(history, before);
            ++refusals;
        } else if (action <= 30) {
            if (model.undo.empty()) {
                ASSERT_THROW(history.undo(), DocumentTransactionError);
            } else {
                // The model moves first and predicts patches, identifiers, selection and revision;
                // the history's result must equal all of them.
                const History::ReplayResult expected = model.undoGroup();
                ASSERT_EQ(history.undo(), expected);
                ++undos;
            }
        } else if (action <= 42) {
            if (model.redo.empty()) {
                ASSERT_THROW(history.redo(), DocumentTransactionError);
            } else {
                const History::ReplayResult expected = model.redoGroup();
                ASSERT_EQ(history.redo(), expected);
                ++redos;
            }
        } else {
            if (chance(10)) {
                // The owner's grouping policy closed the group.
                history.setMayJoinPreviousGroup(false);
                history.setDiscardedUndoGroup(std::nullopt);
                model.mayJoin = false;
                model.discarded.reset();
            }
            DocumentEditTransaction transaction = randomTransaction(model, typingGroup);
            // Old identifiers come back on purpose. Depending on what the window and the stacks
            // still hold, the history must refuse them or accept them as new, and the model
            // decides which.
            if (chance(3) && !usedIDs.isEmpty()) {
                transaction.id = usedIDs[uniform(0, int(usedIDs.size()) - 1)];
            }
            const bool known = model.knows(transaction.id);
            if (known) {
                ASSERT_EQ(std::optional(DocumentTransactionError(ErrorCase::duplicateTransaction)),
                          [&]() -> std::optional<DocumentTransactionError> {
                              try {
                                  history.commit(transaction);
                              } catch (const DocumentTransactionError& error) {
                                  return error;
                              }
                              return std::nullopt;
                          }());
                ++refusals;
            } else if (!model.isValid(transaction.selectionBefore, model.text)) {
                ASSERT_THROW(history.commit(transaction), DocumentTransactionError);
                ++refusals;
            } else {
                const std::optional<DocumentCommittedEdit> committed = history.commit(transaction);
                const qint64 cost = History::retentionCost(transaction);
                // The model is not told of an unchanged replacement, so the comparison at the end
                // of the step shows that the history recorded nothing either.
                if (transaction.patch.replacementText == transaction.patch.expectedText) {
                    ASSERT_FALSE(committed);
                    ++unchanged;
                } else {
                    ASSERT_TRUE(committed);
                    // Must come before the model commits, which advances its revision.
                    ASSERT_EQ(committed->revision, model.revision + 1);
                    ASSERT_EQ(committed->retainedByteCount, cost);
                    model.commit(transaction, cost);
                    usedIDs.append(transaction.id);
                    // A commit without a group leaves the typing group in place, so a later edit
                    // can return to its identifier after an interruption and must then start a
                    // separate group.
                    typingGroup = transaction.undoGroupID ? transaction.undoGroupID : typingGroup;
                }
            }
        }
        expectSame(history, model);
        if (HasFatalFailure()) {
            return;
        }
        maximumUndoCount = std::max(maximumUndoCount, history.undoTransactionCount());
        // A copy is kept at step 0 and every 400 steps after it, which makes 10 copies in a run of
        // 4000 steps.
        if (step % 400 == 0) {
            keptCopies.emplace_back(history, model.text);
        }
    }

    // Earlier values are untouched by everything that followed.
    for (const auto& [copy, text] : keptCopies) {
        EXPECT_EQ(copy.textStorage().text(), text);
    }
    // The sequence really exercised what it is meant to.
    EXPECT_GT(refusals, scenario.steps / 20);
    EXPECT_GT(undos, scenario.steps / 20);
    EXPECT_GT(redos, scenario.steps / 80);
    EXPECT_GT(unchanged, 0);
    EXPECT_GT(model.evictedGroups, 0u);
    EXPECT_GT(model.invalidatedRedo, 0u);
    EXPECT_GT(model.evictedRemap, 0u);
    // Guards against the byte cap evicting so early that the count limit is not approached.
    EXPECT_GT(maximumUndoCount, scenario.limits.maximumHistoryEntries / 2);
}

// The seed forms the test's name, so each scenario needs a different one; the descriptive names
// contain spaces and commas, which GoogleTest does not accept there. Empty braces select the
// default limits.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, DocumentTransactionHistoryModelTest,
    ::testing::Values(Scenario{"tight limits from an empty text",
                               1,
                               {.maximumHistoryEntries = 20, .maximumRemapEntries = 50, .maximumUndoBytes = 3000},
                               0,
                               4000},
                      Scenario{"tight limits over several leaves",
                               2,
                               {.maximumHistoryEntries = 24, .maximumRemapEntries = 40, .maximumUndoBytes = 20000},
                               6000,
                               4000},
                      Scenario{"tight limits, other seed",
                               3,
                               {.maximumHistoryEntries = 8, .maximumRemapEntries = 16, .maximumUndoBytes = 1000},
                               300,
                               4000},
                      Scenario{"default limits", 4, {}, 3000, 8000},
                      Scenario{"default limits, other seed", 5, {}, 20000, 8000}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return "seed" + std::to_string(info.param.seed); });

} // namespace
