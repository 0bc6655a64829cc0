/*
 * Keeps a document's raw UTF-8 bytes in a rope, without the byte order mark, and answers questions
 * about its LF view in UTF-16 offsets. Raw offsets seen by callers count the mark, so methods add
 * m_bomLength on the way out and subtract it before touching the rope. Single edits, batches and
 * whole-file images all become a RawPatch, which applyRawPatch checks in full before it swaps in a
 * new root. A patch carries the bytes it replaces, so a stale replay can be refused and an inverse
 * built. Batches and file images are tried on copies first, so a throw leaves the buffer as it
 * was.
 */
#include "document/buffer/MarkdownDocumentBuffer.h"

#include "document/buffer/DocumentTextStorage.h"
#include "document/buffer/MarkdownDocumentBufferNode.h"
#include "document/buffer/MarkdownDocumentBufferRope.h"
#include "document/buffer/TextReplacement.h"
#include "document/buffer/UTF8.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QStringDecoder>

#include <cstring>
#include <limits>

namespace lumaroo {

namespace {

using Buffer = MarkdownDocumentBuffer;
using LineEnding = Buffer::LineEnding;
using BufferError = Buffer::BufferError;
using Rope = MarkdownDocumentBufferRope;
using NodePointer = Buffer::NodePointer;

// The array below also holds a terminating zero, so the length is kept here and passed wherever
// the mark is compared or appended.
constexpr qint64 byteOrderMarkLength = 3;
constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

bool startsWithByteOrderMark(QByteArrayView data)
{
    // The size test comes first so that memcmp never reads past data shorter than three bytes.
    return data.size() >= byteOrderMarkLength && std::memcmp(data.data(), byteOrderMark, byteOrderMarkLength) == 0;
}

qint64 rawByteCount(const NodePointer& root)
{
    return root ? root->rawByteCount : 0;
}

// Every CR LF pair and every lone CR becomes one LF; all other bytes stay.
QByteArray lineBreaksAsLF(const QByteArray& bytes)
{
    // Without a CR the input is returned as it is, sharing its bytes rather than copying them.
    if (!bytes.contains('\r'))
        return bytes;
    QByteArray result;
    result.reserve(bytes.size());
    const qsizetype count = bytes.size();
    for (qsizetype i = 0; i < count; ++i) {
        const char byte = bytes[i];
        if (byte != '\r') {
            result.append(byte);
            continue;
        }
        result.append('\n');
        // Skips the LF of a pair just written, so "\r\n\r" becomes two LFs and not three.
        if (i + 1 < count && bytes[i + 1] == '\n')
            ++i;
    }
    return result;
}

// Expects bytes whose only line breaks are LF: a CR LF left in them would come out as CR CR LF
// when written as crlf.
QByteArray lineFeedsWrittenAs(const QByteArray& lfBytes, LineEnding ending)
{
    if (ending == LineEnding::lf)
        return lfBytes;
    return replacingEvery(lfBytes, "\n", Buffer::lineEndingBytes(ending));
}

// Equality of two ropes over content only: identity, then length and hash, then the bytes.
bool rootsHoldSameBytes(const NodePointer& a, const NodePointer& b)
{
    if (!a && !b)
        return true;
    // A null root matches only another null root; the length of the other side is not looked at.
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    // Different lengths or hashes settle the matter cheaply. Equal ones prove nothing, so the
    // bytes have the last word.
    if (a->rawByteCount != b->rawByteCount || a->hash != b->hash)
        return false;
    return Rope::rootContentsEqual(a, false, b, false);
}

// The range as the user sees it in messages: "{location, length}".
QString rangeDescription(Buffer::Range range)
{
    return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

// Each case uses only the arguments its wording needs; the factories below pass zeros or a default
// range for the others.
QString errorMessage(BufferError::Case errorCase, Buffer::Range range, qint64 utf16Count, qint64 offset)
{
    switch (errorCase) {
    case BufferError::Case::rangeOutOfBounds:
        return QStringLiteral("The edit range %1 is outside the document's %2 UTF-16 units.")
            .arg(rangeDescription(range))
            .arg(utf16Count);
    case BufferError::Case::invalidUTF16Boundary:
        return QStringLiteral("UTF-16 offset %1 splits a Unicode scalar.").arg(offset);
    case BufferError::Case::invalidRawByteBoundary:
        return QStringLiteral("Byte offset %1 is not an editable scalar or complete line-ending boundary.").arg(offset);
    case BufferError::Case::invalidUTF8:
        return QStringLiteral("The document is not valid UTF-8.");
    case BufferError::Case::lineEndingBoundaryCollision:
        return QStringLiteral("This edit would join separate CR and LF line endings. Include those line endings in "
                              "the replacement range.");
    case BufferError::Case::rawPatchContentMismatch:
        return QStringLiteral("The bytes to replay no longer match the recorded edit.");
    case BufferError::Case::rawPatchMetadataMismatch:
        return QStringLiteral("The recorded edit belongs to a different document interpretation.");
    case BufferError::Case::invalidBOMMetadata:
        return QStringLiteral("The recorded BOM metadata does not match the document bytes.");
    case BufferError::Case::invalidReplacementBatch:
        return QStringLiteral("The edits do not form an exact, non-overlapping source batch.");
    }
    return {};
}

} // namespace

// MARK: Line endings and ranges

QString Buffer::lineEndingRawValue(LineEnding ending)
{
    // The raw value is the line ending's own characters, not a name such as "crlf". Stored patches
    // hold this form and lineEndingFromRawValue reads it back.
    return QString::fromLatin1(lineEndingBytes(ending));
}

// Only an exact match counts, so "\n\n" gives nothing, which lineEndingMember turns into a
// decoding error.
std::optional<LineEnding> Buffer::lineEndingFromRawValue(const QString& rawValue)
{
    for (LineEnding ending : allLineEndings) {
        if (rawValue == lineEndingRawValue(ending))
            return ending;
    }
    return std::nullopt;
}

// The views point at string literals, which live as long as the program, so a caller may keep
// them.
QByteArrayView Buffer::lineEndingBytes(LineEnding ending)
{
    switch (ending) {
    case LineEnding::lf:
        return "\n";
    case LineEnding::crlf:
        return "\r\n";
    case LineEnding::cr:
        return "\r";
    }
    return "\n";
}

// MARK: Errors

Buffer::BufferError::BufferError(Case errorCase, Range range, qint64 utf16Count, qint64 offset)
    : m_case(errorCase), m_range(range), m_utf16Count(utf16Count), m_offset(offset),
      m_message(errorMessage(errorCase, range, utf16Count, offset).toStdString())
{
}

BufferError Buffer::BufferError::rangeOutOfBounds(Range range, qint64 utf16Count)
{
    return BufferError(Case::rangeOutOfBounds, range, utf16Count, 0);
}

BufferError Buffer::BufferError::invalidUTF16Boundary(qint64 utf16Offset)
{
    return BufferError(Case::invalidUTF16Boundary, {}, 0, utf16Offset);
}

// The offset is counted as the caller counts it, from the start of the file with the mark
// included.
BufferError Buffer::BufferError::invalidRawByteBoundary(qint64 rawOffset)
{
    return BufferError(Case::invalidRawByteBoundary, {}, 0, rawOffset);
}

BufferError Buffer::BufferError::invalidUTF8()
{
    return BufferError(Case::invalidUTF8, {}, 0, 0);
}

BufferError Buffer::BufferError::lineEndingBoundaryCollision()
{
    return BufferError(Case::lineEndingBoundaryCollision, {}, 0, 0);
}

BufferError Buffer::BufferError::rawPatchContentMismatch()
{
    return BufferError(Case::rawPatchContentMismatch, {}, 0, 0);
}

BufferError Buffer::BufferError::rawPatchMetadataMismatch()
{
    return BufferError(Case::rawPatchMetadataMismatch, {}, 0, 0);
}

BufferError Buffer::BufferError::invalidBOMMetadata()
{
    return BufferError(Case::invalidBOMMetadata, {}, 0, 0);
}

BufferError Buffer::BufferError::invalidReplacementBatch()
{
    return BufferError(Case::invalidReplacementBatch, {}, 0, 0);
}

QString Buffer::BufferError::description() const
{
    return QString::fromStdString(m_message);
}

bool Buffer::BufferError::operator==(const BufferError& other) const
{
    // The message is left out because it is built from these four values alone.
    return m_case == other.m_case && m_range == other.m_range && m_utf16Count == other.m_utf16Count &&
           m_offset == other.m_offset;
}

// MARK: Building

Buffer Buffer::makeDocumentBuffer(const QByteArray& data)
{
    Buffer buffer;
    // The mark itself is valid UTF-8, so checking the rest checks everything.
    buffer.m_bomLength = startsWithByteOrderMark(data) ? byteOrderMarkLength : 0;
    // Only the bytes behind the mark enter the rope. In a file with a mark, rope offset 0 is
    // therefore raw offset 3.
    buffer.m_root = Rope::buildRope(data, buffer.m_bomLength, /*requireUTF8=*/true);
    // The first line ending found becomes the fallback for later edits; text without a line break
    // keeps the member's initial value.
    if (buffer.m_root && buffer.m_root->firstLineEnding)
        buffer.m_fallbackLineEnding = *buffer.m_root->firstLineEnding;
    // Taken last, because a snapshot records the root, the mark and the fallback as they stand at
    // this moment.
    buffer.m_baselineSnapshot = buffer.snapshot();
    return buffer;
}

Buffer Buffer::makeDocumentBufferFromContent(const QByteArray& data, bool hasUTF8BOM, LineEnding fallbackLineEnding)
{
    // A missing mark is reported only for valid text, so that check runs first there; otherwise the
    // build checks the text as it goes, the mark itself being valid UTF-8.
    if (hasUTF8BOM && !startsWithByteOrderMark(data))
        checkContent(data, hasUTF8BOM);
    Buffer buffer;
    // With hasUTF8BOM set, data must include the mark itself. Without it, a leading U+FEFF counts
    // as content and stays in the rope.
    buffer.m_bomLength = hasUTF8BOM ? byteOrderMarkLength : 0;
    buffer.m_root = Rope::buildRope(data, buffer.m_bomLength, /*requireUTF8=*/true);
    buffer.m_fallbackLineEnding = fallbackLineEnding;
    buffer.m_baselineSnapshot = buffer.snapshot();
    return buffer;
}

void Buffer::checkContent(QByteArrayView data, bool hasUTF8BOM)
{
    // Runs before the mark test, so data with both faults is reported as invalid UTF-8.
    if (!isValidUTF8(data))
        throw BufferError::invalidUTF8();
    if (hasUTF8BOM && !startsWithByteOrderMark(data))
        throw BufferError::invalidBOMMetadata();
}

// MARK: Queries

qint64 Buffer::utf16Count() const
{
    return m_root ? m_root->utf16Count : 0;
}

qint64 Buffer::contentByteCount() const
{
    return rawByteCount(m_root);
}

// The bounds count from the first content byte, without the mark, which is why callers holding raw
// offsets subtract m_bomLength. An empty or reversed range gives no bytes.
QByteArray Buffer::contentBytes(qint64 start, qint64 end) const
{
    QByteArray bytes;
    if (end <= start)
        return bytes;
    bytes.reserve(end - start);
    Rope::copyRawBytes(m_root, start, end, bytes);
    return bytes;
}

Buffer::Snapshot Buffer::snapshot() const
{
    // Copies a root pointer and two small values, not the text. An edit gives the buffer another
    // root, so an earlier snapshot goes on naming the one it was taken with.
    return Snapshot{m_root, m_bomLength != 0, m_fallbackLineEnding};
}

QString Buffer::documentBufferText() const
{
    if (!m_root)
        return {};
    // Joining the LF bytes of all leaves and decoding them once gives the reference answer that
    // documentBufferTextEquals falls back on.
    QByteArray bytes;
    bytes.reserve(m_root->normalizedByteCount);
    Rope::forEachLeaf(m_root, [&](const MarkdownDocumentBufferLeaf& leaf) { bytes.append(leaf.normalizedData); });
    return decodeUTF8(bytes);
}

namespace {

// Whether the LF view of the rope is the text that `nextPiece` hands out piece by piece (an empty
// piece ends it). Leaves hold whole scalars, so decoding them one by one gives the text that
// decoding them joined would; only bytes that are not UTF-8, which no buffer ever holds, decode
// differently when cut apart. Nothing then when the decoder met any.
template <typename NextPiece> std::optional<bool> lfViewEquals(const NodePointer& root, NextPiece&& nextPiece)
{
    // Stateless keeps a broken sequence at the end of one leaf from leaking into the next.
    // ConvertInitialBom keeps a U+FEFF at the start of a leaf as a character, where the decoder
    // would otherwise drop it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    std::vector<QChar> units;
    QStringView piece = nextPiece();
    bool equal = true;
    Rope::forEachLeaf(root, [&](const MarkdownDocumentBufferLeaf& leaf) {
        // The walk itself does not stop at a mismatch, so the remaining leaves are passed over
        // here without being decoded.
        if (!equal || decoder.hasError())
            return;
        // requiredSpace is an upper bound, so the decoded view ends where appendToBuffer stopped
        // writing and not at the end of the buffer.
        units.resize(size_t(decoder.requiredSpace(leaf.normalizedData.size())));
        QStringView decoded(units.data(), decoder.appendToBuffer(units.data(), leaf.normalizedData) - units.data());
        // Leaves and pieces are cut independently, so each round compares as much as both still
        // have. A leaf "abc" against the pieces "ab" and "cd" compares two units, fetches the next
        // piece, compares one, and leaves "d" for the following leaf.
        while (equal && !decoded.isEmpty()) {
            if (piece.isEmpty())
                piece = nextPiece();
            const qsizetype common = std::min(decoded.size(), piece.size());
            // A common length of 0 means that the pieces ran out before the leaf did, which makes
            // the texts unequal.
            equal = common > 0 && decoded.first(common) == piece.first(common);
            decoded = decoded.sliced(common);
            piece = piece.sliced(common);
        }
    });
    if (decoder.hasError())
        return std::nullopt;
    // Text left over behind the last leaf also means unequal, be it the rest of this piece or one
    // not yet fetched. For an empty text this asks again after the end, so nextPiece must go on
    // giving empty pieces.
    return equal && piece.isEmpty() && nextPiece().isEmpty();
}

} // namespace

bool Buffer::documentBufferTextEquals(QStringView text) const
{
    bool handedOut = false;
    const std::optional<bool> equal = lfViewEquals(m_root, [&] {
        // The whole text is one piece; the second call and those after it give the empty piece
        // that marks the end.
        const QStringView piece = handedOut ? QStringView() : text;
        handedOut = true;
        return piece;
    });
    // Without a verdict from the leaf-by-leaf pass, the whole text is decoded in one go and
    // compared.
    return equal ? *equal : documentBufferText() == text;
}

bool Buffer::documentBufferTextEquals(const DocumentTextStorage& text) const
{
    DocumentTextStorage::LeafReader reader(text);
    const std::optional<bool> equal = lfViewEquals(m_root, [&] { return reader.next(); });
    return equal ? *equal : documentBufferText() == text.text();
}

QString Buffer::bufferText(qint64 location, qint64 length) const
{
    validateRange(location, length);
    const qint64 start = rawOffsetForUTF16Offset(location);
    // The sum cannot overflow, because validateRange has already bounded it by the document's
    // length.
    const qint64 end = rawOffsetForUTF16Offset(location + length);
    // The raw bytes are cut out first and converted afterwards. In "a\r\nb" without a mark, the
    // range {1, 1} covers raw bytes 1 to 3 and comes back as a single LF.
    return decodeUTF8(lineBreaksAsLF(contentBytes(start - m_bomLength, end - m_bomLength)));
}

qint64 Buffer::rawOffsetForUTF16Offset(qint64 utf16Offset) const
{
    const qint64 count = utf16Count();
    if (utf16Offset < 0 || utf16Offset > count)
        throw BufferError::rangeOutOfBounds({utf16Offset, 0}, count);
    // An empty document has passed the check above only with offset 0, which lies directly behind
    // the mark.
    if (!m_root)
        return m_bomLength;
    const auto position = Rope::leafAtUTF16Offset(m_root, utf16Offset);
    const auto inLeaf = position.leaf->rawOffsetForUTF16Offset(utf16Offset - position.utf16Start);
    // The leaf gives no answer for an offset between the two halves of a surrogate pair, since no
    // byte position corresponds to it.
    if (!inLeaf)
        throw BufferError::invalidUTF16Boundary(utf16Offset);
    // Adds up the mark, the start of the leaf and the place within it: with a mark, a leaf at rope
    // offset 120 and 6 bytes into it, that is 3 + 120 + 6 = 129.
    return m_bomLength + position.rawStart + *inLeaf;
}

qint64 Buffer::utf16OffsetForRawOffset(qint64 rawOffset) const
{
    // Offsets within the mark belong to no text: in a file with a mark, 0 to 2 are refused and 3
    // is the first valid one.
    if (rawOffset < m_bomLength)
        throw BufferError::invalidRawByteBoundary(rawOffset);
    const qint64 ropeOffset = rawOffset - m_bomLength;
    if (ropeOffset > contentByteCount())
        throw BufferError::invalidRawByteBoundary(rawOffset);
    // The content is empty here, so the check above has left 0 as the only possible rope offset.
    if (!m_root)
        return 0;
    const auto position = Rope::leafAtRawOffset(m_root, ropeOffset);
    const auto inLeaf = position.leaf->utf16OffsetForRawOffset(ropeOffset - position.rawStart);
    if (!inLeaf)
        throw BufferError::invalidRawByteBoundary(rawOffset);
    return position.utf16Start + *inLeaf;
}

void Buffer::validateRange(qint64 location, qint64 length) const
{
    const qint64 count = utf16Count();
    // Comparing length with count - location avoids the overflow that location + length could
    // suffer with huge arguments; the tests before it keep the difference from being negative.
    // Only bounds are checked, and offsets that split a scalar are left to
    // rawOffsetForUTF16Offset.
    if (location < 0 || length < 0 || location > count || length > count - location)
        throw BufferError::rangeOutOfBounds({location, length}, count);
}

bool Buffer::bufferBytesEqualSnapshot(const Snapshot& other) const
{
    const bool hasBOM = m_bomLength != 0;
    if (hasBOM == other.hasUTF8BOM)
        return rootsHoldSameBytes(m_root, other.root);
    // Just one side has a mark, yet both can stand for the same file bytes when the other side's
    // content begins with U+FEFF. The sizes are therefore compared with the mark counted in, and
    // then the bytes. The fallback line ending plays no part.
    const qint64 ownSize = m_bomLength + contentByteCount();
    const qint64 otherSize = (other.hasUTF8BOM ? byteOrderMarkLength : 0) + rawByteCount(other.root);
    if (ownSize != otherSize)
        return false;
    return Rope::rootContentsEqual(m_root, hasBOM, other.root, other.hasUTF8BOM);
}

// MARK: Snapshots

namespace {

// The bytes a buffer was built from, when its leaves still lie side by side in them from the first
// byte after the mark (if any) to the last: an unedited buffer's raw data, to share rather than copy.
std::optional<QByteArray> unchangedStorage(const NodePointer& root, qint64 prefix)
{
    const QByteArray* storage = nullptr;
    const char* next = nullptr;
    bool contiguous = true;
    Rope::forEachLeaf(root, [&](const MarkdownDocumentBufferLeaf& leaf) {
        // The first leaf names the array that the others must share, and sets where the content
        // has to begin in it.
        if (!storage) {
            storage = &leaf.storage;
            next = storage->constData() + prefix;
        }
        contiguous = contiguous && leaf.storage.constData() == storage->constData() && leaf.data.constData() == next;
        next += leaf.data.size();
    });
    // Contiguous leaves that stop short of the array's end cover only part of it, for instance
    // once the tail was deleted, so the array is not the file.
    if (!storage || !contiguous || storage->isEmpty() || next != storage->constEnd())
        return std::nullopt;
    // A patch can add a mark without touching the leaves, so the array must really begin with one
    // before it can stand for the whole file.
    if (prefix != 0 && !startsWithByteOrderMark(*storage))
        return std::nullopt;
    return *storage;
}

} // namespace

QByteArray Buffer::Snapshot::snapshotRawData() const
{
    if (std::optional<QByteArray> shared = unchangedStorage(root, hasUTF8BOM ? byteOrderMarkLength : 0))
        return *std::move(shared);
    // When the leaves do not fill one array, the file is put together from the mark and their raw
    // data, which keeps the line endings as found.
    QByteArray data;
    data.reserve((hasUTF8BOM ? byteOrderMarkLength : 0) + rawByteCount(root));
    if (hasUTF8BOM)
        data.append(byteOrderMark, byteOrderMarkLength);
    Rope::forEachLeaf(root, [&](const MarkdownDocumentBufferLeaf& leaf) { data.append(leaf.data); });
    return data;
}

namespace {

// Whether content without a mark begins with U+FEFF, which a save writes after a mark (savedFileBytes).
bool contentStartsWithMark(const NodePointer& root)
{
    // Content of fewer than three bytes cannot hold the mark, and copying three would run past its
    // end.
    if (rawByteCount(root) < byteOrderMarkLength)
        return false;
    QByteArray start;
    Rope::copyRawBytes(root, 0, byteOrderMarkLength, start);
    return startsWithByteOrderMark(start);
}

} // namespace

bool Buffer::Snapshot::bufferEqualsData(QByteArrayView data) const
{
    // The bytes a save writes for content that begins with U+FEFF and has no mark: a mark, then the content.
    if (!hasUTF8BOM && data.size() == byteOrderMarkLength + rawByteCount(root) && startsWithByteOrderMark(data) &&
        contentStartsWithMark(root))
        return Rope::contentEqualsBytes(root, data, byteOrderMarkLength);
    // Otherwise the data must be what snapshotRawData gives. Content of 10 bytes without a mark
    // that begins with U+FEFF thus equals both its own 10 bytes and the 13 with a mark in front.
    const qint64 prefix = hasUTF8BOM ? byteOrderMarkLength : 0;
    if (data.size() != prefix + rawByteCount(root))
        return false;
    if (hasUTF8BOM && !startsWithByteOrderMark(data))
        return false;
    return Rope::contentEqualsBytes(root, data, prefix);
}

bool Buffer::Snapshot::operator==(const Snapshot& other) const
{
    // Stricter than bufferBytesEqualSnapshot: a mark does not match a U+FEFF in the content, and
    // the fallback counts too, so snapshots of identical file bytes can still differ.
    if (hasUTF8BOM != other.hasUTF8BOM || fallbackLineEnding != other.fallbackLineEnding)
        return false;
    return rootsHoldSameBytes(root, other.root);
}

// MARK: Raw patches

std::optional<Buffer::RawPatch> Buffer::makeRawPatch(qint64 location, qint64 length, const QString& replacementText,
                                                     std::optional<LineEnding> preferredLineEnding)
{
    validateRange(location, length);
    const qint64 start = rawOffsetForUTF16Offset(location);
    const qint64 end = rawOffsetForUTF16Offset(location + length);
    QByteArray expected = contentBytes(start - m_bomLength, end - m_bomLength);
    const QByteArray replacementLF = lineBreaksAsLF(replacementText.toUtf8());
    // Both sides are compared in LF form, so replacing a CR LF with "\n" is no edit: no patch is
    // made and the bytes keep their line ending.
    if (replacementLF == lineBreaksAsLF(expected))
        return std::nullopt;

    // Chosen in order: the caller's wish, the nearest ending at or after the edit, the last one in
    // the document, the fallback. In "a\r\nb\nc" a break inserted at offset 0 is written as CR LF,
    // and one at offset 5 as LF.
    std::optional<LineEnding> ending = preferredLineEnding;
    if (!ending)
        ending = Rope::lineEndingAtOrAfter(m_root, location);
    if (!ending && m_root)
        ending = m_root->lastLineEnding;
    if (!ending)
        ending = m_fallbackLineEnding;

    RawPatch patch{{start, end},     std::move(expected),  lineFeedsWrittenAs(replacementLF, *ending),
                   m_bomLength != 0, m_fallbackLineEnding, std::nullopt};
    // Goes through the same checks as a replayed patch. An edit that would join a CR to an LF
    // throws here, before the buffer has changed.
    applyRawPatch(patch);
    return patch;
}

void Buffer::applyRawPatch(const RawPatch& patch)
{
    // The patch's offsets count the mark, so in a buffer whose mark differs they would point three
    // bytes off.
    if (patch.hasUTF8BOM != (m_bomLength != 0) || patch.fallbackLineEnding != m_fallbackLineEnding)
        throw BufferError::rawPatchMetadataMismatch();

    const qint64 lower = patch.rawByteRange.lowerBound;
    const qint64 upper = patch.rawByteRange.upperBound;
    // The results are dropped. The calls are made for their throw, when a bound lies outside the
    // content, inside a scalar or between the CR and LF of a pair.
    utf16OffsetForRawOffset(lower);
    utf16OffsetForRawOffset(upper);
    // Only a record read back from storage can be reversed; no bound is usable then.
    if (upper < lower)
        throw BufferError::invalidRawByteBoundary(upper);

    // From here on the bounds are rope offsets: in a file with a mark, raw 5 to 8 becomes 2 to 5.
    const qint64 a = lower - m_bomLength;
    const qint64 b = upper - m_bomLength;
    // The sizes are compared first, so bytes are copied out of the rope only when they can match.
    if (patch.expectedBytes.size() != b - a || contentBytes(a, b) != patch.expectedBytes)
        throw BufferError::rawPatchContentMismatch();

    // Stored patches are only as good as their storage; the rope must only ever hold UTF-8.
    const QByteArray& replacement = patch.replacementBytes;
    if (!isValidUTF8(replacement))
        throw BufferError::invalidUTF8();

    const qint64 contentSize = contentByteCount();
    // A lone CR before the range and a lone LF behind it are two line breaks. If they came to
    // touch they would read as one, and the LF view would lose a unit that the edit never named.
    const bool carriageReturnBefore = a > 0 && Rope::byteAtRawOffset(m_root, a - 1) == '\r';
    const bool lineFeedAfter = b < contentSize && Rope::byteAtRawOffset(m_root, b) == '\n';
    if (replacement.isEmpty()) {
        // Deleting "x" from "\rx\n" is such a case.
        if (carriageReturnBefore && lineFeedAfter)
            throw BufferError::lineEndingBoundaryCollision();
    } else if ((carriageReturnBefore && replacement.front() == '\n') || (replacement.back() == '\r' && lineFeedAfter)) {
        // Each seam is checked on its own: "\nA" must not follow a lone CR, and "A\r" must not
        // precede a lone LF.
        throw BufferError::lineEndingBoundaryCollision();
    }

    // Rebuild from the start of the leaf holding `a` to the end of the leaf holding the last replaced
    // byte, so the new leaves start and end on old leaf boundaries and everything else is shared.
    qint64 stretchStart = 0;
    qint64 stretchEnd = 0;
    if (m_root) {
        stretchStart = Rope::leafRawRange(m_root, a).first;
        // Using b - 1 keeps a range that ends on a leaf boundary from pulling in the next leaf.
        // With leaves 0 to 100 and 100 to 200, replacing 40 to 100 rebuilds only the first. For an
        // insertion a equals b, and max picks the leaf at a.
        stretchEnd = Rope::leafRawRange(m_root, std::max(a, b - 1)).second;
    }
    QByteArray stretch;
    stretch.reserve((a - stretchStart) + replacement.size() + (stretchEnd - b));
    Rope::copyRawBytes(m_root, stretchStart, a, stretch);
    stretch.append(replacement);
    Rope::copyRawBytes(m_root, b, stretchEnd, stretch);

    auto [left, rest] = Rope::splitRope(m_root, stretchStart);
    // rest begins at stretchStart, so this cut is measured from there: a stretch from 100 to 250
    // is cut off at 150. The middle part is dropped in favour of the rebuilt stretch.
    auto [replaced, right] = Rope::splitRope(rest, stretchEnd - stretchStart);
    m_root = Rope::joinRopes(Rope::joinRopes(std::move(left), Rope::buildRope(stretch)), std::move(right));
    // Counts the whole rebuilt stretch and not just the replacement: inserting one byte into a
    // leaf of 100 gives 101.
    m_lastEditReparsedByteCount = stretch.size();
    // The rope holds the content without the mark, so a change of form moves no leaf.
    if (patch.resultingFormat) {
        m_bomLength = patch.resultingFormat->hasUTF8BOM ? byteOrderMarkLength : 0;
        m_fallbackLineEnding = patch.resultingFormat->fallbackLineEnding;
    }
}

Buffer::RawPatch Buffer::invertedRawPatch(const RawPatch& patch)
{
    RawPatch inverse;
    // The inverse starts where the replacement stands afterwards: behind the mark the patch leaves.
    qint64 lower = patch.rawByteRange.lowerBound;
    // A patch at raw offset 10 that drops the mark is undone at 7, and one that adds a mark is
    // undone at 13.
    if (patch.resultingFormat)
        lower += (patch.resultingFormat->hasUTF8BOM ? byteOrderMarkLength : 0) -
                 (patch.hasUTF8BOM ? byteOrderMarkLength : 0);
    inverse.rawByteRange.lowerBound = lower;
    // A stored patch can carry any bound; an inverse whose end does not fit can never apply, and
    // saturating keeps it that way instead of wrapping around.
    qint64 upper = 0;
    if (__builtin_add_overflow(lower, qint64(patch.replacementBytes.size()), &upper))
        upper = std::numeric_limits<qint64>::max();
    inverse.rawByteRange.upperBound = upper;
    // Old and new bytes trade places, so undoing first checks that the replacement is still there
    // before it brings the old bytes back.
    inverse.expectedBytes = patch.replacementBytes;
    inverse.replacementBytes = patch.expectedBytes;
    if (patch.resultingFormat) {
        // The formats trade places as well: the inverse expects the form the patch leaves behind
        // and restores the one it found.
        inverse.hasUTF8BOM = patch.resultingFormat->hasUTF8BOM;
        inverse.fallbackLineEnding = patch.resultingFormat->fallbackLineEnding;
        inverse.resultingFormat = Format{patch.hasUTF8BOM, patch.fallbackLineEnding};
    } else {
        inverse.hasUTF8BOM = patch.hasUTF8BOM;
        inverse.fallbackLineEnding = patch.fallbackLineEnding;
    }
    return inverse;
}

std::optional<Buffer::RawPatch> Buffer::applyCheckedReplacements(const std::vector<CheckedReplacement>& replacements)
{
    // Besides being refused as a batch, an empty list would leave front() and back() below without
    // an element.
    if (replacements.empty())
        throw BufferError::invalidReplacementBatch();

    const qint64 count = utf16Count();
    for (size_t i = 0; i < replacements.size(); ++i) {
        const CheckedReplacement& replacement = replacements[i];
        const Range& range = replacement.range;
        validateRange(range.location, range.length);
        // The expected text is compared with the LF view, so it must be given with LF line breaks.
        // All ranges refer to the document before the batch.
        if (bufferText(range.location, range.length) != replacement.expectedText)
            throw BufferError::rawPatchContentMismatch();
        if (i == 0)
            continue;
        const Range& previous = replacements[i - 1].range;
        // Starts must rise strictly, but ranges may touch: {0, 2} then {2, 1} passes, while {0, 2}
        // then {1, 1} fails, and so do two insertions at the same offset.
        if (range.location <= previous.location || range.location < previous.location + previous.length)
            throw BufferError::invalidReplacementBatch();
    }

    const qint64 spanLocation = replacements.front().range.location;
    const qint64 spanLength = replacements.back().range.location + replacements.back().range.length - spanLocation;
    const qint64 spanStart = rawOffsetForUTF16Offset(spanLocation);
    const qint64 spanEnd = rawOffsetForUTF16Offset(spanLocation + spanLength);

    Buffer oneByOne = *this;
    // Working from last to first keeps the offsets still to come valid. Going forwards, replacing
    // {0, 1} with three units would move a later {5, 1} to offset 7.
    for (auto replacement = replacements.rbegin(); replacement != replacements.rend(); ++replacement) {
        oneByOne.makeRawPatch(replacement->range.location, replacement->range.length, replacement->replacementText,
                              std::nullopt);
    }

    // All growth lies inside the span, so the change in the document's length is the change in the
    // span's: a span of 6 in a document going from 20 to 23 units becomes 9.
    const qint64 newSpanLength = spanLength + (oneByOne.utf16Count() - count);
    const qint64 newSpanEnd = oneByOne.rawOffsetForUTF16Offset(spanLocation + newSpanLength);
    QByteArray oldBytes = contentBytes(spanStart - m_bomLength, spanEnd - m_bomLength);
    // spanStart serves for both buffers, because nothing in front of the span has changed.
    QByteArray newBytes = oneByOne.contentBytes(spanStart - m_bomLength, newSpanEnd - m_bomLength);
    // A batch that leaves the LF view as it was is no edit, as a single replacement is not: the bytes
    // stay as found, line endings included, even where the members alone would have written others.
    if (bufferText(spanLocation, spanLength) == oneByOne.bufferText(spanLocation, newSpanLength))
        return std::nullopt;

    RawPatch combined{{spanStart, spanEnd}, std::move(oldBytes),  std::move(newBytes),
                      m_bomLength != 0,     m_fallbackLineEnding, std::nullopt};
    Buffer combinedResult = *this;
    // Replays the combined patch on a second copy and compares, so the patch handed back is known
    // to do in one step what the members did one by one.
    combinedResult.applyRawPatch(combined);
    if (!(combinedResult.snapshot() == oneByOne.snapshot()))
        throw BufferError::invalidReplacementBatch();

    *this = std::move(oneByOne);
    return combined;
}

namespace {

// Whether `offset` of the content bytes may bound a patch: not inside a scalar, not between the CR and
// the LF of one line break.
bool isContentBoundary(const QByteArray& content, qint64 offset)
{
    // Both ends of the content are boundaries. Testing them first also keeps the two index
    // accesses below in range.
    if (offset <= 0 || offset >= content.size())
        return true;
    const char byte = content[offset];
    // UTF-8 continuation bytes have the bit form 10xxxxxx, so such a byte at the offset means that
    // a scalar would be cut: é is C3 A9, and A9 & C0 is 80.
    if ((static_cast<unsigned char>(byte) & 0xC0) == 0x80)
        return false;
    return !(content[offset - 1] == '\r' && byte == '\n');
}

} // namespace

std::optional<Buffer::RawPatch> Buffer::applyFileImage(const QByteArray& data)
{
    // Building the target checks the data as UTF-8, so an unreadable file throws before this
    // buffer is touched.
    const Buffer target = makeDocumentBuffer(data);
    const QByteArray before = contentBytes(0, contentByteCount());
    const QByteArray after = target.contentBytes(0, target.contentByteCount());

    // The bytes both images share at the start and at the end stay; bounds move outwards until they
    // split nothing in either image, so neither seam can join a CR to an LF.
    const qint64 shorter = std::min(before.size(), after.size());
    // Going from "abXcd" to "abYYcd", the prefix and the suffix both come to 2, and the patch
    // replaces "X" with "YY".
    qint64 prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    // Going from é (C3 A9) to è (C3 A8), the shared C3 gives a prefix of 1, which steps back to 0.
    // The loop ends there at the latest, since 0 is a boundary in both images.
    while (!isContentBoundary(before, prefix) || !isContentBoundary(after, prefix))
        --prefix;
    qint64 suffix = 0;
    // The suffix may use only what the prefix has left, or the two would overlap in the shorter
    // image. From "aa" to "aaa" the prefix is 2 and the suffix 0, so the patch inserts "a" at the
    // end.
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    while (!isContentBoundary(before, before.size() - suffix) || !isContentBoundary(after, after.size() - suffix))
        --suffix;

    RawPatch patch;
    // Both bounds are content offsets, so the mark the buffer has now, not the target's, is added
    // to make them raw offsets.
    patch.rawByteRange = {prefix + m_bomLength, before.size() - suffix + m_bomLength};
    patch.expectedBytes = before.mid(prefix, before.size() - suffix - prefix);
    patch.replacementBytes = after.mid(prefix, after.size() - suffix - prefix);
    patch.hasUTF8BOM = m_bomLength != 0;
    patch.fallbackLineEnding = m_fallbackLineEnding;
    if (target.format() != format())
        patch.resultingFormat = target.format();
    // A file that differs only in its mark or fallback still gives a patch, one with no bytes and
    // a resulting format.
    if (!patch.resultingFormat && patch.expectedBytes == patch.replacementBytes)
        return std::nullopt;

    // Applied to a copy and compared with the target, so this buffer changes only once the patch
    // has proved to give the file's exact state.
    Buffer next = *this;
    next.applyRawPatch(patch);
    if (!(next.snapshot() == target.snapshot()))
        throw BufferError::invalidReplacementBatch();
    *this = std::move(next);
    return patch;
}

// MARK: JSON form of a raw patch

QJsonObject Buffer::RawPatch::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("rawByteRange"), QJsonArray{rawByteRange.lowerBound, rawByteRange.upperBound});
    // Base64 text is pure ASCII, so the Latin-1 conversion loses nothing.
    object.insert(QStringLiteral("expectedBytes"), QString::fromLatin1(expectedBytes.toBase64()));
    object.insert(QStringLiteral("replacementBytes"), QString::fromLatin1(replacementBytes.toBase64()));
    object.insert(QStringLiteral("hasUTF8BOM"), hasUTF8BOM);
    object.insert(QStringLiteral("fallbackLineEnding"), lineEndingRawValue(fallbackLineEnding));
    // Both members are written or neither, which fromJson insists on when reading.
    if (resultingFormat) {
        object.insert(QStringLiteral("resultingHasUTF8BOM"), resultingFormat->hasUTF8BOM);
        object.insert(QStringLiteral("resultingFallbackLineEnding"),
                      lineEndingRawValue(resultingFormat->fallbackLineEnding));
    }
    return object;
}

