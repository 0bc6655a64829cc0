#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QString>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

namespace lumaroo {

// The editors' view of a document's text (LF line endings) as a persistent rope. Leaves hold at most
// 4096 UTF-8 bytes and are cut only between Unicode scalars; every question is answered in UTF-16
// offsets. A change builds new nodes along the path it touches and shares the rest, so a copy costs
// one reference count and an earlier value stays valid however the text moves on.
//
// An unpaired surrogate, which well-formed text never holds, is measured as one scalar of three
// UTF-8 bytes (the size of its replacement character) so that nothing here can read past a leaf.
class DocumentTextStorage {
public:
    static constexpr qint64 maximumLeafBytes = 4096;

    // Never changed after construction: copies of a storage, on any thread, share nodes freely.
    struct Node {
        std::shared_ptr<const Node> left;  // absent in a leaf
        std::shared_ptr<const Node> right; // absent in a leaf
        QString leaf;                      // the text of a leaf; empty in an inner node
        qint64 utf16Count = 0;
        qint64 byteCount = 0;
        qint64 height = 1;
        qint64 leafCount = 1;

        bool isLeaf() const { return !left; }
    };
    using NodePointer = std::shared_ptr<const Node>;

    // Hands out the text leaf by leaf, first to last, without copying it; an empty view marks the
    // end. The storage must outlive the reader.
    class LeafReader final {
    public:
        explicit LeafReader(const DocumentTextStorage& storage);
        QStringView next();

    private:
        std::vector<const Node*> m_pending;
    };

    DocumentTextStorage() = default;
    explicit DocumentTextStorage(const QString& text);

    const NodePointer& root() const { return m_root; }
    qint64 utf16Count() const { return m_root ? m_root->utf16Count : 0; }
    qint64 byteCount() const { return m_root ? m_root->byteCount : 0; }

    // True when the range lies inside the text and both of its ends fall between Unicode scalars.
    bool isValidRange(qint64 location, qint64 length) const;
    bool isValidRange(DocumentTextRange range) const { return isValidRange(range.location, range.length); }
    bool isScalarBoundary(qint64 utf16Offset) const;

    // Appends the text of lower ..< upper. Both ends must be scalar boundaries inside the text; a
    // caller that has not checked them with isValidRange has a bug, and the program stops.
    void appendText(qint64 lower, qint64 upper, QString& target) const;
    QString text() const;
    QString text(qint64 location, qint64 length) const;

    // Whether the range holds exactly the expected text, unit for unit (so byte for byte in UTF-8;
    // canonically equivalent but different text does not match). Throws
    // DocumentTransactionError::Case::invalidRange for a range that isValidRange rejects.
    bool textMatches(QStringView expected, qint64 location, qint64 length) const;

    // A new storage with the range replaced; this one is left as it was. The range must be valid.
    DocumentTextStorage replacingRange(qint64 location, qint64 length, const QString& replacement) const;

    // The part before and the part from the offset, either possibly absent.
    static std::pair<NodePointer, NodePointer> splitNode(const NodePointer& node, qint64 utf16Offset);
    // Joins two subtrees (left first) into one balanced subtree; merges only two small leaves.
    static NodePointer concatenateNodes(const NodePointer& left, const NodePointer& right);

    static qint64 utf8ByteCount(QStringView text);
    static bool isWellFormedUTF16(QStringView text);

    // Equal texts, however the two ropes are cut into leaves.
    bool operator==(const DocumentTextStorage& other) const;

private:
    explicit DocumentTextStorage(NodePointer root) : m_root(std::move(root)) {}

    NodePointer m_root;
};

} // namespace lumaroo
