// Text that comes from outside the keyboard (a paste, a drop, the X11 selection, the references of pasted or
// dropped images) enters the visual editor as Markdown source that the participant plans as one source edit, not
// as display text. The view shows the planned result at once and submits it as it submits typing.

#include "editor/visual/MacVisualNativeSurface.h"

#include "editor/visual/MacVisualPasteboard.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualSourceEditRefusal.h"
#include "workspace/assets/MarkdownImageReference.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QMimeData>

namespace lumaroo {

namespace {

using ParticipantError = MarkdownVisualParticipantError;
using ProjectionError = MarkdownVisualProjection::ProjectionError;
using Run = MarkdownVisualProjection::Run;
using RunStyle = MarkdownVisualProjection::RunStyle;

// Being [[noreturn]], it can stand as a whole guard branch: callers such as insertMarkdownSource
// need no return after it.
[[noreturn]] void unconfirmedInput()
{
    throw ParticipantError(ParticipantError::Case::unconfirmedInput);
}

// Null both when there is no participant and when it is of another type, so callers need one null
// check. The returned shared pointer also keeps the participant alive for the rest of the caller's
// work.
std::shared_ptr<MarkdownVisualEditorContentParticipant>
sourceParticipant(const std::shared_ptr<MarkdownVisualSurfaceParticipant>& participant)
{
    return std::dynamic_pointer_cast<MarkdownVisualEditorContentParticipant>(participant);
}

// Keeps the order of the runs and keeps duplicates, which validateTablesPreserved relies on when
// it compares two of these lists as sequences.
QStringList tableMarkdown(const QList<Run>& runs)
{
    QStringList tables;
    for (const Run& run : runs) {
        if (run.table)
            tables.append(run.table->rawMarkdown);
    }
    return tables;
}

QList<Run> allRuns(const MarkdownVisualProjection& projection)
{
    QList<Run> runs;
    runs.reserve(projection.runs.size());
    for (qsizetype index = 0; index < projection.runs.size(); ++index)
        runs.append(projection.runs[index]);
    return runs;
}

// A plain heading does not count here, while a strong heading does: the question is whether
// delimiters stand around the text within its line.
bool isInlineFormatted(const Run& run)
{
    return run.style == RunStyle::strong || run.style == RunStyle::strongHeading || run.isInlineCode ||
           run.isItalic || run.isStrikethrough || run.linkDestination.has_value();
}

// Whether only block markup (indentation, quote markers, a heading mark, a list marker with its task box) stands
// between the line start and the location.
bool isOnlyBlockPrefix(QStringView source, qsizetype lineStart, qsizetype location)
{
    // At the line start there is no prefix to step over, so the answer is false and the caller
    // leaves the location where it is.
    if (location <= lineStart || location > source.size())
        return false;
    qsizetype at = lineStart;
    const auto skipSpaces = [&] {
        while (at < location && (source[at] == u' ' || source[at] == u'\t'))
            ++at;
    };
    skipSpaces();
    // Indentation alone is not block markup: with three spaces before the location and nothing
    // else, this stays false and so does the result.
    bool markup = false;
    // Each quote marker takes at most one space with it, so nested markers such as "> > " are
    // consumed pair by pair. Further indentation is left to the next skip.
    while (at < location && source[at] == u'>') {
        markup = true;
        ++at;
        if (at < location && source[at] == u' ')
            ++at;
    }
    skipSpaces();
    if (at < location && source[at] == u'#') {
        qsizetype hashes = 0;
        // Counting goes up to seven, one more than a Markdown heading allows, so that "#######"
        // can be told from a valid "######" and refused below.
        while (at < location && source[at] == u'#' && hashes < 7) {
            ++at;
            ++hashes;
        }
        if (hashes > 6)
            return false;
        // A location directly after the hashes counts as behind the prefix. Otherwise exactly one
        // space must lie between: in "## Title" the hashes end at 2, so location 3 is accepted and
        // location 4 is not.
        if (at == location)
            return true;
        if (source[at] != u' ')
            return false;
        return at + 1 == location;
    }
    bool list = false;
    if (at + 1 < location + 1 && at < location &&
        (source[at] == u'-' || source[at] == u'*' || source[at] == u'+') && at + 1 < source.size() &&
        source[at + 1] == u' ') {
        // This may step past the location, as the space is looked up in the source and not only
        // before the location. For location 1 in "- item", `at` becomes 2 and the final comparison
        // answers false.
        at += 2;
        list = true;
    } else {
        // Ordered markers need at least one digit, then a dot or parenthesis and a space. In "12.
        // text" the digits end at 2 and `at` becomes 4, so location 4 is behind the prefix.
        qsizetype digits = at;
        while (digits < location && source[digits].isDigit())
            ++digits;
        if (digits > at && digits + 1 < source.size() && (source[digits] == u'.' || source[digits] == u')') &&
            source[digits + 1] == u' ') {
            at = digits + 2;
            list = true;
        }
    }
    if (list) {
        markup = true;
        // The box is consumed only when it lies wholly before the location. In "- [x] done" `at`
        // goes from 2 to 5 and then 6, so location 6 matches. For location 2, just before the box,
        // the box is not consumed and `at` already matches.
        if (at + 2 < source.size() + 0 && at + 3 <= location && source[at] == u'[' &&
            (source[at + 1] == u' ' || source[at + 1] == u'x' || source[at + 1] == u'X') && source[at + 2] == u']') {
            at += 3;
            if (at < location && source[at] == u' ')
                ++at;
        }
    }
    // Any ordinary character before the location leaves `at` short of it: in "- ab" with location
    // 3, `at` stops at 2 and the answer is false.
    return markup && at == location;
}

// The source an inline-formatted run takes with its delimiters.
std::optional<MarkdownVisualProjection::Range> inlineSyntaxRange(const Run& run, QStringView source)
{
    const qsizetype start = run.sourceRange.location;
    const qsizetype end = start + run.sourceRange.length;
    if (run.isAttachment() || start < 0 || end > source.size() || !isInlineFormatted(run))
        return std::nullopt;
    // Fallback for links and code whose delimiters are not found next to the run: the whole line
    // without its newline counts as syntax, so an insertion moves to the line end rather than into
    // an unknown construct.
    const auto lineContent = [&]() -> MarkdownVisualProjection::Range {
        qsizetype lineStart = start;
        while (lineStart > 0 && source[lineStart - 1] != u'\n')
            --lineStart;
        qsizetype lineEnd = end;
        while (lineEnd < source.size() && source[lineEnd] != u'\n')
            ++lineEnd;
        return {lineStart, lineEnd - lineStart};
    };
    if (run.linkDestination) {
        if (run.linkSourceRange)
            return *run.linkSourceRange;
        // Recognises an inline link from the run's text alone. For "[text](url)" the run is 1 to
        // 5, the closing parenthesis is at 10, and the range becomes location 0 with length 11.
        if (start >= 1 && source[start - 1] == u'[' && end + 1 < source.size() && source[end] == u']' &&
            source[end + 1] == u'(') {
            // Depth counting lets the destination hold balanced parentheses of its own. A newline
            // ends the search, and the whole line is used instead.
            int depth = 0;
            for (qsizetype at = end + 1; at < source.size() && source[at] != u'\n'; ++at) {
                if (source[at] == u'(')
                    ++depth;
                else if (source[at] == u')' && --depth == 0)
                    return MarkdownVisualProjection::Range{start - 1, at + 1 - (start - 1)};
            }
        }
        return lineContent();
    }
    if (run.isInlineCode) {
        // The backticks before the text set how many must follow it. For "``a``" the run starts at
        // 2 and ends at 3, two ticks are found on each side, and the range is location 0 with
        // length 5.
        qsizetype ticks = 0;
        while (ticks < 32 && start - ticks - 1 >= 0 && source[start - ticks - 1] == u'`')
            ++ticks;
        qsizetype after = 0;
        while (after < ticks && end + after < source.size() && source[end + after] == u'`')
            ++after;
        if (ticks > 0 && after == ticks)
            return MarkdownVisualProjection::Range{start - ticks, end - start + 2 * ticks};
        return lineContent();
    }
    // The bounds are tested before slicing, because sliced requires a range that lies inside the
    // view.
    const auto wrappedBy = [&](QStringView marker) {
        return start >= marker.size() && end + marker.size() <= source.size() &&
               source.sliced(start - marker.size(), marker.size()) == marker &&
               source.sliced(end, marker.size()) == marker;
    };
    // The double markers must be tried before the single ones. For "**a**" with the run at 2, "**"
    // gives location 0 and length 5, whereas "*" would also match and give only location 1 and
    // length 3.
    for (const QStringView marker : {QStringView(u"**"), QStringView(u"~~"), QStringView(u"__"), QStringView(u"~"),
                                     QStringView(u"*"), QStringView(u"_")}) {
        if (wrappedBy(marker))
            return MarkdownVisualProjection::Range{start - marker.size(), end - start + 2 * marker.size()};
    }
    // No marker touches the text on both sides, as with nested formatting. One following
    // character, if there is one, is added so that a location right at the end of the text still
    // counts as inside the half-open range.
    return MarkdownVisualProjection::Range{start, end - start + (end < source.size() ? 1 : 0)};
}

// The ranges are half-open: in a source of "**a**" location 0, before the opening marker, counts
// as inside, while location 5, after the closing one, does not.
bool isInsideInlineSyntax(qsizetype location, const QList<Run>& runs, QStringView source)
{
    for (const Run& run : runs) {
        const std::optional<MarkdownVisualProjection::Range> range = inlineSyntaxRange(run, source);
        if (range && range->location <= location && location < range->location + range->length)
            return true;
    }
    return false;
}

// The text for several references placed at `range` of `source`, each on a line of its own.
QString paddedImageInsertionText(const QStringList& references, const QString& source, DocumentTextRange range)
{
    if (references.isEmpty())
        return {};
    // A working copy of the source grows with each reference, so that the padding of the next one
    // is computed against the text that will really precede it.
    QString text = source;
    const QString first =
        MarkdownImageReference::imageInsertionNewlinePadding(references.first(), text, range.location, range.length);
    text.replace(range.location, range.length, first);
    qsizetype end = range.location + first.size();
    for (qsizetype index = 1; index < references.size(); ++index) {
        const QString next = MarkdownImageReference::imageInsertionNewlinePadding(references[index], text, end, 0);
        text.insert(end, next);
        end += next.size();
    }
    // Only the inserted stretch is returned. With range.location 40, a padded first reference of
    // 12 characters and a second of 10, `end` runs from 52 to 62 and the result is the 22
    // characters from 40.
    return text.mid(range.location, end - range.location);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Inserting Markdown source

bool MacVisualNativeSurface::insertMarkdownSource(const SourceInsertionReview& review, const QString& markdown,
                                                  const std::function<void()>& validateBeforeCommit,
                                                  std::optional<DocumentTextRange> sourceRange)
{
    // Holding the participant here lets the last line ask it for its state even if the surface has
    // gone by then.
    const std::shared_ptr<MarkdownVisualEditorContentParticipant> owner = sourceParticipant(participant);
    if (!routeInputEnabled || m_isInstalling || m_nativeDepth != 0 || !owner || owner->isSuspended() || !m_textView)
        unconfirmedInput();
    // Padding is worked out from the display selection, so it applies only when the text goes
    // there. A caller that names a source range supplies the text complete.
    const QString text = sourceRange ? markdown : tablePaddedInsertion(markdown);
    // This and the planning below can both throw. They run before the native mutation opens, so a
    // refusal leaves the view's text untouched and no mutation to close.
    validateTablesPreserved(text, owner->projection(), sourceRange);
    const MarkdownVisualEditorContentParticipant::PreparedSourceNativeChange prepared =
        owner->prepareSourceInsertion(review, text, DocumentEditOrigin::paste, validateBeforeCommit,
                                      sourceRange.value_or(DocumentTextRange{}), !sourceRange.has_value());
    if (!beginNativeMutation())
        unconfirmedInput();
    // Replacing text can run handlers that destroy this surface. From here on, members are touched
    // only after checking this pointer.
    const QPointer<MacVisualNativeSurface> alive = this;
    applyingPreparedCommand = true;
    ++m_textView->inputScrollDepth;
    const DocumentTextRange replaced = prepared.displayPatch.range;
    const MarkdownPlatformTextView::ChangeOutcome outcome =
        m_textView->replaceText(TextRange{replaced.location, replaced.length}, prepared.displayPatch.replacementText,
                                TextChangeOrigin::Paste, TextRange{prepared.selection.location, 0});
    // Balances the increment above whatever the outcome was, as long as the view still exists.
    if (alive && m_textView)
        --m_textView->inputScrollDepth;
    if (alive)
        applyingPreparedCommand = false;
    // The mutation closes after the prepared-command flag is cleared, the same order
    // endPreparedCommand keeps, and before the outcome is judged, so a failed replacement does not
    // leave it open.
    if (alive)
        endNativeMutation();
    if (outcome != MarkdownPlatformTextView::ChangeOutcome::Applied &&
        outcome != MarkdownPlatformTextView::ChangeOutcome::Unchanged)
        unconfirmedInput();
    // True only when the participant has neither an edit still pending nor recovery evidence.
    // False therefore does not mean that the view was left unchanged.
    return !owner->hasPendingEdit() && !owner->holdsRecoveryEvidence();
}

// In Markdown a table runs on until a blank line, so text placed directly against one could be
// read as a further row. This adds the newlines that keep a blank line between the inserted text
// and a table on either side.
QString MacVisualNativeSurface::tablePaddedInsertion(const QString& text) const
{
    if (!m_textView || text.isEmpty())
        return text;
    const TextRange selection = m_textView->selectedRange();
    // The selected table itself is being replaced, so there is nothing to keep apart from it.
    if (selection.length == 1 && isTableAttachment(selection.location))
        return text;
    const QString& display = m_textView->rawText();
    const qsizetype start = selection.location;
    QString padded = text;
    // Directly behind a table two newlines are needed, one to end its last row and one for the
    // blank line. Where blankLineBelowTable holds for the start, one is enough.
    if (start >= 1 && isTableAttachment(start - 1))
        padded.prepend(QStringLiteral("\n\n"));
    else if (blankLineBelowTable(start))
        padded.prepend(u'\n');
    const qsizetype end = selection.location + selection.length;
    if (isTableAttachment(end)) {
        // Only the missing newlines are added before a table: "abc" gets two, "abc\n" gets one and
        // "abc\n\n" none.
        if (!padded.endsWith(QStringLiteral("\n\n")))
            padded += padded.endsWith(u'\n') ? QStringLiteral("\n") : QStringLiteral("\n\n");
    } else if (end < display.size() && display.at(end) == u'\n' && isTableAttachment(end + 1) &&
               !padded.endsWith(u'\n')) {
        // The display already has one newline between the selection and the table, so a single
        // further one makes the blank line.
        padded += u'\n';
    }
    return padded;
}

// Tries the edit on the projection, without touching the view, and throws unless the raw Markdown
// of each table outside the selection is still found in the result, in the same order.
void MacVisualNativeSurface::validateTablesPreserved(const QString& text, const MarkdownVisualProjection& projection,
                                                     std::optional<DocumentTextRange> sourceRange) const
{
    if (!m_textView)
        return;
    const TextRange selection = m_textView->selectedRange();
    QList<Run> outside;
    for (const Run& run : allRuns(projection)) {
        const qsizetype runEnd = run.displayRange.location + run.displayRange.length;
        // A table that an empty selection merely touches does not meet it. With the caret at 5 and
        // a table at 5 of length 1, 5 < 6 holds but 5 < 5 does not, so that table must survive.
        const bool meets = selection.location < runEnd && run.displayRange.location < selection.end();
        if (run.table && !meets)
            outside.append(run);
    }
    const QStringList before = tableMarkdown(outside);
    if (before.isEmpty())
        return;
    QStringList after;
    try {
        const MarkdownVisualProjection::Range range =
            sourceRange ? MarkdownVisualProjection::Range{sourceRange->location, sourceRange->length}
                        : projection.sourceRange({selection.location, selection.length});
        QString replacement = text;
        // The pair must be replaced before the lone carriage return. The other way round, "\r\n"
        // would turn into two newlines and add a blank line to the trial text.
        replacement.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        replacement.replace(u'\r', u'\n');
        const DocumentTextPatch patch{{range.location, range.length},
                                      projection.source.sliced(range.location, range.length), replacement};
        after = tableMarkdown(allRuns(projection.applying(patch).projection));
    } catch (...) {
        // A range that does not map, or a patch the projection refuses, is the participant's to refuse.
        return;
    }
    // `found` only moves forward, so new tables may appear but old ones may not vanish or swap. A,
    // B against A, X, B passes; against B, A it matches A at index 1, runs out looking for B and
    // throws.
    qsizetype found = 0;
    for (const QString& table : before) {
        while (found < after.size() && after[found] != table)
            ++found;
        if (found == after.size())
            throw ParticipantError(ParticipantError::Case::unsupportedDisplayChange);
        // Stepping past the match makes two identical tables need two matches.
        ++found;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Paste

void MacVisualNativeSurface::handlePaste(const QMimeData& pasteboard)
{
    if (!routeInputEnabled || m_isInstalling || m_nativeDepth != 0)
        return;
    // Runs before either paste route, since both work from the selection this may change.
    stepOffSelectedTable();
    // A true answer means the paste has been dealt with, even if only by reporting an error, so
    // the general paste command must not run as well.
    if ((stageVisualPastedImages || stageVisualImageFiles) && pasteImages(pasteboard))
        return;
    if (onPasteCommand)
        onPasteCommand();
}

bool MacVisualNativeSurface::pasteImages(const QMimeData& pasteboard)
{
    if (const std::optional<QList<QUrl>> files = MacVisualPasteboard::fileDropURLs(pasteboard))
        return pasteImageFiles(*files);
    const QStringList formats = pasteboard.formats();
    const auto hasAny = [&](const QStringList& types) {
        return std::any_of(types.cbegin(), types.cend(), [&](const QString& type) { return formats.contains(type); });
    };
    // Text wins over a picture: a clipboard that offers both is left to the general paste command.
    if (hasAny(MacVisualPasteboard::visualRichTextPasteboardTypes()) ||
        MacVisualPasteboard::includesPlainText(formats))
        return false;
    const bool hasImageData = hasAny(MacVisualPasteboard::imagePasteboardTypes());
    const bool hasFileURL = pasteboard.hasUrls();
    if (!hasImageData && !hasFileURL)
        return false;
    const bool preferFiles = hasFileURL && !hasImageData;

    // This may move the caret, so it comes before the review is made; the review then belongs to
    // the selection the insertion will use.
    const std::optional<DocumentTextRange> target = imageInsertionTarget();
    const std::shared_ptr<MarkdownVisualEditorContentParticipant> owner = sourceParticipant(participant);
    if (!owner)
        return false;
    // The review is made before any image is staged, so that a failure here ends the paste with
    // nothing staged.
    SourceInsertionReview review;
    try {
        review = owner->makeSourceInsertionReview();
    } catch (...) {
        reportError(std::current_exception());
        return true;
    }
    try {
        if (!preferFiles) {
            QImage image = qvariant_cast<QImage>(pasteboard.imageData());
            // When the clipboard's image does not convert directly, the raw bytes of each offered
            // image format are decoded in turn until one loads.
            if (image.isNull()) {
                for (const QString& type : MacVisualPasteboard::imagePasteboardTypes()) {
                    if (formats.contains(type) && image.loadFromData(pasteboard.data(type)))
                        break;
                }
            }
            if (!image.isNull()) {
                const QStringList staged = stageVisualPastedImages ? stageVisualPastedImages({image}) : QStringList();
                if (!staged.isEmpty())
                    insertStagedMarkdown(staged, review, target);
                // A decoded image settles the paste even when staging gave no references. An image
                // that cannot be decoded falls through to the file URLs instead.
                return true;
            }
        }
        const QList<QUrl> urls = MacVisualPasteboard::importableFileURLs(pasteboard);
        // Nothing here can be imported, so the general paste command gets its turn.
        if (urls.isEmpty())
            return false;
        const QStringList staged = stageVisualImageFiles ? stageVisualImageFiles(urls) : QStringList();
        if (!staged.isEmpty())
            insertStagedMarkdown(staged, review, target);
    } catch (...) {
        reportError(std::current_exception());
    }
    return true;
}

// False is answered only when there is no participant to insert through. A failed review, staging
// or insertion is reported and still counts as a handled paste, and an empty staging result
// inserts nothing.
bool MacVisualNativeSurface::pasteImageFiles(const QList<QUrl>& urls)
{
    const std::optional<DocumentTextRange> target = imageInsertionTarget();
    const std::shared_ptr<MarkdownVisualEditorContentParticipant> owner = sourceParticipant(participant);
    if (!owner)
        return false;
    try {
        const SourceInsertionReview review = owner->makeSourceInsertionReview();
        const QStringList staged = stageVisualImageFiles ? stageVisualImageFiles(urls) : QStringList();
        if (!staged.isEmpty())
            insertStagedMarkdown(staged, review, target);
    } catch (...) {
        reportError(std::current_exception());
    }
    return true;
}

void MacVisualNativeSurface::insertStagedMarkdown(const QStringList& staged, const SourceInsertionReview& review,
                                                  std::optional<DocumentTextRange> target)
{
    // Looked up again because staging ran in between, and the participant or the view may no
    // longer be there.
    const std::shared_ptr<MarkdownVisualEditorContentParticipant> owner = sourceParticipant(participant);
    if (!owner || !m_textView)
        unconfirmedInput();
    // Reads the projection and selection afresh on each call, so that the second attempt gets its
    // newline padding for the place the caret has moved to, not for the refused one.
    const auto insertAt = [&](const SourceInsertionReview& reviewed, std::optional<DocumentTextRange> at) {
        const MarkdownVisualProjection& projection = owner->projection();
        const TextRange selection = m_textView->selectedRange();
        const MarkdownVisualProjection::Range mapped = projection.sourceRange({selection.location, selection.length});
        const DocumentTextRange range = at.value_or(DocumentTextRange{mapped.location, mapped.length});
        const QString text = paddedImageInsertionText(staged, projection.source.sliced(0), range);
        insertMarkdownSource(reviewed, text, {}, at);
    };
    try {
        insertAt(review, target);
    } catch (...) {
        const std::exception_ptr first = std::current_exception();
        // A second attempt is made only for a refused source edit at the selection. An explicit
        // target would be unaffected by moving the caret, and other errors go to the caller as
        // they are.
        if (target || !isSourceEditRefusal(first) || !moveCaretToInsertableLocation())
            std::rethrow_exception(first);
        // The caret has moved since the first review, so a new one is made. A refusal of this
        // attempt is not caught here.
        insertAt(owner->makeSourceInsertionReview(), std::nullopt);
    }
}

// Finds where image references may go without breaking the Markdown around them. An empty answer
// means "use the selection", which this method may just have moved; a range is returned only for a
// place in the source that the display cannot address exactly.
std::optional<DocumentTextRange> MacVisualNativeSurface::imageInsertionTarget()
{
    const std::shared_ptr<MarkdownVisualEditorContentParticipant> owner = sourceParticipant(participant);
    if (!owner || !m_textView)
        return std::nullopt;
    const MarkdownVisualProjection& projection = owner->projection();
    const TextRange selection = m_textView->selectedRange();
    const qsizetype length = m_textView->textLength();
    // A selected image is replaced where it stands.
    if (selection.length == 1 && isImageAttachment(selection.location))
        return std::nullopt;
    const QList<Run> runs = allRuns(projection);
    for (const Run& run : runs) {
        if (!run.table)
            continue;
        const qsizetype runEnd = run.displayRange.location + run.displayRange.length;
        // A caret meets a table at either edge, a selection only by overlapping it. With a table
        // at 10 of length 1, a caret at 10 or 11 meets it and is put at 11.
        const bool meets = selection.isEmpty()
                               ? run.displayRange.location <= selection.location && selection.location <= runEnd
                               : selection.location < runEnd && run.displayRange.location < selection.end();
        if (meets) {
            m_textView->setSelectedRange(TextRange{runEnd, 0});
            return std::nullopt;
        }
    }
    if (!selection.isEmpty()) {
        // A plain selection is replaced by the images. One that overlaps formatted text goes on to
        // the checks below, which look for a place from its start, as replacing it could cut
        // through delimiters.
        const bool formatted = std::any_of(runs.cbegin(), runs.cend(), [&](const Run& run) {
            const qsizetype runEnd = run.displayRange.location + run.displayRange.length;
            return selection.location < runEnd && run.displayRange.location < selection.end() && isInlineFormatted(run);
        });
        if (!formatted)
            return std::nullopt;
    } else if (isTableAttachment(selection.location)) {
        m_textView->setSelectedRange(TextRange{std::min(selection.location + 1, length), 0});
        return std::nullopt;
    }

    MarkdownVisualProjection::Range mapped;
    try {
        // Length 0 asks for the start of the selection alone, also when text is selected.
        mapped = projection.sourceRange({selection.location, 0});
    } catch (...) {
        return std::nullopt;
    }
    if (mapped.length != 0)
        return std::nullopt;
    const QString source = projection.source.sliced(0);
    const qsizetype at = mapped.location;
    qsizetype lineStart = at;
    while (lineStart > 0 && source.at(lineStart - 1) != u'\n')
        --lineStart;
    qsizetype lineEnd = at;
    // Stopping at a carriage return too keeps an insertion at the line end in front of a "\r\n"
    // pair rather than between its halves.
    while (lineEnd < source.size() && source.at(lineEnd) != u'\n' && source.at(lineEnd) != u'\r')
        ++lineEnd;
    // Behind a block prefix the images go before the line, so in "- item" location 2 becomes 0.
    // Inside inline syntax they go after the line, so that no pair of delimiters is split.
    qsizetype insertion = at;
    if (isOnlyBlockPrefix(source, lineStart, at))
        insertion = lineStart;
    else if (isInsideInlineSyntax(at, runs, source))
        insertion = lineEnd;
    if (insertion == at)
        return std::nullopt;
    try {
        MarkdownVisualProjection::validateRange(insertion, 0, projection.source);
        // The caret is used only if the way back leads to the same spot. If source location 12
        // shows at display 8, but 8 maps back to 14, the display cannot express 12 and the source
        // range is returned instead.
        const qsizetype display = projection.convertLocation(insertion, false);
        const MarkdownVisualProjection::Range back = projection.sourceRange({display, 0});
        if (back.location == insertion && back.length == 0) {
            if (selection != TextRange{display, 0})
                m_textView->setSelectedRange(TextRange{display, 0});
            return std::nullopt;
        }
    } catch (...) {
        // A location the display cannot show is addressed in the source.
    }
    // The length is zero, so nothing in the source is replaced, even if text is selected in the
    // view.
    return DocumentTextRange{insertion, 0};
}

// Prepares the second attempt of insertStagedMarkdown. True says that the caret was set, not that
// the new place will be accepted.
bool MacVisualNativeSurface::moveCaretToInsertableLocation()
{
    const std::shared_ptr<MarkdownVisualEditorContentParticipant> owner = sourceParticipant(participant);
    if (!owner || !m_textView)
        return false;
    const MarkdownVisualProjection& projection = owner->projection();
    const qsizetype caret = m_textView->selectedRange().location;
    for (const Run& run : allRuns(projection)) {
        const qsizetype runEnd = run.displayRange.location + run.displayRange.length;
        // Both edges count, so a caret directly before a table also moves behind it.
        if (run.table && run.displayRange.location <= caret && caret <= runEnd) {
            m_textView->setSelectedRange(TextRange{runEnd, 0});
            return true;
        }
    }
    try {
        const qsizetype source = projection.sourceRange({caret, 0}).location;
        const QString text = projection.source.sliced(0);
        // Away from tables the end of the source line is taken, which lies behind inline
        // formatting on that line.
        qsizetype lineEnd = source;
        while (lineEnd < text.size() && text.at(lineEnd) != u'\n' && text.at(lineEnd) != u'\r')
            ++lineEnd;
        const qsizetype display = projection.convertLocation(lineEnd, false);
        m_textView->setSelectedRange(TextRange{display, 0});
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Drops of image and media files

qsizetype MacVisualNativeSurface::dropInsertionIndex(QPoint viewportPoint) const
{
    if (!m_textView)
        return 0;
    const qsizetype index = m_textView->positionAtViewportPoint(viewportPoint);
    if (index < 0)
        return 0;
    // The text length itself is a valid insertion index, namely the end of the text.
    return std::min(index, m_textView->textLength());
}

void MacVisualNativeSurface::trackDropCaret(QPoint viewportPoint)
{
    if (!routeInputEnabled || !stageVisualImageFiles || !m_textView)
        return;
    // A flag left from an accepted drop means that the saved selection belongs to a finished drag.
    // It is dropped so that this drag saves its own.
    if (imageDragCaretAccepted) {
        imageDragCaretAccepted = false;
        imageDragCaretRestore.reset();
    }
    // Saved once per drag. If the selection was 4 with length 3 and the pointer passes 9 and then
    // 15, the saved value remains 4 with length 3.
    if (!imageDragCaretRestore)
        imageDragCaretRestore = m_textView->selectedRange();
    const TextRange caret{dropInsertionIndex(viewportPoint), 0};
    if (m_textView->selectedRange() != caret)
        m_textView->setSelectedRange(caret);
}

void MacVisualNativeSurface::restoreDropCaret()
{
    // After an accepted drop the caret stays where the drop left it, and only the drag's state is
    // cleared.
    if (imageDragCaretAccepted) {
        imageDragCaretAccepted = false;
        imageDragCaretRestore.reset();
        return;
    }
    if (!imageDragCaretRestore || !m_textView)
        return;
    const TextRange restore = *imageDragCaretRestore;
    // Cleared before the selection is set, so that a handler reacting to that change finds no drag
    // left to restore.
    imageDragCaretRestore.reset();
    if (m_textView->selectedRange() != restore)
        m_textView->setSelectedRange(restore);
}

bool MacVisualNativeSurface::dropMediaFiles(const QList<QUrl>& urls, QPoint viewportPoint)
{
    if (!routeInputEnabled || m_isInstalling || m_nativeDepth != 0 || !stageVisualImageFiles || !m_textView)
        return false;
    // In a mixed drop the files that can be imported are kept and the others passed over. The drop
    // is declined only when none remain.
    QList<QUrl> kept;
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && MacVisualPasteboard::isImportableFile(url))
            kept.append(url);
    }
    if (kept.isEmpty())
        return false;
    // imageInsertionTarget reads the selection, so the drop point must be set first. This also
    // means that a drop does not replace text that was selected before it.
    m_textView->setSelectedRange(TextRange{dropInsertionIndex(viewportPoint), 0});
    const std::optional<DocumentTextRange> target = imageInsertionTarget();
    const std::shared_ptr<MarkdownVisualEditorContentParticipant> owner = sourceParticipant(participant);
    if (!owner)
        return false;
    try {
        const SourceInsertionReview review = owner->makeSourceInsertionReview();
        const QStringList staged = stageVisualImageFiles(kept);
        if (staged.isEmpty())
            return false;
        insertStagedMarkdown(staged, review, target);
        // Reached only when the insertion did not throw. A reported failure answers false here,
        // unlike the paste methods, which answer true.
        return true;
    } catch (...) {
        reportError(std::current_exception());
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Copy and cut of images and tables

std::optional<QString> MacVisualNativeSurface::markdownSourceForSelection()
{
    // Gives the Markdown behind a selection that holds an image or table. An empty answer covers
    // plain text as well as states in which display and source cannot be matched, so it is not an
    // error.
    const std::shared_ptr<MarkdownVisualEditorContentParticipant> owner = sourceParticipant(participant);
    if (!routeInputEnabled || !owner || !m_textView)
        return std::nullopt;
    const TextRange selection = m_textView->selectedRange();
    if (selection.isEmpty() || selection.end() > m_textView->textLength())
        return std::nullopt;
    bool holdsAttachment = false;
    // Stops at the first attachment, as one is enough.
    for (qsizetype index = selection.location; index < selection.end() && !holdsAttachment; ++index)
        holdsAttachment = isImageAttachment(index) || isTableAttachment(index);
    if (!holdsAttachment)
        return std::nullopt;
    const MarkdownVisualNativeObservation native = makeSurfaceContentSnapshot();
    // During a composition or an open mutation the view can be ahead of the projection, so its
    // offsets could not be relied on.
    if (native.hasUnknownMutation || native.hasMarkedText || native.mutationDepth != 0)
        return std::nullopt;
    const MarkdownVisualProjection& projection = owner->projection();
    // The selection counts positions in the view's text. They lead to the right source only if the
    // projection shows exactly the same text.
    if (!(projection.displayText == native.displayText))
        return std::nullopt;
    try {
        // Takes the selection from the same snapshot whose text was just compared, so that offsets
        // and text belong together.
        const MarkdownVisualProjection::Range range =
            projection.sourceRange({native.selection.location, native.selection.length});
        return projection.source.sliced(range.location, range.length);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace lumaroo
