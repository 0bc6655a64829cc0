/*
 * Turns an edit made in the displayed text into a patch on the Markdown source. sourcePatch tries
 * three special cases in order, each giving none when it does not apply, and then inRunPatch,
 * which throws when it cannot place the edit. prepareEdit applies the patch and checks that the
 * display changed just as the edit asked. Display positions are mapped through runs: a position
 * keeps its offset from the start of its run, which is valid where the run's display and source
 * text match unit for unit.
 */
#include "markdown/projection/MarkdownVisualProjection.h"

#include <algorithm>

namespace lumaroo {

namespace {

using Projection = MarkdownVisualProjection;
using Range = ProjectionRange;
using Run = Projection::Run;
using Error = Projection::ProjectionError;

// Image pieces show this character as their text, so attachmentEditPatch declines replacement text
// that holds it.
constexpr QChar objectReplacement = QChar(0xFFFC);

// The runs whose display range holds `location`, edges included.
QList<qsizetype> runsContaining(const Projection& projection, qsizetype location)
{
    QList<qsizetype> found;
    const Projection::Runs& runs = projection.runs;
    // The binary search relies on runs being in display order. With runs over 0..3 and 3..5,
    // location 3 finds both, since the first ends there and the second starts there; callers
    // choose between them.
    for (qsizetype k = runs.partitionPoint([&](Range, Range display) { return display.end() < location; });
         k < runs.size() && runs[k].displayRange.location <= location; ++k)
        found.append(k);
    return found;
}

qsizetype blockAtDisplay(const Projection& projection, qsizetype location)
{
    // Counts the blocks that start at or before the location, so a location where one block ends
    // and the next starts belongs to the later one. With no blocks the result is still 0, so
    // callers must test for an empty list before indexing.
    const qsizetype after =
        projection.blocks.partitionPoint([&](Range, Range display) { return display.location <= location; });
    return std::max<qsizetype>(0, after - 1);
}

// Says nothing about the style: a strong or heading run can pass, so callers test the style
// themselves. The length test is what makes offset arithmetic between display and source valid.
bool isUnmarkedText(const Run& run)
{
    return !run.isInlineCode && !run.isItalic && !run.isStrikethrough && !run.linkDestination && !run.linkSourceRange &&
           run.isLengthPreserving();
}

bool isPlainRun(const Run& run)
{
    const bool separator = run.style == Projection::RunStyle::separator;
    const bool body = run.style == Projection::RunStyle::body && run.isEditable;
    return (separator || body) && isUnmarkedText(run);
}

// Inline code and links are not counted. Struck-through bold text gives 2, which wholeRunDeletion
// refuses.
int markupCount(const Run& run)
{
    const bool strong = run.style == Projection::RunStyle::strong || run.style == Projection::RunStyle::strongHeading;
    return int(run.isStrikethrough) + int(strong) + int(run.isItalic);
}

QString slice(const ProjectionText& text, Range range)
{
    return text.sliced(range.location, range.length);
}

// The patch carries the source text it expects to replace as well as the new text, so the range
// must lie inside the source.
DocumentTextPatch patchOver(const Projection& projection, Range range, const QString& replacement)
{
    return {{range.location, range.length}, slice(projection.source, range), replacement};
}

// The "#" prefix with its spaces or tabs at the start of a heading line; none when the line has no such prefix.
std::optional<std::pair<qsizetype, qsizetype>> headingPrefix(QStringView line)
{
    // For "## Title" the result is 2 and 3: the number of hashes and where the text starts. A bare
    // "##" gives none, because no space or tab follows.
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6)
        return std::nullopt;
    qsizetype end = hashes;
    while (end < line.size() && (line[end] == u' ' || line[end] == u'\t'))
        ++end;
    if (end == hashes)
        return std::nullopt;
    return std::make_pair(hashes, end);
}

// Places a single line break typed in a heading. The position is found in one of three ways: at
// the end of the shown text, at its start, or through the run that holds the caret.
std::optional<DocumentTextPatch> headingLineBreakPatch(const Projection& p, Range range, const QString& replacement)
{
    if (range.length != 0 || replacement != u"\n" || p.blocks.isEmpty())
        return std::nullopt;
    const Projection::Block& block = p.blocks[blockAtDisplay(p, range.location)];
    if (block.kind != Projection::BlockKind::heading || block.headingLevel < 1 || block.headingLevel > 6)
        return std::nullopt;
    QString line = slice(p.source, block.sourceRange);
    const bool hadLineFeed = line.endsWith(u'\n');
    if (hadLineFeed)
        line.chop(1);
    const qsizetype lineStart = block.sourceRange.location;
    const auto prefix = headingPrefix(line);
    // The source line must really start with as many hashes as the block's level, so a heading
    // written in another form is left to the later cases.
    if (!prefix || prefix->first != block.headingLevel)
        return std::nullopt;
    // The heading shows no text, so the break replaces its marker: "# " becomes an empty line
    // instead of a second heading line.
    if (block.displayRange.length == (hadLineFeed ? 1 : 0))
        return patchOver(p, {lineStart, line.size()}, QStringLiteral("\n"));
    qsizetype at = -1;
    if (range.location == block.displayRange.end() - (hadLineFeed ? 1 : 0)) {
        // Uses the end of the source line rather than the end of the last run, so source after the
        // shown text stays on the heading's line.
        at = lineStart + line.size();
    } else if (range.location == block.displayRange.location) {
        // Goes before the hashes, so the marker moves down together with its text.
        at = lineStart;
    } else {
        for (qsizetype i : runsContaining(p, range.location)) {
            const Run& run = p.runs[i];
            if (run.style == Projection::RunStyle::heading && run.isEditable && isUnmarkedText(run) &&
                run.sourceRange.location >= lineStart + prefix->second &&
                run.sourceRange.end() <= lineStart + line.size()) {
                // For "## Title" the run starts at display 0 and source 3. A caret at display 2
                // maps to 2 + 3 - 0 = 5, which splits the line into "## Ti" and "tle".
                at = range.location + run.sourceRange.location - run.displayRange.location;
                break;
            }
        }
    }
    if (at < 0)
        return std::nullopt;
    return DocumentTextPatch{{at, 0}, {}, QStringLiteral("\n")};
}

// True for a separator directly before or after a table, so that an edit of the line break beside
// a table is handled by attachmentEditPatch.
bool touchesTable(const Projection& p, const Run& separator)
{
    // Only a run that holds one of the separator's edges can meet it there.
    for (const qsizetype edge : {separator.displayRange.location, separator.displayRange.end()}) {
        for (qsizetype i : runsContaining(p, edge)) {
            const Run run = p.runs[i];
            if (run.table && (run.displayRange.end() == separator.displayRange.location ||
                              run.displayRange.location == separator.displayRange.end()))
                return true;
        }
    }
    return false;
}

// Handles typing at the edge of an image or table, and replacing a range that includes one or a
// separator next to a table. Each run in the range is mapped to source, and the pieces are joined
// into one patch.
std::optional<DocumentTextPatch> attachmentEditPatch(const Projection& p, Range range, const QString& replacement)
{
    if (replacement.contains(u'\r') || replacement.contains(objectReplacement))
        return std::nullopt;
    if (range.length == 0) {
        for (qsizetype i : runsContaining(p, range.location)) {
            const Run& run = p.runs[i];
            if (!run.isAttachment())
                continue;
            // The display has one position at this edge, while the source of the attachment spans
            // many. Text goes before or after the whole source, not into it.
            if (run.displayRange.location == range.location)
                return DocumentTextPatch{{run.sourceRange.location, 0}, {}, replacement};
            if (run.displayRange.end() == range.location)
                return DocumentTextPatch{{run.sourceRange.end(), 0}, {}, replacement};
        }
        return std::nullopt;
    }
    const QList<Run> runs = p.runsIntersecting(range);
    const bool applies = std::any_of(runs.begin(), runs.end(), [&](const Run& run) {
        return run.isAttachment() || (run.style == Projection::RunStyle::separator && touchesTable(p, run));
    });
    if (!applies)
        return std::nullopt;
    std::optional<Range> covered;
    for (const Run& run : runs) {
        Range piece;
        if (run.isAttachment()) {
            const QString& raw = run.image ? run.image->rawMarkdown : run.table->rawMarkdown;
            // An attachment is replaced whole or not at all: its one display unit must lie in the
            // range, and its source must still equal the recorded Markdown.
            if (run.displayRange.location < range.location || run.displayRange.end() > range.end() ||
                run.displayRange.length != 1 || slice(p.source, run.sourceRange) != raw)
                return std::nullopt;
            piece = run.sourceRange;
        } else {
            const bool separator = run.style == Projection::RunStyle::separator;
            const bool body = run.style == Projection::RunStyle::body && run.isEditable;
            if (!(separator || body) || !isUnmarkedText(run))
                return std::nullopt;
            const qsizetype from = std::max(range.location, run.displayRange.location);
            const qsizetype to = std::min(range.end(), run.displayRange.end());
            // The run is clipped to the edited range first, so a partly selected run gives up just
            // the selected part.
            piece = {from + run.sourceRange.location - run.displayRange.location, to - from};
            if (slice(p.source, piece) != slice(p.displayText, {from, to - from}))
                return std::nullopt;
        }
        // One patch replaces one unbroken source range, so a gap, such as hidden markup between
        // two runs, refuses the edit. In "a![x](y)b" the pieces {0,1}, {1,7} and {8,1} join to
        // {0,9}.
        if (covered && piece.location != covered->end())
            return std::nullopt;
        covered = covered ? Range{covered->location, piece.end() - covered->location} : piece;
    }
    if (!covered)
        return std::nullopt;
    return patchOver(p, *covered, replacement);
}

// Which run wins where two meet: the one that starts at the location or the one that ends there.
enum class Edge { start, end };

// Two runs meeting at one display location can map it to different source positions when hidden
// markup lies between them. A plain run with the asked edge at the location wins; otherwise the
// first plain run that holds it is used.
std::optional<qsizetype> plainSourceLocation(const Projection& p, qsizetype location, Edge edge)
{
    std::optional<qsizetype> chosen;
    for (qsizetype i : runsContaining(p, location)) {
        const Run& run = p.runs[i];
        if (!isPlainRun(run))
            continue;
        if (!chosen)
            chosen = i;
        const qsizetype at = edge == Edge::start ? run.displayRange.location : run.displayRange.end();
        if (at == location) {
            chosen = i;
            break;
        }
    }
    if (!chosen)
        return std::nullopt;
    const Run& run = p.runs[*chosen];
    return location + run.sourceRange.location - run.displayRange.location;
}

// Handles edits that add or remove line breaks in paragraphs, which inRunPatch would refuse or
// could not place in a single run.
std::optional<DocumentTextPatch> paragraphTextPatch(const Projection& p, Range range, const QString& replacement)
{
    if (replacement.contains(u'\r') || p.blocks.isEmpty())
        return std::nullopt;
    // An edit without a line break on either side is left to inRunPatch.
    if (!slice(p.displayText, range).contains(u'\n') && !replacement.contains(u'\n'))
        return std::nullopt;
    const qsizetype first = blockAtDisplay(p, range.location);
    // A range that ends where the next block starts counts that block too, so it also has to be a
    // paragraph.
    const qsizetype last = blockAtDisplay(p, range.end());
    for (qsizetype k = first; k <= last; ++k) {
        if (p.blocks[k].kind != Projection::BlockKind::paragraph)
            return std::nullopt;
    }
    std::optional<qsizetype> start;
    std::optional<qsizetype> end;
    if (range.length > 0) {
        const QList<Run> runs = p.runsIntersecting(range);
        if (!std::all_of(runs.begin(), runs.end(), isPlainRun))
            return std::nullopt;
        // The start takes the run beginning there and the end takes the run finishing there, which
        // keeps markup just outside the selection out of the source range.
        start = plainSourceLocation(p, range.location, Edge::start);
        end = plainSourceLocation(p, range.end(), Edge::end);
    } else {
        start = end = plainSourceLocation(p, range.location, Edge::start);
    }
    if (!start || !end || *end < *start)
        return std::nullopt;
    const Range source{*start, *end - *start};
    // The mapped source must read the same as the selected display text. A difference means that
    // the range holds source the display does not show.
    if (slice(p.source, source) != slice(p.displayText, range))
        return std::nullopt;
    return patchOver(p, source, replacement);
}

// Deleting the whole text of a marked-up run takes its delimiters with it, when they are exactly what they seem.
DocumentTextPatch wholeRunDeletion(const Projection& p, const Run& run, qsizetype s, qsizetype length)
{
    // The code below removes one kind of delimiter, so nested markup and code spans are refused.
    if (run.isInlineCode || markupCount(run) >= 2)
        throw Error(Error::Case::structuralEditRequiresSource);
    if (run.linkSourceRange) {
        // A link's runs lie inside its source range, and runs are in source order.
        qsizetype linkDisplay = 0;
        const Range link = *run.linkSourceRange;
        for (qsizetype k = p.runs.partitionPoint([&](Range source, Range) { return source.location < link.location; });
             k < p.runs.size(); ++k) {
            const Run other = p.runs[k];
            if (other.sourceRange.location > link.end())
                break;
            if (other.linkSourceRange == link)
                linkDisplay += other.displayRange.length;
        }
        // The deletion would empty the label and leave "[](url)". Deleting one run of a label that
        // has several still goes on.
        if (length == linkDisplay)
            throw Error(Error::Case::structuralEditRequiresSource);
    }
    const bool strong = run.style == Projection::RunStyle::strong || run.style == Projection::RunStyle::strongHeading;
    const int width = run.isStrikethrough || strong ? 2 : run.isItalic ? 1 : 0;
    if (width == 0)
        return patchOver(p, {s, length}, {});
    const QChar marker = run.isStrikethrough ? u'~' : u'*';
    const ProjectionText& source = p.source;
    const qsizetype before = s - width;
    const qsizetype after = s + length + width;
    if (before < 0 || after > source.size())
        throw Error(Error::Case::structuralEditRequiresSource);
    for (int i = 0; i < width; ++i) {
        // The delimiters must be the expected ones. Text emphasised with underscores fails here
        // and is refused.
        if (source[before + i] != marker || source[s + length + i] != marker)
            throw Error(Error::Case::structuralEditRequiresSource);
    }
    // One more marker outside means a longer delimiter run, such as "***", and taking part of it
    // would change what the rest means.
    if ((before > 0 && source[before - 1] == marker) || (after < source.size() && source[after] == marker))
        throw Error(Error::Case::structuralEditRequiresSource);
    // In "x **ab** y" the text starts at 4 and has length 2, so the patch covers 6 units from 2
    // and leaves "x  y".
    return patchOver(p, {before, length + 2 * width}, {});
}

// Places an edit inside a single editable run that covers the whole range. A run starting at the
// edit is preferred to one that ends there or surrounds it.
Projection::SourcePatch inRunPatch(const Projection& p, Range range, const QString& replacement)
{
    std::optional<Run> chosen;
    for (qsizetype i : runsContaining(p, range.location)) {
        Run run = p.runs[i];
        if (!run.isEditable || run.displayRange.end() < range.end())
            continue;
        const bool starts = run.displayRange.location == range.location;
        if (!chosen || starts)
            chosen = std::move(run);
        if (starts)
            break;
    }
    if (!chosen)
        throw Error(Error::Case::crossesSyntaxBoundary);
    const Run& run = *chosen;
    const bool sourceRun = run.style == Projection::RunStyle::source;
    // A line break outside a source run could change the block structure, so it is refused here;
    // the cases tried earlier have already taken the breaks they can place.
    if (!sourceRun && (replacement.contains(u'\n') || replacement.contains(u'\r')))
        throw Error(Error::Case::structuralEditRequiresSource);
    const qsizetype s = run.sourceRange.location + (range.location - run.displayRange.location);
    Projection::validateRange(s, range.length, p.source);
    // Removing just the text would leave empty delimiters behind, so deleting a whole run goes
    // through wholeRunDeletion.
    if (replacement.isEmpty() && range.length > 0 && range == run.displayRange)
        return {wholeRunDeletion(p, run, s, range.length), sourceRun};
    return {patchOver(p, {s, range.length}, replacement), sourceRun};
}

} // namespace

