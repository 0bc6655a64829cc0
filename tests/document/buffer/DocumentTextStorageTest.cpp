/*
 * Exercises the rope that stores document text, from building it to splitting, joining, replacing
 * and comparing. The smaller tests pin exact leaf sizes and offsets around the 4096-byte leaf
 * limit and around surrogate pairs, while the two random tests run long edit sequences beside a
 * plain QString and demand equal results. Leaf sizes count UTF-8 bytes but offsets and lengths
 * count UTF-16 units, so expected numbers differ as soon as the text leaves ASCII. Shape is
 * checked through isWellFormedRope, and the two helpers below flatten a node tree without going
 * through the storage's own text functions.
 */
#include "document/buffer/DocumentTextStorage.h"
#include "document/history/DocumentTransactionError.h"

#include "document/buffer/DocumentTextStorageChecks.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <random>

using namespace lumaroo;
using lumaroo::test::isWellFormedRope;

namespace {

const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, a surrogate pair in UTF-16

// Lists the leaf sizes from left to right, so a comparison also pins the order of the leaves. A
// null node gives an empty list.
QList<qint64> leafByteCounts(const DocumentTextStorage::NodePointer& node)
{
    if (!node) {
        return {};
    }
    if (node->isLeaf()) {
        return {node->byteCount};
    }
    return leafByteCounts(node->left) + leafByteCounts(node->right);
}

// Joins the leaf texts in order. It takes a bare node because split and concatenate return nodes
// rather than a storage, and a null node stands for empty text.
QString nodeText(const DocumentTextStorage::NodePointer& node)
{
    if (!node) {
        return {};
    }
    return node->isLeaf() ? node->leaf : nodeText(node->left) + nodeText(node->right);
}

} // namespace

TEST(DocumentTextStorage, EmptyTextHasNoRootAndOnlyTheEmptyRangeAtZero)
{
    const DocumentTextStorage storage{QString()};
    EXPECT_FALSE(storage.root());
    EXPECT_EQ(storage.utf16Count(), 0);
    EXPECT_EQ(storage.byteCount(), 0);
    EXPECT_TRUE(storage.isValidRange(0, 0));
    EXPECT_FALSE(storage.isValidRange(0, 1));
    EXPECT_FALSE(storage.isValidRange(1, 0));
    EXPECT_FALSE(storage.isValidRange(-1, 1));
    EXPECT_TRUE(storage.isScalarBoundary(0));
    EXPECT_FALSE(storage.isScalarBoundary(1));
    EXPECT_EQ(storage.text(), QString());
    EXPECT_TRUE(storage.textMatches(u"", 0, 0));
    // An empty QString and default construction must end in equal values.
    EXPECT_EQ(storage, DocumentTextStorage());
}

