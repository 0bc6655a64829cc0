/*
 * Keeps a text as a rope: a balanced binary tree with pieces of UTF-16 text in its leaves and
 * cached UTF-16 and UTF-8 counts in its nodes. Nodes are never changed, so an edit cuts the tree
 * with splitNode, joins the parts and the new text with concatenateNodes, and shares untouched
 * subtrees with the old storage. Offsets count UTF-16 units, while the leaf limit counts UTF-8
 * bytes. An empty text has no root. Extracting or replacing an invalid range ends the process,
 * whereas textMatches throws for one.
 */
#include "document/buffer/DocumentTextStorage.h"

#include "document/history/DocumentTransactionError.h"

#include <QList>
#include <QtNumeric>

#include <algorithm>

namespace lumaroo {

namespace {

using NodePointer = DocumentTextStorage::NodePointer;
using Node = DocumentTextStorage::Node;

// Splitting inside a scalar, a broken node or an overflowing count can only come from a caller that
// skipped isValidRange or from memory corruption; carrying on would write wrong bytes to disk.
[[noreturn]] void invariantViolated(const char* what)
{
    qFatal("DocumentTextStorage: %s", what);
}

qint64 checkedSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (qAddOverflow(a, b, &sum)) {
        invariantViolated("count overflow");
    }
    return sum;
}

struct ScalarExtent {
    qsizetype units;
    qint64 bytes;
};

// Measures the scalar at index in UTF-16 units and UTF-8 bytes: U+00E9 gives 1 and 2, U+20AC gives
// 1 and 3, U+1F600 gives 2 and 4. A lone surrogate counts 3 bytes, as many as U+FFFD takes.
ScalarExtent scalarAt(QStringView text, qsizetype index)
{
    const char16_t unit = text[index].unicode();
    if (unit < 0x80) {
        return {1, 1};
    }
    if (unit < 0x800) {
        return {1, 2};
    }
    if (QChar::isHighSurrogate(unit) && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        return {2, 4};
    }
    return {1, 3};
}

// The ends of a leaf pass without a look at the neighbouring leaf, because the constructor keeps a
// surrogate pair in one leaf and splitNode refuses to cut one.
bool isBoundaryInLeaf(QStringView leaf, qint64 offset)
{
    if (offset <= 0 || offset >= leaf.size()) {
        return true;
    }
    return !(leaf[offset - 1].isHighSurrogate() && leaf[offset].isLowSurrogate());
}

// byteCount is not checked here: it must be what utf8ByteCount gives for the text, since the sums
// above and later splits build on it.
NodePointer makeLeaf(QString text, qint64 byteCount)
{
    Node node;
    node.utf16Count = text.size();
    node.byteCount = byteCount;
    node.leaf = std::move(text);
    return std::make_shared<const Node>(std::move(node));
}

NodePointer makeInner(NodePointer left, NodePointer right)
{
    // The walks follow both children of an inner node without testing them, so neither may be
    // missing.
    if (!left || !right) {
        invariantViolated("inner node without two children");
    }
    Node node;
    node.utf16Count = checkedSum(left->utf16Count, right->utf16Count);
    node.byteCount = checkedSum(left->byteCount, right->byteCount);
    node.leafCount = checkedSum(left->leafCount, right->leafCount);
    node.height = 1 + std::max(left->height, right->height);
    node.left = std::move(left);
    node.right = std::move(right);
    return std::make_shared<const Node>(std::move(node));
}

// Minimal height over leaves [from, to), halves joined without merging or rebalancing.
NodePointer buildBalanced(const QList<NodePointer>& leaves, qsizetype from, qsizetype to)
{
    if (from >= to) {
        return nullptr;
    }
    if (to - from == 1) {
        return leaves[from];
    }
    // Halving keeps sibling heights within one of each other: 5 leaves split into 2 and 3.
    const qsizetype middle = from + (to - from) / 2;
    return makeInner(buildBalanced(leaves, from, middle), buildBalanced(leaves, middle, to));
}

// Joins two subtrees whose heights differ by at most 2 and rotates if they differ by exactly 2.
// With left 3 high, its children both 2 and right 1, the right part becomes 3 high beside a left
// part of 2. If the inner child is the higher one, it is an inner node for certain, and its two
// halves are shared out between the sides.
NodePointer rebalance(const NodePointer& left, const NodePointer& right)
{
    if (right->height + 1 < left->height) {
        const NodePointer& ll = left->left;
        const NodePointer& lr = left->right;
        if (ll->height >= lr->height) {
            return makeInner(ll, makeInner(lr, right));
        }
        return makeInner(makeInner(ll, lr->left), makeInner(lr->right, right));
    }
    if (left->height + 1 >= right->height) {
        return makeInner(left, right);
    }
    const NodePointer& rl = right->left;
    const NodePointer& rr = right->right;
    if (rr->height < rl->height) {
        return makeInner(makeInner(left, rl->left), makeInner(rl->right, rr));
    }
    return makeInner(makeInner(left, rl), rr);
}

void appendRange(const Node& node, qint64 lower, qint64 upper, QString& target)
{
    if (lower >= upper) {
        return;
    }
    if (node.isLeaf()) {
        target.append(QStringView(node.leaf).sliced(lower, upper - lower));
        return;
    }
    // Offsets are relative to the subtree, so the right child's are reduced by the left child's
    // count. With 4 units on the left, the range 3 to 6 takes 3 to 4 from the left and 0 to 2 from
    // the right.
    const qint64 leftCount = node.left->utf16Count;
    if (lower < leftCount) {
        appendRange(*node.left, lower, std::min(upper, leftCount), target);
    }
    if (upper > leftCount) {
        appendRange(*node.right, std::max(lower, leftCount) - leftCount, upper - leftCount, target);
    }
}

// Compares lower ..< upper of the subtree with expected, starting at expected's first unit.
bool rangeEquals(const Node& node, qint64 lower, qint64 upper, QStringView expected)
{
    if (lower >= upper) {
        return true;
    }
    if (node.isLeaf()) {
        return QStringView(node.leaf).sliced(lower, upper - lower) == expected.first(upper - lower);
    }
    const qint64 leftCount = node.left->utf16Count;
    qint64 consumed = 0;
    if (lower < leftCount) {
        const qint64 leftUpper = std::min(upper, leftCount);
        if (!rangeEquals(*node.left, lower, leftUpper, expected)) {
            return false;
        }
        // The right child has to match what follows the units the left child has already compared.
        consumed = leftUpper - lower;
    }
    if (upper > leftCount) {
        return rangeEquals(*node.right, std::max(lower, leftCount) - leftCount, upper - leftCount,
                           expected.sliced(consumed));
    }
    return true;
}

} // namespace

