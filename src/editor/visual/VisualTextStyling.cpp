/*
 * Lays quote and Markdown-source styling over a string that holds the whole display or one
 * fragment of it. Both entry points look up the blocks that meet the requested range, clip to it
 * and convert display positions to storage positions before writing. The last two functions deal
 * with formats already in use: one compares an existing format with a wanted one, the other cleans
 * the format that typed text inherits. The decoration property links the two halves, as it marks
 * formats that typing must not carry on.
 */
#include "editor/visual/VisualTextStyling.h"

#include "editor/visual/VisualDecoration.h"
#include "markdown/projection/MarkdownVisualSafetyNet.h"

#include <QBrush>
#include <QFontMetricsF>
#include <QList>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace lumaroo {

namespace {

using Block = MarkdownVisualProjection::Block;
using BlockKind = MarkdownVisualProjection::BlockKind;
using SafetyNet = MarkdownVisualSafetyNet;

constexpr qreal quoteIndent = 18;
constexpr qreal quoteLineSpacing = 4;
constexpr qreal quoteParagraphSpacing = 5;
constexpr qreal fallbackLineSpacing = 4;
constexpr qreal fallbackParagraphSpacing = 8;
constexpr qreal listParagraphSpacing = 3;
constexpr qreal minimumListMarkerWidth = 24;
constexpr qreal codeLineSize = 14;

ProjectionRange intersection(ProjectionRange a, ProjectionRange b)
{
    const qsizetype start = std::max(a.location, b.location);
    const qsizetype end = std::min(a.end(), b.end());
    return end > start ? ProjectionRange{start, end - start} : ProjectionRange{start, 0};
}

// The part of `display` (display positions) that lies in `range`, as positions of the storage that starts at
// `offset`; nothing when it misses the range or would fall outside the storage, so that a fragment built for one
// update is never written outside its bounds.
std::optional<ProjectionRange> storageRange(ProjectionRange display, ProjectionRange range, qsizetype offset,
                                            const VisualAttributedString& storage)
{
    // Clips first and shifts afterwards: display 100 to 120 with a range from 110 to 200 and an
    // offset of 110 meets at 110 to 120, which is 0 to 10 in the storage.
    const ProjectionRange met = intersection(display, range);
    if (met.length == 0)
        return std::nullopt;
    const ProjectionRange shifted = met.shifted(-offset);
    if (shifted.location < 0 || shifted.end() > storage.length())
        return std::nullopt;
    return shifted;
}

// Calls `visit` for every block whose display range meets `range`, found by search so that styling one paragraph of
// a long document does not pay for every block.
template <typename Visit>
void forEachBlockMeeting(const MarkdownVisualProjection::Blocks& blocks, ProjectionRange range, Visit visit)
{
    if (range.length == 0)
        return;
    // The search and the early break below both need the blocks in display order. A block that
    // ends exactly where the range starts is skipped, as it shares no text with it.
    const qsizetype first = blocks.partitionPoint(
        [&](ProjectionRange, ProjectionRange display) { return display.end() <= range.location; });
    for (qsizetype k = first; k < blocks.size(); ++k) {
        const Block block = blocks[k];
        if (block.displayRange.location >= range.end())
            break;
        if (intersection(block.displayRange, range).length > 0)
            visit(block);
    }
}

QFont bodyFont()
{
    return VisualFonts::system(VisualDisplayAttributes::baseFontSize);
}

// Level 1 gives 28, level 2 gives 26 and level 6 reaches the floor of 18, where deeper levels
// stay. Levels below 1 count as 1.
QFont headingFont(int level)
{
    return VisualFonts::boldSystem(std::max<qreal>(30 - 2 * std::max(level, 1), 18));
}

// What one line of a block carries to the next: a list item's hanging indent continues over the lines indented
// under it.
struct ListContinuation {
    bool active = false;
    qreal indent = 0;
};

// Works out one line's indents and updates `continuation` for the next, so it must run over a
// block's lines in order, starting from an inactive continuation. Line ranges count from the
// block's start, hence blockStart in the lookups of the display text.
VisualParagraphStyle fallbackParagraphStyle(const SafetyNet::LinePresentation& line, qsizetype blockStart,
                                            const QString& displayText, ListContinuation& continuation)
{
    VisualParagraphStyle style;
    style.lineSpacing = fallbackLineSpacing;
    style.paragraphSpacing = fallbackParagraphSpacing;
    const qreal depthIndent = line.quoteDepth * quoteIndent;
    if (line.quoteDepth > 0) {
        style.firstLineHeadIndent = depthIndent;
        style.headIndent = depthIndent;
        style.paragraphSpacing = quoteParagraphSpacing;
    }
    if (line.kind == SafetyNet::LineKind::list && line.listMarkerRange) {
        const QString marker =
            displayText.mid(blockStart + line.listMarkerRange->location, line.listMarkerRange->length);
        // Measured in the body font as shown (whole pixels), the unit the indents are given in.
        QFont shown = bodyFont();
        shown.setPixelSize(int(VisualDisplayAttributes::baseFontSize));
        const qreal width = QFontMetricsF(shown).horizontalAdvance(marker);
        style.firstLineHeadIndent = depthIndent;
        // The first line starts at the quote indent and wrapped lines hang behind the marker. A
        // marker 17.3 wide rounds up to 18 and is raised to 24, so at quote depth 1 the first line
        // starts at 18 and the rest at 42.
        style.headIndent = depthIndent + std::max<qreal>(std::ceil(width), minimumListMarkerWidth);
        style.paragraphSpacing = listParagraphSpacing;
        continuation = {true, style.headIndent};
        return style;
    }
    // A code line skips this and reaches the reset below, so lines after it no longer hang under
    // the item, even when they are indented.
    if (continuation.active && line.kind != SafetyNet::LineKind::code) {
        const qsizetype contentStart = blockStart + line.contentRange.location;
        // The length test comes first because an empty line at the end of the text has no
        // character to read. An empty line therefore ends the continuation.
        const bool indented = line.contentRange.length > 0 &&
                              (displayText.at(contentStart) == u' ' || displayText.at(contentStart) == u'\t');
        if (indented) {
            // The carried indent already holds the quote depth of the item's own line, so
            // depthIndent is not added again.
            style.firstLineHeadIndent = continuation.indent;
            style.headIndent = continuation.indent;
            style.paragraphSpacing = listParagraphSpacing;
            return style;
        }
    }
    continuation = {};
    return style;
}

QTextCharFormat fallbackLineFormat(const SafetyNet::LinePresentation& line, const VisualParagraphStyle& style,
                                   bool isThematicBreak, const VisualDisplayPalette& palette)
{
    QTextCharFormat format;
    VisualFormats::setParagraphStyle(format, style);
    switch (line.kind) {
    case SafetyNet::LineKind::prose:
    case SafetyNet::LineKind::rule:
    case SafetyNet::LineKind::list:
        VisualFormats::setStyledFont(format, bodyFont());
        break;
    case SafetyNet::LineKind::toc:
        VisualFormats::setStyledFont(format, VisualFonts::italic(bodyFont()));
        // Marks the line's look as decoration, which sanitizedTypingAttributes checks for when
        // text is typed after it.
        format.setProperty(VisualDisplayAttributes::decoration, true);
        format.setForeground(QBrush(palette.tertiaryLabel));
        break;
    case SafetyNet::LineKind::heading:
        VisualFormats::setStyledFont(format, headingFont(line.headingLevel));
        break;
    case SafetyNet::LineKind::pipeRow:
        VisualFormats::setStyledFont(format, VisualFonts::monospaced(VisualDisplayAttributes::baseFontSize));
        break;
    case SafetyNet::LineKind::code:
        VisualFormats::setStyledFont(format, VisualFonts::monospaced(codeLineSize));
        format.setBackground(QBrush(palette.quaternaryLabel));
        break;
    }
    if (line.quoteDepth > 0)
        format.setProperty(VisualDisplayAttributes::quoteDepth, line.quoteDepth);
    if (line.kind == SafetyNet::LineKind::rule) {
        format.setProperty(VisualDisplayAttributes::decoration, true);
        // The view draws the rule of a thematic break, whose dashes only keep their place. Dashes inside another
        // block stay visible, dimmed, with no rule drawn over them.
        if (isThematicBreak)
            format.setProperty(VisualDisplayAttributes::thematicBreak, true);
        format.setForeground(QBrush(isThematicBreak ? QColor(Qt::transparent) : palette.tertiaryLabel));
    }
    return format;
}

// The formats of fallback lines, each made once per styling pass: a long document has few distinct lines, and
// sharing one format between them spares building and storing a font per line.
class FallbackLineFormats final {
public:
    explicit FallbackLineFormats(const VisualDisplayPalette& palette) : m_palette(palette) {}

