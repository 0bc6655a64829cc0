/*
 * Two checks for gtest assertions on a rope of text. isWellFormedRope takes a whole storage: it
 * accepts a null root, lets checkNode recurse from the root, then holds the height against a
 * logarithmic bound. The first broken node, children before their parent, stops the walk, and its
 * message is handed up unchanged.
 */
#pragma once

#include "document/buffer/DocumentTextStorage.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>

namespace lumaroo::test {

// Walks a rope and checks every structural promise: leaf sizes, cuts between scalars, summed
// counts, heights, and a height that stays logarithmic in the number of leaves.
inline ::testing::AssertionResult checkNode(const DocumentTextStorage::Node& node)
{
    if (node.isLeaf()) {
        if (node.right) {
            return ::testing::AssertionFailure() << "leaf with a right child";
        }
        // Emptiness is ruled out first because front() and back() below need at least one unit.
        if (node.leaf.isEmpty() || node.byteCount < 1 || node.byteCount > DocumentTextStorage::maximumLeafBytes) {
            return ::testing::AssertionFailure() << "leaf of " << node.byteCount << " bytes";
        }
        if (node.leaf.front().isLowSurrogate() || node.leaf.back().isHighSurrogate()) {
            return ::testing::AssertionFailure() << "leaf cut inside a surrogate pair";
        }
        // The counts are worked out again from the text, so a stale cached count shows up here.
        if (node.utf16Count != node.leaf.size() || node.byteCount != node.leaf.toUtf8().size() || node.height != 1 ||
            node.leafCount != 1) {
            return ::testing::AssertionFailure() << "leaf counts do not match its text";
        }
        return ::testing::AssertionSuccess();
    }
    // A missing right child must be caught here, as it is dereferenced below.
    if (!node.right || !node.leaf.isEmpty()) {
        return ::testing::AssertionFailure() << "inner node without two children, or with text";
    }
    if (auto left = checkNode(*node.left); !left) {
        return left;
    }
    if (auto right = checkNode(*node.right); !right) {
        return right;
    }
    // By now both children have passed, so their own counts can be relied on for the sums.
    if (node.utf16Count != node.left->utf16Count + node.right->utf16Count ||
        node.byteCount != node.left->byteCount + node.right->byteCount ||
        node.leafCount != node.left->leafCount + node.right->leafCount ||
        node.height != 1 + std::max(node.left->height, node.right->height)) {
        return ::testing::AssertionFailure() << "inner node counts are not the sums of its children";
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult isWellFormedRope(const DocumentTextStorage& storage)
{
    if (!storage.root()) {
        return ::testing::AssertionSuccess();
    }
    if (auto nodes = checkNode(*storage.root()); !nodes) {
        return nodes;
    }
    const double leaves = double(storage.root()->leafCount);
    // For 5 leaves, log2(6) rounds up to 3 and the bound is 2 * 3 + 2 = 8. Adding one to the leaf
    // count keeps the logarithm above zero for a single leaf, whose bound is 4.
    const double bound = 2.0 * std::ceil(std::log2(leaves + 1)) + 2.0;
    if (double(storage.root()->height) > bound) {
        return ::testing::AssertionFailure()
               << "height " << storage.root()->height << " over " << storage.root()->leafCount << " leaves";
    }
    return ::testing::AssertionSuccess();
}

} // namespace lumaroo::test