// Holds plain pointers into the storage's nodes, so the storage, or another one sharing its tree,
// must outlive the reader and the views it returns.
DocumentTextStorage::LeafReader::LeafReader(const DocumentTextStorage& storage)
{
    if (storage.m_root) {
        m_pending.push_back(storage.m_root.get());
    }
}

QStringView DocumentTextStorage::LeafReader::next()
{
    while (!m_pending.empty()) {
        const Node* node = m_pending.back();
        m_pending.pop_back();
        if (!node->isLeaf()) {
            // The right child goes on the stack first, so that the left one comes off first and
            // leaves arrive in text order.
            m_pending.push_back(node->right.get());
            m_pending.push_back(node->left.get());
        } else if (!node->leaf.isEmpty()) {
            // Empty leaves are passed over because an empty view tells the caller that the text
            // has ended.
            return node->leaf;
        }
    }
    return {};
}

DocumentTextStorage::DocumentTextStorage(const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    QList<NodePointer> leaves;
    const QStringView view(text);
    qsizetype leafStart = 0;
    qint64 leafBytes = 0;
    qsizetype index = 0;
    while (index < view.size()) {
        const ScalarExtent scalar = scalarAt(view, index);
        // The leaf is closed before the scalar that would exceed the limit, so the cut falls
        // between scalars and never inside a surrogate pair.
        if (leafBytes + scalar.bytes > maximumLeafBytes) {
            leaves.append(makeLeaf(text.mid(leafStart, index - leafStart), leafBytes));
            leafStart = index;
            leafBytes = 0;
        }
        leafBytes += scalar.bytes;
        index += scalar.units;
    }
    if (leafBytes > 0) {
        // A text that fits one leaf is used as it is, sharing the QString's data instead of
        // copying it.
        leaves.append(makeLeaf(leafStart == 0 ? text : text.mid(leafStart), leafBytes));
    }
    m_root = buildBalanced(leaves, 0, leaves.size());
}