    // Returns a reference into the map, whose nodes stay in place when others are added, so it
    // remains valid for the life of this object.
    const QTextCharFormat& format(const SafetyNet::LinePresentation& line, const VisualParagraphStyle& style,
                                  bool isThematicBreak)
    {
        // The key must hold whatever fallbackLineFormat reads and can vary within a pass, or one
        // line would get the format of another. Line spacing is left out because
        // fallbackParagraphStyle gives each line the same one. Heading level and thematic break
        // are flattened for other kinds, where they have no effect, so that such lines share an
        // entry.
        const Key key{int(line.kind),
                      line.quoteDepth,
                      line.kind == SafetyNet::LineKind::heading ? line.headingLevel : 0,
                      line.kind == SafetyNet::LineKind::rule && isThematicBreak,
                      style.firstLineHeadIndent,
                      style.headIndent,
                      style.paragraphSpacing};
        auto found = m_formats.find(key);
        if (found == m_formats.end())
            found = m_formats.emplace(key, fallbackLineFormat(line, style, isThematicBreak, m_palette)).first;
        return found->second;
    }

private:
    using Key = std::tuple<int, int, int, bool, qreal, qreal, qreal>;
    // Held by reference, so the palette must outlive this object.
    const VisualDisplayPalette& m_palette;
    std::map<Key, QTextCharFormat> m_formats;
};

// Simple looks are gathered in `added` and merged at the end, which leaves the line's other
// properties alone. The strong, italic, code, math and alert cases hand over to their own helpers
// and return, so `added` with its decoration mark is dropped there.
void styleSpan(VisualAttributedString& storage, ProjectionRange range, const SafetyNet::Role& role,
               const VisualDisplayPalette& palette)
{
    using Kind = SafetyNet::Role::Kind;
    QTextCharFormat added;
    added.setProperty(VisualDisplayAttributes::decoration, true);
    switch (role.kind) {
    case Kind::marker:
    case Kind::escapeBackslash:
        added.setForeground(QBrush(palette.tertiaryLabel));
        break;
    case Kind::strike:
        added.setFontStrikeOut(true);
        break;
    case Kind::footnoteReference:
        added.setForeground(QBrush(palette.accent));
        added.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        break;
    case Kind::link:
        added.setForeground(QBrush(palette.link));
        added.setFontUnderline(true);
        added.setToolTip(role.destination);
        break;
    case Kind::strong:
        applyStrongSpan(storage, range);
        return;
    case Kind::italic:
        applyItalicSpan(storage, range);
        return;
    case Kind::code:
        applyCodeSpan(storage, range, palette.quaternaryLabel);
        return;
    case Kind::math:
        applyMathSpan(storage, range);
        return;
    case Kind::alertMarker:
        applyAlertMarkerSpan(storage, range, palette.accent);
        return;
    }
    storage.mergeFormat(range, added);
}

// Formats the lines of one block and then merges its spans. Lines come first since setFormat lays
// down a whole format, which would wipe out span styling applied before it.
void styleFallbackBlock(VisualAttributedString& storage, const SafetyNet::BlockPresentation& block,
                        bool isThematicBreak, const QString& displayText, ProjectionRange range, qsizetype offset,
                        const VisualDisplayPalette& palette, FallbackLineFormats& lineFormats)
{
    const qsizetype blockStart = block.displayRange.location;
    ListContinuation continuation;
    for (const SafetyNet::LinePresentation& line : block.lines) {
        // Lines outside the range still carry a list item's indent to the lines after them, so that an update
        // starting inside a list item styles it as the whole display does.
        const VisualParagraphStyle style = fallbackParagraphStyle(line, blockStart, displayText, continuation);
        // Line and span ranges count from the block, so they move by blockStart before clipping: a
        // line at 5 to 15 in a block at 100 becomes 105 to 115.
        const std::optional<ProjectionRange> target =
            storageRange(line.range.shifted(blockStart), range, offset, storage);
        if (!target)
            continue;
        storage.setFormat(*target, lineFormats.format(line, style, isThematicBreak));
    }
    for (const SafetyNet::Span& span : block.spans) {
        // The dashes of a thematic break were just made transparent; the marker's colour merged
        // over them would bring them back next to the rule the view draws.
        if (isThematicBreak && span.role.kind == SafetyNet::Role::Kind::marker)
            continue;
        if (const std::optional<ProjectionRange> target =
                storageRange(span.range.shifted(blockStart), range, offset, storage))
            styleSpan(storage, *target, span.role, palette);
    }
}

// Font properties that the token stands for: where both formats carry a token, these follow from it.
bool isFontFaceProperty(int key)
{
    // Underline, strikeout and vertical alignment are absent here, so they are still compared by
    // value when the token decides.
    switch (key) {
    case QTextFormat::FontFamilies:
    case QTextFormat::FontStyleName:
    case QTextFormat::FontPointSize:
    case QTextFormat::FontPixelSize:
    case QTextFormat::FontSizeAdjustment:
    case QTextFormat::FontWeight:
    case QTextFormat::FontItalic:
    case QTextFormat::FontFixedPitch:
    case QTextFormat::FontStyleHint:
    case QTextFormat::FontStyleStrategy:
    case QTextFormat::FontHintingPreference:
    case QTextFormat::FontKerning:
    case QTextFormat::FontStretch:
    case QTextFormat::FontCapitalization:
    case QTextFormat::FontLetterSpacing:
    case QTextFormat::FontLetterSpacingType:
    case QTextFormat::FontWordSpacing:
        return true;
    default:
        return false;
    }
}

// A value that does not convert to its record type counts as different, even when both sides fail
// alike, so attributesEquivalent then answers false.
bool valuesEquivalent(int key, const QVariant& existing, const QVariant& target)
{
    // Records compare by what they hold, whatever the variant machinery knows of their types.
    switch (key) {
    case VisualDisplayAttributes::imageRecord:
        return existing.canConvert<MarkdownVisualProjection::Image>() &&
               target.canConvert<MarkdownVisualProjection::Image>() &&
               existing.value<MarkdownVisualProjection::Image>() == target.value<MarkdownVisualProjection::Image>();
    case VisualDisplayAttributes::tableRecord:
        return existing.canConvert<MarkdownVisualProjection::Table>() &&
               target.canConvert<MarkdownVisualProjection::Table>() &&
               existing.value<MarkdownVisualProjection::Table>() == target.value<MarkdownVisualProjection::Table>();
    default:
        return existing == target;
    }
}

} // namespace

