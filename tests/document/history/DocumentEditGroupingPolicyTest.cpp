/*
 * Checks how consecutive text edits are sorted into undo groups. A small editor model builds each
 * transaction from its own text, caret and revision, and the fixture feeds it with a hand-picked
 * timestamp to a policy that remembers the open group between calls. Order therefore matters: a
 * decision depends on the transactions decided before it, and tests that need a clean start assign
 * a fresh policy. Most tests look at the start and close flags, some also at the open group's
 * totals, the classification of single edits or rejected input. The last one commits to a real
 * history and undoes by group.
 */
#include "document/history/DocumentEditGroupingPolicy.h"
#include "document/history/DocumentTransactionError.h"
#include "document/history/DocumentTransactionHistory.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUuid>

#include <cmath>
#include <limits>

using namespace lumaroo;
using Policy = DocumentEditGroupingPolicy;
using Kind = DocumentEditGroupingPolicy::InputKind;

namespace {

// One character but two UTF-16 code units, so typing it moves the caret by 2 and deleting it takes
// a range of length 2. In UTF-8 it is four bytes.
const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");

// Stands in for an editor: keeps its own copy of the text and revision and builds the transactions
// that typing, deleting and pasting would make.
class Typist {
public:
    // The caret starts at 0 even when text is given, so a test that deletes from or appends to
    // initial text has to call moveCaret first.
    explicit Typist(QUuid documentID, QString text = {}) : m_documentID(documentID), m_text(std::move(text)) {}

    DocumentEditTransaction type(const QString& text, DocumentEditOrigin origin = DocumentEditOrigin::source)
    {
        return make(m_caret, 0, text, m_caret, origin);
    }
    // Counts UTF-16 units, not characters. The caller must keep units at or below the caret
    // position, because nothing here clamps the range.
    DocumentEditTransaction backspace(qint64 units = 1)
    {
        return make(m_caret - units, units, QString(), m_caret, DocumentEditOrigin::source);
    }
    DocumentEditTransaction forwardDelete(qint64 units = 1)
    {
        // The caret is both the start of the range and the position before the edit, and make
        // leaves it there since the replacement is empty. That is what tells this edit from a
        // backspace, whose caret begins at the end of the range.
        return make(m_caret, units, QString(), m_caret, DocumentEditOrigin::source);
    }
    void moveCaret(qint64 caret) { m_caret = caret; }
    const QString& text() const { return m_text; }

private:
    // Builds the transaction against the current text and then applies it, so calls must be made
    // in the order the edits happen. With "abc" and the caret at 3, a backspace gives range {2,
    // 1}, removed text "c", caret 3 before and 2 after.
    DocumentEditTransaction make(qint64 location, qint64 length, const QString& replacement, qint64 caretBefore,
                                 DocumentEditOrigin origin)
    {
        DocumentEditTransaction transaction;
        transaction.id = QUuid::createUuid();
        transaction.documentID = m_documentID;
        // Takes the revision before the edit and then advances it, so successive transactions
        // carry 0, 1, 2 and so on, the unbroken sequence a group needs to continue.
        transaction.baseRevision = m_revision++;
        // The removed text has to be read before the replace below, which would otherwise have
        // overwritten it.
        transaction.patch = {{location, length}, m_text.mid(location, length), replacement};
        transaction.selectionBefore = {caretBefore, 0};
        transaction.selectionAfter = {location + replacement.size(), 0};
        transaction.origin = origin;
        m_text.replace(location, length, replacement);
        m_caret = location + replacement.size();
        return transaction;
    }

    QUuid m_documentID;
    QString m_text;
    qint64 m_caret = 0;
    quint64 m_revision = 0;
};

struct Outcome {
    bool startsNewGroup;
    bool closesGroupAfterCommit;
};

class DocumentEditGroupingPolicyTest : public ::testing::Test {
protected:
    const QUuid documentID = QUuid::createUuid();
    Policy policy;
    // Declared after documentID because it is initialised from it, and members are initialised in
    // declaration order.
    Typist typist{documentID};