namespace {

QJsonValue requiredMember(const QJsonObject& object, const char* key)
{
    const auto found = object.constFind(QLatin1String(key));
    // Absence is reported here, apart from a wrong type, so the readers below only have to check
    // what kind of value they got.
    if (found == object.constEnd())
        throw Buffer::DecodingError(std::string("raw patch: missing key ") + key);
    return *found;
}

qint64 integerValue(const QJsonValue& value)
{
    // toInteger gives its default for anything that is not an integral number in range; two
    // different defaults tell such a value apart from a real one.
    const qint64 first = value.toInteger(0);
    // For 2.5 the two calls give 0 and 1, which differ; for 7 both give 7. isDouble holds for
    // integers too, since JSON has a single number type.
    if (!value.isDouble() || first != value.toInteger(1))
        throw Buffer::DecodingError("raw patch: rawByteRange holds a value that is not an integer");
    return first;
}

QByteArray base64Member(const QJsonObject& object, const char* key)
{
    const QJsonValue value = requiredMember(object, key);
    if (!value.isString())
        throw Buffer::DecodingError(std::string("raw patch: ") + key + " is not a string");
    // Decoding stops at a character that is not Base64 instead of skipping it, so damaged text
    // throws rather than turning into other bytes.
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw Buffer::DecodingError(std::string("raw patch: ") + key + " is not Base64");
    return *decoded;
}

} // namespace