bool DocumentTextStorage::isValidRange(qint64 location, qint64 length) const
{
    const qint64 count = utf16Count();
    // Comparing length with what is left after location avoids a sum that could overflow. The
    // addition below runs only once that sum is known to fit.
    if (location < 0 || length < 0 || location > count || length > count - location) {
        return false;
    }
    // In a text of "a" and U+1F600, 3 units long, location 1 with length 1 fails because it would
    // end between the surrogates.
    return isScalarBoundary(location) && isScalarBoundary(location + length);
}

bool DocumentTextStorage::isScalarBoundary(qint64 utf16Offset) const
{
    if (!m_root) {
        return utf16Offset == 0;
    }
    if (utf16Offset < 0 || utf16Offset > m_root->utf16Count) {
        return false;
    }
    const Node* node = m_root.get();
    qint64 offset = utf16Offset;
    while (!node->isLeaf()) {
        const qint64 leftCount = node->left->utf16Count;
        // An offset right between the children goes left and ends at the end of a leaf, where
        // isBoundaryInLeaf accepts it.
        if (offset > leftCount) {
            offset -= leftCount;
            node = node->right.get();
        } else {
            node = node->left.get();
        }
    }
    return isBoundaryInLeaf(node->leaf, offset);
}

void DocumentTextStorage::appendText(qint64 lower, qint64 upper, QString& target) const
{
    if (lower > upper || !isValidRange(lower, upper - lower)) {
        invariantViolated("text extracted at an offset that is not a scalar boundary of the text");
    }
    if (m_root) {
        appendRange(*m_root, lower, upper, target);
    }
}

QString DocumentTextStorage::text() const
{
    QString result;
    result.reserve(utf16Count());
    appendText(0, utf16Count(), result);
    return result;
}

QString DocumentTextStorage::text(qint64 location, qint64 length) const
{
    QString result;
    result.reserve(std::max<qint64>(length, 0));
    appendText(location, location + length, result);
    return result;
}

bool DocumentTextStorage::textMatches(QStringView expected, qint64 location, qint64 length) const
{
    // A bad range throws, while a text that merely differs returns false, so the caller can tell
    // the two apart.
    if (!isValidRange(location, length)) {
        throw DocumentTransactionError(DocumentTransactionError::Case::invalidRange);
    }
    // rangeEquals cuts pieces from expected by the range's length and relies on both being equally
    // long.
    if (length != expected.size()) {
        return false;
    }
    // Without a root the only valid range is empty, and expected is then empty too.
    return !m_root || rangeEquals(*m_root, location, location + length, expected);
}

DocumentTextStorage DocumentTextStorage::replacingRange(qint64 location, qint64 length,
                                                        const QString& replacement) const
{
    if (!isValidRange(location, length)) {
        invariantViolated("replacement of a range that is not valid in the text");
    }
    // rest begins at location, so length is the offset of the second cut. Replacing 3 units at 2
    // in "abcdef" with "X" gives "ab", "cde" and "f", and joins to "abXf". An empty replacement
    // has no root, which concatenateNodes passes over.
    auto [before, rest] = splitNode(m_root, location);
    auto [removed, after] = splitNode(rest, length);
    const NodePointer middle = DocumentTextStorage(replacement).m_root;
    return DocumentTextStorage(concatenateNodes(concatenateNodes(before, middle), after));
}

