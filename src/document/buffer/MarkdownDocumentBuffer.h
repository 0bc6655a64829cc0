#pragma once

#include "document/buffer/DocumentTextRange.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumaroo {

class DocumentTextStorage;
struct MarkdownDocumentBufferNode;

// The text of one open document as an exact image of its file: the bytes as read, the UTF-8
// byte-order mark when the file had one, and every line break in its form on disk. Everyone else
// sees the LF view (every line break one LF) addressed by UTF-16 offsets; the buffer maps those back
// to bytes, so a save writes everything that was not edited back byte for byte.
//
// A value: copies share the immutable nodes of the rope, so snapshots are free and may be read on
// other threads while the owner goes on editing.
class MarkdownDocumentBuffer final {
public:
    enum class LineEnding { lf, crlf, cr };
    static constexpr std::array<LineEnding, 3> allLineEndings{LineEnding::lf, LineEnding::crlf, LineEnding::cr};
    // "\n", "\r\n" or "\r".
    static QString lineEndingRawValue(LineEnding ending);
    static std::optional<LineEnding> lineEndingFromRawValue(const QString& rawValue);
    static QByteArrayView lineEndingBytes(LineEnding ending);

    using NodePointer = std::shared_ptr<const MarkdownDocumentBufferNode>;

    // A UTF-16 range of the LF view; the same type the editors and the history use.
    using Range = DocumentTextRange;

    // The document at one moment. Equality compares the file images and the fallback line ending,
    // deciding from shared roots, lengths or hashes where it can before it reads bytes.
    struct Snapshot {
        NodePointer root;
        bool hasUTF8BOM = false;
        LineEnding fallbackLineEnding = LineEnding::lf;

        // The file image, as a save writes it.
        QByteArray snapshotRawData() const;
        // Whether the file image equals `data`; checks a file read back after a save.
        bool bufferEqualsData(QByteArrayView data) const;
        bool operator==(const Snapshot& other) const;
    };

    // What gives a file image's content its form beside the bytes themselves.
    struct Format {
        bool hasUTF8BOM = false;
        LineEnding fallbackLineEnding = LineEnding::lf;
        bool operator==(const Format&) const = default;
    };

    // The replacement of one byte range of the file image, with what it replaced and the facts about
    // the document that give those bytes their meaning; replayable for undo, redo and checkpoints.
    struct RawPatch {
        struct ByteRange {
            qint64 lowerBound = 0;
            qint64 upperBound = 0;
            bool operator==(const ByteRange&) const = default;
        };

        ByteRange rawByteRange;
        QByteArray expectedBytes;
        QByteArray replacementBytes;
        bool hasUTF8BOM = false;
        LineEnding fallbackLineEnding = LineEnding::lf;
        // The byte-order mark and fallback line ending the document has afterwards, when the patch
        // changes them: a file read again from disk may come back in another form than the one held, and
        // taking that form must be as undoable as taking its bytes. The range is in the file image before.
        std::optional<Format> resultingFormat;

        bool operator==(const RawPatch&) const = default;

        // JSON form: "rawByteRange" [lower, upper], "expectedBytes" and "replacementBytes" as Base64,
        // "hasUTF8BOM" a Boolean, "fallbackLineEnding" the line break itself; with a resulting format,
        // "resultingHasUTF8BOM" and "resultingFallbackLineEnding" in the same forms (both or neither).
        QJsonObject toJson() const;
        // Throws DecodingError for a missing key, a member of the wrong type, bad Base64, a reversed
        // range or an unknown line ending.
        static RawPatch fromJson(const QJsonObject& object);
    };

    // One member of a batch: a range of the unchanged LF view, the text it must hold and its replacement.
    struct CheckedReplacement {
        Range range;
        QString expectedText;
        QString replacementText;
        bool operator==(const CheckedReplacement&) const = default;
    };

    // Why the buffer refused. what() is the fixed English sentence the user sees.
    class BufferError final : public std::exception {
    public:
        enum class Case {
            rangeOutOfBounds,
            invalidUTF16Boundary,
            invalidRawByteBoundary,
            invalidUTF8,
            lineEndingBoundaryCollision,
            rawPatchContentMismatch,
            rawPatchMetadataMismatch,
            invalidBOMMetadata,
            invalidReplacementBatch,
        };

        static BufferError rangeOutOfBounds(Range range, qint64 utf16Count);
        static BufferError invalidUTF16Boundary(qint64 utf16Offset);
        static BufferError invalidRawByteBoundary(qint64 rawOffset);
        static BufferError invalidUTF8();
        static BufferError lineEndingBoundaryCollision();
        static BufferError rawPatchContentMismatch();
        static BufferError rawPatchMetadataMismatch();
        static BufferError invalidBOMMetadata();
        static BufferError invalidReplacementBatch();