// Merges the quote depth into blocks that carry one, so that properties it does not set survive.
// Blocks without a depth are passed over, and a depth set on them earlier is not cleared.
void applyQuoteDepthAttributes(VisualAttributedString& storage, const MarkdownVisualProjection& projection,
                               ProjectionRange range, qsizetype offset)
{
    forEachBlockMeeting(projection.blocks, range, [&](const Block& block) {
        if (!block.quoteDepth)
            return;
        const std::optional<ProjectionRange> target = storageRange(block.displayRange, range, offset, storage);
        if (!target)
            return;
        const int depth = *block.quoteDepth;
        QTextCharFormat added;
        added.setProperty(VisualDisplayAttributes::quoteDepth, depth);
        // Headings and list items inside a quote keep their own paragraph metrics and only show the bars.
        if (block.kind == BlockKind::blockquote) {
            VisualParagraphStyle style;
            style.firstLineHeadIndent = depth * quoteIndent;
            style.headIndent = depth * quoteIndent;
            style.lineSpacing = quoteLineSpacing;
            style.paragraphSpacing = quoteParagraphSpacing;
            VisualFormats::setParagraphStyle(added, style);
        }
        storage.mergeFormat(*target, added);
    });
}

// Gathers the source blocks first, so that a range without them returns before the flat text and
// the presentations are asked for. The safety net then supplies lines and spans, while the
// projection's fallback reason tells which blocks are thematic breaks.
void styleSourceFallbackBlocks(VisualAttributedString& storage, MarkdownVisualSafetyNet& safetyNet,
                               const MarkdownVisualProjection& projection, ProjectionRange range, qsizetype offset,
                               const VisualDisplayPalette& palette)
{
    QList<Block> sourceBlocks;
    forEachBlockMeeting(projection.blocks, range, [&](const Block& block) {
        if (block.kind == BlockKind::source)
            sourceBlocks.append(block);
    });
    if (sourceBlocks.isEmpty())
        return;

    // Presentations are matched to projection blocks by location and length together, so both must
    // give the same display range for a break to be recognised.
    std::set<std::pair<qsizetype, qsizetype>> thematicBreaks;
    for (const Block& block : sourceBlocks) {
        if (block.fallbackReason == QStringLiteral("thematic-break"))
            thematicBreaks.insert({block.displayRange.location, block.displayRange.length});
    }

    const QString& displayText = projection.displayText.flat();
    const QList<SafetyNet::BlockPresentation> presentations = safetyNet.blockPresentations(projection, range);

    FallbackLineFormats lineFormats(palette);
    for (const SafetyNet::BlockPresentation& block : presentations) {
        if (intersection(block.displayRange, range).length == 0)
            continue;
        const bool isThematicBreak = thematicBreaks.contains({block.displayRange.location, block.displayRange.length});
        styleFallbackBlock(storage, block, isThematicBreak, displayText, range, offset, palette, lineFormats);
    }
}

