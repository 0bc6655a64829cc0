/*
 * Builds, cuts, joins and reads a balanced tree whose leaves hold slices of a document's bytes.
 * Building halves the byte range until a piece fits a leaf, on several threads when the range is
 * large. Splitting and joining make new branches along the path they walk and reuse the subtrees
 * beside it, so no existing node is changed and older roots stay readable. Lookups steer by the
 * byte and UTF-16 counts kept in each node instead of scanning text. A null pointer is the empty
 * rope, and the functions that locate a leaf need a non-null one.
 */
#include "document/buffer/MarkdownDocumentBufferRope.h"
#include "document/buffer/UTF8.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace lumaroo {

namespace {

using Node = MarkdownDocumentBufferNode;
using NodePointer = Node::Pointer;

inline bool isContinuationByte(char byte)
{
    return (uchar(byte) & 0xC0) == 0x80;
}

// `position` names the gap before bytes[position], so 0 is never inside a pair and bytes[position
// - 1] is read only after that test.
inline bool isInsideCarriageReturnLineFeed(QByteArrayView bytes, qint64 position)
{
    return position > 0 && bytes[position] == '\n' && bytes[position - 1] == '\r';
}

// Reads a rope as a sequence of byte chunks: the byte-order mark when asked for, then each leaf's
// bytes from left to right, with an explicit stack so that nothing is copied.
class ChunkStream final {
public:
    ChunkStream(const NodePointer& root, bool withByteOrderMark)
    {
        if (root)
            m_stack.push_back(root.get());
        // The mark is served as a chunk of its own while the root waits on the stack; consuming it
        // brings up the first leaf.
        if (withByteOrderMark)
            m_chunk = QByteArrayView("\xEF\xBB\xBF", 3);
        else
            advance();
    }

    QByteArrayView chunk() const { return m_chunk; }
    // An empty chunk is the end signal, so a leaf without bytes would stop the stream early;
    // buildRange makes none, as it returns null for an empty range.
    bool atEnd() const { return m_chunk.isEmpty(); }

    void consume(qint64 count)
    {
        m_chunk = m_chunk.sliced(count);
        if (m_chunk.isEmpty())
            advance();
    }

private:
    void advance()
    {
        m_chunk = {};
        while (!m_stack.empty()) {
            const Node* node = m_stack.back();
            m_stack.pop_back();
            if (node->isLeaf()) {
                m_chunk = QByteArrayView(node->leaf->data);
                return;
            }
            // The right child goes on first so that the left one is popped first, which keeps the
            // leaves in document order.
            m_stack.push_back(node->right.get());
            m_stack.push_back(node->left.get());
        }
    }

    std::vector<const Node*> m_stack;
    QByteArrayView m_chunk;
};

void copyRange(const Node* node, qint64 start, qint64 end, QByteArray& output)
{
    if (start >= end)
        return;
    if (node->isLeaf()) {
        output.append(node->leaf->data.constData() + start, end - start);
        return;
    }
    // Each side gets its share of the range in its own offsets. With 10 bytes on the left, [6, 14)
    // copies [6, 10) from the left child and [0, 4) from the right.
    const qint64 leftCount = node->left->rawByteCount;
    if (start < leftCount)
        copyRange(node->left.get(), start, std::min(end, leftCount), output);
    if (end > leftCount)
        copyRange(node->right.get(), std::max(start, leftCount) - leftCount, end - leftCount, output);
}

void visitLeaves(const Node* node, const std::function<void(const MarkdownDocumentBufferLeaf&)>& visit)
{
    if (node->isLeaf()) {
        visit(*node->leaf);
        return;
    }
    visitLeaves(node->left.get(), visit);
    visitLeaves(node->right.get(), visit);
}

} // namespace

NodePointer MarkdownDocumentBufferRope::buildRope(const QByteArray& bytes, qint64 start, bool requireUTF8)
{
    // Bytes that only borrow their memory (QByteArray::fromRawData) are copied once, since the
    // leaves outlive the call. data_ptr() only reads here; it has no const form.
    const bool ownsMemory = const_cast<QByteArray&>(bytes).data_ptr().isMutable();
    const QByteArray storage = ownsMemory ? bytes : QByteArray(bytes.constData(), bytes.size());
    const BuildOptions options{.parallelLevels = parallelLevels(storage.size() - start), .requireUTF8 = requireUTF8};
    return buildRange(storage, start, storage.size(), options);
}