    // Runs one decision and keeps its group ID, so that a decision which continues a group can be
    // checked to return the same ID as the one before. Oversized edits fail here, which is why
    // tests that expect them call the policy directly.
    Outcome decide(const DocumentEditTransaction& transaction, double timestamp)
    {
        const DocumentEditGroupingDecision decision = policy.decision(transaction, timestamp);
        EXPECT_FALSE(decision.oversizedAtomicEdit);
        if (!decision.startsNewGroup) {
            EXPECT_EQ(decision.undoGroupID, m_lastGroup);
        }
        m_lastGroup = decision.undoGroupID;
        return {decision.startsNewGroup, decision.closesGroupAfterCommit};
    }

private:
    QUuid m_lastGroup;
};

// Evaluates the outcome expression once into a local. That matters because the argument usually
// types into the model and advances the policy, so a second evaluation would be another edit.
#define EXPECT_OUTCOME(outcome, starts, closes)                                                                        \
    do {                                                                                                               \
        const Outcome o = (outcome);                                                                                   \
        EXPECT_EQ(o.startsNewGroup, starts);                                                                           \
        EXPECT_EQ(o.closesGroupAfterCommit, closes);                                                                   \
    } while (false)

} // namespace

TEST_F(DocumentEditGroupingPolicyTest, ThreeLettersTypedQuicklyFormOneOpenGroup)
{
    EXPECT_OUTCOME(decide(typist.type(QStringLiteral("a")), 1.0), true, false);
    EXPECT_OUTCOME(decide(typist.type(QStringLiteral("b")), 1.3), false, false);
    EXPECT_OUTCOME(decide(typist.type(grinning), 1.6), false, false);
    ASSERT_TRUE(policy.activeGroup);
    EXPECT_EQ(policy.activeGroup->transactions, 3);
    EXPECT_EQ(policy.activeGroup->lastRevision, 2u);
    EXPECT_EQ(policy.activeGroup->lastSelection, (DocumentTextRange{4, 0}));
    // The expected sizes are twice the UTF-8 length of each text: 1, 1 and 4 bytes give 2, 2 and
    // 8.
    EXPECT_EQ(policy.activeGroup->bytes, 2 + 2 + 8);
}

