#pragma once

#include "document/buffer/MarkdownDocumentBufferNode.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>
#include <utility>

namespace lumaroo {

// The operations on the persistent, balanced rope of leaves behind MarkdownDocumentBuffer. Offsets
// here are rope offsets: bytes of content, the byte-order mark not counted.
class MarkdownDocumentBufferRope final {
public:
    using LineEnding = MarkdownDocumentBuffer::LineEnding;
    using NodePointer = MarkdownDocumentBufferNode::Pointer;
    using Leaf = MarkdownDocumentBufferLeaf;

    // Where a descent ended: the leaf and the rope and UTF-16 offsets at which it starts.
    struct LeafPosition {
        const Leaf* leaf = nullptr;
        qint64 rawStart = 0;
        qint64 utf16Start = 0;
    };

    MarkdownDocumentBufferRope() = delete;

    // A rope over `bytes` from `start` on. Its leaves share the bytes instead of copying them, so a
    // document keeps the very buffer it was read into. With `requireUTF8`, throws
    // BufferError::invalidUTF8 unless those bytes are valid UTF-8, checking each part of a large
    // build on the thread that builds it.
    static NodePointer buildRope(const QByteArray& bytes, qint64 start = 0, bool requireUTF8 = false);
    static std::pair<NodePointer, NodePointer> splitRope(const NodePointer& node, qint64 offset);
    static NodePointer joinRopes(NodePointer a, NodePointer b);

    static std::optional<LineEnding> lineEndingAtOrAfter(const NodePointer& node, qint64 utf16Offset);
    // Appends the content bytes of [start, end) to `output`.
    static void copyRawBytes(const NodePointer& node, qint64 start, qint64 end, QByteArray& output);
    static quint8 byteAtRawOffset(const NodePointer& node, qint64 offset);
    static std::pair<qint64, qint64> leafRawRange(const NodePointer& node, qint64 offset);
    static void forEachLeaf(const NodePointer& node, const std::function<void(const Leaf&)>& visit);

    // Descents. The offset at the very end of the content reaches the last leaf; an offset on a leaf
    // boundary reaches the leaf that starts there.
    static LeafPosition leafAtUTF16Offset(const NodePointer& node, qint64 utf16Offset);
    static LeafPosition leafAtRawOffset(const NodePointer& node, qint64 offset);

    // Whether two ropes, each optionally preceded by EF BB BF, hold the same bytes. Streams both sides
    // chunk by chunk without assembling either.
    static bool rootContentsEqual(const NodePointer& a, bool hasBOMa, const NodePointer& b, bool hasBOMb);
    // Whether the rope's content equals `bytes` from `offset` on, for exactly the rope's length.
    static bool contentEqualsBytes(const NodePointer& node, QByteArrayView bytes, qint64 offset);

private:
    static int parallelLevels(qint64 size);
    struct BuildOptions {
        int parallelLevels = 0;
        bool requireUTF8 = false;
        bool knownValidUTF8 = false;
    };
    static NodePointer buildRange(const QByteArray& storage, qint64 start, qint64 end, BuildOptions options);
    static qint64 cutPosition(QByteArrayView bytes, qint64 start, qint64 end);
    static NodePointer balancedBranch(NodePointer p, NodePointer q);
};

} // namespace lumaroo