        Case errorCase() const { return m_case; }
        // Payloads: the range and the document's UTF-16 length of rangeOutOfBounds; the offset of the
        // two boundary cases. Zero for the other cases.
        Range range() const { return m_range; }
        qint64 utf16Count() const { return m_utf16Count; }
        qint64 offset() const { return m_offset; }

        QString description() const;
        const char* what() const noexcept override { return m_message.c_str(); }

        bool operator==(const BufferError& other) const;

    private:
        BufferError(Case errorCase, Range range, qint64 utf16Count, qint64 offset);

        Case m_case;
        Range m_range;
        qint64 m_utf16Count = 0;
        qint64 m_offset = 0;
        std::string m_message;
    };

    // A malformed JSON form of a raw patch or line ending.
    class DecodingError final : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Builds a buffer from a file's bytes; the byte-order mark and the first line break are read from
    // them. Throws invalidUTF8. The buffer shares the bytes instead of copying them.
    static MarkdownDocumentBuffer makeDocumentBuffer(const QByteArray& data);
    // Builds a buffer from stored content: a whole file image with its recorded byte-order-mark flag and
    // fallback line ending. Throws invalidUTF8 or invalidBOMMetadata. Shares the bytes as above.
    static MarkdownDocumentBuffer makeDocumentBufferFromContent(const QByteArray& data, bool hasUTF8BOM,
                                                                LineEnding fallbackLineEnding);
    // Throws what makeDocumentBufferFromContent throws for the bytes, without building anything.
    static void checkContent(QByteArrayView data, bool hasUTF8BOM);

    // An empty document: no byte-order mark, no content, LF as fallback; the same as building from no bytes.
    MarkdownDocumentBuffer() = default;

    const Snapshot& baselineSnapshot() const { return m_baselineSnapshot; }
    void setBaselineSnapshot(Snapshot snapshot) { m_baselineSnapshot = std::move(snapshot); }
    const NodePointer& root() const { return m_root; }
    qint64 bomLength() const { return m_bomLength; }
    LineEnding fallbackLineEnding() const { return m_fallbackLineEnding; }
    qint64 lastEditReparsedByteCount() const { return m_lastEditReparsedByteCount; }
    Format format() const { return {m_bomLength != 0, m_fallbackLineEnding}; }

    qint64 utf16Count() const;
    Snapshot snapshot() const;
    QString documentBufferText() const;
    // Whether documentBufferText() equals `text`, decoded leaf by leaf without assembling either.
    bool documentBufferTextEquals(QStringView text) const;
    bool documentBufferTextEquals(const DocumentTextStorage& text) const;
    QString bufferText(qint64 location, qint64 length) const;
    qint64 rawOffsetForUTF16Offset(qint64 utf16Offset) const;
    qint64 utf16OffsetForRawOffset(qint64 rawOffset) const;
    void validateRange(qint64 location, qint64 length) const;
    // Whether the file images are the same bytes; the fallback line ending is not compared.
    bool bufferBytesEqualSnapshot(const Snapshot& snapshot) const;

    // Replaces a range of the LF view, writing the replacement's line breaks in the document's form,
    // and returns the raw patch applied; nothing when the LF view would not change.
    std::optional<RawPatch> makeRawPatch(qint64 location, qint64 length, const QString& replacementText,
                                         std::optional<LineEnding> preferredLineEnding = std::nullopt);
    // Applies a patch after checking that it fits this buffer: metadata, boundaries, the bytes it
    // expects, well-formed UTF-8 replacement bytes and the CR/LF seams at its edges.
    void applyRawPatch(const RawPatch& patch);
    static RawPatch invertedRawPatch(const RawPatch& patch);
    // Applies an ascending batch as one raw patch proven to give the same bytes as the members one by one.
    std::optional<RawPatch> applyCheckedReplacements(const std::vector<CheckedReplacement>& replacements);
    // Makes this buffer the file image `data`, in the form reading it from disk gives (its byte-order
    // mark, its first line break as fallback), through one raw patch over the bytes that differ, and
    // returns that patch; nothing when bytes and form are already those. Its bounds fall on boundaries
    // of both images, so they map to the same UTF-16 offset of the LF view before and after. Throws
    // invalidUTF8 and leaves the buffer as it was.
    std::optional<RawPatch> applyFileImage(const QByteArray& data);

private:
    qint64 contentByteCount() const;
    QByteArray contentBytes(qint64 start, qint64 end) const;

    Snapshot m_baselineSnapshot;
    NodePointer m_root;
    qint64 m_bomLength = 0;
    LineEnding m_fallbackLineEnding = LineEnding::lf;
    qint64 m_lastEditReparsedByteCount = 0;
};

} // namespace lumaroo