// Opening a large file is the one build that walks megabytes, so its top levels split across the
// processor's cores; the cuts, and so the rope, are the same as on one thread.
int MarkdownDocumentBufferRope::parallelLevels(qint64 size)
{
    constexpr qint64 smallestPart = 1024 * 1024;
    // Asking for the core count reads a system file each time; the small builds of every edit,
    // and the hundreds of a history's replay, never split and need not ask.
    if ((size >> 1) < smallestPart)
        return 0;
    // hardware_concurrency may return 0 when the count is unknown, which counts as one thread
    // here.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    int levels = 0;
    // A level is added while the doubled number of parts has a thread each and a part keeps at
    // least 1 MiB. 8 MiB on 8 threads gives 3 levels, so 8 parts of 1 MiB; on 6 threads it stops
    // at 2 levels, so 4 parts.
    while ((2u << levels) <= threads && (size >> (levels + 1)) >= smallestPart)
        ++levels;
    return levels;
}

NodePointer MarkdownDocumentBufferRope::buildRange(const QByteArray& storage, qint64 start, qint64 end,
                                                   BuildOptions options)
{
    if (start >= end)
        return nullptr;
    if (options.parallelLevels == 0 && options.requireUTF8) {
        // Every cut stands before a lead byte, so the parts of valid text are valid each, and the
        // parts of any other text are not all valid.
        if (!isValidUTF8(QByteArrayView(storage).sliced(start, end - start)))
            throw MarkdownDocumentBuffer::BufferError::invalidUTF8();
        // The whole part is checked once, where it stops splitting across threads. Clearing the
        // flag spares the recursion below from checking the same bytes again, and the other flag
        // hands the result on to the leaves.
        options.requireUTF8 = false;
        options.knownValidUTF8 = true;
    }
    if (end - start <= Leaf::maximumByteCount)
        return Node::makeLeafNode(Leaf::make(storage, start, end - start, options.knownValidUTF8));
    const qint64 mid = cutPosition(storage, start, end);
    if (options.parallelLevels == 0)
        return Node::makeBranch(buildRange(storage, start, mid, options), buildRange(storage, mid, end, options));
    // Both halves get the lowered count, so the number of parts doubles per level and each part
    // reaches the validation above when the count is 0.
    --options.parallelLevels;
    const auto buildLeft = [&storage, start, mid, options] { return buildRange(storage, start, mid, options); };
    std::future<NodePointer> left;
    try {
        // The explicit async policy asks for a real thread; the default one could defer the work
        // until get() and run the halves one after the other.
        left = std::async(std::launch::async, buildLeft);
    } catch (const std::system_error&) {
        // No thread to be had: the same build, on this one.
        NodePointer built = buildLeft();
        return Node::makeBranch(std::move(built), buildRange(storage, mid, end, options));
    }
    // The future waits in its destructor, so the storage outlives the left half even when the right
    // half throws.
    NodePointer right = buildRange(storage, mid, end, options);
    // get() rethrows what the left half threw, so invalid UTF-8 found on another thread reaches
    // the caller as it would on one thread.
    return Node::makeBranch(left.get(), std::move(right));
}

// Cuts near the middle, before a scalar's lead byte and never between CR and LF. Both halves are
// always non-empty, so building terminates even on bytes that are not UTF-8.
qint64 MarkdownDocumentBufferRope::cutPosition(QByteArrayView bytes, qint64 start, qint64 end)
{
    const qint64 mid = start + (end - start) / 2;
    qint64 cut = mid;
    // For 61 E2 82 AC the middle is 2, a continuation byte, so the cut moves back to 1, before the
    // whole three-byte character.
    while (cut > start && isContinuationByte(bytes[cut]))
        --cut;
    // For "a\r\nb" the middle is 2, between CR and LF, so the cut moves to 1 and the pair stays
    // whole in the right half. One step is enough, since CR is not a continuation byte.
    if (cut > start && isInsideCarriageReturnLineFeed(bytes, cut))
        --cut;
    if (cut > start)
        return cut;
    // Only malformed bytes get here (continuation bytes all the way back to `start`).
    cut = mid;
    while (cut < end && (isContinuationByte(bytes[cut]) || isInsideCarriageReturnLineFeed(bytes, cut)))
        ++cut;
    return cut < end ? cut : mid;
}

