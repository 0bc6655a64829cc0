#include "document/buffer/MarkdownDocumentBufferNode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace lumaroo {

namespace {

using LineEnding = MarkdownDocumentBuffer::LineEnding;
using Leaf = MarkdownDocumentBufferLeaf;
using Node = MarkdownDocumentBufferNode;

// One step of a walk through a leaf: a line break (CR LF counts as one) or one scalar.
struct Step {
    qint64 bytes = 1;
    qint64 units = 1;
    std::optional<LineEnding> ending;
};

// Reads the step at `position`; the step never reaches past `count`, whatever the bytes are, so
// malformed input can shorten a step but never make a walk leave its leaf.
inline Step stepAt(const uchar* bytes, qint64 position, qint64 count)
{
    const uchar lead = bytes[position];
    if (lead < 0x80) {
        if (lead == '\r') {
            if (position + 1 < count && bytes[position + 1] == '\n')
                return {2, 1, LineEnding::crlf};
            return {1, 1, LineEnding::cr};
        }
        if (lead == '\n')
            return {1, 1, LineEnding::lf};
        return {1, 1, std::nullopt};
    }
    const qint64 declared = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return {std::min(declared, count - position), declared == 4 ? 2 : 1, std::nullopt};
}

// Whether eight bytes are all ASCII other than CR and LF.
inline bool isPlainASCIIWord(const uchar* bytes)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highBits = 0x8080808080808080ULL;
    quint64 word;
    std::memcpy(&word, bytes, sizeof word);
    auto hasZeroByte = [](quint64 value) { return ((value - ones) & ~value & highBits) != 0; };
    return (word & highBits) == 0 && !hasZeroByte(word ^ (ones * '\n')) && !hasZeroByte(word ^ (ones * '\r'));
}

quint64 powerOfMultiplier(qint64 exponent)
{
    quint64 result = 1;
    quint64 base = Leaf::hashMultiplier;
    for (quint64 e = quint64(exponent); e != 0; e >>= 1) {
        if (e & 1)
            result *= base;
        base *= base;
    }
    return result;
}

// (b + 1) * P^(7 - k) for a byte b at place k of eight, so that eight bytes cost eight look-ups and
// one multiply on the chain instead of one multiply each.
constexpr std::array<std::array<quint64, 256>, 8> hashTerms = [] {
    std::array<std::array<quint64, 256>, 8> terms{};
    quint64 power = 1;
    for (int place = 7; place >= 0; --place) {
        for (unsigned b = 0; b < 256; ++b)
            terms[size_t(place)][b] = (quint64(b) + 1) * power;
        power *= Leaf::hashMultiplier;
    }
    return terms;
}();

// hash = sum of (b_i + 1) * P^(n-1-i), modulo 2^64; the same as the byte-by-byte definition.
quint64 polynomialHash(const uchar* bytes, qint64 count)
{
    constexpr quint64 p1 = Leaf::hashMultiplier;
    constexpr quint64 p2 = p1 * p1;
    constexpr quint64 p4 = p2 * p2;
    constexpr quint64 p8 = p4 * p4;
    quint64 hash = 0;
    qint64 i = 0;
    for (; i + 8 <= count; i += 8) {
        const uchar* b = bytes + i;
        const quint64 low = (hashTerms[0][b[0]] + hashTerms[1][b[1]]) + (hashTerms[2][b[2]] + hashTerms[3][b[3]]);
        const quint64 high = (hashTerms[4][b[4]] + hashTerms[5][b[5]]) + (hashTerms[6][b[6]] + hashTerms[7][b[7]]);
        hash = hash * p8 + (low + high);
    }
    for (; i < count; ++i)
        hash = hash * p1 + quint64(bytes[i]) + 1;
    return hash;
}

void countLineBreak(Leaf& leaf, LineEnding ending)
{
    switch (ending) {
    case LineEnding::lf:
        ++leaf.lfCount;
        break;
    case LineEnding::crlf:
        ++leaf.crlfCount;
        break;
    case LineEnding::cr:
        ++leaf.crCount;
        break;
    }
}

