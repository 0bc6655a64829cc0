// Programmatic scrolling of the source editor: preview navigation, aligned selections, restored origins and the
// comfort band, each bound to a scroll generation so that a newer wish silences older passes.
#include "editor/source/MarkdownTextViewCoordinator.h"

#include "editor/common/ReadingAnchor.h"
#include "editor/source/MarkdownNSTextView.h"
#include "editor/source/ScrollDiagnosticsLog.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/time/Clock.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

QString number(qreal value)
{
    return QString::asprintf("%.1f", double(value));
}

// Written as location and length: 12+3 stands for the characters 12 to 14.
QString rangeText(TextRange range)
{
    return QString::number(range.location) + u'+' + QString::number(range.length);
}

// For a text of length 10, 8+5 becomes 8+2 and 12+3 becomes 10+0. The location is clamped first,
// because the room left for the length depends on it. A negative location moves to 0 without
// shortening the length.
TextRange clampedToText(TextRange range, qsizetype length)
{
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, length);
    return TextRange{location, std::clamp<qsizetype>(range.length, 0, length - location)};
}

// QTextEdit follows the layout's size only on the next turn of the event loop; positions set before then are
// clamped to the old range.

qreal scrollableHeight(const MarkdownPlatformTextView& view)
{
    // The maximum is the furthest offset of the view's top edge, so the visible height is added to
    // get the full height: a maximum of 900 in a view 600 high gives 1500.
    return view.scrollMaximum() + view.viewport()->height();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Measurements

// QTextEdit follows the layout's size only on the next turn of the event loop; positions set before then are
// clamped to the old range. The range is brought up to what is laid out so far, never by laying out the rest: a
// long text is laid out by Qt in steps in the background, and its range grows as it reports them. A range raised
// for a target near the end stays raised, with the position on it, until the text or the visible area changes.
void MarkdownTextView::Coordinator::syncScrollRange()
{
    // The view is not tested here or in layOutThrough; callers have to make sure it exists.
    MarkdownNSTextView& view = *textView;
    // Read before the refresh, which can shrink the range and pull the offset down with it.
    const int value = view.verticalScrollOffset();
    view.refreshScrollRange();
    // A raised maximum is valid only for the text revision and visible height it was computed for.
    // After an edit or a resize it describes an old layout and is dropped, which leaves the
    // refreshed range in force.
    const bool raiseHolds = m_raisedScrollRange && m_raisedScrollRange->revision == view.document()->revision() &&
                            m_raisedScrollRange->viewportHeight == view.viewport()->height();
    if (!raiseHolds) {
        m_raisedScrollRange.reset();
        return;
    }
    // The refresh has taken the range below the raised maximum. The range goes up first and the
    // offset follows, since an offset above the maximum is cut: if the range fell from 1200 to
    // 900, an offset of 1150 would have ended at 900.
    if (view.scrollMaximum() < m_raisedScrollRange->maximum) {
        view.raiseScrollMaximum(m_raisedScrollRange->maximum);
        view.setVerticalScrollOffset(value);
    }
}

// Where the view goes depends on the text down to the target and one visible area below it, never on how long
// the text goes on after that; laying out the rest synchronously would cost seconds in a text of megabytes, so
// only that much is laid out here and Qt's background layout does the rest.
std::optional<qreal> MarkdownTextView::Coordinator::layOutThrough(qreal y)
{
    // Layout comes before the range is synced, so the new range already includes the lines laid
    // out by this call.
    noteLayoutDemand(textView->layOutThrough(y));
    syncScrollRange();
    // The source layout knows the text's whole height from the start, estimated where it has not laid out yet;
    // another layout knows it once it has reached the end.
    if (textView->sourceLayout() || textView->isLaidOutCompletely())
        return textView->documentHeight() + 24;
    // The end of the text is not known yet. Callers then go by the height they wished for, as
    // ensureDocumentHeight does.
    return std::nullopt;
}

void MarkdownTextView::Coordinator::noteLayoutDemand(qsizetype position)
{
    // The mark only moves forward here: a demand for position 500 after one for 2000 leaves it at
    // 2000.
    furthestLayoutDemand = std::max(furthestLayoutDemand, position);
}

QPointF MarkdownTextView::Coordinator::clipOrigin() const
{
    if (!textView)
        return QPointF();
    return QPointF(textView->horizontalScrollBar()->value(), textView->verticalScrollOffset());
}

qreal MarkdownTextView::Coordinator::clipHeight() const
{
    // At least 1, also without a view, so the positions computed as fractions of this height never
    // rest on a zero or negative height.
    return textView ? std::max(1, textView->viewport()->height()) : 1;
}

void MarkdownTextView::Coordinator::setClipOriginY(qreal y)
{
    // Rounded to whole pixels, so the offset can differ from the wish by half a pixel. Callers
    // therefore compare with a tolerance of 1 or 2 before they scroll.
    if (textView)
        textView->setVerticalScrollOffset(int(std::lround(y)));
}

// Gives the box of the line that holds a character, in document coordinates and as wide as the
// visible area. The result is empty only when there is no view. With exactLayout the text is also
// laid out for one visible height below the line.
std::optional<QRectF> MarkdownTextView::Coordinator::lineRectForCharacter(qsizetype location, bool exactLayout)
{
    if (!textView)
        return std::nullopt;
    MarkdownNSTextView& view = *textView;
    const qreal fixedLineHeight = view.typography().lineHeight;
    const qreal width = view.viewport()->width();
    if (view.textLength() == 0) {
        // An empty text has no laid-out line to measure, so the box is placed at the top inset,
        // with the fixed line height or else the font's.
        const qreal height = fixedLineHeight > 0 ? fixedLineHeight : QFontMetricsF(view.typography().font).height();
        return QRectF(0, view.typography().insets.top(), width, std::max<qreal>(1, height));
    }
    // The upper limit is the length itself, not the last character, so a caret behind the final
    // character still finds its line.
    const qsizetype clamped = std::clamp<qsizetype>(location, 0, view.textLength());
    const QTextBlock block = view.document()->findBlock(int(clamped));
    // The block's box lays the text out down to the block's end, and no further.
    noteLayoutDemand(block.position() + block.length() - 1);
    // Asking for the box has to come before the line lookup below, since it is what lays the block
    // out; without it the block might have no lines yet.
    const qreal blockTop = view.blockBoundingRect(block.blockNumber()).top();
    const QTextLayout* layout = block.layout();
    int lineIndex = 0;
    qreal height = fixedLineHeight;
    if (layout && layout->lineCount() > 0) {
        // QTextLayout counts from the start of its block: position 130 in a block that begins at
        // 100 is looked up as 30.
        const QTextLine line = layout->lineForTextPosition(int(clamped - block.position()));
        if (line.isValid()) {
            lineIndex = line.lineNumber();
            // The measured height counts only when the typography sets no fixed line height.
            if (height <= 0)
                height = line.height();
        }
    }
    // Covers a block without a measurable line and without a fixed height; a height of 0 would
    // place all its lines at the same spot.
    if (height < 1)
        height = std::max<qreal>(1, QFontMetricsF(view.typography().font).height());
    // Qt's QTextLine::y() is the glyph box a fixed line height shifts; whole lines from the block's top are exact.
    const QRectF rect(0, blockTop + lineIndex * height, width, height);
    // Skipped for callers that need only the line's place, such as applyComfortScroll. The box is
    // already computed and is not changed by this.
    if (exactLayout)
        layOutThrough(rect.bottom() + clipHeight());
    return rect;
}

// Makes the area down to `minimum` scrollable and returns the height that can be scrolled
// afterwards. It changes the range only; the offset is left to the caller.
qreal MarkdownTextView::Coordinator::ensureDocumentHeight(qreal minimum)
{
    if (!textView)
        return minimum;
    MarkdownNSTextView& view = *textView;
    const qreal before = scrollableHeight(view);
    // Below the wished height the text's length makes no difference; only a text ending above it does.
    const qreal laidOut = layOutThrough(minimum).value_or(minimum);
    // The present scrollable height takes part in the maximum, so the range is raised here and
    // never lowered. With a minimum of 1500, a laid-out and scrollable height of 1100 and a view
    // 600 high, the result is 1500 and the new maximum 900.
    const qreal height = std::max({minimum, laidOut, qreal(view.viewport()->height()), scrollableHeight(view)});
    if (std::abs(scrollableHeight(view) - height) > 1) {
        // A taller scroll range, not a taller document: the bar keeps it until QTextEdit next recomputes its
        // range, and no relayout is needed.
        const int maximum = int(std::ceil(height - view.viewport()->height()));
        view.raiseScrollMaximum(maximum);
        // Remembered with the revision and the visible height, so syncScrollRange can raise the
        // range again after a refresh and can tell when the value is out of date.
        m_raisedScrollRange = RaisedScrollRange{maximum, view.document()->revision(), view.viewport()->height()};
        diagnose([&] {
            return QStringLiteral("documentHeight.ensure from=") + number(before) + QStringLiteral(" to=") +
                   number(height) + QStringLiteral(" frameY=0.0 frame=") + number(scrollableHeight(view)) +
                   QStringLiteral(" bounds=") + number(scrollableHeight(view)) + QStringLiteral(" minimum=") +
                   number(minimum) + QStringLiteral(" layout=") + number(laidOut) + QStringLiteral(" visible=") +
                   visibleTextDescription();
        });
    }
    // Read again because rounding up can leave the range slightly taller: a height of 1500.4 in a
    // view 600 high gives a maximum of 901 and so 1501.
    return std::max(height, scrollableHeight(view));
}

QString MarkdownTextView::Coordinator::visibleTextDescription() const
{
    if (!textView)
        return QStringLiteral("n/a");
    MarkdownNSTextView& view = *textView;
    if (view.textLength() == 0)
        return QStringLiteral("empty");
    // The point lies just inside the left inset and the top edge of the visible area, so the
    // lookup finds the start of the first visible line and not a place in the margin.
    const QPoint point(int(std::max<qreal>(view.typography().insets.left(), 0)) + 2, 2);
    const qsizetype character = std::clamp<qsizetype>(view.positionAtViewportPoint(point), 0, view.textLength());
    auto* self = const_cast<Coordinator*>(this);
    const QPointF origin = clipOrigin();
    return QStringLiteral("line ") + QString::number(self->lineNumber(character, view.rawText())) +
           QStringLiteral(" char ") + QString::number(character) + QStringLiteral(" origin ") +
           scrollDiagnosticPair(origin.x(), origin.y());
}

// A pass of an older generation does nothing; it says so when diagnostics are on.
bool MarkdownTextView::Coordinator::isCurrentGeneration(int generation, const QString& skipMessage) const
{
    if (generation == scrollGeneration)
        return true;
    diagnose([&] {
        return skipMessage + QStringLiteral(" generation=") + QString::number(generation) +
               QStringLiteral(" current=") + QString::number(scrollGeneration);
    });
    return false;
}

// Without a measurable line the text view's own reveal has to do, even while programmatic reveals are off.
void MarkdownTextView::Coordinator::revealWithOwnScroll(TextRange range)
{
    MarkdownNSTextView& view = *textView;
    const bool suppress = view.suppressesProgrammaticSelectionScroll;
    // Lowered for this one reveal, which would otherwise be subject to the suppression that an
    // active reading hold keeps on.
    view.suppressesProgrammaticSelectionScroll = false;
    view.scrollRangeToVisible(range);
    // The earlier value is put back, so a suppression set by a reading hold outlasts this reveal.
    view.suppressesProgrammaticSelectionScroll = suppress;
}

// ---------------------------------------------------------------------------------------------------------
// Generations

int MarkdownTextView::Coordinator::beginPreviewNavigation(int sourceLine)
{
    // Counting up turns the queued passes of older scrolls stale, and with the lock cleared
    // enforceViewportLock cannot pull the view away from the new target. The returned number has
    // to be handed to scrollToPreviewNavigationTarget.
    ++scrollGeneration;
    clearViewportLock();
    diagnose([&] {
        const QPointF origin = clipOrigin();
        return QStringLiteral("generation.preview next=") + QString::number(scrollGeneration) +
               QStringLiteral(" line=") + QString::number(sourceLine) + QStringLiteral(" origin=") +
               scrollDiagnosticPair(origin.x(), origin.y()) + QStringLiteral(" visible=") + visibleTextDescription();
    });
    return scrollGeneration;
}

int MarkdownTextView::Coordinator::beginViewportPreservingScroll(QPointF origin)
{
    ++scrollGeneration;
    diagnose([&] {
        return QStringLiteral("generation.preserve next=") + QString::number(scrollGeneration) +
               QStringLiteral(" origin=") + scrollDiagnosticPair(origin.x(), origin.y()) + QStringLiteral(" visible=") +
               visibleTextDescription();
    });
    // Here a lock is set where the other generation methods clear one. It gets the number just
    // counted up; with an older one enforceViewportLock would drop it at the first call.
    beginViewportLock(scrollGeneration, origin, 0.9);
    return scrollGeneration;
}

// Does not cancel a reading hold, as holdReadingPosition itself starts with this call. An earlier
// hold still turns inactive, because its generation no longer matches.
int MarkdownTextView::Coordinator::beginProgrammaticScroll()
{
    ++scrollGeneration;
    diagnose([&] { return QStringLiteral("generation.programmatic next=") + QString::number(scrollGeneration); });
    clearViewportLock();
    return scrollGeneration;
}

// For changes that should stop pending scrolls without starting one, such as switching the route's
// input off. It goes further than the begin methods by cancelling the reading hold.
int MarkdownTextView::Coordinator::invalidateScrollGeneration()
{
    ++scrollGeneration;
    diagnose([&] { return QStringLiteral("generation.invalidate next=") + QString::number(scrollGeneration); });
    clearViewportLock();
    // A call that arrives while applyReadingHold is scrolling leaves the hold alone, since its
    // offset and saved setting are still in use there.
    if (!isApplyingReadingHold)
        cancelReadingHold(QStringLiteral("invalidate"));
    return scrollGeneration;
}

// ---------------------------------------------------------------------------------------------------------
// Preview navigation

void MarkdownTextView::Coordinator::setSelectionForPreviewNavigation(TextRange range)
{
    if (!textView)
        return;
    MarkdownNSTextView& view = *textView;
    // Both settings are overridden for this one selection change and put back at the end, so a
    // suppression set by a reading hold is not lost.
    const bool savedSuppress = view.suppressesProgrammaticSelectionScroll;
    const bool savedPreserve = view.preservesProgrammaticSelectionViewport;
    view.previewNavSuppressSelectionScroll(0.65);
    view.suppressesProgrammaticSelectionScroll = true;
    view.preservesProgrammaticSelectionViewport = false;
    const QPointF before = clipOrigin();
    // The qualified call goes straight to the base class and passes by an override in
    // MarkdownNSTextView. Only the selection should change here; scrollToPreviewNavigationTarget
    // moves the view afterwards.
    view.MarkdownPlatformTextView::setSelectedRange(range, true);
    diagnose([&] {
        const QPointF after = clipOrigin();
        return QStringLiteral("textView.setSelectedRange.previewNav range=") + rangeText(range) +
               QStringLiteral(" before=") + scrollDiagnosticPair(before.x(), before.y()) + QStringLiteral(" after=") +
               scrollDiagnosticPair(after.x(), after.y());
    });
    view.suppressesProgrammaticSelectionScroll = savedSuppress;
    view.preservesProgrammaticSelectionViewport = savedPreserve;
}

void MarkdownTextView::Coordinator::scrollToPreviewNavigationTarget(TextRange range, int sourceLine, int generation,
                                                                    double alignment)
{
    // A navigation overtaken by a newer scroll stops before it costs any layout.
    if (!isCurrentGeneration(generation, QStringLiteral("previewNav.skipStale")))
        return;
    if (!textView)
        return;
    MarkdownNSTextView& view = *textView;
    // Clamped to the text as it is now. The validation pass gets this range too, so both passes
    // aim at the same line.
    const TextRange clamped = clampedToText(range, view.textLength());
    const double fraction = std::clamp(alignment, 0.12, 0.30);
    const QPointF before = clipOrigin();
    if (const std::optional<QRectF> rect = lineRectForCharacter(clamped.location, true); !rect) {
        revealWithOwnScroll(clamped);
        diagnose([&] {
            const QPointF after = clipOrigin();
            return QStringLiteral("previewNav.noTargetFallback generation=") + QString::number(generation) +
                   QStringLiteral(" line=") + QString::number(sourceLine) + QStringLiteral(" range=") +
                   rangeText(clamped) + QStringLiteral(" before=") + scrollDiagnosticPair(before.x(), before.y()) +
                   QStringLiteral(" after=") + scrollDiagnosticPair(after.x(), after.y()) +
                   QStringLiteral(" visible=") + visibleTextDescription();
        });
    } else {
        const qreal height = clipHeight();
        // The range must reach the bottom of the view as it will be once aligned. For a line from
        // 2000 to 2020, a height of 600 and a fraction of 0.2 that is 2020 + 480 + 24 = 2524. It
        // allows offsets up to 1924, enough for the 1880 wanted.
        const qreal documentHeight = ensureDocumentHeight(rect->bottom() + height * (1 - fraction) + 24);
        // Layout ran since the first test, and a newer scroll begun in the meantime must not be
        // overridden.
        if (generation == scrollGeneration) {
            // A line near the start cannot be moved down to the fraction: a top of 50 with 120
            // wanted above it gives -70, which becomes 0.
            const qreal desiredY = std::max<qreal>(0, rect->top() - fraction * height);
            // The offset may not pass the last full view of the text. The inner maximum keeps that
            // limit at 0 when the text is shorter than the view.
            const qreal y = std::min(std::max<qreal>(0, documentHeight - height), desiredY);
            if (std::abs(clipOrigin().y() - y) > 1)
                setClipOriginY(y);
            diagnose([&] {
                const QPointF after = clipOrigin();
                return QStringLiteral("previewNav.initial generation=") + QString::number(generation) +
                       QStringLiteral(" line=") + QString::number(sourceLine) + QStringLiteral(" range=") +
                       rangeText(clamped) + QStringLiteral(" documentHeight=") + number(documentHeight) +
                       QStringLiteral(" desiredY=") + number(desiredY) + QStringLiteral(" clipH=") + number(height) +
                       QStringLiteral(" frame=") + number(scrollableHeight(view)) + QStringLiteral(" bounds=") +
                       number(scrollableHeight(view)) + QStringLiteral(" before=") +
                       scrollDiagnosticPair(before.x(), before.y()) + QStringLiteral(" after=") +
                       scrollDiagnosticPair(after.x(), after.y()) + QStringLiteral(" visible=") +
                       visibleTextDescription();
            });
        } else {
            diagnose([&] {
                return QStringLiteral("previewNav.skipAfterLayoutStale generation=") + QString::number(generation) +
                       QStringLiteral(" current=") + QString::number(scrollGeneration);
            });
        }
    }
    // Queued after a fallback or a stale generation as well; the validation tests the generation
    // itself and then stops. The alignment is passed as received, because the validation clamps it
    // the same way.
    runOnNextTurn([generation, clamped, sourceLine, alignment](Coordinator& self) {
        self.validatePreviewNavigation(generation, clamped, sourceLine, alignment);
    });
}

void MarkdownTextView::Coordinator::validatePreviewNavigation(int generation, TextRange range, int sourceLine,
                                                              double alignment)
{
    if (!isCurrentGeneration(generation, QStringLiteral("previewNav.validate.skipStale")))
        return;
    if (!textView)
        return;
    const double fraction = std::clamp(alignment, 0.12, 0.30);
    // Everything is measured again rather than carried over from the first pass, since the event
    // loop has turned and layout may have moved the line.
    const std::optional<QRectF> rect = lineRectForCharacter(range.location, true);
    if (!rect)
        return;
    const qreal height = clipHeight();
    const qreal documentHeight = ensureDocumentHeight(rect->bottom() + height * (1 - fraction) + 24);
    const qreal desiredY =
        std::min(std::max<qreal>(0, documentHeight - height), std::max<qreal>(0, rect->top() - fraction * height));
    const QPointF before = clipOrigin();
    const qreal delta = std::abs(before.y() - desiredY);
    diagnose([&] {
        return QStringLiteral("previewNav.validate generation=") + QString::number(generation) +
               QStringLiteral(" line=") + QString::number(sourceLine) + QStringLiteral(" desiredY=") +
               number(desiredY) + QStringLiteral(" actualY=") + number(before.y()) + QStringLiteral(" delta=") +
               number(delta) + QStringLiteral(" visible=") + visibleTextDescription();
    });
    // Up to 2 pixels off counts as arrived, so small rounding differences cause no second jump.
    if (delta <= 2)
        return;
    // Lays the text out to the bottom of the view at its new place and syncs the range, both
    // before the offset is set, so the offset is not cut by an old range.
    layOutThrough(desiredY + height);
    // The layout calls above leave room for a newer scroll, which then keeps its position.
    if (!isCurrentGeneration(generation, QStringLiteral("previewNav.validated.skipStale")))
        return;
    if (std::abs(clipOrigin().y() - desiredY) > 1)
        setClipOriginY(desiredY);
    diagnose([&] {
        const QPointF after = clipOrigin();
        return QStringLiteral("previewNav.validated generation=") + QString::number(generation) +
               QStringLiteral(" line=") + QString::number(sourceLine) + QStringLiteral(" range=") + rangeText(range) +
               QStringLiteral(" lineRect=") + scrollDiagnosticRect(*rect) + QStringLiteral(" documentHeight=") +
               number(documentHeight) + QStringLiteral(" desiredY=") + number(desiredY) + QStringLiteral(" clipH=") +
               number(height) + QStringLiteral(" frame=") + number(scrollableHeight(*textView)) +
               QStringLiteral(" bounds=") + number(scrollableHeight(*textView)) + QStringLiteral(" before=") +
               scrollDiagnosticPair(before.x(), before.y()) + QStringLiteral(" after=") +
               scrollDiagnosticPair(after.x(), after.y()) + QStringLiteral(" visible=") + visibleTextDescription();
    });
}

// ---------------------------------------------------------------------------------------------------------
// Aligned selections and restored origins

void MarkdownTextView::Coordinator::alignRangeInViewport(TextRange range, int generation, bool schedulesFollowUps,
                                                         double alignment)
{
    // The passes of scheduleAlignFollowUps arrive here too, after a delay in which a newer scroll
    // may have begun.
    if (!isCurrentGeneration(generation, QStringLiteral("align.skipStale")))
        return;
    if (!textView)
        return;
    MarkdownNSTextView& view = *textView;
    const TextRange clamped = clampedToText(range, view.textLength());
    const std::optional<QRectF> rect = lineRectForCharacter(clamped.location, true);
    const QPointF before = clipOrigin();
    if (!rect) {
        // Without a line box there is no offset to compute, so the view's own reveal is used and
        // no follow-ups are queued.
        revealWithOwnScroll(clamped);
        diagnose([&] {
            const QPointF after = clipOrigin();
            return QStringLiteral("align.noLineRectFallback generation=") + QString::number(generation) +
                   QStringLiteral(" range=") + rangeText(clamped) + QStringLiteral(" before=") +
                   scrollDiagnosticPair(before.x(), before.y()) + QStringLiteral(" after=") +
                   scrollDiagnosticPair(after.x(), after.y()) + QStringLiteral(" visible=") + visibleTextDescription();
        });
        return;
    }
    if (!isCurrentGeneration(generation, QStringLiteral("align.skipAfterLayoutStale")))
        return;
    const qreal height = clipHeight();
    // The band is wider than for preview navigation, so a line can also be placed well down the
    // view. With 0.5 and a height of 600, a line at 1000 leads to the offset 700.
    const double fraction = std::clamp(alignment, 0.16, 0.78);
    const qreal documentHeight = ensureDocumentHeight(rect->bottom() + height * (1 - fraction) + 24);
    const qreal desiredY = std::max<qreal>(0, rect->top() - fraction * height);
    const qreal y = std::min(std::max<qreal>(0, documentHeight - height), desiredY);
    diagnose([&] {
        return QStringLiteral("align.compute generation=") + QString::number(generation) +
               QStringLiteral(" followUps=") + (schedulesFollowUps ? QStringLiteral("true") : QStringLiteral("false")) +
               QStringLiteral(" range=") + rangeText(clamped) + QStringLiteral(" lineRect=") +
               scrollDiagnosticRect(*rect) + QStringLiteral(" documentHeight=") + number(documentHeight) +
               QStringLiteral(" alignment=") + QString::asprintf("%.2f", fraction) + QStringLiteral(" desiredY=") +
               number(y) + QStringLiteral(" current=") + scrollDiagnosticPair(before.x(), before.y());
    });
    const bool moves = std::abs(before.y() - y) > 1;
    if (moves)
        setClipOriginY(y);
    diagnose([&] {
        const QPointF after = clipOrigin();
        return (moves ? QStringLiteral("align.applied generation=") : QStringLiteral("align.noop generation=")) +
               QString::number(generation) + QStringLiteral(" after=") + scrollDiagnosticPair(after.x(), after.y()) +
               QStringLiteral(" visible=") + visibleTextDescription();
    });
    // The follow-ups call this method with schedulesFollowUps false, which keeps each of them from
    // queuing more. The fraction is already clamped, and clamping it again changes nothing.
    if (schedulesFollowUps)
        scheduleAlignFollowUps(clamped, generation, fraction);
}

// Repeats the alignment three times, since lines above the target can still shift while layout
// goes on. Each pass checks its generation, so a newer scroll ends the series.
void MarkdownTextView::Coordinator::scheduleAlignFollowUps(TextRange range, int generation, double alignment)
{
    const std::pair<double, const char*> passes[] = {{0, "Immediate"}, {0.05, "0.05"}, {0.16, "0.16"}};
    for (const auto& [delay, name] : passes) {
        const QString label = QString::fromLatin1(name);
        runAfter(delay, [range, generation, alignment, label](Coordinator& self) {
            if (!self.isCurrentGeneration(generation,
                                          QStringLiteral("align.followUp") + label + QStringLiteral(".skipStale")))
                return;
            self.diagnose([&] {
                return QStringLiteral("align.followUp") + label + QStringLiteral(".run generation=") +
                       QString::number(generation);
            });
            self.alignRangeInViewport(range, generation, false, alignment);
        });
    }
}

void MarkdownTextView::Coordinator::restoreViewportOrigin(QPointF origin)
{
    if (!textView)
        return;
    // The text is grown to reach the origin only as far as its laid-out content goes: an origin left beyond the
    // end of a text that shrank ends at the last line, not in a blank stretch.
    const qreal wished = origin.y() + clipHeight() + 24;
    // With an origin of 3000 and a view 600 high the wish is 3624. If the text is known to end at
    // 2000, the range is asked to reach only 2000 and the offset ends near 1400. An end not yet
    // known counts as the wish itself.
    ensureDocumentHeight(std::min(wished, layOutThrough(wished).value_or(wished)));
    const qreal maximumY = std::max<qreal>(0, scrollableHeight(*textView) - textView->viewport()->height());
    // Limited to the range as it is after the call above, so an origin from a longer text is cut
    // here and not left to the scroll bar.
    const qreal y = std::min(maximumY, std::max<qreal>(0, origin.y()));
    const QPointF before = clipOrigin();
    if (std::abs(before.y() - y) <= 1 && std::abs(before.x()) <= 1)
        return;
    setClipOriginY(y);
    diagnose([&] {
        const QPointF after = clipOrigin();
        return QStringLiteral("restore.applied target=") + scrollDiagnosticPair(0, y) + QStringLiteral(" before=") +
               scrollDiagnosticPair(before.x(), before.y()) + QStringLiteral(" after=") +
               scrollDiagnosticPair(after.x(), after.y()) + QStringLiteral(" visible=") + visibleTextDescription();
    });
}

void MarkdownTextView::Coordinator::scheduleViewportRestores(int generation, QPointF origin)
{
    // Builds one restore pass per label. Its result says whether the pass still belonged to the
    // current generation, which decides whether the immediate one queues a second.
    const auto pass = [generation, origin](const QString& label) {
        return [generation, origin, label](Coordinator& self) {
            if (!self.isCurrentGeneration(generation,
                                          QStringLiteral("restore.followUp") + label + QStringLiteral(".skipStale")))
                return false;
            self.diagnose([&] {
                return QStringLiteral("restore.followUp") + label + QStringLiteral(".run generation=") +
                       QString::number(generation);
            });
            self.restoreViewportOrigin(origin);
            return true;
        };
    };
    // The second pass is queued from inside the first and so runs a turn later, after Qt has dealt
    // with the changes the first one made. A stale first pass queues none.
    runOnNextTurn([pass](Coordinator& self) {
        if (pass(QStringLiteral("Immediate"))(self))
            self.runOnNextTurn([pass](Coordinator& later) { pass(QStringLiteral("Second"))(later); });
    });
    // These times lie within the 0.9 for which beginViewportPreservingScroll locks the same
    // origin. A newer generation makes the remaining passes do nothing.
    for (const auto& [delay, name] : {std::pair{0.05, "0.05"}, {0.16, "0.16"}, {0.36, "0.36"}, {0.72, "0.72"}}) {
        const QString label = QString::fromLatin1(name);
        runAfter(delay, [pass, label](Coordinator& self) { pass(label)(self); });
    }
}

// ---------------------------------------------------------------------------------------------------------
// Comfort band and suppression

void MarkdownTextView::Coordinator::applyComfortScroll()
{
    if (!textView)
        return;
    const TextRange selection = textView->selectedRange();
    const qreal height = clipHeight();
    // Only the selection's line is measured, without laying out the text below it, which keeps
    // this cheap enough to follow the caret.
    const std::optional<QRectF> rect = lineRectForCharacter(selection.location, false);
    if (!rect)
        return;
    qreal anchor = 0;
    qreal fraction = 0;
    const qreal visibleTop = clipOrigin().y();
    const qreal visibleBottom = visibleTop + height;
    if (parent.isTypewriterMode) {
        // In typewriter mode the middle of the line is kept at 46 percent of the height, without
        // the resting band that the other two cases leave between them.
        anchor = rect->center().y();
        fraction = 0.46;
    } else if (rect->bottom() > visibleBottom - 0.28 * height) {
        // The line's bottom has entered the lowest 28 percent and is brought up to 66 percent.
        // With a visible top of 1000 and a height of 600 the limit is 1432; a bottom at 1450 gives
        // the offset 1054. It then sits 396 below the top, clear of the new limit at 432, so the
        // next call does not scroll again.
        anchor = rect->bottom();
        fraction = 0.66;
    } else if (rect->top() < visibleTop + 0.18 * height) {
        // The line's top has entered the upper 18 percent and is brought down to 22 percent. With
        // a visible top of 1000 and a height of 600 the limit is 1108; a top at 1050 gives the
        // offset 918 and then lies 132 below the edge, just outside the band of 108.
        anchor = rect->top();
        fraction = 0.22;
    } else {
        // Between the two limits the caret moves without the view following it.
        return;
    }
    // The range serves as the upper limit next, so it is brought up to date first; a line just
    // added at the end could otherwise not be reached.
    syncScrollRange();
    const qreal y = std::min(std::max<qreal>(0, scrollableHeight(*textView) - height),
                             std::max<qreal>(0, anchor - fraction * height));
    const QPointF before = clipOrigin();
    if (std::abs(before.y() - y) <= 2)
        return;
    setClipOriginY(y);
    diagnose([&] {
        const QPointF after = clipOrigin();
        return QStringLiteral("comfort.applied before=") + scrollDiagnosticPair(before.x(), before.y()) +
               QStringLiteral(" after=") + scrollDiagnosticPair(after.x(), after.y()) + QStringLiteral(" selection=") +
               rangeText(selection) + QStringLiteral(" visible=") + visibleTextDescription() +
               QStringLiteral(" force=true");
    });
}

void MarkdownTextView::Coordinator::settleSelectionScrollSuppression(bool suppressionWish)
{
    if (!textView)
        return;
    const bool active = isReadingHoldActive();
    // An active hold turns the suppression on. Without one, a wish turns it off, because the value
    // assigned is the hold's state and not the wish. With neither, the view's setting stays as it
    // is.
    if (active || suppressionWish)
        textView->suppressesProgrammaticSelectionScroll = active;
}

// Runs one preview navigation described by the user defaults and returns true only if it was
// started. It needs diagnostics to be switched on.
bool MarkdownTextView::Coordinator::runScrollDiagnosticNavigation()
{
    if (!isScrollDiagnosticsEnabled() || !m_services.defaults || !textView)
        return false;
    UserDefaults& defaults = *m_services.defaults;
    const std::optional<QString> runID = defaults.string(QStringLiteral("LumarooScrollDiagnosticRunID"));
    // An id that was handled before is not run again, even if it is written to the defaults a
    // second time; a new run needs a new id.
    if (!runID || runID->isEmpty() || runID == lastDiagnosticNavigationRunID)
        return false;
    const int line = int(defaults.doubleValue(QStringLiteral("LumarooScrollDiagnosticLine")));
    // Lines count from 1. This return comes before anything is marked or removed, so the same id
    // can still run once a usable line is there.
    if (line <= 0)
        return false;
    // The run is marked and its defaults are removed before the navigation starts, so a call made
    // during it does not start it again.
    lastDiagnosticNavigationRunID = runID;
    defaults.remove(QStringLiteral("LumarooScrollDiagnosticRunID"));
    defaults.remove(QStringLiteral("LumarooScrollDiagnosticLine"));
    const QString& text = textView->rawText();
    qsizetype start = 0;
    for (int current = 1; current < line; ++current) {
        const qsizetype next = text.indexOf(u'\n', start);
        if (next < 0)
            break;
        start = next + 1;
    }
    const TextRange range{start, 0};
    // The order matters: the new generation silences older passes, the selection is then set with
    // its own scrolling suppressed, and only the last call moves the view, using this generation.
    const int generation = beginPreviewNavigation(line);
    setSelectionForPreviewNavigation(range);
    diagnose([&] {
        const TextRange selection = textView->selectedRange();
        return QStringLiteral("diagnostic.previewNav.run id=") + *runID + QStringLiteral(" line=") +
               QString::number(line) + QStringLiteral(" range=") + rangeText(range) +
               QStringLiteral(" afterSelection=") + rangeText(selection) + QStringLiteral(" visible=") +
               visibleTextDescription();
    });
    scrollToPreviewNavigationTarget(range, line, generation, 0.2);
    return true;
}

} // namespace lumaroo
