/*
 * Checks a persistent AVL map and the UUID-keyed map beside it, mostly through their public calls.
 * A long random run compares the map with std::map after each step and walks its nodes to
 * recompute heights and counts. The other tests cover what a persistent map promises: copies keep
 * their content when the original changes, and a removal that finds nothing leaves the same root
 * in place. The last two tests tie the order of UUID keys to the order of their bytes.
 */
#include "document/buffer/DocumentPersistentMap.h"
#include "document/buffer/DocumentPersistentIDMap.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUuid>

#include <map>
#include <random>
#include <stdexcept>
#include <vector>

using namespace lumaroo;

namespace {

using IntMap = DocumentPersistentMap<int, QString>;

// Checks the AVL condition and the stored heights and counts of every node.
::testing::AssertionResult isBalanced(const IntMap::NodePointer& node, qint64& height, qint64& count)
{
    // An empty subtree has height 0 and count 0, so a leaf must store 1 and 1. The two out
    // parameters are set only on success, and callers must not read them after a failure.
    if (!node) {
        height = 0;
        count = 0;
        return ::testing::AssertionSuccess();
    }
    qint64 leftHeight = 0, leftCount = 0, rightHeight = 0, rightCount = 0;
    // Children are checked before their parent, so the parent is measured against recomputed
    // heights and not against stored ones. The first failure found is passed up unchanged and
    // keeps the key of the node it concerns.
    if (auto left = isBalanced(node->left, leftHeight, leftCount); !left) {
        return left;
    }
    if (auto right = isBalanced(node->right, rightHeight, rightCount); !right) {
        return right;
    }
    // Heights of 2 and 1 are allowed, 2 and 0 are not.
    if (std::abs(leftHeight - rightHeight) > 1) {
        return ::testing::AssertionFailure() << "node " << node->key << " is out of balance";
    }
    // This compares a node with its direct children only. Order across the whole tree is covered
    // by comparing the traversal with the model.
    if ((node->left && !(node->left->key < node->key)) || (node->right && !(node->key < node->right->key))) {
        return ::testing::AssertionFailure() << "node " << node->key << " is out of order";
    }
    // With a left subtree of height 2 and 3 nodes and a right one of height 1 and 1 node, the node
    // must store height 3 and count 5.
    height = 1 + std::max(leftHeight, rightHeight);
    count = leftCount + 1 + rightCount;
    if (node->height != height || node->count != count) {
        return ::testing::AssertionFailure() << "node " << node->key << " has wrong height or count";
    }
    return ::testing::AssertionSuccess();
}

// Collects in the order of forEach and does not sort, so comparing two results checks the order as
// well as the content.
std::vector<std::pair<int, QString>> entries(const IntMap& map)
{
    std::vector<std::pair<int, QString>> result;
    map.forEach([&](int key, const QString& value) { result.emplace_back(key, value); });
    return result;
}

} // namespace

TEST(DocumentPersistentMap, RandomInsertionsAndRemovalsMatchAnOrderedMapAndStayBalanced)
{
    // A fixed seed repeats the same sequence on each run with the same standard library, so a
    // reported step can be reached again.
    std::mt19937 random(7);
    IntMap map;
    std::map<int, QString> model;
    for (int step = 0; step < 20000; ++step) {
        // Only 501 different keys over 20000 steps, so keys are often overwritten, removed while
        // missing and inserted again.
        const int key = std::uniform_int_distribution<int>(0, 500)(random);
        // One step in three removes. A key is present when its last step was an insertion, so the
        // map settles at about two thirds of the keys, some 334.
        if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
            map.removeValue(key);
            model.erase(key);
        } else {
            // The step number makes each written value unique, so a stale value left by an
            // overwrite would show.
            const QString value = QString::number(step);
            map.setValue(value, key);
            model[key] = value;
        }
        qint64 height = 0, count = 0;
        ASSERT_TRUE(isBalanced(map.root(), height, count)) << "step " << step;
        ASSERT_EQ(map.count(), qint64(model.size()));
        // The probe is drawn apart from the changed key, so lookups also hit untouched keys and
        // missing ones, which must give an empty optional.
        const int probe = std::uniform_int_distribution<int>(0, 500)(random);
        const auto found = model.find(probe);
        ASSERT_EQ(map.value(probe), found == model.end() ? std::nullopt : std::optional(found->second));
    }
    const std::vector<std::pair<int, QString>> expected(model.begin(), model.end());
    EXPECT_EQ(entries(map), expected);
    EXPECT_EQ(map.first()->key, model.begin()->first);
    EXPECT_EQ(map.last()->key, model.rbegin()->first);
}

TEST(DocumentPersistentMap, ChangesLeaveEarlierCopiesAsTheyWere)
{
    IntMap map;
    for (int key = 0; key < 100; ++key) {
        map.setValue(QString::number(key), key);
    }
    const IntMap before = map;
    const auto beforeEntries = entries(before);
    // One replacement, one removal and one new key, to cover the three kinds of change. The count
    // is 100 - 1 + 1 = 100 again, so only the content can tell the map from its copy.
    map.setValue(QStringLiteral("changed"), 50);
    map.removeValue(10);
    map.setValue(QStringLiteral("new"), 1000);
    EXPECT_EQ(entries(before), beforeEntries);
    EXPECT_EQ(map.value(50), QStringLiteral("changed"));
    EXPECT_FALSE(map.contains(10));
    EXPECT_EQ(map.count(), 100);
    EXPECT_FALSE(map == before);
}