// The walk of a leaf whose LF view is its bytes: UTF-16 units, LFs and checkpoints, nothing copied.
// Each inner loop runs to the first step boundary at least checkpointSpacing bytes past the last
// checkpoint, which is where the next one stands.
qint64 walkWithoutCarriageReturns(Leaf& leaf, const uchar* raw, qint64 count, std::vector<Leaf::Newline>& newlines)
{
    qint64 position = 0;
    qint64 units = 0;
    qint64 lastCheckpoint = 0;
    while (position < count) {
        const qint64 runEnd = std::min(count, lastCheckpoint + Leaf::checkpointSpacing);
        while (position < runEnd) {
            if (position + 8 <= runEnd && isPlainASCIIWord(raw + position)) {
                position += 8;
                units += 8;
                continue;
            }
            // A word that is not plain ASCII is stepped through whole before the next word test,
            // so that mixed text does not pay for a failed test at every byte.
            const qint64 stop = std::min(runEnd, position + 8);
            while (position < stop) {
                const uchar lead = raw[position];
                if (lead < 0x80) {
                    if (lead == '\n') {
                        newlines.push_back({units, LineEnding::lf});
                        ++leaf.lfCount;
                    }
                    ++position;
                    ++units;
                    continue;
                }
                const qint64 declared = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                position += std::min(declared, count - position);
                units += declared == 4 ? 2 : 1;
            }
        }
        if (position < count) {
            leaf.checkpoints.push_back({position, units});
            lastCheckpoint = position;
        }
    }
    return units;
}

// How many bytes of a word have their high bit set, given no other bit is; a multiply adds the
// eight bits up in the top byte, as fast as a population count on any x86-64.
inline qint64 highBitCount(quint64 highBitsOnly)
{
    return qint64(((highBitsOnly >> 7) * 0x0101010101010101ULL) >> 56);
}

// The walk of valid UTF-8 without a CR. In valid text every byte that is not a continuation byte
// starts a scalar, so a word's UTF-16 units are its lead bytes plus one more for each four-byte
// lead, counted without stepping; only words with an LF are walked byte by byte, for the LF's offset.
qint64 walkValidWithoutCarriageReturns(Leaf& leaf, const uchar* raw, qint64 count, std::vector<Leaf::Newline>& newlines)
{
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highBits = 0x8080808080808080ULL;
    const auto hasLineFeed = [](quint64 word) {
        const quint64 v = word ^ (ones * '\n');
        return ((v - ones) & ~v & highBits) != 0;
    };
    qint64 position = 0;
    qint64 units = 0;
    qint64 lastCheckpoint = 0;
    while (position < count) {
        const qint64 runEnd = std::min(count, lastCheckpoint + Leaf::checkpointSpacing);
        while (position + 8 <= runEnd) {
            quint64 word;
            std::memcpy(&word, raw + position, sizeof word);
            if (hasLineFeed(word))
                break;
            // Bit 7 of each byte: set for 10xxxxxx, and for 1111xxxx.
            const quint64 continuations = word & ~(word << 1) & highBits;
            const quint64 fourByteLeads = word & (word << 1) & (word << 2) & (word << 3) & highBits;
            units += 8 - highBitCount(continuations) + highBitCount(fourByteLeads);
            position += 8;
        }
        // A word with an LF, or what is left before the checkpoint, byte by byte.
        const qint64 stop = std::min(runEnd, position + 8);
        for (; position < stop; ++position) {
            const uchar byte = raw[position];
            if (byte == '\n') {
                newlines.push_back({units, LineEnding::lf});
                ++leaf.lfCount;
            }
            units += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
        }
        if (position < runEnd)
            continue;
        // The checkpoint stands on the next scalar's first byte.
        while (position < count && (raw[position] & 0xC0) == 0x80)
            ++position;
        if (position < count) {
            leaf.checkpoints.push_back({position, units});
            lastCheckpoint = position;
        }
    }
    return units;
}