// Returns the parts before and after the offset, with null for an empty part. Subtrees beside the
// cut are reused; the pieces along it are joined again on the way up, which keeps both results
// balanced.
std::pair<NodePointer, NodePointer> DocumentTextStorage::splitNode(const NodePointer& node, qint64 utf16Offset)
{
    if (!node) {
        return {nullptr, nullptr};
    }
    // Answering both ends here means that a leaf is cut only strictly inside, so no empty leaf
    // arises.
    if (utf16Offset == 0) {
        return {nullptr, node};
    }
    if (utf16Offset == node->utf16Count) {
        return {node, nullptr};
    }
    if (utf16Offset < 0 || utf16Offset > node->utf16Count) {
        invariantViolated("split offset outside the subtree");
    }
    if (node->isLeaf()) {
        if (!isBoundaryInLeaf(node->leaf, utf16Offset)) {
            invariantViolated("split inside a surrogate pair");
        }
        // Measure only the shorter part; the other has the rest of the leaf's bytes.
        QString before = node->leaf.first(utf16Offset);
        QString after = node->leaf.sliced(utf16Offset);
        if (before.size() <= after.size()) {
            const qint64 beforeBytes = utf8ByteCount(before);
            return {makeLeaf(std::move(before), beforeBytes),
                    makeLeaf(std::move(after), node->byteCount - beforeBytes)};
        }
        const qint64 afterBytes = utf8ByteCount(after);
        return {makeLeaf(std::move(before), node->byteCount - afterBytes), makeLeaf(std::move(after), afterBytes)};
    }
    const qint64 leftCount = node->left->utf16Count;
    if (utf16Offset < leftCount) {
        auto [first, second] = splitNode(node->left, utf16Offset);
        return {first, concatenateNodes(second, node->right)};
    }
    // A cut exactly between the children arrives here with offset 0 and hands both back unchanged.
    auto [first, second] = splitNode(node->right, utf16Offset - leftCount);
    return {concatenateNodes(node->left, first), second};
}

NodePointer DocumentTextStorage::concatenateNodes(const NodePointer& left, const NodePointer& right)
{
    if (!left) {
        return right;
    }
    if (!right) {
        return left;
    }
    // Two small leaves that meet become one, so that repeated small edits do not leave a string of
    // tiny leaves behind.
    if (left->isLeaf() && right->isLeaf() && left->byteCount + right->byteCount <= maximumLeafBytes) {
        return makeLeaf(left->leaf + right->leaf, left->byteCount + right->byteCount);
    }
    // Goes down the facing edge of the higher tree until the heights differ by at most one, joins
    // there, and rebalances each level on the way back.
    if (right->height + 1 < left->height) {
        return rebalance(left->left, concatenateNodes(left->right, right));
    }
    if (left->height + 1 >= right->height) {
        return makeInner(left, right);
    }
    return rebalance(concatenateNodes(left, right->left), right->right);
}

qint64 DocumentTextStorage::utf8ByteCount(QStringView text)
{
    qint64 bytes = 0;
    qsizetype index = 0;
    while (index < text.size()) {
        // A shortcut for ASCII. The result must agree with scalarAt, because splitNode subtracts
        // this count from a leaf total built with it.
        if (text[index].unicode() < 0x80) {
            ++bytes;
            ++index;
            continue;
        }
        const ScalarExtent scalar = scalarAt(text, index);
        bytes += scalar.bytes;
        index += scalar.units;
    }
    return bytes;
}

bool DocumentTextStorage::isWellFormedUTF16(QStringView text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar unit = text[index];
        if (unit.isLowSurrogate()) {
            return false;
        }
        if (unit.isHighSurrogate()) {
            if (index + 1 >= text.size() || !text[index + 1].isLowSurrogate()) {
                return false;
            }
            // Steps over the low half of the pair, which the loop would otherwise take for a lone
            // surrogate.
            ++index;
        }
    }
    return true;
}

bool DocumentTextStorage::operator==(const DocumentTextStorage& other) const
{
    if (m_root == other.m_root) {
        return true;
    }
    if (utf16Count() != other.utf16Count() || byteCount() != other.byteCount()) {
        return false;
    }
    // Equal texts can be cut into different leaves, so only the stretch both current leaves cover
    // is compared at a time. For "abc", "de" against "ab", "cde" these are 2, 1 and 2 units.
    LeafReader mine(*this);
    LeafReader theirs(other);
    QStringView left = mine.next();
    QStringView right = theirs.next();
    while (!left.isEmpty() && !right.isEmpty()) {
        const qsizetype common = std::min(left.size(), right.size());
        // Leaves that both ropes share are the same memory.
        if (left.data() != right.data() && left.first(common) != right.first(common)) {
            return false;
        }
        // The side that is used up takes its next leaf, and the other keeps its remainder.
        left = left.size() == common ? mine.next() : left.sliced(common);
        right = right.size() == common ? theirs.next() : right.sliced(common);
    }
    return left.isEmpty() && right.isEmpty();
}

} // namespace lumaroo