// Returns the ropes before and from `offset`, which has to be a leaf boundary: any other offset
// descends to a leaf and throws. With leaves of 4, 6 and 5 bytes, 10 gives ropes of 10 and 5
// bytes, while 7 throws. A null node gives two empty ropes whatever the offset.
std::pair<NodePointer, NodePointer> MarkdownDocumentBufferRope::splitRope(const NodePointer& node, qint64 offset)
{
    if (!node)
        return {nullptr, nullptr};
    if (offset == 0)
        return {nullptr, node};
    if (offset == node->rawByteCount)
        return {node, nullptr};
    if (node->isLeaf())
        throw std::logic_error("document rope split inside a leaf");
    const qint64 leftCount = node->left->rawByteCount;
    if (offset < leftCount) {
        auto [l, r] = splitRope(node->left, offset);
        // The left child's remainder still precedes the whole right child, so the two are joined
        // again; joinRopes evens out the heights that the cut left uneven.
        return {std::move(l), joinRopes(std::move(r), node->right)};
    }
    // An offset equal to leftCount comes here too and becomes 0, which returns the right child
    // uncut.
    auto [l, r] = splitRope(node->right, offset - leftCount);
    return {joinRopes(node->left, std::move(l)), std::move(r)};
}

// Concatenates two ropes, keeping neighbouring heights within one of each other. When one side is
// taller by more than one, the other is joined into its inner edge, and each branch on the way
// back up is rebalanced. The work therefore follows the height difference, not the size of the
// text.
NodePointer MarkdownDocumentBufferRope::joinRopes(NodePointer a, NodePointer b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->height > b->height + 1)
        return balancedBranch(a->left, joinRopes(a->right, std::move(b)));
    if (b->height > a->height + 1)
        return balancedBranch(joinRopes(std::move(a), b->left), b->right);
    return Node::makeBranch(std::move(a), std::move(b));
}

// Makes a branch of `p` and `q`, rotating once if one is too tall. It repairs a height difference
// of two, the most that a join one level down can leave; it does not even out arbitrary trees,
// which is the task of joinRopes.
NodePointer MarkdownDocumentBufferRope::balancedBranch(NodePointer p, NodePointer q)
{
    if (p->height > q->height + 1) {
        // These refer into `p`, so `p` must not be moved from while they are in use; only `q` is.
        // The mirrored case below moves `p` and keeps `q`.
        const NodePointer& s = p->left;
        const NodePointer& t = p->right;
        if (s->height >= t->height)
            return Node::makeBranch(s, Node::makeBranch(t, std::move(q)));
        // The inner child is the taller one, and a single rotation would only carry its height to
        // the other side. Splitting it gives one half to each new branch.
        return Node::makeBranch(Node::makeBranch(s, t->left), Node::makeBranch(t->right, std::move(q)));
    }
    if (q->height > p->height + 1) {
        const NodePointer& s = q->left;
        const NodePointer& t = q->right;
        if (t->height >= s->height)
            return Node::makeBranch(Node::makeBranch(std::move(p), s), t);
        return Node::makeBranch(Node::makeBranch(std::move(p), s->left), Node::makeBranch(s->right, t));
    }
    return Node::makeBranch(std::move(p), std::move(q));
}

std::optional<MarkdownDocumentBufferRope::LineEnding>
MarkdownDocumentBufferRope::lineEndingAtOrAfter(const NodePointer& node, qint64 utf16Offset)
{
    // The node's own firstLineEnding tells that a subtree has none, so such a subtree is not
    // entered.
    if (!node || !node->firstLineEnding)
        return std::nullopt;
    if (node->isLeaf())
        return node->leaf->lineEndingAtOrAfter(utf16Offset);
    const qint64 leftCount = node->left->utf16Count;
    if (utf16Offset < leftCount) {
        if (auto found = lineEndingAtOrAfter(node->left, utf16Offset))
            return found;
        // Whatever ending comes first in the right child is the answer once the left has none
        // left. With 10 units on the left, its last ending at 5 and a search from 8, no second
        // descent is needed.
        return node->right->firstLineEnding;
    }
    return lineEndingAtOrAfter(node->right, utf16Offset - leftCount);
}