// The walk of a leaf with a CR: as above, step by step, building the LF view as it goes.
qint64 walkWithCarriageReturns(Leaf& leaf, const uchar* raw, qint64 count, std::vector<Leaf::Newline>& newlines)
{
    qint64 position = 0;
    qint64 units = 0;
    qint64 lastCheckpoint = 0;
    while (position < count) {
        // Plain ASCII is one byte and one unit per step; take a run of it at once, up to where the
        // next checkpoint would stand.
        const qint64 runEnd = std::min(count, lastCheckpoint + Leaf::checkpointSpacing);
        qint64 runStop = position;
        while (runStop + 8 <= runEnd && isPlainASCIIWord(raw + runStop))
            runStop += 8;
        while (runStop < runEnd && raw[runStop] < 0x80 && raw[runStop] != '\r' && raw[runStop] != '\n')
            ++runStop;
        if (runStop > position) {
            leaf.normalizedData.append(reinterpret_cast<const char*>(raw + position), runStop - position);
            units += runStop - position;
            position = runStop;
            if (position < count && position - lastCheckpoint >= Leaf::checkpointSpacing) {
                leaf.checkpoints.push_back({position, units});
                lastCheckpoint = position;
            }
            continue;
        }
        const Step step = stepAt(raw, position, count);
        if (step.ending) {
            newlines.push_back({units, *step.ending});
            countLineBreak(leaf, *step.ending);
            leaf.normalizedData.append('\n');
        } else {
            leaf.normalizedData.append(reinterpret_cast<const char*>(raw + position), step.bytes);
        }
        units += step.units;
        position += step.bytes;
        if (position < count && position - lastCheckpoint >= Leaf::checkpointSpacing) {
            leaf.checkpoints.push_back({position, units});
            lastCheckpoint = position;
        }
    }
    return units;
}

} // namespace

std::shared_ptr<const Leaf> Leaf::make(QByteArrayView bytes)
{
    const QByteArray storage = bytes.toByteArray();
    return make(storage, 0, storage.size());
}

std::shared_ptr<const Leaf> Leaf::make(const QByteArray& storage, qint64 start, qint64 count, bool knownValidUTF8)
{
    auto leaf = std::make_shared<Leaf>();
    leaf->storage = storage;
    leaf->data =
        start == 0 && count == storage.size() ? storage : QByteArray::fromRawData(storage.constData() + start, count);
    const auto* raw = reinterpret_cast<const uchar*>(leaf->data.constData());

    // Without a CR the LF view is the bytes themselves, so the leaf shares one buffer for both.
    const bool hasCarriageReturn = std::memchr(raw, '\r', size_t(count)) != nullptr;
    if (hasCarriageReturn)
        leaf->normalizedData.reserve(count);
    else
        leaf->normalizedData = leaf->data;

    // The line breaks are gathered in a scratch list and copied once at the end, so the leaf's own
    // list is allocated exactly once whatever its length.
    thread_local std::vector<Newline> newlines;
    newlines.clear();
    leaf->checkpoints.reserve(size_t(count / checkpointSpacing + 1));
    leaf->checkpoints.push_back({0, 0});
    const qint64 units = hasCarriageReturn ? walkWithCarriageReturns(*leaf, raw, count, newlines)
                         : knownValidUTF8  ? walkValidWithoutCarriageReturns(*leaf, raw, count, newlines)
                                           : walkWithoutCarriageReturns(*leaf, raw, count, newlines);
    leaf->newlines.assign(newlines.begin(), newlines.end());
    leaf->utf16Count = units;
    leaf->hash = polynomialHash(raw, count);
    leaf->hashFactor = powerOfMultiplier(count);
    return leaf;
}