TEST(DocumentPersistentMap, ReplacingAValueKeepsTheShapeAndRemovingAMissingKeyChangesNothing)
{
    IntMap map;
    // Inserting 31 = 2^5 - 1 ascending keys into an AVL tree gives a full tree of five levels with
    // 15 at the root, so the value replaced below sits in the root node itself.
    for (int key = 0; key < 31; ++key) {
        map.setValue(QString(), key);
    }
    const IntMap before = map;
    map.setValue(QStringLiteral("x"), 15);
    EXPECT_EQ(map.root()->key, before.root()->key);
    EXPECT_EQ(map.root()->height, before.root()->height);
    EXPECT_EQ(map.count(), 31);

    const auto root = map.root();
    map.removeValue(99);
    // Compares the node pointers, not the content: removing a missing key must keep the very same
    // root and not rebuild an equal tree.
    EXPECT_EQ(map.root(), root);
}

TEST(DocumentPersistentMap, EmptyMapHasNoEndsAndVisitsNothing)
{
    IntMap map;
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.count(), 0);
    EXPECT_FALSE(map.first());
    EXPECT_FALSE(map.last());
    EXPECT_FALSE(map.value(1));
    int visits = 0;
    map.forEach([&](int, const QString&) { ++visits; });
    // Both directions share one counter, so a visit from either would show.
    map.reversedForEach([&](int, const QString&) { ++visits; });
    EXPECT_EQ(visits, 0);
    map.removeValue(1);
    EXPECT_TRUE(map.isEmpty());
}

TEST(DocumentPersistentMap, TraversalsRunInKeyOrderAndStopAtTheFirstError)
{
    IntMap map;
    // Inserted out of order, so that the sorted traversals cannot come from insertion order.
    for (const int key : {5, 1, 9, 3, 7}) {
        map.setValue(QString::number(key), key);
    }
    std::vector<int> ascending, descending;
    map.forEach([&](int key, const QString&) { ascending.push_back(key); });
    map.reversedForEach([&](int key, const QString&) { descending.push_back(key); });
    EXPECT_EQ(ascending, (std::vector<int>{1, 3, 5, 7, 9}));
    EXPECT_EQ(descending, (std::vector<int>{9, 7, 5, 3, 1}));

    std::vector<int> visited;
    EXPECT_THROW(map.forEach([&](int key, const QString&) {
        // The key is recorded before the throw, so 5 is in the list while 7 and 9 are never
        // reached. The exception has to leave forEach unchanged.
        visited.push_back(key);
        if (key == 5) {
            throw std::runtime_error("stop");
        }
    }),
                 std::runtime_error);
    EXPECT_EQ(visited, (std::vector<int>{1, 3, 5}));
}

TEST(DocumentPersistentIDKey, KeysOrderLikeTheBytesOfTheirUUIDs)
{
    // Each byte holds its own index, so a swapped or shifted byte would show in the two halves.
    // The first eight bytes form high and the last eight form low, most significant byte first.
    const QUuid uuid(QStringLiteral("{00010203-0405-0607-0809-0a0b0c0d0e0f}"));
    const DocumentPersistentIDKey key = DocumentPersistentIDKey::fromUuid(uuid);
    EXPECT_EQ(key.high, 0x0001020304050607ULL);
    EXPECT_EQ(key.low, 0x08090a0b0c0d0e0fULL);
    EXPECT_EQ(key.uuid(), uuid);

    // These two differ in the last byte alone, so their high halves are equal and the low halves
    // have to decide.
    const QUuid lower(QStringLiteral("{ffffffff-ffff-ffff-ffff-ffffffffff01}"));
    const QUuid higher(QStringLiteral("{ffffffff-ffff-ffff-ffff-ffffffffff02}"));
    EXPECT_LT(DocumentPersistentIDKey::fromUuid(lower), DocumentPersistentIDKey::fromUuid(higher));
    // The high half decides before the low half.
    const QUuid smallHigh(QStringLiteral("{00000000-0000-0000-ffff-ffffffffffff}"));
    // Here high is 1 and low is 0, against high 0 and a low of all ones. Comparing low first would
    // turn the order round.
    const QUuid largeHigh(QStringLiteral("{00000000-0000-0001-0000-000000000000}"));
    EXPECT_LT(DocumentPersistentIDKey::fromUuid(smallHigh), DocumentPersistentIDKey::fromUuid(largeHigh));
}

TEST(DocumentPersistentIDMap, WorksAsASetOfIdentifiersInByteOrder)
{
    DocumentPersistentIDMap<bool> set;
    std::vector<QUuid> ids;
    for (int index = 0; index < 50; ++index) {
        ids.push_back(QUuid::createUuid());
        set.setValue(true, ids.back());
    }
    EXPECT_EQ(set.count(), 50);
    for (const QUuid& id : ids) {
        EXPECT_TRUE(set.contains(id));
    }
    // Index 7 is an arbitrary pick; contains(), value() and count() must all agree that the entry
    // is gone.
    set.removeValue(ids[7]);
    EXPECT_FALSE(set.contains(ids[7]));
    EXPECT_FALSE(set.value(ids[7]));
    EXPECT_EQ(set.count(), 49);

    std::vector<QUuid> visited;
    set.forEach([&](const QUuid& id, bool) { visited.push_back(id); });
    // The size is checked first because the loop below would pass without comparing anything if
    // nothing had been visited.
    ASSERT_EQ(visited.size(), 49u);
    for (size_t index = 1; index < visited.size(); ++index) {
        // Comparing the raw bytes keeps the expected order independent of QUuid's own operator.
        // The comparison is strict, so an identifier visited twice would fail too.
        EXPECT_LT(visited[index - 1].toRfc4122(), visited[index].toRfc4122());
    }
}
