/*
 * Implements an ordered map whose nodes are never changed once built. setValue and removeValue
 * walk down from the root, build new nodes on the way back up and then swap m_root, so a copy
 * taken earlier keeps its own tree. Every new node goes through makeNode, which derives the height
 * and count, and rebalance restores the AVL rule on each level that an insertion or removal
 * passes. Lookups and walks follow raw pointers below m_root and build nothing.
 */
#pragma once

#include <QtGlobal>
#include <QtNumeric>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumaroo {

// An ordered map kept as a persistent AVL tree. A change rebuilds only the nodes on its path and
// shares the rest with the value it came from, so copies are cheap, independent and safe to hand to
// another thread. Keys need operator<; values are copied into the nodes.
template <typename Key, typename Value> class DocumentPersistentMap {
public:
    struct Node {
        Key key;
        Value value;
        std::shared_ptr<const Node> left;
        std::shared_ptr<const Node> right;
        // Cached for the subtree including this node. They stay right because children are const
        // and a node is replaced rather than edited.
        qint64 height = 1;
        qint64 count = 1;
    };
    using NodePointer = std::shared_ptr<const Node>;

    // A copy of one key and value, so unlike the pointer from find it does not depend on the tree
    // staying alive.
    struct Entry {
        Key key;
        Value value;

        bool operator==(const Entry&) const = default;
    };

    const NodePointer& root() const { return m_root; }
    qint64 count() const { return m_root ? m_root->count : 0; }
    bool isEmpty() const { return !m_root; }

    void setValue(Value value, const Key& key) { m_root = inserting(m_root, key, std::move(value)); }

    void removeValue(const Key& key)
    {
        // removing rebuilds the path even when it ends at no key. Looking first keeps the tree,
        // and with it the quick root comparison in operator==, when there is nothing to remove.
        if (find(key)) {
            m_root = removing(m_root, key);
        }
    }

    // A pointer into a shared node: valid while this map, or any copy still holding the node, lives.
    const Value* find(const Key& key) const
    {
        const Node* node = m_root.get();
        while (node) {
            if (key < node->key) {
                node = node->left.get();
            } else if (node->key < key) {
                node = node->right.get();
            } else {
                // Neither key is less than the other, which is what counts as equal here; Key's
                // own operator== is not used.
                return &node->value;
            }
        }
        return nullptr;
    }

    std::optional<Value> value(const Key& key) const
    {
        const Value* found = find(key);
        return found ? std::optional<Value>(*found) : std::nullopt;
    }

    bool contains(const Key& key) const { return find(key) != nullptr; }

    std::optional<Entry> first() const
    {
        const Node* node = m_root.get();
        if (!node) {
            return std::nullopt;
        }
        // The smallest key is the leftmost node, which may still have a right child.
        while (node->left) {
            node = node->left.get();
        }
        return Entry{node->key, node->value};
    }

    std::optional<Entry> last() const
    {
        const Node* node = m_root.get();
        if (!node) {
            return std::nullopt;
        }
        while (node->right) {
            node = node->right.get();
        }
        return Entry{node->key, node->value};
    }

    // Visits entries in ascending key order as visitor(key, value); an exception from the visitor
    // ends the walk and passes on.
    template <typename Visitor> void forEach(Visitor&& visitor) const { visitAscending(m_root.get(), visitor); }

    template <typename Visitor> void reversedForEach(Visitor&& visitor) const
    {
        visitDescending(m_root.get(), visitor);
    }

    // Same entries in the same order, however the trees are shaped.
    bool operator==(const DocumentPersistentMap& other) const
    {
        // Copies that were not changed since share their root, so they compare without a walk.
        if (m_root == other.m_root) {
            return true;
        }
        // Must come before std::equal, which reads as many elements from theirs as mine has and
        // would run past a shorter list.
        if (count() != other.count()) {
            return false;
        }
        std::vector<const Node*> mine = inOrder();
        std::vector<const Node*> theirs = other.inOrder();
        return std::equal(mine.begin(), mine.end(), theirs.begin(), [](const Node* a, const Node* b) {
            return !(a->key < b->key) && !(b->key < a->key) && a->value == b->value;
        });
    }

private:
    static qint64 heightOf(const NodePointer& node) { return node ? node->height : 0; }
    static qint64 countOf(const NodePointer& node) { return node ? node->count : 0; }

    // The only place that sets height and count. A missing child counts 0 for both, so a node
    // without children gets height 1 and count 1. An overflowing count ends the process.
    static NodePointer makeNode(Key key, Value value, NodePointer left, NodePointer right)
    {
        qint64 count = 0;
        if (qAddOverflow(countOf(left), countOf(right), &count) || qAddOverflow(count, qint64(1), &count)) {
            qFatal("DocumentPersistentMap: entry count overflow");
        }
        const qint64 height = 1 + std::max(heightOf(left), heightOf(right));
        return std::make_shared<const Node>(
            Node{std::move(key), std::move(value), std::move(left), std::move(right), height, count});
    }

    // Lifts the left child above the node and hands the child's right subtree to the lowered node,
    // since those keys lie between the two. With 3 over 2 over 1, the result is 2 over 1 and 3.
    // The old nodes stay as they are for the maps that share them.
    static NodePointer rotateRight(const NodePointer& node)
    {
        if (!node->left) {
            return node;
        }
        const NodePointer& left = node->left;
        NodePointer lowered = makeNode(node->key, node->value, left->right, node->right);
        return makeNode(left->key, left->value, left->left, std::move(lowered));
    }

    static NodePointer rotateLeft(const NodePointer& node)
    {
        if (!node->right) {
            return node;
        }
        const NodePointer& right = node->right;
        NodePointer lowered = makeNode(node->key, node->value, node->left, right->left);
        return makeNode(right->key, right->value, std::move(lowered), right->right);
    }

    // Expects children that are balanced themselves and differ in height by at most 2, as they do
    // after one insertion or removal below. When the inner grandchild is the higher one, a single
    // rotation would only move the excess to the other side. So with 3 over 1 and 2 as the right
    // child of 1, the left child is first rotated to 2 over 1, and then 2 is lifted above 1 and 3.
    static NodePointer rebalance(const NodePointer& node)
    {
        const qint64 balance = heightOf(node->left) - heightOf(node->right);
        if (node->left && balance > 1) {
            if (heightOf(node->left->left) >= heightOf(node->left->right)) {
                return rotateRight(node);
            }
            return rotateRight(makeNode(node->key, node->value, rotateLeft(node->left), node->right));
        }
        if (node->right && balance < -1) {
            if (heightOf(node->right->right) >= heightOf(node->right->left)) {
                return rotateLeft(node);
            }
            return rotateLeft(makeNode(node->key, node->value, node->left, rotateRight(node->right)));
        }
        return node;
    }

    // Returns the root of the changed subtree; the caller links it into its own new node. An equal
    // key keeps the key already stored and replaces only the value.
    static NodePointer inserting(const NodePointer& node, const Key& key, Value value)
    {
        if (!node) {
            return makeNode(key, std::move(value), nullptr, nullptr);
        }
        if (key < node->key) {
            return rebalance(
                makeNode(node->key, node->value, inserting(node->left, key, std::move(value)), node->right));
        }
        if (node->key < key) {
            return rebalance(
                makeNode(node->key, node->value, node->left, inserting(node->right, key, std::move(value))));
        }
        // Same key: a new node in place of the old one; the shape is unchanged.
        return makeNode(node->key, std::move(value), node->left, node->right);
    }

    static NodePointer removing(const NodePointer& node, const Key& key)
    {
        if (!node) {
            return nullptr;
        }
        if (key < node->key) {
            return rebalance(makeNode(node->key, node->value, removing(node->left, key), node->right));
        }
        if (node->key < key) {
            return rebalance(makeNode(node->key, node->value, node->left, removing(node->right, key)));
        }
        // With at most one child, that child takes the node's place. It is already balanced, and
        // the levels above rebalance for the lost height as the recursion returns.
        if (!node->left) {
            return node->right;
        }
        if (!node->right) {
            return node->left;
        }
        // With two children, the smallest key on the right takes the node's place, which keeps the
        // order on both sides. Removing 2 from 2 over 1 and 4, with 3 left of 4, gives 3 over 1
        // and 4. That successor has no left child, so its own removal ends in the simple case
        // above.
        const Node* successor = node->right.get();
        while (successor->left) {
            successor = successor->left.get();
        }
        return rebalance(makeNode(successor->key, successor->value, node->left, removing(node->right, successor->key)));
    }

    // Works on raw pointers, so a visitor must not change the map it is walking unless a copy
    // keeps the old tree alive. The recursion goes no deeper than the tree's height.
    template <typename Visitor> static void visitAscending(const Node* node, Visitor& visitor)
    {
        if (!node) {
            return;
        }
        visitAscending(node->left.get(), visitor);
        visitor(node->key, node->value);
        visitAscending(node->right.get(), visitor);
    }

    template <typename Visitor> static void visitDescending(const Node* node, Visitor& visitor)
    {
        if (!node) {
            return;
        }
        visitDescending(node->right.get(), visitor);
        visitor(node->key, node->value);
        visitDescending(node->left.get(), visitor);
    }

    // Lists the nodes by ascending key with an explicit stack, which holds the ancestors whose
    // left side is being walked. For 2 over 1 and 3 it pushes 2 and 1, takes both off again, then
    // goes on to 3. The pointers are valid only while this map keeps its tree.
    std::vector<const Node*> inOrder() const
    {
        std::vector<const Node*> nodes;
        nodes.reserve(static_cast<size_t>(count()));
        std::vector<const Node*> stack;
        const Node* node = m_root.get();
        while (node || !stack.empty()) {
            while (node) {
                stack.push_back(node);
                node = node->left.get();
            }
            node = stack.back();
            stack.pop_back();
            nodes.push_back(node);
            node = node->right.get();
        }
        return nodes;
    }

    NodePointer m_root;
};

} // namespace lumaroo