void MarkdownDocumentBufferRope::copyRawBytes(const NodePointer& node, qint64 start, qint64 end, QByteArray& output)
{
    if (!node)
        return;
    // The range is clamped to the content, and copyRange drops one that is empty or reversed, so
    // out-of-range ends copy only the bytes that exist.
    copyRange(node.get(), std::max<qint64>(start, 0), std::min(end, node->rawByteCount), output);
}

// Needs a non-null rope and an offset below its byte count: the end offset also reaches the last
// leaf, where the index would equal the leaf's size.
quint8 MarkdownDocumentBufferRope::byteAtRawOffset(const NodePointer& node, qint64 offset)
{
    const LeafPosition position = leafAtRawOffset(node, offset);
    return quint8(position.leaf->data[offset - position.rawStart]);
}

std::pair<qint64, qint64> MarkdownDocumentBufferRope::leafRawRange(const NodePointer& node, qint64 offset)
{
    const LeafPosition position = leafAtRawOffset(node, offset);
    return {position.rawStart, position.rawStart + position.leaf->data.size()};
}

void MarkdownDocumentBufferRope::forEachLeaf(const NodePointer& node, const std::function<void(const Leaf&)>& visit)
{
    if (node)
        visitLeaves(node.get(), visit);
}

MarkdownDocumentBufferRope::LeafPosition MarkdownDocumentBufferRope::leafAtUTF16Offset(const NodePointer& node,
                                                                                       qint64 utf16Offset)
{
    LeafPosition position;
    const Node* current = node.get();
    qint64 remaining = utf16Offset;
    while (!current->isLeaf()) {
        const Node* left = current->left.get();
        // The strict comparison sends a boundary to the right. With leaves of 5 and 7 units,
        // offset 5 enters the second with 0 remaining and utf16Start 5. Each left subtree passed
        // by adds to both starts, so the result converts between the two units at the leaf's
        // start.
        if (remaining < left->utf16Count) {
            current = left;
        } else {
            remaining -= left->utf16Count;
            position.utf16Start += left->utf16Count;
            position.rawStart += left->rawByteCount;
            current = current->right.get();
        }
    }
    position.leaf = current->leaf.get();
    return position;
}

MarkdownDocumentBufferRope::LeafPosition MarkdownDocumentBufferRope::leafAtRawOffset(const NodePointer& node,
                                                                                     qint64 offset)
{
    LeafPosition position;
    const Node* current = node.get();
    qint64 remaining = offset;
    while (!current->isLeaf()) {
        const Node* left = current->left.get();
        // The same descent steered by bytes; it needs a non-null node as well.
        if (remaining < left->rawByteCount) {
            current = left;
        } else {
            remaining -= left->rawByteCount;
            position.utf16Start += left->utf16Count;
            position.rawStart += left->rawByteCount;
            current = current->right.get();
        }
    }
    position.leaf = current->leaf.get();
    return position;
}

bool MarkdownDocumentBufferRope::rootContentsEqual(const NodePointer& a, bool hasBOMa, const NodePointer& b,
                                                   bool hasBOMb)
{
    ChunkStream left(a, hasBOMa);
    ChunkStream right(b, hasBOMb);
    while (!left.atEnd() && !right.atEnd()) {
        // The two ropes may be cut into leaves differently, so only the overlap is compared.
        // Chunks of 3 and 5 bytes against one of 8 take two rounds, and each round uses up at
        // least one chunk.
        const qint64 common = std::min(left.chunk().size(), right.chunk().size());
        if (std::memcmp(left.chunk().data(), right.chunk().data(), size_t(common)) != 0)
            return false;
        left.consume(common);
        right.consume(common);
    }
    // If only one side has ended, the other is longer and the ropes differ.
    return left.atEnd() && right.atEnd();
}

bool MarkdownDocumentBufferRope::contentEqualsBytes(const NodePointer& node, QByteArrayView bytes, qint64 offset)
{
    ChunkStream stream(node, false);
    while (!stream.atEnd()) {
        const QByteArrayView chunk = stream.chunk();
        // The bound is tested before memcmp, which would otherwise read past `bytes`.
        if (offset + chunk.size() > bytes.size())
            return false;
        if (std::memcmp(chunk.data(), bytes.data() + offset, size_t(chunk.size())) != 0)
            return false;
        offset += chunk.size();
        stream.consume(chunk.size());
    }
    // Bytes left over after the last leaf make the result false; an empty rope matches only when
    // `offset` is already the end.
    return offset == bytes.size();
}

} // namespace lumaroo
