#pragma once

// Plain reference models that the buffer tests compare the rope against: they read the bytes one
// at a time and know nothing of leaves, checkpoints or hashes.

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/buffer/MarkdownDocumentBufferNode.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <map>
#include <optional>
#include <random>
#include <string>

namespace lumaroo::test {

// Unlike QString::fromUtf8, keeps a leading U+FEFF.
inline QString decodeKeepingByteOrderMark(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The LF view of content bytes: CR LF, then lone CR, as LF.
inline QString referenceLFView(const QByteArray& content)
{
    QByteArray bytes = content;
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    return decodeKeepingByteOrderMark(bytes);
}

// Every editable position of valid UTF-8 content, raw offset to UTF-16 offset: scalar boundaries
// except between the CR and the LF of a pair.
inline std::map<qint64, qint64> referenceBoundaries(const QByteArray& content)
{
    std::map<qint64, qint64> boundaries;
    qint64 units = 0;
    qint64 i = 0;
    const qint64 count = content.size();
    while (true) {
        boundaries[i] = units;
        if (i >= count)
            break;
        const uchar lead = uchar(content[i]);
        if (lead == '\r' && i + 1 < count && content[i + 1] == '\n') {
            i += 2;
            units += 1;
        } else if (lead < 0x80) {
            i += 1;
            units += 1;
        } else if (lead < 0xE0) {
            i += 2;
            units += 1;
        } else if (lead < 0xF0) {
            i += 3;
            units += 1;
        } else {
            i += 4;
            units += 2;
        }
    }
    return boundaries;
}

// Walks the rope and reports the first broken invariant, or an empty string.
inline std::string ropeInvariantViolation(const MarkdownDocumentBuffer::NodePointer& root)
{
    if (!root)
        return {};
    std::string violation;
    const MarkdownDocumentBufferLeaf* previous = nullptr;
    std::function<void(const MarkdownDocumentBufferNode&)> check = [&](const MarkdownDocumentBufferNode& node) {
        if (!violation.empty())
            return;
        if (node.isLeaf()) {
            const auto& leaf = *node.leaf;
            if (leaf.data.isEmpty() || leaf.data.size() > MarkdownDocumentBufferLeaf::maximumByteCount)
                violation = "leaf size " + std::to_string(leaf.data.size());
            else if (previous && previous->data.endsWith('\r') && leaf.data.startsWith('\n'))
                violation = "CR LF split across leaves";
            else if (node.rawByteCount != leaf.data.size() || node.utf16Count != leaf.utf16Count)
                violation = "leaf node counts";
            else if (leaf.checkpoints.empty() || leaf.checkpoints.front().rawOffset != 0)
                violation = "first checkpoint";
            previous = &leaf;
            return;
        }
        const auto& l = *node.left;
        const auto& r = *node.right;
        if (node.height != std::max(l.height, r.height) + 1)
            violation = "height";
        else if (std::abs(l.height - r.height) > 1)
            violation = "unbalanced branch";
        else if (node.rawByteCount != l.rawByteCount + r.rawByteCount ||
                 node.normalizedByteCount != l.normalizedByteCount + r.normalizedByteCount ||
                 node.utf16Count != l.utf16Count + r.utf16Count || node.leafCount != l.leafCount + r.leafCount ||
                 node.checkpointCount != l.checkpointCount + r.checkpointCount ||
                 node.lfCount != l.lfCount + r.lfCount || node.crlfCount != l.crlfCount + r.crlfCount ||
                 node.crCount != l.crCount + r.crCount)
            violation = "branch sums";
        else if (node.hash != l.hash * r.hashFactor + r.hash || node.hashFactor != l.hashFactor * r.hashFactor)
            violation = "branch hash";
        check(l);
        check(r);
    };
    check(*root);
    return violation;
}

// Random document text: ASCII, two-, three- and four-byte scalars, LF, CR LF and lone CR.
class RandomText final {
public:
    explicit RandomText(unsigned seed) : m_engine(seed) {}

    std::mt19937& engine() { return m_engine; }
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }

    QByteArray piece()
    {
        switch (uniform(0, 11)) {
        case 0:
            return "\n";
        case 1:
            return "\r\n";
        case 2:
            return "\r";
        case 3:
            return "\xC3\xA9"; // é
        case 4:
            return "\xE4\xB8\xAD"; // 中
        case 5:
            return "\xF0\x9F\x98\x80"; // an emoji, two UTF-16 units
        case 6:
            return "\xF0\x90\x8D\x88"; // another four-byte scalar
        default:
            return QByteArray(1, char('a' + uniform(0, 25)));
        }
    }

    QByteArray bytes(int pieces)
    {
        QByteArray result;
        for (int i = 0; i < pieces; ++i)
            result.append(piece());
        return result;
    }

private:
    std::mt19937 m_engine;
};

} // namespace lumaroo::test