// Equal counts, together with each target key being found, mean that both formats hold the same
// set of keys, so a surplus property in `existing` is caught without a second walk.
bool attributesEquivalent(const QTextCharFormat& existing, const QTextCharFormat& target)
{
    const QMap<int, QVariant> existingProperties = existing.properties();
    const QMap<int, QVariant> targetProperties = target.properties();
    if (existingProperties.size() != targetProperties.size())
        return false;
    // The token itself is still compared in the loop, so two different tokens differ. With the
    // same token, pixel sizes of 14 and 15 count as equal.
    const bool tokenDecides = existingProperties.contains(VisualDisplayAttributes::fontToken) &&
                              targetProperties.contains(VisualDisplayAttributes::fontToken);
    for (auto it = targetProperties.constBegin(); it != targetProperties.constEnd(); ++it) {
        const auto found = existingProperties.constFind(it.key());
        // Tested before the font skip, so a font property that `existing` lacks makes a difference
        // even where the token decides.
        if (found == existingProperties.constEnd())
            return false;
        if (tokenDecides && isFontFaceProperty(it.key()))
            continue;
        if (!valuesEquivalent(it.key(), *found, it.value()))
            return false;
    }
    return true;
}

// A format without the decoration mark comes back untouched, and appliedFontSize then plays no
// part. A marked one loses the listed properties and gets a new font.
QTextCharFormat sanitizedTypingAttributes(const QTextCharFormat& proposed, qreal appliedFontSize)
{
    if (!proposed.hasProperty(VisualDisplayAttributes::decoration))
        return proposed;
    QTextCharFormat sanitized = proposed;
    // The decoration mark goes as well, so the result passes through unchanged if it is proposed
    // again for the next character.
    for (int property : {int(QTextFormat::ForegroundBrush), int(QTextFormat::BackgroundBrush),
                         int(QTextFormat::TextBaselineOffset), int(QTextFormat::TextVerticalAlignment),
                         int(VisualDisplayAttributes::thematicBreak), int(VisualDisplayAttributes::decoration)})
        sanitized.clearProperty(property);
    // The token goes with the font: a token left from a code span would bring its font back at the next rescale.
    VisualFormats::setStyledFont(sanitized,
                                 VisualFonts::system(VisualDisplayAttributes::clampedFontSize(appliedFontSize)));
    return sanitized;
}

} // namespace lumaroo
