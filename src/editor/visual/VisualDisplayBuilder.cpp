/*
 * Turns a projection into styled text and carries that text into a QTextDocument. A build layers
 * quote depth, source fallback and font scaling over the projected runs and adds the object
 * formats last. Paragraph metrics travel inside the character formats until blockFormat turns the
 * format at a line's start into margins, indents and tabs. One path writes a display into an empty
 * document line by line; the other compares it with a filled document and writes just the
 * differences.
 */
#include "editor/visual/VisualDisplayBuilder.h"

#include "editor/visual/ProjectionAttributedString.h"
#include "editor/visual/VisualTextStyling.h"
#include "editor/visual/tables/VisualTableObject.h"
#include "platform/localization/Localization.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace lumaroo {

namespace {

using Range = ProjectionRange;

// The format that decides a line's block format: its first character's, or for the empty line after a final line
// break the break's own, so that a document built whole and one restyled in place agree on it.
QTextCharFormat lineStartFormat(const VisualAttributedString& display, qsizetype position)
{
    if (position < display.length())
        return display.formatAt(position);
    // With the text "a\n" the second line starts at 2, which is also the length, so the format at
    // 1, the break, is used.
    if (display.length() > 0)
        return display.formatAt(display.length() - 1);
    return {};
}

// The range counts in document positions, not in positions of the display.
struct FormatRecord {
    Range range;
    QTextCharFormat format;
};

struct BlockRecord {
    qsizetype position = 0;
    QTextBlockFormat format;
};

} // namespace

VisualAttributedString VisualDisplayBuilder::build(const MarkdownVisualProjection& projection, Range range,
                                                   const VisualDisplayPalette& palette, qreal fontSize)
{
    const bool whole = range.location == 0 && range.length == projection.displayUTF16Count;
    VisualAttributedString display = whole ? projectionAttributedString(projection, palette)
                                           : projectionAttributedSubstring(projection, range, palette);
    applyQuoteDepthAttributes(display, projection, range, range.location);
    styleSourceFallbackBlocks(display, m_safetyNet, projection, range, range.location, palette);
    // The layers above style at size 16, so one ratio covers what they wrote: a fontSize of 20
    // gives 1.25, and a head indent of 24 becomes 30. Scaling any earlier would miss the fonts and
    // metrics of the layers after it.
    scaleDisplayFonts(display, fontSize / VisualDisplayAttributes::baseFontSize);
    applyAttachmentFormats(display, projection, range);
    return display;
}

VisualAttributedString VisualDisplayBuilder::buildWhole(const MarkdownVisualProjection& projection,
                                                        const VisualDisplayPalette& palette, qreal fontSize)
{
    return build(projection, Range{0, projection.displayUTF16Count}, palette, fontSize);
}

Range VisualDisplayBuilder::wholeBlocks(const MarkdownVisualProjection& projection, Range range)
{
    const auto& blocks = projection.blocks;
    // Both searches need blocks in display order and count a block that merely touches the range.
    // With blocks at 0 to 5 and 6 to 10, the range from 5 to 6 meets both and widens to 0 to 11,
    // or to 10 if the display ends there.
    const qsizetype first = blocks.partitionPoint([&](Range, Range display) { return display.end() < range.location; });
    const qsizetype last = blocks.partitionPoint([&](Range, Range display) { return display.location <= range.end(); });
    qsizetype start = range.location;
    qsizetype end = range.end();
    if (first < blocks.size() && first < last) {
        start = std::min(start, blocks[first].displayRange.location);
        end = std::max(end, blocks[last - 1].displayRange.end());
    }
    // The line break after the last block belongs to its line.
    end = std::min(end + 1, projection.displayUTF16Count);
    // A location past the end of the display gives an empty range at its end instead of a negative
    // length.
    start = std::clamp<qsizetype>(start, 0, end);
    return Range{start, end - start};
}

void VisualDisplayBuilder::applyAttachmentFormats(VisualAttributedString& display,
                                                  const MarkdownVisualProjection& projection, Range range)
{
    const MarkdownVisualProjection::Runs& runs = projection.runs;
    // Starts at the first run that ends after the range begins; unlike in wholeBlocks, a run that
    // only touches the range is left out.
    for (qsizetype k = runs.partitionPoint([&](Range, Range display) { return display.end() <= range.location; });
         k < runs.size(); ++k) {
        const MarkdownVisualProjection::Run run = runs[k];
        if (run.displayRange.location >= range.end())
            break;
        if (!run.isAttachment() || run.displayRange.length != 1)
            continue;
        // Runs count from the start of the whole display, while `display` counts from the start of
        // the range.
        const qsizetype at = run.displayRange.location - range.location;
        if (at < 0 || at >= display.length())
            continue;
        QTextCharFormat object;
        if (run.image) {
            object.setObjectType(VisualDisplayAttributes::imageObject);
            object.setProperty(VisualDisplayAttributes::imageRecord, QVariant::fromValue(*run.image));
            object.setProperty(VisualDisplayAttributes::objectSource, run.image->rawMarkdown);
            object.setToolTip(run.image->altText.isEmpty() ? localizedString(QStringLiteral("visual.image.label"))
                                                           : run.image->altText);
        } else {
            object.setObjectType(VisualDisplayAttributes::tableObject);
            object.setToolTip(VisualTableObject::toolTip());
            object.setProperty(VisualDisplayAttributes::tableRecord, QVariant::fromValue(*run.table));
            object.setProperty(VisualDisplayAttributes::objectSource, run.table->rawMarkdown);
        }
        // Merging keeps the character's scaled font and paragraph style, as the object format sets
        // neither.
        display.mergeFormat(Range{at, 1}, object);
    }
}

