/*
 * Finds the link or the plain text under a display range and prepares source edits that retarget
 * that link or wrap that text in a new one. A review records the source and the ranges it was made
 * for; the matching prepare method runs the review again and refuses if anything differs. It then
 * applies a patch and compares the resulting projection with a predicted list of runs and blocks.
 * A mismatch throws `LinkTargetEditError`, so an edit is returned only if the displayed text stays
 * the same.
 */
#include "markdown/projection/InlinePieceScanner.h"
#include "markdown/projection/MarkdownVisualProjection.h"

#include <algorithm>

namespace lumaroo {

namespace {

using Projection = MarkdownVisualProjection;
using Range = ProjectionRange;
using Run = Projection::Run;
using LinkError = Projection::LinkTargetEditError;

constexpr qsizetype maximumDestinationLength = 8192;

// It throws rather than returns, so the code after a failed check relies on it when it
// dereferences `link`, `read` or `shown`.
[[noreturn]] void fail(LinkError::Case c)
{
    throw LinkError(c);
}

bool shareUnits(Range a, Range b)
{
    // Ranges that merely touch share nothing: {0, 3} and {3, 2} give 3 < 3, which is false. An
    // empty range shares nothing either.
    return std::max(a.location, b.location) < std::min(a.end(), b.end());
}

bool isWhiteSpaceOrNewline(QChar c)
{
    return c.isSpace();
}

bool isPunctuationOrSymbol(QChar c)
{
    if (c.isSurrogate())
        return false;
    return c.isPunct() || c.isSymbol();
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A character reference starting at the "&" at `at`.
bool isCharacterReference(QStringView s, qsizetype at)
{
    qsizetype i = at + 1;
    // Counts the accepted units from `from` on and stops at the end of the text, so the callers
    // must still check that a unit follows before they look for the ";".
    const auto run = [&](auto accepts, qsizetype from) {
        qsizetype j = from;
        while (j < s.size() && accepts(s[j]))
            ++j;
        return j - from;
    };
    // Numeric forms take 1 to 6 hex digits or 1 to 7 decimal digits. In "&#x41;" the two digits
    // end at index 5, where the ";" stands.
    if (i < s.size() && s[i] == u'#') {
        ++i;
        if (i < s.size() && (s[i] == u'x' || s[i] == u'X')) {
            const qsizetype n = run(isHexDigit, i + 1);
            return n >= 1 && n <= 6 && i + 1 + n < s.size() && s[i + 1 + n] == u';';
        }
        const qsizetype n = run(isAsciiDigit, i);
        return n >= 1 && n <= 7 && i + n < s.size() && s[i + n] == u';';
    }
    if (i >= s.size() || !isAsciiLetter(s[i]))
        return false;
    // A named form needs 2 to 32 letters or digits, the first a letter. Names are not looked up,
    // so "&zz;" counts as well.
    const qsizetype n = run([](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c); }, i);
    return n >= 2 && n <= 32 && i + n < s.size() && s[i + n] == u';';
}

// Whether the unit at `at` of the source may stand in a label that is written without escaping.
bool labelUnitPasses(QStringView s, qsizetype at)
{
    const QChar c = s[at];
    switch (c.unicode()) {
    case '*':
    case '[':
    case ']':
    case '\\':
    case '$':
    case '|':
    case '`':
    case 0:
    case '\n':
    case '\r':
        return false;
    case '~':
        // A single tilde passes, but either unit of a "~~" pair fails, even if the other one lies
        // just outside the label.
        return !((at > 0 && s[at - 1] == u'~') || (at + 1 < s.size() && s[at + 1] == u'~'));
    // An underscore passes only between two units that are neither white space nor punctuation or
    // symbols: "a_b" passes, "a _b" does not. At either end of the text it fails for want of a
    // neighbour.
    case '_': {
        if (at == 0 || at + 1 >= s.size())
            return false;
        const auto breaks = [](QChar n) { return isWhiteSpaceOrNewline(n) || isPunctuationOrSymbol(n); };
        return !breaks(s[at - 1]) && !breaks(s[at + 1]);
    }
    case '&':
        return !isCharacterReference(s, at);
    // A "<" is refused when the next unit could open a tag, a closing tag, a comment or a
    // processing instruction; "a < b" passes.
    case '<':
        return !(at + 1 < s.size() &&
                 (s[at + 1] == u'!' || s[at + 1] == u'/' || s[at + 1] == u'?' || isAsciiLetter(s[at + 1])));
    default:
        return true;
    }
}

void checkDestination(const QString& destination)
{
    // The length is counted in UTF-16 units, and exactly 8192 is still accepted.
    if (destination.size() > maximumDestinationLength || !VisualProjection::isSupportedLinkDestination(destination))
        fail(LinkError::Case::invalidDestination);
}

// A source range moved or grown by an edit of `edited` that changes its length by `growth`.
Range adjusted(Range range, Range edited, qsizetype growth)
{
    // With {10, 4} edited and a growth of 3, {20, 5} moves to {23, 5}, {8, 10} contains the edit
    // and becomes {8, 13}, and {0, 10} ends before it and stays. The edited range itself takes the
    // containing case and grows.
    if (range.location >= edited.end())
        return range.shifted(growth);
    if (range.location <= edited.location && edited.end() <= range.end())
        return {range.location, range.length + growth};
    return range;
}

Run adjustedRun(Run run, Range edited, qsizetype growth)
{
    // The display range is left alone, because an edit that changes the displayed text is refused
    // anyway.
    run.sourceRange = adjusted(run.sourceRange, edited, growth);
    if (run.linkSourceRange)
        run.linkSourceRange = adjusted(*run.linkSourceRange, edited, growth);
    return run;
}

// Predicts the blocks after an edit: only their source ranges may change, so any other difference
// in the new projection shows up in the comparison.
QList<Projection::Block> adjustedBlocks(const Projection::Blocks& blocks, Range edited, qsizetype growth)
{
    QList<Projection::Block> result;
    for (Projection::Block block : blocks) {
        block.sourceRange = adjusted(block.sourceRange, edited, growth);
        result.append(block);
    }
    return result;
}

} // namespace

MarkdownVisualProjection::InlineLinkReview MarkdownVisualProjection::reviewInlineLink(Range displayRange) const
{
    validateRange(displayRange.location, displayRange.length, displayText);
    const qsizetype a = displayRange.location;
    const qsizetype b = displayRange.length;
    // Runs are in display order: only those from the first that reaches `a` can touch the range.
    QList<Run> touching;
    for (qsizetype k = runs.partitionPoint([&](Range, Range display) { return display.end() < a; }); k < runs.size();
         ++k) {
        const Run run = runs[k];
        if (run.displayRange.location > a + b)
            break;
        // A run that displays nothing cannot be selected, and a caret at its position must not
        // pick up its link.
        if (run.displayRange.length == 0)
            continue;
        // A caret touches a run at both of its ends, so it finds a link from just before or just
        // after the text. A selection has to share at least one unit.
        const bool touches = b > 0 ? shareUnits(run.displayRange, displayRange)
                                   : run.displayRange.location <= a && a <= run.displayRange.end();
        if (touches)
            touching.append(run);
    }
    // A selection may not reach into plain text or an image. A caret is exempt, since at a link's
    // edge it touches the neighbouring plain run too.
    if (b > 0 &&
        std::any_of(touching.begin(), touching.end(), [](const Run& run) { return !run.linkSourceRange || run.image; }))
        fail(LinkError::Case::noSingleSupportedLink);
    std::optional<Range> link;
    for (const Run& run : touching) {
        if (run.image || !run.linkSourceRange)
            continue;
        // Two links side by side leave a caret between them ambiguous, so it is refused rather
        // than given to one of them.
        if (link && *link != *run.linkSourceRange)
            fail(LinkError::Case::noSingleSupportedLink);
        link = *run.linkSourceRange;
    }
    if (!link)
        fail(LinkError::Case::noSingleSupportedLink);
    // The link is read on its own text: offsets in the reading are relative to its start.
    const QString linkText = source.sliced(link->location, link->length);
    const std::optional<VisualProjection::LinkPiecesResult> read =
        VisualProjection::linkPieces(linkText, 0, link->length, nullptr, VisualProjection::InlineContext::line, 0);
    // The reading has to use up the whole link text; one that stops short would give a destination
    // range that does not belong to this link range.
    if (!read || read->end != link->length || read->pieces.isEmpty() || !read->pieces.first().linkDestination)
        fail(LinkError::Case::noSingleSupportedLink);
    std::optional<Range> shown;
    // A link's runs lie inside its source range, and runs are in source order.
    for (qsizetype k = runs.partitionPoint([&](Range source, Range) { return source.location < link->location; });
         k < runs.size(); ++k) {
        const Run run = runs[k];
        if (run.sourceRange.location > link->end())
            break;
        if (run.linkSourceRange != link)
            continue;
        if (run.image)
            fail(LinkError::Case::noSingleSupportedLink);
        // A link with mixed styles has several runs. Runs displayed at {5, 3} and {8, 4} join into
        // {5, 7}.
        shown = shown ? Range{shown->location, run.displayRange.end() - shown->location} : run.displayRange;
    }
    if (!shown || a < shown->location || a + b > shown->end())
        fail(LinkError::Case::noSingleSupportedLink);
    // The destination range was relative to the link text, so it is shifted back into source
    // offsets here.
    return {*read->pieces.first().linkDestination, *shown, source, *link,
            read->destinationRange.shifted(link->location)};
}

MarkdownVisualProjection::PlainLinkReview MarkdownVisualProjection::reviewPlainLink(Range displayRange) const
{
    validateRange(displayRange.location, displayRange.length, displayText);
    const qsizetype a = displayRange.location;
    const qsizetype n = displayRange.length;
    if (n <= 0)
        fail(LinkError::Case::noSingleSupportedLink);
    qsizetype index = -1;
    const qsizetype firstReaching = runs.partitionPoint([&](Range, Range display) { return display.end() < a; });
    for (qsizetype i = firstReaching; i < runs.size(); ++i) {
        const Run run = runs[i];
        if (run.displayRange.location > a)
            break;
        const bool candidate = run.isEditable && !run.isInlineCode && !run.isItalic && !run.isStrikethrough &&
                               !run.linkSourceRange &&
                               (run.style == RunStyle::body || run.style == RunStyle::heading) &&
                               run.displayRange.location <= a && a <= run.displayRange.end();
        // The search goes on past a run that merely ends at `a`. With runs {0, 5} and {5, 6} and a
        // selection {5, 3}, the first is a candidate but too short, and the second is taken.
        if (candidate && a + n <= run.displayRange.end()) {
            index = i;
            break;
        }
    }
    if (index < 0)
        fail(LinkError::Case::noSingleSupportedLink);
    const Run run = runs[index];
    if (!run.isLengthPreserving())
        fail(LinkError::Case::noSingleSupportedLink);
    // One subtraction maps display to source because the run keeps its length: offset 12 in a run
    // displayed at 10 and stored at 14 lies at 16. The comparison with the displayed text below
    // confirms it.
    const qsizetype h = a + run.sourceRange.location - run.displayRange.location;
    validateRange(h, n, source);
    const QString label = source.sliced(h, n);
    if (label != displayText.sliced(a, n))
        fail(LinkError::Case::noSingleSupportedLink);
    const bool hasText = std::any_of(label.begin(), label.end(), [](QChar c) { return !c.isSpace(); });
    const bool hasControl =
        std::any_of(label.begin(), label.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    if (!hasText || hasControl)
        fail(LinkError::Case::noSingleSupportedLink);
    // What decides a unit lies within a character reference's length after it, and one unit before it.
    const qsizetype windowStart = std::max<qsizetype>(0, h - 1);
    // A label ending in "&" is refused if the source goes on with "amp;". The longest reference
    // accepted has 34 units, so 40 units past the label are enough.
    const QString window = source.sliced(windowStart, std::min(sourceUTF16Count, h + n + 40) - windowStart);
    for (qsizetype i = h; i < h + n; ++i) {
        if (!labelUnitPasses(window, i - windowStart))
            fail(LinkError::Case::noSingleSupportedLink);
    }
    return {displayRange, source, {h, n}, label, index};
}

MarkdownVisualProjection::PreparedEdit MarkdownVisualProjection::prepareLinkTargetEdit(const InlineLinkReview& review,
                                                                                       const QString& destination) const
{
    if (review.reviewedSource != source)
        fail(LinkError::Case::staleReview);
    checkDestination(destination);
    // The ranges are derived again from the current projection, so a review whose fields do not
    // match it cannot steer the patch.
    const InlineLinkReview again = reviewInlineLink(review.displayRange);
    if (again.linkRange != review.linkRange || again.destinationRange != review.destinationRange ||
        again.destination != review.destination)
        fail(LinkError::Case::staleReview);
    const Range edited = review.destinationRange;
    DocumentTextPatch patch{{edited.location, edited.length}, review.destination, destination};
    Update update = applying(patch);
    const Projection& p = update.projection;
    const qsizetype growth = destination.size() - review.destination.size();
    // Equal run counts are required before the loop below, which uses one index for both lists.
    if (!p.blocksTileSource() || p.displayText != displayText || p.runs.size() != runs.size() ||
        p.blocks.size() != blocks.size())
        fail(LinkError::Case::presentationChanged);
    // The new source is read back as a link: the destination must come out exactly as given, and
    // the link may grow only by the change in the destination's length.
    const InlineLinkReview after = p.reviewInlineLink(review.displayRange);
    if (after.linkRange.location != review.linkRange.location ||
        after.linkRange.length != review.linkRange.length + growth || after.destination != destination)
        fail(LinkError::Case::invalidDestination);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        Run expected = adjustedRun(runs[i], edited, growth);
        // The link is matched by its old range, since `runs` still describes the source before the
        // edit. Runs of other links must keep their destinations.
        if (runs[i].linkSourceRange == review.linkRange)
            expected.linkDestination = destination;
        if (expected != p.runs[i])
            fail(LinkError::Case::presentationChanged);
    }
    if (adjustedBlocks(blocks, edited, growth) != p.blocks.toList())
        fail(LinkError::Case::presentationChanged);
    return {std::move(patch), std::move(update), true};
}

MarkdownVisualProjection::PreparedEdit MarkdownVisualProjection::prepareLinkCreation(const PlainLinkReview& review,
                                                                                     const QString& destination) const
{
    if (review.reviewedSource != source)
        fail(LinkError::Case::staleReview);
    const PlainLinkReview again = reviewPlainLink(review.displayRange);
    if (again.sourceRange != review.sourceRange || again.runIndex != review.runIndex || again.label != review.label)
        fail(LinkError::Case::staleReview);
    checkDestination(destination);
    // The label is written without escaping, which works because `reviewPlainLink` has refused the
    // units that would need it.
    const QString replacement = u'[' + review.label + QStringLiteral("](") + destination + u')';
    const Range edited = review.sourceRange;
    DocumentTextPatch patch{{edited.location, edited.length}, review.label, replacement};
    Update update = applying(patch);
    const Projection& p = update.projection;
    // Linking "docs" to "a.md" gives "[docs](a.md)", 12 units instead of 4, so the growth is 8.
    const qsizetype growth = replacement.size() - review.label.size();
    if (!p.blocksTileSource() || p.displayText != displayText)
        fail(LinkError::Case::presentationChanged);
    const InlineLinkReview link = p.reviewInlineLink(review.displayRange);
    if (link.linkRange != Range{edited.location, replacement.size()} || link.displayRange != review.displayRange ||
        link.destination != destination)
        fail(LinkError::Case::presentationChanged);

    // The selected run is predicted to split into up to three: the text before, the linked text
    // and the text after. The outer two are left out when empty, as the comparison below needs the
    // exact list.
    QList<Run> expected;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (i != review.runIndex) {
            expected.append(adjustedRun(runs[i], edited, growth));
            continue;
        }
        const Run& old = runs[i];
        Run base = old;
        base.linkDestination.reset();
        base.linkSourceRange.reset();
        const Range shown = review.displayRange;
        if (shown.location > old.displayRange.location) {
            Run before = base;
            const qsizetype length = shown.location - old.displayRange.location;
            before.sourceRange = {old.sourceRange.location, length};
            before.displayRange = {old.displayRange.location, length};
            expected.append(before);
        }
        Run linked = base;
        // The linked run covers the label without its bracket. With "docs" at {20, 4}, the run is
        // {21, 4} while the link range is {20, 12}.
        linked.sourceRange = {edited.location + 1, review.label.size()};
        linked.displayRange = shown;
        linked.linkDestination = destination;
        linked.linkSourceRange = Range{edited.location, replacement.size()};
        expected.append(linked);
        if (shown.end() < old.displayRange.end()) {
            Run after = base;
            const qsizetype length = old.displayRange.end() - shown.end();
            // The rest of the old run starts right after the closing parenthesis: 24 + 8 = 32 in
            // the same example. Its length serves both ranges because the run is
            // length-preserving.
            after.sourceRange = {edited.end() + growth, length};
            after.displayRange = {shown.end(), length};
            expected.append(after);
        }
    }
    if (expected != p.runs.toList() || adjustedBlocks(blocks, edited, growth) != p.blocks.toList())
        fail(LinkError::Case::presentationChanged);
    return {std::move(patch), std::move(update), true};
}

} // namespace lumaroo