MarkdownVisualProjection::SourcePatch MarkdownVisualProjection::sourcePatch(Range displayRange,
                                                                            const QString& replacementText) const
{
    validateRange(displayRange.location, displayRange.length, displayText);
    if (auto patch = headingLineBreakPatch(*this, displayRange, replacementText))
        return {*patch, false};
    if (auto patch = attachmentEditPatch(*this, displayRange, replacementText))
        return {*patch, false};
    if (auto patch = paragraphTextPatch(*this, displayRange, replacementText))
        return {*patch, false};
    // Must come last: it throws where the others give none, so an earlier call would hide the
    // edits they handle.
    return inRunPatch(*this, displayRange, replacementText);
}

// Works out the patch and its effect without changing this projection, and throws when the display
// would not follow the edit. Only an edit of a source run may come back with a false match.
MarkdownVisualProjection::PreparedEdit MarkdownVisualProjection::prepareEdit(Range displayRange,
                                                                             const QString& replacementText) const
{
    SourcePatch prepared = sourcePatch(displayRange, replacementText);
    Update update = applying(prepared.patch);
    const bool matches = update.displayPatchMatches(displayRange, replacementText);
    if (!matches && !prepared.editsSourceRun)
        throw ProjectionError(ProjectionError::Case::structuralEditRequiresSource);
    return {std::move(prepared.patch), std::move(update), matches};
}

bool MarkdownVisualProjection::Update::displayPatchMatches(Range displayRange, const QString& text) const
{
    const DocumentTextRange& range = displayPatch.range;
    // The display patch may cover more than the edit but not less.
    if (range.location > displayRange.location || range.location + range.length < displayRange.end())
        return false;
    QString expected = displayPatch.expectedText;
    const qsizetype offset = displayRange.location - range.location;
    if (offset + displayRange.length > expected.size())
        return false;
    // Replays the edit on the old text and compares. If the patch turns "hello" at 0 into "hallo",
    // an edit that puts "a" over {1,1} gives the same text and matches.
    expected.replace(offset, displayRange.length, text);
    return expected == displayPatch.replacementText;
}

} // namespace lumaroo