TEST_F(DocumentEditGroupingPolicyTest, AWordBreakContinuesTheGroupAndClosesIt)
{
    struct Case {
        const char* name;
        QString text;
        bool breaks;
    };
    const Case cases[] = {
        {"space", QStringLiteral(" "), true},
        {"line feed", QStringLiteral("\n"), true},
        {"tab", QStringLiteral("\t"), true},
        {"full stop", QStringLiteral("."), true},
        {"comma", QStringLiteral(","), true},
        {"em dash", QString::fromUtf8("\xE2\x80\x94"), true},
        {"ideographic full stop", QString::fromUtf8("\xE3\x80\x82"), true},
        {"ideographic space", QString::fromUtf8("\xE3\x80\x80"), true},
        {"no-break space", QString::fromUtf8("\xC2\xA0"), true},
        {"next line", QString(QChar(0x85)), true},
        {"letter", QStringLiteral("x"), false},
        {"digit", QStringLiteral("7"), false},
        {"plus sign (a symbol)", QStringLiteral("+"), false},
        {"dollar sign (a symbol)", QStringLiteral("$"), false},
        {"emoji", grinning, false},
        {"CJK ideograph", QString::fromUtf8("\xE4\xB8\xAD"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the policy is reset. The typist goes on with its text and revision, which does no
        // harm because a policy without an open group has nothing to compare them with. The reset
        // also lets the timestamps begin at 1.0 again.
        policy = Policy();
        EXPECT_OUTCOME(decide(typist.type(QStringLiteral("a")), 1.0), true, false);
        EXPECT_OUTCOME(decide(typist.type(c.text), 1.1), false, c.breaks);
        // The group is gone as soon as the closing decision returns, although that decision still
        // carries the group's ID.
        EXPECT_EQ(policy.activeGroup.has_value(), !c.breaks);
        EXPECT_OUTCOME(decide(typist.type(QStringLiteral("b")), 1.2), c.breaks, false);
    }

    // Deleting a word break closes the group as well.
    policy = Policy();
    Typist deleting(documentID, QStringLiteral("ab cd"));
    deleting.moveCaret(5);
    EXPECT_OUTCOME(decide(deleting.backspace(), 1.0), true, false);
    EXPECT_OUTCOME(decide(deleting.backspace(), 1.1), false, false);
    // The first two backspaces took "d" and "c", so this one removes the space at index 2.
    EXPECT_OUTCOME(decide(deleting.backspace(), 1.2), false, true);

    // Without word-boundary breaks the run goes on.
    policy = Policy();
    // Set after the reset, since assigning a new policy would restore the default.
    policy.breaksAtWordBoundaries = false;
    EXPECT_OUTCOME(decide(typist.type(QStringLiteral("a")), 1.0), true, false);
    EXPECT_OUTCOME(decide(typist.type(QStringLiteral(" ")), 1.1), false, false);
}

TEST_F(DocumentEditGroupingPolicyTest, APauseLongerThanTheMaximumStartsANewGroup)
{
    EXPECT_OUTCOME(decide(typist.type(QStringLiteral("a")), 0.0), true, false);
    // A gap of exactly 0.8 still continues the group, while the next one, 1.61 - 0.8 = 0.81, does
    // not.
    EXPECT_OUTCOME(decide(typist.type(QStringLiteral("b")), 0.8), false, false);
    EXPECT_OUTCOME(decide(typist.type(QStringLiteral("c")), 1.61), true, false);
    // A clock that went backwards does not continue a group.
    EXPECT_OUTCOME(decide(typist.type(QStringLiteral("d")), 1.5), true, false);
}

TEST_F(DocumentEditGroupingPolicyTest, The64thTransactionClosesItsGroupAndThe65thStartsANewOne)
{
    for (int index = 1; index <= 64; ++index) {
        SCOPED_TRACE(index);
        EXPECT_OUTCOME(decide(typist.type(QStringLiteral("x")), 0.01 * index), index == 1, index == 64);
    }
    EXPECT_FALSE(policy.activeGroup);
    // Comes 0.06 after the 64th transaction, far below the pause limit, so only the transaction
    // count can have ended the group.
    EXPECT_OUTCOME(decide(typist.type(QStringLiteral("x")), 0.7), true, false);
}

TEST_F(DocumentEditGroupingPolicyTest, AGroupClosesAtExactly65536BytesAndIsNeverTakenPastThem)
{
    DocumentEditTransaction first = typist.type(QStringLiteral("a"));
    // The typed letter itself counts for 2 bytes, so the retained payload is set 2 lower to bring
    // the transaction to 40,000. The second one adds 25,536 and the group reaches 65,536 exactly.
    first.retainedPayloadByteCount = 40000 - 2;
    EXPECT_OUTCOME(decide(first, 1.0), true, false);
    DocumentEditTransaction filling = typist.type(QStringLiteral("b"));
    filling.retainedPayloadByteCount = 25536 - 2;
    EXPECT_OUTCOME(decide(filling, 1.1), false, true);

    DocumentEditTransaction opening = typist.type(QStringLiteral("c"));
    opening.retainedPayloadByteCount = 40000 - 2;
    EXPECT_OUTCOME(decide(opening, 1.2), true, false);
    DocumentEditTransaction overflowing = typist.type(QStringLiteral("d"));
    overflowing.retainedPayloadByteCount = 25537 - 2;
    // 40,000 + 25,537 would be 65,537, one byte too many, so the transaction opens a group of its
    // own and that group's total counts only its own bytes.
    EXPECT_OUTCOME(decide(overflowing, 1.3), true, false);
    EXPECT_EQ(policy.activeGroup->bytes, 25537);
}

TEST_F(DocumentEditGroupingPolicyTest, ChangingTheKindOfTypingStartsANewGroup)
{
    Typist editor(documentID, QStringLiteral("abcdef"));
    editor.moveCaret(3);
    EXPECT_OUTCOME(decide(editor.type(QStringLiteral("x")), 1.0), true, false);
    EXPECT_OUTCOME(decide(editor.backspace(), 1.1), true, false);
    EXPECT_OUTCOME(decide(editor.backspace(), 1.2), false, false);
    EXPECT_OUTCOME(decide(editor.forwardDelete(), 1.3), true, false);
    EXPECT_OUTCOME(decide(editor.forwardDelete(), 1.4), false, false);
    // The text goes from "abcxdef" through "abcdef" and "abdef" to "abef" and "abf", which
    // confirms that the edits really deleted on both sides of the caret.
    EXPECT_EQ(editor.text(), QStringLiteral("abf"));
}

TEST_F(DocumentEditGroupingPolicyTest, AGroupContinuesOnlyFromWhereTheLastTransactionLeftOff)
{
    struct Case {
        const char* name;
        std::function<void(DocumentEditTransaction&)> change;
    };
    const Case cases[] = {
        {"another document", [](auto& t) { t.documentID = QUuid::createUuid(); }},
        {"another origin", [](auto& t) { t.origin = DocumentEditOrigin::visual; }},
        {"a revision in between", [](auto& t) { t.baseRevision += 1; }},
        {"the caret moved",
         [](auto& t) {
             // Patch and both selections shift together, so the edit remains a valid insertion at
             // its caret. It begins at 4 while the previous one ended at 5, and only that mismatch
             // can split the group.
             t.patch.range.location -= 1;
             t.selectionBefore.location -= 1;
             t.selectionAfter.location -= 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        policy = Policy();
        Typist editor(documentID, QStringLiteral("0123"));
        editor.moveCaret(4);
        EXPECT_OUTCOME(decide(editor.type(QStringLiteral("a")), 1.0), true, false);
        DocumentEditTransaction next = editor.type(QStringLiteral("b"));
        c.change(next);
        // The second flag is false as well: each altered transaction is still ordinary typing and
        // opens a group that later typing may join.
        EXPECT_OUTCOME(decide(next, 1.1), true, false);
    }

    // The largest revision cannot be followed.
    policy = Policy();
    DocumentEditTransaction last = typist.type(QStringLiteral("a"));
    // Adding one to this value wraps round to 0 in unsigned arithmetic, so a plain "last + 1"
    // comparison would accept the next transaction as its successor.
    last.baseRevision = std::numeric_limits<quint64>::max();
    decide(last, 1.0);
    DocumentEditTransaction wrapped = typist.type(QStringLiteral("b"));
    wrapped.baseRevision = 0;
    wrapped.patch.range.location = 1;
    EXPECT_OUTCOME(decide(wrapped, 1.1), true, false);
}

TEST_F(DocumentEditGroupingPolicyTest, EverythingButCaretTypingIsAGroupOfItsOwn)
{
    EXPECT_OUTCOME(decide(typist.type(QStringLiteral("a")), 1.0), true, false);

    const DocumentEditGroupingDecision paste =
        policy.decision(typist.type(QStringLiteral("pasted"), DocumentEditOrigin::paste), 1.1);
    EXPECT_TRUE(paste.startsNewGroup);
    EXPECT_TRUE(paste.closesGroupAfterCommit);
    EXPECT_FALSE(paste.oversizedAtomicEdit);
    // The paste also ended the group opened by "a", so typing after it cannot join the earlier
    // run.
    EXPECT_FALSE(policy.activeGroup);

    DocumentEditTransaction bigPaste = typist.type(QString(32769, u'p'), DocumentEditOrigin::paste);
    EXPECT_TRUE(policy.decision(bigPaste, 1.2).oversizedAtomicEdit); // 2 x 32,769 bytes > 65,536

    DocumentEditTransaction bigTyping = typist.type(QString(32769, u't'));
    const DocumentEditGroupingDecision oversized = policy.decision(bigTyping, 1.3);
    EXPECT_TRUE(oversized.oversizedAtomicEdit);
    EXPECT_TRUE(oversized.closesGroupAfterCommit);

    // Typing over a selection replaces text: not coalesced.
    Typist editor(documentID, QStringLiteral("select"));
    editor.moveCaret(6);
    // The typist only inserts or deletes at a caret, so the selection and patch are rewritten by
    // hand below. Its own text no longer matches the transaction afterwards, and it is not used
    // again.
    DocumentEditTransaction overSelection = editor.type(QStringLiteral("x"));
    overSelection.selectionBefore = {0, 6};
    overSelection.patch = {{0, 6}, QStringLiteral("select"), QStringLiteral("x")};
    overSelection.selectionAfter = {1, 0};
    const DocumentEditGroupingDecision replaced = policy.decision(overSelection, 1.4);
    EXPECT_TRUE(replaced.startsNewGroup);
    EXPECT_TRUE(replaced.closesGroupAfterCommit);
}

TEST_F(DocumentEditGroupingPolicyTest, InputKindRecognisesOnlyCaretInsertionsAndOneSidedDeletions)
{
    struct Case {
        const char* name;
        DocumentTextPatch patch;
        DocumentTextRange before;
        DocumentTextRange after;
        std::optional<Kind> kind;
    };
    // Each rejected row breaks a rule that the accepted rows keep. An insertion must start at the
    // caret and end behind its text. A deletion {1, 2} must leave the caret at 1, having started
    // at 3 for a backspace or at 1 for a forward delete. The emoji fits that range because it is
    // two units long.
    const Case cases[] = {
        {"insertion at the caret", {{2, 0}, {}, QStringLiteral("ab")}, {2, 0}, {4, 0}, Kind::insertion},
        {"insertion elsewhere", {{2, 0}, {}, QStringLiteral("ab")}, {3, 0}, {4, 0}, std::nullopt},
        {"insertion leaving the caret behind", {{2, 0}, {}, QStringLiteral("ab")}, {2, 0}, {2, 0}, std::nullopt},
        {"empty insertion", {{2, 0}, {}, {}}, {2, 0}, {2, 0}, std::nullopt},
        {"backspace", {{1, 2}, grinning, {}}, {3, 0}, {1, 0}, Kind::backwardDeletion},
        {"forward delete", {{1, 2}, grinning, {}}, {1, 0}, {1, 0}, Kind::forwardDeletion},
        {"deletion away from the caret", {{1, 2}, grinning, {}}, {5, 0}, {1, 0}, std::nullopt},
        {"deletion with a replacement",
         {{1, 1}, QStringLiteral("a"), QStringLiteral("b")},
         {2, 0},
         {2, 0},
         std::nullopt},
        {"deletion whose text has another length", {{1, 2}, QStringLiteral("a"), {}}, {3, 0}, {1, 0}, std::nullopt},
        {"selection before", {{2, 0}, {}, QStringLiteral("a")}, {2, 1}, {3, 0}, std::nullopt},
        {"selection after", {{2, 0}, {}, QStringLiteral("a")}, {2, 0}, {3, 1}, std::nullopt},
        {"negative location", {{-1, 0}, {}, QStringLiteral("a")}, {-1, 0}, {0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentEditTransaction transaction;
        transaction.patch = c.patch;
        transaction.selectionBefore = c.before;
        transaction.selectionAfter = c.after;
        EXPECT_EQ(Policy::inputKind(transaction), c.kind);
    }
}

TEST_F(DocumentEditGroupingPolicyTest, RefusedDecisionsLeaveTheOpenGroupAlone)
{
    decide(typist.type(QStringLiteral("a")), 1.0);
    const Policy before = policy;
    // Built once and reused, because another call to type would advance the typist's caret and
    // revision.
    const DocumentEditTransaction next = typist.type(QStringLiteral("b"));
    for (const double timestamp : {std::nan(""), std::numeric_limits<double>::infinity(), -0.5}) {
        EXPECT_THROW(policy.decision(next, timestamp), DocumentEditGroupingError);
        // Comparing the whole policy shows that the checks throw before anything in the open group
        // has changed.
        EXPECT_EQ(policy, before);
    }
    DocumentEditTransaction negative = next;
    negative.retainedPayloadByteCount = -1;
    // The timestamp is valid here, so the negative byte count alone causes the refusal, and it is
    // reported with a different exception type from a bad time.
    EXPECT_THROW(policy.decision(negative, 1.1), DocumentTransactionError);
    EXPECT_EQ(policy, before);

    // Zero, also negative zero, is a valid time.
    Policy fresh;
    EXPECT_NO_THROW(fresh.decision(next, -0.0));
}

// The way an editing session drives the policy and the history together: stamp the group, clear the
// history's joining state when a group starts, commit, clear it again when the group closes.
TEST_F(DocumentEditGroupingPolicyTest, WithAHistoryOneUndoTakesBackARunOfTypingUpToTheWordBreak)
{
    // Starts empty like the typist, so the ranges in the transactions fit the text the history
    // holds.
    DocumentTransactionHistory history(documentID, QString());
    const auto type = [&](const QString& text, double timestamp) {
        DocumentEditTransaction transaction = typist.type(text);
        const DocumentEditGroupingDecision decision = policy.decision(transaction, timestamp);
        transaction.undoGroupID = decision.undoGroupID;
        if (decision.startsNewGroup) {
            history.setMayJoinPreviousGroup(false);
            history.setDiscardedUndoGroup(std::nullopt);
        }
        // A failed assertion returns from the lambda only; the loop below would carry on with the
        // next key.
        ASSERT_TRUE(history.commit(transaction));
        if (decision.closesGroupAfterCommit) {
            history.setMayJoinPreviousGroup(false);
            history.setDiscardedUndoGroup(std::nullopt);
        }
    };
    double time = 1.0;
    for (const QString& key : {QStringLiteral("w"), QStringLiteral("o"), QStringLiteral("r"), QStringLiteral("d"),
                               QStringLiteral(" "), QStringLiteral("t"), QStringLiteral("w"), QStringLiteral("o")}) {
        type(key, time += 0.1);
    }
    // The keys of "word" and the space share the first group, as the space joins it before closing
    // it. "two" forms the second, so the first undo removes three letters and the next one all
    // five remaining characters.
    EXPECT_EQ(history.undoGroups().count(), 2);
    history.undo();
    EXPECT_EQ(history.textStorage().text(), QStringLiteral("word "));
    history.undo();
    EXPECT_TRUE(history.textStorage().text().isEmpty());
}