std::optional<qint64> Leaf::rawOffsetForUTF16Offset(qint64 utf16Offset) const
{
    auto checkpoint = std::upper_bound(checkpoints.begin(), checkpoints.end(), utf16Offset,
                                       [](qint64 value, const Checkpoint& c) { return value < c.utf16Offset; });
    --checkpoint; // the first checkpoint is (0, 0), so one always precedes
    const auto* raw = reinterpret_cast<const uchar*>(data.constData());
    const qint64 count = data.size();
    qint64 position = checkpoint->rawOffset;
    qint64 units = checkpoint->utf16Offset;
    while (units < utf16Offset && position < count) {
        const Step step = stepAt(raw, position, count);
        units += step.units;
        position += step.bytes;
    }
    if (units != utf16Offset)
        return std::nullopt;
    return position;
}

std::optional<qint64> Leaf::utf16OffsetForRawOffset(qint64 rawOffset) const
{
    auto checkpoint = std::upper_bound(checkpoints.begin(), checkpoints.end(), rawOffset,
                                       [](qint64 value, const Checkpoint& c) { return value < c.rawOffset; });
    --checkpoint;
    const auto* raw = reinterpret_cast<const uchar*>(data.constData());
    const qint64 count = data.size();
    qint64 position = checkpoint->rawOffset;
    qint64 units = checkpoint->utf16Offset;
    while (position < rawOffset && position < count) {
        const Step step = stepAt(raw, position, count);
        units += step.units;
        position += step.bytes;
    }
    if (position != rawOffset)
        return std::nullopt;
    return units;
}

std::optional<LineEnding> Leaf::lineEndingAtOrAfter(qint64 utf16Offset) const
{
    auto newline = std::lower_bound(newlines.begin(), newlines.end(), utf16Offset,
                                    [](const Newline& n, qint64 value) { return n.utf16Offset < value; });
    if (newline == newlines.end())
        return std::nullopt;
    return newline->ending;
}

Node::Pointer Node::makeLeafNode(LeafPointer leaf)
{
    auto node = std::make_shared<Node>();
    node->height = 1;
    node->rawByteCount = leaf->data.size();
    node->normalizedByteCount = leaf->normalizedData.size();
    node->utf16Count = leaf->utf16Count;
    node->leafCount = 1;
    node->checkpointCount = qint64(leaf->checkpoints.size());
    node->maximumLeafByteCount = leaf->data.size();
    node->lfCount = leaf->lfCount;
    node->crlfCount = leaf->crlfCount;
    node->crCount = leaf->crCount;
    if (!leaf->newlines.empty()) {
        node->firstLineEnding = leaf->newlines.front().ending;
        node->lastLineEnding = leaf->newlines.back().ending;
    }
    node->lastByte = quint8(leaf->data.back());
    node->hash = leaf->hash;
    node->hashFactor = leaf->hashFactor;
    node->leaf = std::move(leaf);
    return node;
}

Node::Pointer Node::makeBranch(Pointer left, Pointer right)
{
    auto node = std::make_shared<Node>();
    node->height = std::max(left->height, right->height) + 1;
    node->rawByteCount = left->rawByteCount + right->rawByteCount;
    node->normalizedByteCount = left->normalizedByteCount + right->normalizedByteCount;
    node->utf16Count = left->utf16Count + right->utf16Count;
    node->leafCount = left->leafCount + right->leafCount;
    node->checkpointCount = left->checkpointCount + right->checkpointCount;
    node->maximumLeafByteCount = std::max(left->maximumLeafByteCount, right->maximumLeafByteCount);
    node->lfCount = left->lfCount + right->lfCount;
    node->crlfCount = left->crlfCount + right->crlfCount;
    node->crCount = left->crCount + right->crCount;
    node->firstLineEnding = left->firstLineEnding ? left->firstLineEnding : right->firstLineEnding;
    node->lastLineEnding = right->lastLineEnding ? right->lastLineEnding : left->lastLineEnding;
    node->lastByte = right->lastByte;
    node->hash = left->hash * right->hashFactor + right->hash;
    node->hashFactor = left->hashFactor * right->hashFactor;
    node->left = std::move(left);
    node->right = std::move(right);
    return node;
}

} // namespace lumaroo