bool boolMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = requiredMember(object, key);
    if (!value.isBool())
        throw Buffer::DecodingError(std::string("raw patch: ") + key + " is not a Boolean");
    return value.toBool();
}

LineEnding lineEndingMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = requiredMember(object, key);
    // A value that is not a string takes the same path as an unknown ending, so both give the one
    // error below.
    const auto lineEnding = value.isString() ? Buffer::lineEndingFromRawValue(value.toString()) : std::nullopt;
    if (!lineEnding)
        throw Buffer::DecodingError(std::string("raw patch: ") + key + " is not a line ending");
    return *lineEnding;
}

// Checks only the shape of the record. Whether its offsets and bytes fit a document is decided by
// applyRawPatch.
Buffer::RawPatch Buffer::RawPatch::fromJson(const QJsonObject& object)
{
    RawPatch patch;
    const QJsonValue range = requiredMember(object, "rawByteRange");
    if (!range.isArray() || range.toArray().size() != 2)
        throw DecodingError("raw patch: rawByteRange is not a pair of integers");
    patch.rawByteRange.lowerBound = integerValue(range.toArray().at(0));
    patch.rawByteRange.upperBound = integerValue(range.toArray().at(1));
    // Equal bounds pass, because an insertion replaces no bytes.
    if (patch.rawByteRange.lowerBound > patch.rawByteRange.upperBound)
        throw DecodingError("raw patch: rawByteRange is reversed");

    patch.expectedBytes = base64Member(object, "expectedBytes");
    patch.replacementBytes = base64Member(object, "replacementBytes");

    patch.hasUTF8BOM = boolMember(object, "hasUTF8BOM");
    patch.fallbackLineEnding = lineEndingMember(object, "fallbackLineEnding");
    const bool changesMark = object.contains(QLatin1String("resultingHasUTF8BOM"));
    // A record with neither key leaves the format as it is; one key without the other is refused.
    if (changesMark != object.contains(QLatin1String("resultingFallbackLineEnding")))
        throw DecodingError("raw patch: a resulting format needs both its members");
    if (changesMark)
        patch.resultingFormat =
            Format{boolMember(object, "resultingHasUTF8BOM"), lineEndingMember(object, "resultingFallbackLineEnding")};
    return patch;
}

} // namespace lumaroo