QTextBlockFormat VisualDisplayBuilder::blockFormat(const QTextCharFormat& format)
{
    QTextBlockFormat block;
    const std::optional<VisualParagraphStyle> style = VisualFormats::paragraphStyle(format);
    if (!style)
        return block;
    block.setLeftMargin(style->headIndent);
    // Qt measures the first line from the left margin: a head indent of 24 with a first line at 0
    // gives -24, a hanging indent.
    block.setTextIndent(style->firstLineHeadIndent - style->headIndent);
    block.setRightMargin(std::max<qreal>(0, style->tailIndent));
    block.setLineHeight(style->lineSpacing, QTextBlockFormat::LineDistanceHeight);
    block.setBottomMargin(style->paragraphSpacing);
    block.setTopMargin(style->paragraphSpacingBefore);
    if (!style->tabStops.isEmpty()) {
        QList<QTextOption::Tab> tabs;
        for (const VisualParagraphStyle::TabStop& stop : style->tabStops)
            tabs.append(QTextOption::Tab(stop.location, QTextOption::TabType(stop.alignment)));
        block.setTabPositions(tabs);
    }
    return block;
}

// The document must be empty, since the first line takes over its one existing block. Line breaks
// are not inserted as text: each new block stands for one, which keeps document positions equal to
// display positions. Empty text still formats one block, and a final break leaves an empty last
// one.
void VisualDisplayBuilder::fillDocument(QTextDocument& document, const VisualAttributedString& display)
{
    const QString& text = display.text();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    qsizetype lineStart = 0;
    for (bool first = true;; first = false) {
        const qsizetype lineBreak = text.indexOf(u'\n', lineStart);
        const qsizetype lineEnd = lineBreak < 0 ? text.size() : lineBreak;
        const QTextBlockFormat format = blockFormat(lineStartFormat(display, lineStart));
        if (first)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format, QTextCharFormat());
        // Neighbouring runs of one format go in as one piece: every insertion costs the document a format lookup.
        Range pending{lineStart, 0};
        QTextCharFormat pendingFormat;
        const auto flush = [&] {
            if (pending.length > 0) {
                cursor.insertText(text.mid(pending.location, pending.length), pendingFormat);
            }
        };
        display.forEachRun(Range{lineStart, lineEnd - lineStart}, [&](Range run, const QTextCharFormat& runFormat) {
            if (pending.length > 0 && runFormat == pendingFormat) {
                pending.length += run.length;
                return;
            }
            flush();
            pending = run;
            pendingFormat = runFormat;
        });
        // The last piece of a line has no following run to push it out, and it must go in before
        // the next block is inserted.
        flush();
        if (lineBreak < 0)
            break;
        lineStart = lineBreak + 1;
    }
    cursor.endEditBlock();
}

bool VisualDisplayBuilder::restyleDocument(QTextDocument& document, const VisualAttributedString& display,
                                           qsizetype offset)
{
    const qsizetype end = offset + display.length();
    // characterCount includes the final paragraph separator, which is not part of the text.
    const qsizetype documentLength = document.characterCount() - 1;
    // Differences are collected first and written afterwards, because changing formats can split
    // or join the fragments being walked.
    QList<BlockRecord> blockRecords;
    QList<FormatRecord> formatRecords;
    for (QTextBlock block = document.findBlock(int(offset)); block.isValid(); block = block.next()) {
        const qsizetype position = block.position();
        // A block starting right at the end normally belongs to the text after the display. Only
        // when the document ends there too is it the display's own empty last line: "a\n" covers
        // the block at 2 in the document "a\n", but not in "a\nb".
        const bool reachesEnd = position == end && end == documentLength;
        if (position > end || (position == end && !reachesEnd))
            break;
        // The first block found may begin before the offset; its block format is then left alone,
        // and only its characters from the offset on are compared.
        if (position >= offset) {
            const QTextBlockFormat expected = blockFormat(lineStartFormat(display, position - offset));
            if (block.blockFormat() != expected)
                blockRecords.append(BlockRecord{position, expected});
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const qsizetype start = std::max<qsizetype>(fragment.position(), offset);
            const qsizetype stop = std::min<qsizetype>(fragment.position() + fragment.length(), end);
            if (start >= stop)
                continue;
            const QTextCharFormat existing = fragment.charFormat();
            display.forEachRun(Range{start - offset, stop - start}, [&](Range run, const QTextCharFormat& target) {
                if (attributesEquivalent(existing, target))
                    return;
                const Range at = run.shifted(offset);
                // Joins neighbouring pieces that need the same format into one write. Fragments
                // leave out the separator between blocks, so a record never reaches across lines.
                if (!formatRecords.isEmpty() && formatRecords.last().range.end() == at.location &&
                    formatRecords.last().format == target)
                    formatRecords.last().range.length += at.length;
                else
                    formatRecords.append(FormatRecord{at, target});
            });
        }
        if (reachesEnd)
            break;
    }
    // Returning before the edit block opens leaves a matching document untouched.
    if (blockRecords.isEmpty() && formatRecords.isEmpty())
        return false;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (const BlockRecord& record : blockRecords) {
        cursor.setPosition(int(record.position));
        cursor.setBlockFormat(record.format);
    }
    // The recorded positions still hold here, as format changes move no characters. setCharFormat
    // replaces the whole format, so properties the display no longer has disappear, which a merge
    // would leave behind.
    for (const FormatRecord& record : formatRecords) {
        cursor.setPosition(int(record.range.location));
        cursor.setPosition(int(record.range.end()), QTextCursor::KeepAnchor);
        cursor.setCharFormat(record.format);
    }
    cursor.endEditBlock();
    return true;
}

} // namespace lumaroo
