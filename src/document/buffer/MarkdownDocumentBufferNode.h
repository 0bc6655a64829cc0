#pragma once

#include "document/buffer/MarkdownDocumentBuffer.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumaroo {

// One immutable piece of a document's bytes, with everything the buffer needs to answer offset,
// line-break and equality questions about it without rescanning. Shared by every rope that holds it.
struct MarkdownDocumentBufferLeaf {
    using LineEnding = MarkdownDocumentBuffer::LineEnding;

    static constexpr qint64 maximumByteCount = 4096;
    // A checkpoint is set at the first step boundary this many bytes past the previous one, so a walk
    // from a checkpoint never covers more than 255 bytes plus one step.
    static constexpr qint64 checkpointSpacing = 256;
    static constexpr quint64 hashMultiplier = 0x100000001b3ULL;

    // Offsets inside one leaf, which never exceed its 4096 bytes, so that they fit in 16 bits: a
    // document holds a checkpoint every 256 bytes and an entry for each of its lines, and at full
    // width these lists alone came to a third of a byte for every byte of short-lined text.
    struct Checkpoint {
        quint16 rawOffset = 0;
        quint16 utf16Offset = 0;

        Checkpoint() = default;
        Checkpoint(qint64 raw, qint64 utf16) : rawOffset(quint16(raw)), utf16Offset(quint16(utf16)) {}
    };

    struct Newline {
        quint16 utf16Offset = 0;
        LineEnding ending = LineEnding::lf;

        Newline() = default;
        Newline(qint64 utf16, LineEnding lineEnding) : utf16Offset(quint16(utf16)), ending(lineEnding) {}
    };
    static_assert(maximumByteCount <= 0xFFFF, "leaf offsets are stored in 16 bits");

    // The leaf's bytes and their LF view. Both may borrow the memory of `storage`, a buffer shared by
    // many leaves (usually the whole file as read), which the leaf keeps alive.
    QByteArray data;
    QByteArray normalizedData;
    QByteArray storage;
    qint64 utf16Count = 0;
    std::vector<Checkpoint> checkpoints;
    std::vector<Newline> newlines;
    qint64 lfCount = 0;
    qint64 crlfCount = 0;
    qint64 crCount = 0;
    quint64 hash = 0;
    quint64 hashFactor = 1;

    // Builds a leaf over 1 to 4096 bytes. Scalar lengths come from lead bytes only; a malformed
    // sequence is cut short at the end of the leaf instead of being read past it.
    static std::shared_ptr<const MarkdownDocumentBufferLeaf> make(QByteArrayView bytes);
    // The same over `count` bytes of `storage` from `start`, sharing them instead of copying them.
    // The storage must own its memory (not come from QByteArray::fromRawData). `knownValidUTF8`
    // says the caller has checked that the bytes are whole scalars of valid UTF-8, which lets the
    // walk count a word at a time; the leaf is the same either way.
    static std::shared_ptr<const MarkdownDocumentBufferLeaf> make(const QByteArray& storage, qint64 start, qint64 count,
                                                                  bool knownValidUTF8 = false);

    // The raw offset inside this leaf of a UTF-16 offset inside its LF view, or nothing when the
    // offset falls between the two units of a four-byte scalar. The offset must be in [0, utf16Count].
    std::optional<qint64> rawOffsetForUTF16Offset(qint64 utf16Offset) const;
    // The UTF-16 offset of a raw offset inside this leaf, or nothing when the offset lies inside a
    // scalar or between the CR and LF of a pair. The offset must be in [0, data.size()].
    std::optional<qint64> utf16OffsetForRawOffset(qint64 rawOffset) const;
    // The first line break at or after a UTF-16 offset of this leaf.
    std::optional<LineEnding> lineEndingAtOrAfter(qint64 utf16Offset) const;
};

// A node of the document rope: a leaf node or a branch with two children. Every field is computed
// when the node is made and never changes afterwards.
struct MarkdownDocumentBufferNode {
    using LineEnding = MarkdownDocumentBuffer::LineEnding;
    using Pointer = std::shared_ptr<const MarkdownDocumentBufferNode>;
    using LeafPointer = std::shared_ptr<const MarkdownDocumentBufferLeaf>;

    LeafPointer leaf;
    Pointer left;
    Pointer right;
    int height = 1;
    qint64 rawByteCount = 0;
    qint64 normalizedByteCount = 0;
    qint64 utf16Count = 0;
    qint64 leafCount = 0;
    qint64 checkpointCount = 0;
    qint64 maximumLeafByteCount = 0;
    qint64 lfCount = 0;
    qint64 crlfCount = 0;
    qint64 crCount = 0;
    std::optional<LineEnding> firstLineEnding;
    std::optional<LineEnding> lastLineEnding;
    quint8 lastByte = 0;
    quint64 hash = 0;
    quint64 hashFactor = 1;

    bool isLeaf() const { return leaf != nullptr; }

    static Pointer makeLeafNode(LeafPointer leaf);
    static Pointer makeBranch(Pointer left, Pointer right);
};

} // namespace lumaroo