TEST(DocumentTextStorage, LeavesAreCutAtTheByteLimitBetweenScalars)
{
    struct Case {
        const char* name;
        QString text;
        QList<qint64> leaves;
    };
    const QString twoByte = QString::fromUtf8("\xC3\xA9");       // é
    const QString threeByte = QString::fromUtf8("\xE4\xB8\xAD"); // 中
    // A scalar that does not fit whole moves to the next leaf. After 4095 one-byte scalars, a
    // four-byte one would reach 4099, so the first leaf closes at 4095. For three-byte scalars
    // 1365 * 3 = 4095, and the 1366th starts a new leaf. Two-byte scalars come out even: 2048 * 2
    // = 4096, with one left over.
    const Case cases[] = {
        {"one byte over the limit", QString(4097, u'a'), {4096, 1}},
        {"four-byte scalar after 4094 bytes", QString(4094, u'a') + grinning, {4094, 4}},
        {"four-byte scalar that would straddle the limit", QString(4095, u'a') + grinning, {4095, 4}},
        {"two-byte scalars fill a leaf exactly", twoByte.repeated(2049), {4096, 2}},
        {"three-byte scalars leave a gap", threeByte.repeated(1366), {4095, 3}},
        {"exactly one full leaf", QString(4096, u'x'), {4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocumentTextStorage storage(c.text);
        EXPECT_EQ(leafByteCounts(storage.root()), c.leaves);
        EXPECT_EQ(storage.utf16Count(), c.text.size());
        EXPECT_EQ(storage.byteCount(), c.text.toUtf8().size());
        EXPECT_EQ(storage.text(), c.text);
        EXPECT_TRUE(isWellFormedRope(storage));
    }
}

TEST(DocumentTextStorage, ManyLeavesFormATreeOfMinimalHeight)
{
    const DocumentTextStorage storage(QString(5 * 4096, u'm'));
    ASSERT_TRUE(storage.root());
    EXPECT_EQ(storage.root()->leafCount, 5);
    // A leaf has height 1, so a tree of height 3 holds at most 4 leaves and the fifth forces
    // height 4.
    EXPECT_EQ(storage.root()->height, 4);
    EXPECT_TRUE(isWellFormedRope(storage));
}

TEST(DocumentTextStorage, OffsetsInsideASurrogatePairAreNotRangeEnds)
{
    // The pair sits across the place where a leaf would be cut by bytes alone.
    const QString text = QString(4094, u'a') + grinning + QStringLiteral("b");
    const DocumentTextStorage storage(text);
    EXPECT_TRUE(isWellFormedRope(storage));
    // The pair takes units 4094 and 4095, so 4095 is the only offset here that falls inside it.
    EXPECT_TRUE(storage.isScalarBoundary(4094));
    EXPECT_FALSE(storage.isScalarBoundary(4095));
    EXPECT_TRUE(storage.isScalarBoundary(4096));
    EXPECT_FALSE(storage.isValidRange(4095, 0));
    EXPECT_FALSE(storage.isValidRange(4094, 1));
    // Both ends are tested: this range ends after the "b" at 4097, a proper boundary, and is
    // refused for its start alone.
    EXPECT_FALSE(storage.isValidRange(4095, 2));
    EXPECT_TRUE(storage.isValidRange(4094, 2));
    EXPECT_TRUE(storage.isValidRange(4094, 3));
    EXPECT_EQ(storage.text(4094, 2), grinning);
}

TEST(DocumentTextStorage, RangeValidityChecksBoundsWithoutOverflow)
{
    const DocumentTextStorage storage(QStringLiteral("hello"));
    struct Case {
        qint64 location;
        qint64 length;
        bool valid;
    };
    // An empty range at the end (5, 0) is valid, while one past it (6, 0) is not. The last two
    // rows would overflow if location and length were added before the comparison, since 1 plus
    // the largest qint64 has no representation.
    const Case cases[] = {
        {0, 5, true},
        {5, 0, true},
        {2, 3, true},
        {2, 4, false},
        {6, 0, false},
        {-1, 1, false},
        {1, -1, false},
        {1, std::numeric_limits<qint64>::max(), false},
        {std::numeric_limits<qint64>::max(), 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storage.isValidRange(c.location, c.length), c.valid) << c.location << ", " << c.length;
    }
}

TEST(DocumentTextStorage, TextMatchesComparesExactUnitsAndRefusesInvalidRanges)
{
    const QString word = QString::fromUtf8("caf\xC3\xA9\xC3\x85"); // "café" and Å, precomposed
    // Units 0 to 4999 are "a", the word takes 5000 to 5004 and the pair 5005 and 5006, so the text
    // is 5007 units long.
    const QString text = QString(5000, u'a') + word + grinning;
    const DocumentTextStorage storage(text);
    // Across the leaf boundary.
    EXPECT_TRUE(storage.textMatches(QString(4000, u'a'), 1000, 4000));
    // One "a", five units of the word and two of the pair make 8, which ends exactly at the end of
    // the text.
    EXPECT_TRUE(storage.textMatches(QStringLiteral("a") + word + grinning, 4999, 8));
    // A different length is a mismatch, not an error.
    EXPECT_FALSE(storage.textMatches(u"aa", 0, 3));
    // The decomposed spelling has five units, an "e" and a combining accent in place of é, against
    // four in the range.
    EXPECT_FALSE(storage.textMatches(QString::fromUtf8("cafe\xCC\x81"), 5000, 4));
    // Canonically equivalent is not equal: the angstrom sign has other bytes than a precomposed Å.
    EXPECT_FALSE(storage.textMatches(QString::fromUtf8("\xE2\x84\xAB"), 5004, 1));
    // In order: a range ending inside the pair, an empty range inside it, an end one past the
    // text, and a negative start. The second also has a length other than that of "x", so the
    // range must be checked before lengths are compared, or it would return false instead of
    // throwing.
    for (const auto& [location, length] :
         {std::pair<qint64, qint64>{5005, 1}, {5006, 0}, {0, text.size() + 1}, {-1, 0}}) {
        try {
            storage.textMatches(u"x", location, length);
            ADD_FAILURE() << "no error for " << location << ", " << length;
        } catch (const DocumentTransactionError& error) {
            EXPECT_EQ(error.errorCase(), DocumentTransactionError::Case::invalidRange);
        }
    }
}

TEST(DocumentTextStorage, ReplacingARangeLeavesTheOldValueAndSharesUntouchedLeaves)
{
    const QString original = QString(3 * 4096, u'o');
    const DocumentTextStorage before(original);
    const DocumentTextStorage after = before.replacingRange(10, 5, QStringLiteral("new"));
    EXPECT_EQ(before.text(), original);
    QString expected = original;
    // QString does the same edit in place, which gives the expected text independently of the
    // rope.
    expected.replace(10, 5, QStringLiteral("new"));
    EXPECT_EQ(after.text(), expected);
    EXPECT_TRUE(isWellFormedRope(after));
    // Only the first leaf's path is rebuilt; the last leaf is the very same node.
    EXPECT_EQ(after.root()->right, before.root()->right);
}

TEST(DocumentTextStorage, ReplacementsInsideOneLeafKeepOneLeafWhileTheyFit)
{
    const DocumentTextStorage storage(QStringLiteral("abcdef"));
    struct Case {
        const char* name;
        qint64 location;
        qint64 length;
        QString replacement;
        QString text;
        qint64 leaves;
    };
    // Leaf counts show when a leaf is edited in place of being split. A result of exactly 4096
    // bytes still fits in one leaf, and removing everything must leave no leaf at all.
    const Case cases[] = {
        {"insertion", 3, 0, QStringLiteral("XY"), QStringLiteral("abcXYdef"), 1},
        {"removal", 1, 4, QString(), QStringLiteral("af"), 1},
        {"removal of everything", 0, 6, QString(), QString(), 0},
        {"replacement at the end", 6, 0, grinning, QStringLiteral("abcdef") + grinning, 1},
        {"replacement that fills the leaf", 0, 6, QString(4096, u'z'), QString(4096, u'z'), 1},
        // Leaves of 4096, 4096 and 808 bytes between the untouched "abc" and "def".
        {"replacement longer than a leaf", 3, 0, QString(9000, u'L'),
         QStringLiteral("abc") + QString(9000, u'L') + QStringLiteral("def"), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DocumentTextStorage result = storage.replacingRange(c.location, c.length, c.replacement);
        EXPECT_EQ(result.text(), c.text);
        // Removing all the text leaves a null root, which counts as 0 leaves.
        EXPECT_EQ(result.root() ? result.root()->leafCount : 0, c.leaves);
        EXPECT_TRUE(isWellFormedRope(result));
    }
}

TEST(DocumentTextStorage, SplitAndConcatenateRoundTripAtEveryKindOfOffset)
{
    const QString text = QString(4090, u'a') + grinning + QString(8000, u'b') + grinning;
    const DocumentTextStorage storage(text);
    // The first pair starts at 4090 and ends at 4092, and the last one starts at 12092 in a text
    // of 12094 units. Offset 0 and the full size leave one side empty. No offset falls inside a
    // pair.
    for (const qint64 offset :
         {qint64(0), qint64(1), qint64(4090), qint64(4092), qint64(4096), qint64(12092), qint64(text.size())}) {
        SCOPED_TRACE(offset);
        auto [before, after] = DocumentTextStorage::splitNode(storage.root(), offset);
        // An empty side of the split may be a null node, so it is read as length 0.
        EXPECT_EQ(before ? before->utf16Count : 0, offset);
        EXPECT_EQ(after ? after->utf16Count : 0, text.size() - offset);
        EXPECT_EQ(nodeText(before), text.first(offset));
        // Joining must also accept the null side that a split at either end yields.
        EXPECT_EQ(nodeText(DocumentTextStorage::concatenateNodes(before, after)), text);
    }
}

TEST(DocumentTextStorage, ConcatenationMergesOnlyTwoSmallLeaves)
{
    // The lambda returns the root pointer by value, so the result does not refer to a member of
    // the temporary storage.
    const auto leafOf = [](const QString& text) { return DocumentTextStorage(text).root(); };
    const auto small = DocumentTextStorage::concatenateNodes(leafOf(QString(100, u'a')), leafOf(QString(200, u'b')));
    EXPECT_TRUE(small->isLeaf());
    EXPECT_EQ(small->byteCount, 300);
    // 4000 + 97 = 4097 bytes, one more than a leaf may hold, so the two must stay apart under an
    // inner node.
    const auto full = DocumentTextStorage::concatenateNodes(leafOf(QString(4000, u'a')), leafOf(QString(97, u'b')));
    EXPECT_FALSE(full->isLeaf());
    EXPECT_EQ(full->leafCount, 2);
    // A tall tree and a leaf are rebalanced rather than stacked.
    const auto tall = DocumentTextStorage(QString(64 * 4096, u't')).root();
    const auto joined = DocumentTextStorage::concatenateNodes(tall, leafOf(QStringLiteral("end")));
    EXPECT_EQ(joined->leafCount, 65);
    // Adding a single leaf may raise the tree by one level at most.
    EXPECT_LE(joined->height, tall->height + 1);
}

TEST(DocumentTextStorage, RandomReplacementsMatchAPlainStringAndKeepTheRopeSound)
{
    // The fixed seed makes each run draw the same sequence, so a failing step can be reproduced.
    std::mt19937 random(20240611);
    // Indices 0 to 5 are single units of one, two or three UTF-8 bytes. Index 6 is only the high
    // half of the emoji, which is why a pick of 6 appends the whole pair instead of indexing.
    const QString alphabet = QStringLiteral("ab \n") + QString::fromUtf8("\xC3\xA9\xE4\xB8\xAD") + grinning;
    const auto randomText = [&](int scalars) {
        QString text;
        for (int index = 0; index < scalars; ++index) {
            const int pick = std::uniform_int_distribution<int>(0, 6)(random);
            text += pick == 6 ? grinning : QString(alphabet[pick]);
        }
        return text;
    };
    // Draws an offset and steps back by one when it lands between the halves of a pair. The end of
    // the text is a valid draw but has no unit to look at, hence the bounds test before the index.
    const auto randomBoundary = [&](const QString& text) {
        qint64 offset = std::uniform_int_distribution<qint64>(0, text.size())(random);
        if (offset > 0 && offset < text.size() && text[offset].isLowSurrogate()) {
            --offset;
        }
        return offset;
    };
    QString model = randomText(6000);
    DocumentTextStorage storage(model);
    for (int step = 0; step < 3000; ++step) {
        const qint64 location = randomBoundary(model);
        qint64 end = std::min<qint64>(model.size(), location + std::uniform_int_distribution<int>(0, 40)(random));
        // The end moves forward out of a pair where the start moved back, so end never drops below
        // location and the range covers at most 41 units.
        if (end < model.size() && model[end].isLowSurrogate()) {
            ++end;
        }
        // One draw in 101 allows up to 3000 scalars, enough to overflow a leaf; the others stay at
        // 6 or fewer and mostly touch single leaves.
        const int length = std::uniform_int_distribution<int>(0, 100)(random) == 0 ? 3000 : 6;
        const QString replacement = randomText(std::uniform_int_distribution<int>(0, length)(random));
        // These look at the old text, so they must run before storage and model are replaced.
        ASSERT_TRUE(storage.isValidRange(location, end - location));
        ASSERT_TRUE(storage.textMatches(model.mid(location, end - location), location, end - location));
        storage = storage.replacingRange(location, end - location, replacement);
        model.replace(location, end - location, replacement);
        ASSERT_EQ(storage.utf16Count(), model.size());
        ASSERT_TRUE(isWellFormedRope(storage)) << "step " << step;
        const qint64 probe = std::uniform_int_distribution<qint64>(0, model.size())(random);
        // Offsets 0 and size are boundaries without a look at the text, and indexing at size would
        // be out of range.
        const bool insidePair = probe > 0 && probe < model.size() && model[probe].isLowSurrogate();
        ASSERT_EQ(storage.isScalarBoundary(probe), !insidePair);
    }
    EXPECT_EQ(storage.text(), model);
    EXPECT_EQ(storage.byteCount(), model.toUtf8().size());
}

TEST(DocumentTextStorage, EqualityComparesTextHoweverTheLeavesAreCut)
{
    std::mt19937 random(77);
    const QString alphabet = QStringLiteral("xy\n") + QString::fromUtf8("\xC3\xA9\xE4\xB8\xAD");
    const auto randomText = [&](int units) {
        QString text;
        for (int index = 0; index < units; ++index) {
            // Picks 0 to 4 are the single units of the alphabet; 5 has no entry there and stands
            // for the emoji pair.
            const int pick = std::uniform_int_distribution<int>(0, 5)(random);
            text += pick == 5 ? grinning : QString(alphabet[pick]);
        }
        return text;
    };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        QString model = randomText(std::uniform_int_distribution<int>(0, 9000)(random));
        DocumentTextStorage edited(model);
        for (int step = 0; step < 20; ++step) {
            qint64 location = std::uniform_int_distribution<qint64>(0, model.size())(random);
            if (location > 0 && location < model.size() && model[location].isLowSurrogate()) {
                --location;
            }
            const QString insertion = randomText(std::uniform_int_distribution<int>(1, 200)(random));
            // Growing the text by insertions cuts leaves in other places than building it in one
            // go, which gives two ropes of equal text but usually different shape.
            edited = edited.replacingRange(location, 0, insertion);
            model.insert(location, insertion);
        }
        const DocumentTextStorage fresh(model);
        EXPECT_TRUE(edited == fresh);
        // Both directions are tried because the two sides may be walked with different leaf
        // boundaries.
        EXPECT_TRUE(fresh == edited);
        const DocumentTextStorage longer(model + "x");
        EXPECT_FALSE(edited == longer);
        // An empty model has no position to change, and the distribution would get an upper bound
        // of -1.
        if (!model.isEmpty()) {
            QString changed = model;
            const qsizetype position = std::uniform_int_distribution<qsizetype>(0, model.size() - 1)(random);
            // Same length in units and in UTF-8 bytes, so only the contents can tell them apart.
            if (changed[position] == QChar('x') || changed[position] == QChar('y')) {
                // Swapping x and y keeps each at one unit and one byte. When the position holds
                // something else, this round makes no such check.
                changed[position] = changed[position] == QChar('x') ? QChar('y') : QChar('x');
                EXPECT_FALSE(edited == DocumentTextStorage(changed));
                EXPECT_FALSE(DocumentTextStorage(changed) == edited);
            }
        }
    }
}
