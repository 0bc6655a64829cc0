#include "markdown/projection/ContainedBlockUpdate.h"

#include "markdown/projection/LineClassification.h"
#include "markdown/syntax/CodeFenceScanner.h"
#include "markdown/syntax/MarkdownTextLines.h"

namespace lumaroo::VisualProjection {

namespace {

using Projection = MarkdownVisualProjection;
using Block = Projection::Block;
using BlockKind = Projection::BlockKind;
using Range = ProjectionRange;

bool isFencedBlock(const Block& block)
{
    return block.kind == BlockKind::source && block.fallbackReason == u"fenced-source";
}

// The length of the first `count` lines of `text` with their line feeds; none when it has fewer line feeds.
std::optional<qsizetype> headLength(QStringView text, int count)
{
    qsizetype end = 0;
    for (int k = 0; k < count; ++k) {
        const qsizetype lineFeed = text.indexOf(u'\n', end);
        if (lineFeed < 0)
            return std::nullopt;
        end = lineFeed + 1;
    }
    return end;
}

bool isRendererBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x0D || u == 0x2028 || u == 0x2029 || u == 0x85;
}

// Whether the preview renderer, starting outside code and math, reads `text` (whole lines ending in a line feed) as
// the builder reads a closed fence: the first line opens it, no inner line closes it, the last line closes it. The
// renderer then leaves the block with nothing open whatever the inner lines say, so the lines after the block read
// as they did before the edit. It splits lines at breaks the builder keeps inside one line and closes a fence on an
// indented line, which is where the two could part.
bool rendererReadsOneClosedFence(QStringView text)
{
    const QList<QStringView> lines = withoutLineFeed(text).split(u'\n');
    CodeFenceState fence;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        QStringView line = lines[k];
        if (line.endsWith(u'\r'))
            line.chop(1);
        for (const QChar c : line) {
            if (isRendererBreak(c))
                return false;
        }
        if (k == 0 && leadingIndentWidth(line) > 3)
            return false;
        const bool opensOrCloses = scanCodeFenceLine(trimmedWhiteSpace(line), fence);
        if (opensOrCloses != (k == 0 || k + 1 == lines.size()))
            return false;
    }
    return !fence.isOpen();
}

// Whether the projection of the block's text on its own is that block again, alone, and (unless nothing follows it)
// ends before the empty line after its last line feed, so that the next line stays outside it.
bool isSameBlockAlone(const ProjectionFragment& fragment, const Block& old, bool endsDocument)
{
    if (fragment.blocks.isEmpty())
        return false;
    const Block& block = fragment.blocks.first();
    if (block.kind != old.kind || block.fallbackReason != old.fallbackReason || block.sourceRange.location != 0)
        return false;
    const qsizetype n = fragment.sourceUTF16Count;
    if (block.sourceRange.end() != n)
        return false;
    if (fragment.blocks.size() == 1)
        return endsDocument;
    return fragment.blocks.size() == 2 && fragment.blocks[1].sourceRange == Range{n, 0};
}

} // namespace

std::optional<ProjectionFragment> containedBlockFragment(const MarkdownVisualProjection& old, qsizetype blockIndex,
                                                         ProjectionRange edit, QStringView replacement)
{
    if (blockIndex < 0 || blockIndex >= old.blocks.size())
        return std::nullopt;
    const Block block = old.blocks[blockIndex];
    const bool fence = isFencedBlock(block);
    if (!fence && block.kind != BlockKind::table)
        return std::nullopt;
    const Range range = block.sourceRange;
    if (edit.location < range.location || edit.end() > range.end())
        return std::nullopt;
    const QString oldText = old.source.sliced(range.location, range.length);
    QString newText = oldText;
    newText.replace(edit.location - range.location, edit.length, replacement.toString());

    // The blocks before this one read no further than its opening line (a fence) or its header and delimiter row (a
    // table, whose rows they only ask whether it is one); kept as they were, those blocks and this one's start stay.
    const std::optional<qsizetype> head = headLength(oldText, fence ? 1 : 2);
    if (!head || !QStringView(newText).startsWith(oldText.first(*head)))
        return std::nullopt;
    const bool endsDocument = blockIndex + 1 == old.blocks.size();
    if (!endsDocument) {
        // Without its last line feed the block would take in the next line.
        if (!newText.endsWith(u'\n'))
            return std::nullopt;
        // A table leaves the renderer in the same state whatever its rows say; a fence only when the renderer agrees
        // with the builder on where it opens and closes, before the edit and after.
        if (fence && (!rendererReadsOneClosedFence(oldText) || !rendererReadsOneClosedFence(newText)))
            return std::nullopt;
    }
    ProjectionFragment fragment(newText);
    if (!isSameBlockAlone(fragment, block, endsDocument))
        return std::nullopt;
    if (!endsDocument)
        fragment.dropTrailingEmptyBlock();
    return fragment;
}

} // namespace lumaroo::VisualProjection
