/*
 * Shows a Markdown projection as styled text in a text view and keeps the view, the installed
 * projection and the flat baseline text in step. An install first compares the state its caller
 * expected with a fresh observation, then replaces a stretch of text, restyles the blocks
 * concerned and checks the view against the baseline again. A long display opens styled around the
 * selection only; the rest waits in a backlog that timed slices work off, nearest the viewport
 * first. Font size, palette and image refreshes share one method, which puts itself off while
 * input or an install is under way. Tables and images are single object characters, told apart by
 * the format they carry.
 */
#include "editor/visual/MacVisualNativeSurface.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/source/MacSourceEditorContentParticipant.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/VisualTextStyling.h"
#include "editor/visual/images/MacVisualImagePresentation.h"
#include "editor/visual/images/VisualImageObject.h"
#include "editor/visual/tables/VisualTableObject.h"
#include "markdown/projection/ProjectionTextStrings.h"
#include "workspace/visual/MacEditorRouteError.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"
#include "workspace/visual/MarkdownVisualReadingPosition.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>

namespace lumaroo {

namespace {

using Range = ProjectionRange;
using ParticipantError = MarkdownVisualParticipantError;
using BoundaryError = MarkdownEditorContentBoundaryError;

// Does not return, so code after a failed check can rely on the check having passed.
[[noreturn]] void refuseUnconfirmed()
{
    throw ParticipantError(ParticipantError::Case::unconfirmedInput);
}

// Sets a flag for the length of a scope, also when the scope is left by an error.
class FlagScope final {
public:
    // The end of the scope sets the flag to false, not to its former value, so two scopes on one
    // flag must not nest. The methods that open one test the flag first.
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

// Whether a stretch of the display holds an object character: an image (or a table) that an install put in.
bool holdsObject(const QString& display, Range range)
{
    return QStringView(display).mid(range.location, range.length).contains(QChar::ObjectReplacementCharacter);
}

bool holdsObject(const ProjectionText& display, Range range)
{
    bool found = false;
    // The display text comes in pieces. Returning false ends the walk at the first piece with an
    // object character, so a later piece cannot overwrite `found`.
    display.forEachPiece(range.location, range.length, [&](QStringView piece) {
        found = piece.contains(QChar::ObjectReplacementCharacter);
        return !found;
    });
    return found;
}

bool isSelectionInside(DocumentTextRange selection, qsizetype length)
{
    // Compares with the room left after the location, so that no sum can overflow. For a length of
    // 10, location 10 with length 0 passes, while location 8 with length 3 fails because only 2
    // units are left.
    return selection.location >= 0 && selection.length >= 0 && selection.location <= length &&
           selection.length <= length - selection.location;
}

// The runs of block `k` of `projection`, moved by the given deltas.
QList<MarkdownVisualProjection::Run> blockRuns(const MarkdownVisualProjection& projection, qsizetype k,
                                               qsizetype sourceShift, qsizetype displayShift)
{
    const MarkdownVisualProjection::BlockIndexRange range = projection.runRange(k);
    QList<MarkdownVisualProjection::Run> runs;
    runs.reserve(range.upperBound - range.lowerBound);
    for (qsizetype i = range.lowerBound; i < range.upperBound; ++i) {
        MarkdownVisualProjection::Run run = projection.runs[i];
        run.sourceRange.location += sourceShift;
        run.displayRange.location += displayShift;
        // A link's range counts source units like the run's own, so it moves by the source shift;
        // a run without a link has none to move.
        if (run.linkSourceRange)
            run.linkSourceRange->location += sourceShift;
        runs.append(std::move(run));
    }
    return runs;
}

// Whether block `a` of `older` is shown exactly as block `b` of `newer`, `shift` units further on.
bool showsBlockAlike(const MarkdownVisualProjection& older, qsizetype a, const MarkdownVisualProjection& newer,
                     qsizetype b, qsizetype sourceShift, qsizetype displayShift)
{
    // The older block is first moved to where it would stand in the newer projection, so that a
    // block that merely slid along still compares equal. With a display shift of 5, a block shown
    // at 40 is compared as if it stood at 45.
    MarkdownVisualProjection::Block moved = older.blocks[a];
    moved.sourceRange.location += sourceShift;
    moved.displayRange.location += displayShift;
    const MarkdownVisualProjection::Block block = newer.blocks[b];
    if (!(moved == block))
        return false;
    // The newer block's place minus the shift is where the same text stood in the older display.
    const Range display = block.displayRange;
    if (older.displayText.sliced(display.location - displayShift, display.length) !=
        newer.displayText.sliced(display.location, display.length))
        return false;
    // The same text can still carry other runs, and then it needs new styles.
    return blockRuns(older, a, sourceShift, displayShift) == blockRuns(newer, b, 0, 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// The view's delegate. Undo and redo belong to the document history.

class MacVisualNativeSurface::ViewDelegate final : public MarkdownPlatformTextView::Delegate {
public:
    explicit ViewDelegate(MacVisualNativeSurface& surface) : m_surface(surface) {}

    bool shouldChangeText(MarkdownPlatformTextView&, const TextChange& change) override
    {
        return m_surface.shouldAcceptNativeChange(change);
    }
    void didChangeText(MarkdownPlatformTextView&, const TextChange&) override { m_surface.textDidChange(); }
    bool shouldSetMarkedText(MarkdownPlatformTextView&, const MarkdownPlatformTextView::MarkedText&,
                             TextRange replaced) override
    {
        return m_surface.shouldSetMarkedText(replaced);
    }
    void willHandleInputMethodEvent(MarkdownPlatformTextView&, const QInputMethodEvent& event) override
    {
        m_surface.inputMethodEventWillBegin(event);
    }
    void didHandleInputMethodEvent(MarkdownPlatformTextView&) override { m_surface.inputMethodEventDidEnd(); }
    void didChangeSelection(MarkdownPlatformTextView&, TextRange) override { m_surface.textViewDidChangeSelection(); }
    // Without a callback there is nothing to undo: the view's own undo stack is switched off in
    // the constructor.
    bool canUndo(const MarkdownPlatformTextView&) const override { return m_surface.canUndo && m_surface.canUndo(); }
    bool canRedo(const MarkdownPlatformTextView&) const override { return m_surface.canRedo && m_surface.canRedo(); }
    void undo(MarkdownPlatformTextView&) override
    {
        if (m_surface.onUndo)
            m_surface.onUndo();
    }
    void redo(MarkdownPlatformTextView&) override
    {
        if (m_surface.onRedo)
            m_surface.onRedo();
    }

private:
    MacVisualNativeSurface& m_surface;
};

// Takes the text view over: the surface becomes its delegate, and the destructor deletes it. The
// display goes in before the audit participant is made and before generations are counted, so the
// first fill is no change to either. Throws when the view cannot show the display unchanged.
MacVisualNativeSurface::MacVisualNativeSurface(MacVisualWorkspaceTextView* textView, const QUuid& documentID,
                                               const MarkdownVisualProjection& projection,
                                               DocumentTextRange sourceSelection, qreal fontSize)
    : m_textView(textView), m_displayBaseline(projection.displayText.flat()), m_installedProjection(projection)
{
    m_requestedFontSize = VisualDisplayAttributes::clampedFontSize(fontSize);
    m_appliedFontSize = m_requestedFontSize;
    // Qt would turn these characters into paragraph breaks: the view could not show the display unchanged.
    if (!MarkdownPlatformTextView::isRepresentable(m_displayBaseline))
        throw BoundaryError(BoundaryError::Case::unconfirmedNativeText);
    // The selection arrives as a source range, while the view counts display characters, so it is
    // mapped through the projection.
    const DocumentTextRange display = displayRangeOfSource(projection, sourceSelection);
    const TextRange selection{display.location, display.length};

    textView->surface = this;
    m_viewDelegate = std::make_unique<ViewDelegate>(*this);
    textView->setDelegate(m_viewDelegate.get());
    // Formats come from the projection and undo steps from the document history; the view must add
    // neither of its own.
    textView->setUndoRedoEnabled(false);
    textView->setAcceptRichText(false);
    MarkdownPlatformTextView::Typography typography = textView->typography();
    typography.font = VisualFonts::system(m_appliedFontSize);
    textView->setTypography(typography);

    m_imagePresentation = std::make_unique<MacVisualImagePresentation>(m_imageResourceContext);
    // Images scale with the text: an applied font size of twice the base size gives a scale of 2.
    m_imagePresentation->displayScale = m_appliedFontSize / VisualDisplayAttributes::baseFontSize;
    {
        QPointer<MacVisualNativeSurface> surface(this);
        m_imagePresentation->onNeedsDisplay = [surface] {
            if (surface)
                surface->scheduleImageRefresh();
        };
    }
    // Scrolling brings other images into view.
    connect(textView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MacVisualNativeSurface::scheduleImageRefresh);

    installWholeDocument(projection, selection);
    // Typing and installs move the stretches still waiting for their styles along with the text.
    connect(textView, &MarkdownPlatformTextView::documentTextChanged, this, [this](const TextChange& change) {
        m_styleBacklog.noteTextChange(Range{change.range.location, change.range.length}, change.replacement.size());
    });
    // What scrolls into view is styled before the rest.
    connect(textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleStyleSlice(); });
    // Notes the fonts and palette the display was just built with; isStyleCurrent compares later
    // ones with this record.
    recordInstalledStyle();
    // An empty backlog means that the whole display was styled at once, so it is short enough to
    // place the caret with the layout switched on.
    if (m_styleBacklog.isEmpty()) {
        textView->setSelectedRange(selection, true);
        updateTypingFormat();
    } else {
        // Placing the caret and reading its format would lay a long text out down to it at the width the view has
        // before it is shown; it is laid out there once, at the width it is shown at.
        QTextDocument* document = textView->document();
        const QSizeF page = document->pageSize();
        document->setPageSize(QSizeF(0, 0));
        textView->setSelectedRange(selection, true);
        updateTypingFormat();
        document->setPageSize(page);
    }

    QPointer<MacVisualNativeSurface> self(this);
    MacSourceEditorContentParticipant::Owner owner;
    owner.acknowledgedText = [self] { return self ? self->m_displayBaseline : QString(); };
    owner.hasPendingChanges = [self] {
        // A surface or view that is gone counts as having pending changes, so that its text is not
        // taken for confirmed.
        return !self || !self->m_textView || self->m_textView->rawText() != self->m_displayBaseline;
    };
    owner.isApplyingExternalText = [self] { return self && self->m_isInstalling; };
    owner.didAcknowledge = [](const MarkdownEditorContentSnapshot&, bool) {};
    owner.onNativeHistoryChange = [] {};
    m_audit = makeSurfaceSourceParticipant(documentID, textView, std::move(owner));
    // Generations are reported relative to this value: if the view stands at 7 here and at 9
    // later, generation() returns 2.
    m_generationOrigin = textView->textGeneration();
}

MacVisualNativeSurface::~MacVisualNativeSurface()
{
    m_imagePresentation.reset();
    m_audit.reset();
    if (m_textView) {
        // Taken off before the view is deleted, so that nothing the view does while it goes away
        // calls into a surface under destruction.
        m_textView->setDelegate(nullptr);
        delete m_textView.data();
    }
}

quint64 MacVisualNativeSurface::generation() const
{
    return m_textView ? m_textView->textGeneration() - m_generationOrigin : 0;
}

VisualDisplayPalette MacVisualNativeSurface::palette() const
{
    return VisualDisplayPalette::fromPalette(m_textView->palette());
}

std::array<QFont, 4> MacVisualNativeSurface::styleFonts() const
{
    return VisualFonts::styleFonts(m_appliedFontSize);
}

void MacVisualNativeSurface::recordInstalledStyle()
{
    m_installedStyleFonts = styleFonts();
    m_installedPalette = palette();
}

bool MacVisualNativeSurface::isStyleCurrent() const
{
    // Works out what the style would be now and compares it with the record of the last install,
    // so a changed palette or font is noticed without any notification.
    return m_installedStyleFonts == styleFonts() && m_installedPalette == palette();
}

// ---------------------------------------------------------------------------------------------------------
// Observation

MarkdownVisualNativeObservation MacVisualNativeSurface::makeSurfaceContentSnapshot() const
{
    MarkdownVisualNativeObservation observation;
    if (!m_textView) {
        // With no view left nothing can be confirmed; the other fields keep their defaults.
        observation.hasUnknownMutation = true;
        return observation;
    }
    observation.displayText = m_textView->rawText();
    const TextRange selection = m_textView->selectedRange();
    observation.selection = DocumentTextRange{selection.location, selection.length};
    observation.generation = generation();
    observation.mutationDepth = m_nativeDepth;
    observation.hasMarkedText = m_textView->hasMarkedText();
    // During an install the text and the baseline may disagree for a while, so a snapshot taken
    // then must not pass for a settled one.
    observation.hasUnknownMutation = m_isInstalling || m_audit->hasUnconfirmedMutation();
    if (!observation.hasUnknownMutation) {
        // The snapshot itself is not needed. Asking for it makes the audit check the view, and the
        // error tells what it found.
        try {
            (void)m_audit->sourceParticipantContentSnapshot(false);
        } catch (const BoundaryError& error) {
            // Input in progress is no unknown change, since the depth and the marked text above
            // already describe it. Any other refusal by the audit is one.
            observation.hasUnknownMutation = error.errorCase() != BoundaryError::Case::inputInProgress;
        }
    }
    const QWidget* window = m_textView->window();
    // The window remembers its focus widget while it is inactive, so the view still counts as
    // focused when another window is in front.
    observation.isFocused = window && window->focusWidget() == m_textView.data();
    return observation;
}

// ---------------------------------------------------------------------------------------------------------
// Installs

void MacVisualNativeSurface::installWholeDocument(const MarkdownVisualProjection& projection, TextRange selection)
{
    const qsizetype length = projection.displayUTF16Count;
    const bool inSlices = length > styledAtOnceLimit;
    // A long display is styled at once only around the selection, where the view opens.
    constexpr qsizetype styledAround = 12'000;
    // A caret at 50,000 in a display of 200,000 units asks for 38,000 to 62,000, which is then
    // fitted to whole blocks. With the caret at 5,000 the start is held at 0 and the range is 0 to
    // 17,000.
    const Range styled = inSlices
                             ? VisualDisplayBuilder::wholeBlocks(
                                   projection, Range{std::max<qsizetype>(selection.location - styledAround, 0),
                                                     std::min(selection.end() + styledAround, length) -
                                                         std::max<qsizetype>(selection.location - styledAround, 0)})
                             : Range{0, length};
    const VisualAttributedString display = m_builder.build(projection, styled, palette(), m_appliedFontSize);
    // The document is filled apart from the view and handed over when it is complete, so the view
    // does not show a half-filled one.
    std::unique_ptr<QTextDocument> document = m_textView->makeEmptyDocument(m_displayBaseline);
    // The objects are measured by their handlers from the first layout on.
    VisualTableObject::registerOn(document.get(), m_textView);
    m_imageObject = VisualImageObject::registerOn(document.get(), m_imagePresentation.get());
    // The detached document is not laid out while it fills: the view lays it out again at its own width anyway,
    // from the top in Qt's steps.
    const QSizeF page = document->pageSize();
    document->setPageSize(QSizeF(0, 0));
    // In slices `display` holds only the styled blocks, so the whole plain text goes in first and
    // the formats are laid over it from the start of those blocks. The other branch has the whole
    // display and fills in text and formats together.
    if (inSlices) {
        QTextCursor cursor(document.get());
        cursor.beginEditBlock();
        cursor.insertText(m_displayBaseline);
        cursor.endEditBlock();
        VisualDisplayBuilder::restyleDocument(*document, display, styled.location);
    } else {
        VisualDisplayBuilder::fillDocument(*document, display);
    }
    document->setPageSize(page);
    if (!m_textView->installStyledDocument(std::move(document), TextRange{}))
        throw BoundaryError(BoundaryError::Case::unconfirmedNativeText);
    // What lies before and behind the styled blocks waits for the slices. With 38,000 to 62,000 of
    // 200,000 units styled, that is 0 to 38,000 and 62,000 to 200,000. For a display styled at
    // once both ranges have length 0.
    m_styleBacklog.reset({Range{0, styled.location}, Range{styled.end(), length - styled.end()}});
    scheduleStyleSlice();
}

bool MacVisualNativeSurface::canRestyleNow() const
{
    // The styles are built from the installed projection: they fit only a view that shows its display unchanged.
    return m_textView && !m_isInstalling && !m_isRefreshingImages && m_nativeDepth == 0 &&
           !m_textView->hasMarkedText() && m_textView->rawText() == m_displayBaseline;
}

void MacVisualNativeSurface::scheduleStyleSlice(int delay)
{
    // Scrolling, installs and the slices themselves all ask here. One waiting timer serves them
    // all, and an empty backlog starts none.
    if (m_styleSliceScheduled || m_styleBacklog.isEmpty())
        return;
    m_styleSliceScheduled = true;
    QPointer<MacVisualNativeSurface> self(this);
    QTimer::singleShot(delay, this, [self] {
        if (!self)
            return;
        // Lowered before the slices run: styleNextSlices schedules its own successor, which a
        // raised flag would turn away.
        self->m_styleSliceScheduled = false;
        self->styleNextSlices();
    });
}

Range MacVisualNativeSurface::displayRangeNearView() const
{
    QAbstractTextDocumentLayout* layout = m_textView->document()->documentLayout();
    const qreal height = m_textView->viewport()->height();
    // Reaches one viewport height above and below what is visible: scrolled to 1,000 with a height
    // of 600, the range runs from 400 to 2,200.
    const qreal top = std::max<qreal>(m_textView->verticalScrollBar()->value() - height, 0);
    const qreal bottom = m_textView->verticalScrollBar()->value() + 2 * height;
    const int first = std::max(layout->hitTest(m_textView->pointInsideText(QPointF(0, top)), Qt::FuzzyHit), 0);
    // A hit test can return -1, which counts as the start of the text here. `last` is never before
    // `first`, so the range holds at least one position.
    const int last = std::max(layout->hitTest(m_textView->pointInsideText(QPointF(0, bottom)), Qt::FuzzyHit), first);
    return Range{first, last - first + 1};
}

void MacVisualNativeSurface::styleNextSlices()
{
    if (m_styleBacklog.isEmpty())
        return;
    if (!canRestyleNow()) {
        // The view is busy or its text is ahead of the baseline. Without this retry the backlog
        // would stay as it is until something else asked for a slice.
        scheduleStyleSlice(16);
        return;
    }
    // A slice is a few milliseconds of building and restyling; the layout of what it changes follows in Qt's
    // steps.
    constexpr qsizetype sliceUnits = 6'000;
    constexpr qint64 budgetMilliseconds = 6;
    const Range nearView = displayRangeNearView();
    const Range whole{0, qsizetype(m_displayBaseline.size())};
    QElapsedTimer spent;
    spent.start();
    bool putsInObjects = false;
    // The clock is read between slices only, so a slice that has begun is finished even when it
    // runs past the budget.
    while (spent.elapsed() < budgetMilliseconds) {
        // Waiting stretches near the viewport go first; once there are none, the search takes in
        // the whole display.
        std::optional<Range> next = m_styleBacklog.nextWithin(nearView, sliceUnits);
        if (!next)
            next = m_styleBacklog.nextWithin(whole, sliceUnits);
        if (!next)
            break;
        restyleBlocks(*next);
        // Removed here as well as in restyleBlocks: the next search must not return this slice
        // again, whatever blocks it was fitted to.
        m_styleBacklog.remove(*next);
        putsInObjects = putsInObjects || holdsObject(m_displayBaseline, *next);
    }
    // Images styled just now are asked for as those shown at load are.
    if (putsInObjects)
        scheduleImageRefresh();
    // Keeps the chain going while something waits; with an empty backlog the call does nothing and
    // the chain ends.
    scheduleStyleSlice();
}

void MacVisualNativeSurface::styleWaitingWithin(Range window)
{
    if (m_styleBacklog.isEmpty() || !canRestyleNow())
        return;
    // The slice limit is the window's own length and there is no time budget: everything waiting
    // in the window is styled before this returns, because the caller is about to read formats
    // there.
    while (const std::optional<Range> next = m_styleBacklog.nextWithin(window, window.length)) {
        restyleBlocks(*next);
        m_styleBacklog.remove(*next);
        if (holdsObject(m_displayBaseline, *next))
            scheduleImageRefresh();
    }
}

// Finds the stretch of the new display that needs new styles, or nothing when every block is shown
// as before. It compares with the installed projection, so it must run before that is replaced.
std::optional<Range>
MacVisualNativeSurface::changedDisplayRange(const MarkdownVisualProjection& projection,
                                            const std::optional<ChangedBlocks>& changedBlocks) const
{
    const MarkdownVisualProjection& older = m_installedProjection;
    const qsizetype newCount = projection.blocks.size();
    qsizetype first = 0;
    qsizetype last = newCount; // one past the last changed block of the new projection
    // The caller's block ranges count only when they end within both projections. Otherwise the
    // blocks that stayed alike are counted from the front and from the back.
    if (changedBlocks && changedBlocks->newBlocks.upperBound <= newCount &&
        changedBlocks->oldBlocks.upperBound <= older.blocks.size()) {
        first = changedBlocks->newBlocks.lowerBound;
        last = changedBlocks->newBlocks.upperBound;
    } else {
        const qsizetype oldCount = older.blocks.size();
        // Blocks behind the change have moved by the difference of the total lengths, so the pass
        // from the back compares them under these shifts. Those in front of it have not moved and
        // are compared with 0.
        const qsizetype sourceShift = projection.sourceUTF16Count - older.sourceUTF16Count;
        const qsizetype displayShift = projection.displayUTF16Count - older.displayUTF16Count;
        while (first < std::min(oldCount, newCount) && showsBlockAlike(older, first, projection, first, 0, 0))
            ++first;
        qsizetype same = 0;
        // Limited to the blocks the first pass left over, so that none counts twice. Going from 5
        // blocks to 6 with 2 alike in front and 3 behind gives `first` 2 and `last` 3: only block
        // 2 is restyled.
        while (same < std::min(oldCount, newCount) - first &&
               showsBlockAlike(older, oldCount - 1 - same, projection, newCount - 1 - same, sourceShift, displayShift))
            ++same;
        last = newCount - same;
        // Nothing lies between the alike blocks and the counts agree, so nothing changed. If the
        // counts differ, blocks were removed, and an empty range at the place where they stood is
        // returned instead.
        if (first == last && oldCount == newCount)
            return std::nullopt;
    }
    // When the last blocks were removed, `first` is one past the end of the list and the range
    // starts at the end of the display.
    const qsizetype start =
        first < newCount ? projection.blocks[first].displayRange.location : projection.displayUTF16Count;
    const qsizetype end = last > first ? projection.blocks[last - 1].displayRange.end() : start;
    return Range{start, end - start};
}

void MacVisualNativeSurface::restyleBlocks(Range displayRange)
{
    // Styles are built for whole blocks, so the range is fitted to them first, and the formats are
    // laid down from the fitted start.
    const Range blocks = VisualDisplayBuilder::wholeBlocks(m_installedProjection, displayRange);
    const VisualAttributedString display = m_builder.build(m_installedProjection, blocks, palette(), m_appliedFontSize);
    m_textView->withFormatChangesOnly(
        [&] { VisualDisplayBuilder::restyleDocument(*m_textView->document(), display, blocks.location); });
    // Blocks that were still waiting have their styles now; a later slice need not build them
    // again.
    m_styleBacklog.remove(blocks);
}

bool MacVisualNativeSurface::restyleWholeDisplay()
{
    // Used when fonts or colours changed: that reaches every block, so the display is built whole
    // and nothing is left waiting.
    const VisualAttributedString display = m_builder.buildWhole(m_installedProjection, palette(), m_appliedFontSize);
    bool changed = false;
    m_textView->withFormatChangesOnly(
        [&] { changed = VisualDisplayBuilder::restyleDocument(*m_textView->document(), display, 0); });
    m_styleBacklog.clear();
    return changed;
}

void MacVisualNativeSurface::keepScrollInsideContent(int horizontal, int vertical)
{
    // The bars hold their values inside the new content's range by themselves; only a value the replacement moved is
    // put back.
    QScrollBar* across = m_textView->horizontalScrollBar();
    QScrollBar* down = m_textView->verticalScrollBar();
    if (across->value() != horizontal)
        across->setValue(horizontal);
    // The new text may be shorter than the old one: a former value of 900 with a maximum of 400
    // ends at 400.
    if (down->value() != vertical)
        down->setValue(std::clamp(vertical, 0, std::max(down->maximum(), 0)));
}

void MacVisualNativeSurface::installProjection(const MarkdownVisualProjection& projection, DocumentTextRange selection,
                                               const MarkdownVisualNativeObservation& expected,
                                               std::optional<ChangedBlocks> changedBlocks)
{
    if (!m_textView || m_isInstalling)
        refuseUnconfirmed();
    // The projection was prepared for the state in `expected`. If the view differs from it by now,
    // through a typed character for instance, the install is refused before anything has changed.
    const MarkdownVisualNativeObservation current = makeSurfaceContentSnapshot();
    if (!(current == expected) || !current.isSettled())
        refuseUnconfirmed();
    if (!isSelectionInside(selection, projection.displayUTF16Count))
        throw BoundaryError(BoundaryError::Case::invalidSelection);
    const ProjectionText& newText = projection.displayText;
    // Set inside the scope and read after it, so images are asked for only once the install is
    // confirmed.
    bool putsInObjects = false;

    {
        FlagScope installing(m_isInstalling);
        const bool styleCurrent = isStyleCurrent();
        // Worked out while m_installedProjection is still the old one. An outdated style makes the
        // whole display the range, whatever the blocks say.
        std::optional<Range> restyle = styleCurrent ? changedDisplayRange(projection, changedBlocks)
                                                    : std::optional<Range>(Range{0, projection.displayUTF16Count});
        const QString& oldText = m_textView->rawText();
        // Compared piece by piece: a long display is never copied whole for an install.
        if (!(newText == oldText)) {
            const ProjectionTextDifference difference = differenceBetween(newText, oldText);
            const int horizontal = m_textView->horizontalScrollBar()->value();
            const int vertical = m_textView->verticalScrollBar()->value();
            // Only the part between the common beginning and the common end is replaced. From
            // "abcdef" to "abXef" the prefix and the suffix are both 2, so 2 units at 2 are
            // replaced by 1 unit.
            const TextRange replaced{difference.prefix, oldText.size() - difference.suffix - difference.prefix};
            const Range inserted{difference.prefix, newText.size() - difference.suffix - difference.prefix};
            const TextRange caret{std::min<qsizetype>(selection.location, newText.size()), 0};
            // Refused, changing nothing, for text the view cannot hold unchanged.
            if (!m_textView->installReplacement(replaced, newText.sliced(inserted.location, inserted.length), caret))
                refuseUnconfirmed();
            keepScrollInsideContent(horizontal, vertical);
            if (restyle) {
                // The changed blocks and the inserted text need not coincide, so the range covers
                // both: 10 to 30 and 25 to 40 become 10 to 40.
                const qsizetype start = std::min(restyle->location, inserted.location);
                const qsizetype end = std::max(restyle->end(), inserted.end());
                restyle = Range{start, end - start};
            } else {
                // Even when no block counts as changed, the characters just put in need their
                // formats.
                restyle = inserted;
            }
        }
        // Must come before restyleBlocks, which builds the styles from the installed projection.
        m_installedProjection = projection;
        if (restyle) {
            restyleBlocks(*restyle);
            putsInObjects = holdsObject(newText, *restyle);
        }
        const TextRange wanted{qsizetype(selection.location), qsizetype(selection.length)};
        if (m_textView->selectedRange() != wanted)
            m_textView->setSelectedRange(wanted, true);
        // The baseline takes the new text before the audit verifies the storage, because the audit
        // receives the baseline as the acknowledged text.
        writeProjectionText(newText, m_displayBaseline);
        recordInstalledStyle();
        m_audit->sourceParticipantVerifyStorage();
        updateTypingFormat();
    }
    // The text has been replaced by now; an error here tells the caller that the view does not
    // hold the display that was asked for.
    if (m_textView->rawText() != m_displayBaseline)
        refuseUnconfirmed();
    // An image an install puts in (a paste, a drop, an undo) is asked for at once, as those shown at load are:
    // nothing else would ask before the view next scrolls or resizes. The refresh waits a turn, for the install's
    // layout, and costs the viewport only.
    if (putsInObjects)
        scheduleImageRefresh();
}

// The short way for an edit whose extent is already known: the update brings the patch and the new
// display range, so neither texts nor blocks are searched for differences as in installProjection.
void MacVisualNativeSurface::applyCommittedParagraphUpdate(const MarkdownVisualCommittedParagraphUpdate& update,
                                                           DocumentTextRange selection,
                                                           const MarkdownVisualNativeObservation& expected)
{
    update.validateInstall(expected, selection);
    // The update must fit the state the caller saw and also the state the view is in now.
    update.validateInstall(makeSurfaceContentSnapshot(), selection);
    if (m_isInstalling || !m_textView)
        refuseUnconfirmed();
    // A fragment in the new style would stand beside text in the old one, so an outdated style
    // goes through the full install, which restyles everything.
    if (!isStyleCurrent()) {
        installProjection(update.projection, selection, expected);
        return;
    }
    const DocumentTextRange newRange = update.newDisplayRange;
    const VisualAttributedString fragment =
        m_builder.build(update.projection, Range{newRange.location, newRange.length}, palette(), m_appliedFontSize);
    const DocumentTextRange patchRange = update.displayPatch.range;
    // The fragment is built before the view is touched. If its text is not exactly the patch's,
    // the update is refused with the view unchanged.
    if (!MarkdownPlatformTextView::isRepresentable(fragment.text()) ||
        fragment.text() != update.displayPatch.replacementText)
        refuseUnconfirmed();
    {
        FlagScope installing(m_isInstalling);
        const TextRange wanted{qsizetype(selection.location), qsizetype(selection.length)};
        m_textView->installReplacement(TextRange{qsizetype(patchRange.location), qsizetype(patchRange.length)},
                                       fragment.text(), wanted);
        m_installedProjection = update.projection;
        m_textView->withFormatChangesOnly(
            [&] { VisualDisplayBuilder::restyleDocument(*m_textView->document(), fragment, newRange.location); });
        if (m_textView->selectedRange() != wanted)
            m_textView->setSelectedRange(wanted, true);
        // The style needs no new record as in the full install: it was current on entry, and the
        // fragment was built with the same font size and palette.
        writeProjectionText(update.projection.displayText, m_displayBaseline);
        m_audit->sourceParticipantVerifyStorage();
        updateTypingFormat();
    }
    const TextRange wanted{qsizetype(selection.location), qsizetype(selection.length)};
    // Selection and style are confirmed along with the text, since here only a fragment was
    // rebuilt.
    if (m_textView->rawText() != m_displayBaseline || m_textView->selectedRange() != wanted || !isStyleCurrent())
        refuseUnconfirmed();
    // Images put in are asked for at once, as in the full install.
    if (holdsObject(fragment.text(), Range{0, fragment.text().size()}))
        scheduleImageRefresh();
}

void MacVisualNativeSurface::restoreDisplaySelection(DocumentTextRange range,
                                                     const MarkdownVisualNativeObservation& expected)
{
    const MarkdownVisualNativeObservation current = makeSurfaceContentSnapshot();
    // Only the selection moves, yet the state must be the expected one: in a changed text the
    // range would cover other characters.
    if (!m_textView || m_isInstalling || !(current == expected) || !current.isSettled())
        throw MacEditorRouteError(MacEditorRouteError::Case::unconfirmedInput);
    // While the flag is raised, textViewDidChangeSelection neither reports the new selection nor
    // updates the typing format, so the format is updated here afterwards.
    FlagScope installing(m_isInstalling);
    m_textView->setSelectedRange(TextRange{qsizetype(range.location), qsizetype(range.length)});
    updateTypingFormat();
}

// ---------------------------------------------------------------------------------------------------------
// Font size and colours

void MacVisualNativeSurface::setRequestedFontSize(qreal size)
{
    // The request is kept apart from the applied size because the view may be busy; the applied
    // size follows when a refresh gets past its checks.
    m_requestedFontSize = VisualDisplayAttributes::clampedFontSize(size);
    refreshImagesAndFontSize();
}

void MacVisualNativeSurface::refreshImagesAndFontSize()
{
    // Raised before the checks, so that a refresh that cannot run now stays noted.
    m_imageRefreshPending = true;
    if (!m_textView || m_nativeDepth != 0 || m_isInstalling || m_isRefreshingImages || m_textView->hasMarkedText() ||
        m_textView->rawText() != m_displayBaseline)
        return;
    // Lowered before the work starts: if it is raised again by the end, another request came in
    // meanwhile and gets a turn of its own below.
    m_imageRefreshPending = false;
    {
        FlagScope refreshing(m_isRefreshingImages);
        const bool sizeChanged = m_requestedFontSize != m_appliedFontSize;
        if (sizeChanged || !isStyleCurrent()) {
            // Set before everything else here, because the typography, the image scale, the
            // builder and styleFonts all read the applied size.
            m_appliedFontSize = m_requestedFontSize;
            MarkdownPlatformTextView::Typography typography = m_textView->typography();
            typography.font = VisualFonts::system(m_appliedFontSize);
            m_textView->setTypography(typography);
            m_imagePresentation->displayScale = m_appliedFontSize / VisualDisplayAttributes::baseFontSize;
            restyleWholeDisplay();
            recordInstalledStyle();
            updateTypingFormat();
            m_textView->viewport()->update();
        }
        // Runs without a change of style too, since scrolling and newly styled text come through
        // here for their images.
        refreshVisibleImages();
    }
    if (m_imageRefreshPending) {
        QPointer<MacVisualNativeSurface> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->refreshImagesAndFontSize();
        });
    }
}

void MacVisualNativeSurface::setImageResourceContext(const MacVisualImageResourceContext& context)
{
    m_imageResourceContext = context;
    m_imagePresentation->setContext(context);
}

void MacVisualNativeSurface::scheduleImageRefresh()
{
    // Scrolling can ask many times before control is back in the event loop; the flag folds those
    // requests into one refresh.
    if (m_imageRefreshScheduled)
        return;
    m_imageRefreshScheduled = true;
    QPointer<MacVisualNativeSurface> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_imageRefreshScheduled = false;
        self->refreshImagesAndFontSize();
    });
}

void MacVisualNativeSurface::refreshVisibleImages()
{
    if (!m_textView || !m_imageObject)
        return;
    QTextDocument* document = m_textView->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // Only the images in view and 200 pixels around it: a refresh costs the viewport, not the document.
    constexpr qreal margin = 200;
    const qreal top = std::max<qreal>(m_textView->verticalScrollBar()->value() - margin, 0);
    const qreal bottom = m_textView->verticalScrollBar()->value() + m_textView->viewport()->height() + margin;
    const int first = layout->hitTest(m_textView->pointInsideText(QPointF(0, top)), Qt::FuzzyHit);
    const int last = layout->hitTest(m_textView->pointInsideText(QPointF(0, bottom)), Qt::FuzzyHit);
    const QString& text = m_textView->rawText();
    // The hits are widened to whole paragraphs, from the start of the first to the end of the
    // last. QTextBlock::length() counts a separator even for the last paragraph, where the text
    // has no character for it, so the end is held at the text's size.
    const qsizetype from = document->findBlock(std::max(first, 0)).position();
    const QTextBlock lastBlock = document->findBlock(std::max(last, 0));
    const qsizetype to = std::min<qsizetype>(lastBlock.position() + lastBlock.length(), text.size());
    m_imageObject->setVisibleHeight(m_textView->viewport()->height());
    QList<MacVisualImagePresentation::VisibleImage> visible;
    QList<qsizetype> positions;
    for (qsizetype at = from; at < to; ++at) {
        // The character is compared first because the format lookup walks the paragraph's
        // fragments. The format is still needed, since a table uses the same character.
        if (text.at(at) != QChar::ObjectReplacementCharacter || !isImageAttachment(at))
            continue;
        const auto image =
            characterFormat(at).property(VisualDisplayAttributes::imageRecord).value<MarkdownVisualProjection::Image>();
        visible.append({image.destination, m_imageObject->samplingBounds(document, int(at))});
        // Kept for a second pass: whether an image needs other room is asked after the
        // presentation has been refreshed.
        positions.append(at);
    }
    m_imagePresentation->backingScale = m_textView->devicePixelRatioF();
    m_imagePresentation->refresh(visible);
    // A thumbnail's arrival changes the room its image takes: no character changes.
    m_textView->withFormatChangesOnly([&] {
        for (const qsizetype at : positions) {
            // Only images that need other room are marked, so the remaining paragraphs keep their
            // layout.
            if (m_imageObject->needsRemeasure(document, int(at), characterFormat(at)))
                document->markContentsDirty(int(at), 1);
        }
    });
    m_textView->viewport()->update();
}

// ---------------------------------------------------------------------------------------------------------
// Typing

QTextCharFormat MacVisualNativeSurface::typingFormatAtCaret() const
{
    if (!m_textView)
        return {};
    QTextCursor cursor(m_textView->document());
    // A cursor does not accept a position beyond the text, hence the bound. Its format is normally
    // that of the character before it, so typing carries on the style to the left of the caret.
    cursor.setPosition(int(std::min<qsizetype>(m_textView->selectedRange().location, m_textView->textLength())));
    return sanitizedTypingAttributes(cursor.charFormat(), m_appliedFontSize);
}

void MacVisualNativeSurface::updateTypingFormat()
{
    if (m_textView)
        m_textView->setTypingFormat(typingFormatAtCaret());
}

void MacVisualNativeSurface::textViewDidChangeSelection()
{
    // The remembered side holds only while exactly that table is selected. Any other selection
    // drops it, so a later step off the table does not follow an earlier visit.
    if (tableEntrySide && m_textView && m_textView->selectedRange() != TextRange{tableEntrySide->index, 1})
        tableEntrySide.reset();
    // The selection and the lines around it carry their styles before anything reads them there: the typing
    // format, the tables and images beside the caret.
    if (m_textView && !m_styleBacklog.isEmpty()) {
        constexpr qsizetype around = 2'000;
        const TextRange selection = m_textView->selectedRange();
        const qsizetype start = std::max<qsizetype>(selection.location - around, 0);
        // The window reaches 2,000 units to each side and stops at the start of the text: a caret
        // at 1,500 gives 0 to 3,500.
        styleWaitingWithin(Range{start, selection.end() + around - start});
    }
    // An install updates the typing format itself, once its text and styles are both in place.
    if (!m_isInstalling)
        updateTypingFormat();
    // Selections moved by an install, during native input, in marked text or while the route's
    // input is off are not passed on.
    if (routeInputEnabled && !m_isInstalling && m_nativeDepth == 0 && m_textView && !m_textView->hasMarkedText() &&
        onSelectionChange)
        onSelectionChange();
}

// ---------------------------------------------------------------------------------------------------------
// Tables and images

QTextCharFormat MacVisualNativeSurface::characterFormat(qsizetype index) const
{
    // An index outside the text gives an empty format, which is neither a table nor an image.
    // Callers rely on this when they look one character before the start or past the end.
    if (!m_textView || index < 0 || index >= m_textView->textLength())
        return {};
    const QTextBlock block = m_textView->document()->findBlock(int(index));
    // The separator between paragraphs belongs to no fragment, so asking for it ends in the empty
    // format below.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (index >= fragment.position() && index < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return {};
}

bool MacVisualNativeSurface::isTableAttachment(qsizetype index) const
{
    return characterFormat(index).objectType() == VisualDisplayAttributes::tableObject;
}

bool MacVisualNativeSurface::isImageAttachment(qsizetype index) const
{
    return characterFormat(index).objectType() == VisualDisplayAttributes::imageObject;
}

std::optional<qsizetype> MacVisualNativeSurface::blankLineBelowTable(qsizetype index) const
{
    if (!m_textView)
        return std::nullopt;
    const QString& text = m_textView->rawText();
    // The index must be the start of a line whose previous line ends in a table. With the table at
    // 4 and its line break at 5, index 6 gives 4. An index equal to the text's size is allowed:
    // that is an empty last line.
    if (index <= 1 || index > text.size() || text.at(index - 1) != u'\n' || !isTableAttachment(index - 2))
        return std::nullopt;
    // Spaces and tabs still count as blank, and so does a line that ends with the text.
    for (qsizetype at = index; at < text.size() && text.at(at) != u'\n'; ++at) {
        if (text.at(at) != u' ' && text.at(at) != u'\t')
            return std::nullopt;
    }
    return index - 2;
}

std::optional<qsizetype> MacVisualNativeSurface::stepOffSelectedTable()
{
    if (!m_textView)
        return std::nullopt;
    const TextRange selection = m_textView->selectedRange();
    if (selection.length != 1 || !isTableAttachment(selection.location))
        return std::nullopt;
    // The caret goes back to the side the table was entered from: for a table at 4, that is 4 when
    // coming from above and otherwise 5, also when no side is remembered. This is read before the
    // selection is set, because that change clears the remembered side.
    const bool cameFromAbove = tableEntrySide == TableEntrySide{selection.location, true};
    const qsizetype caret = cameFromAbove ? selection.location : selection.location + 1;
    m_textView->setSelectedRange(TextRange{caret, 0});
    return caret;
}

std::optional<qsizetype> MacVisualNativeSurface::tableBesideDeletedLineBreak(TextRange range,
                                                                             const QString& replacement) const
{
    // Answers only for the deletion of a single character with nothing put in its place.
    if (!m_textView || !replacement.isEmpty() || range.length != 1)
        return std::nullopt;
    const TextRange selection = m_textView->selectedRange();
    // The caret has to touch the break, behind it as for Backspace or before it as for Delete. A
    // line break that was selected first is an ordinary deletion.
    if (!selection.isEmpty() || (selection.location != range.location && selection.location != range.location + 1))
        return std::nullopt;
    const QString& text = m_textView->rawText();
    if (range.location >= text.size() || text.at(range.location) != u'\n')
        return std::nullopt;
    // Between two tables the upper one is chosen: with tables at 4 and 6 and the break at 5, the
    // result is 4.
    if (isTableAttachment(range.location - 1))
        return range.location - 1;
    if (isTableAttachment(range.location + 1))
        return range.location + 1;
    return std::nullopt;
}

std::optional<qsizetype> MacVisualNativeSurface::firstTableAttachment(TextRange range) const
{
    if (!m_textView)
        return std::nullopt;
    const QString& text = m_textView->rawText();
    // The range is cut to the text at both ends, so one that reaches beyond it is allowed and an
    // empty one finds nothing.
    const qsizetype end = std::min(range.end(), text.size());
    for (qsizetype at = std::max<qsizetype>(range.location, 0); at < end; ++at) {
        if (text.at(at) == QChar::ObjectReplacementCharacter && isTableAttachment(at))
            return at;
    }
    return std::nullopt;
}

std::optional<QRectF> MacVisualNativeSurface::attachmentRect(qsizetype index) const
{
    if (!m_textView || index < 0 || index >= m_textView->textLength())
        return std::nullopt;
    QTextDocument* document = m_textView->document();
    const QTextBlock block = document->findBlock(int(index));
    const QTextLayout* layout = block.layout();
    // A paragraph that has not been laid out has no lines yet, and so no box to test against.
    if (!layout || layout->lineCount() == 0)
        return std::nullopt;
    const int offset = int(index - block.position());
    const QTextLine line = layout->lineForTextPosition(offset);
    if (!line.isValid())
        return std::nullopt;
    // Qt's hit test lands on an object's character or just after it, so a click is tested against the box the
    // object takes on its line instead.
    const QRectF box = document->documentLayout()->blockBoundingRect(block);
    // The object lies between the caret positions before and after its character. In right-to-left
    // text the second lies further left, hence the minimum and the absolute difference: edges at
    // 80 and 20 give a left of 20 and a width of 60. Adding the paragraph's box turns this into
    // document coordinates.
    const qreal left = line.cursorToX(offset);
    const qreal right = line.cursorToX(offset + 1);
    return QRectF(box.left() + std::min(left, right), box.top() + line.y(), std::abs(right - left), line.height());
}

bool MacVisualNativeSurface::takesPointerInput() const
{
    return m_textView && routeInputEnabled && !m_isInstalling && m_nativeDepth == 0 && !m_textView->hasMarkedText();
}

bool MacVisualNativeSurface::selectAttachmentAtPoint(QPoint viewportPoint)
{
    if (!takesPointerInput())
        return false;
    // The layout works in document coordinates, so the scroll values are added: a click at y 50 in
    // a view scrolled to 300 is tested at 350.
    const QPointF documentPoint = QPointF(viewportPoint) + QPointF(m_textView->horizontalScrollBar()->value(),
                                                                   m_textView->verticalScrollBar()->value());
    const int hit = m_textView->document()->documentLayout()->hitTest(documentPoint, Qt::FuzzyHit);
    if (hit < 0)
        return false;
    // The hit may be the position behind the object, so the character before it is tried too. For
    // a hit of 0 that index is -1, which counts as no object.
    for (const qsizetype index : {qsizetype(hit), qsizetype(hit) - 1}) {
        if (!isTableAttachment(index) && !isImageAttachment(index))
            continue;
        const std::optional<QRectF> box = attachmentRect(index);
        // A fuzzy hit also answers for points beside the object; only a point inside its box
        // selects it.
        if (box && box->contains(documentPoint)) {
            m_textView->setSelectedRange(TextRange{index, 1});
            return true;
        }
    }
    return false;
}

void MacVisualNativeSurface::openSelectedTable()
{
    if (!takesPointerInput() || !participant)
        return;
    const TextRange selection = m_textView->selectedRange();
    if (selection.length != 1 || !isTableAttachment(selection.location))
        return;
    // The projection can map positions of its own display only. With other text in the view, the
    // same index could lead to another place in the source.
    if (!(m_installedProjection.displayText == m_textView->rawText()))
        return;
    try {
        const Range source = m_installedProjection.sourceRange(Range{selection.location, 1});
        if (onOpenTable)
            onOpenTable(DocumentTextRange{source.location, source.length});
    } catch (const MarkdownVisualProjection::ProjectionError&) {
        // A table the projection cannot map to its source stays closed.
    }
}

void MacVisualNativeSurface::openSelectedAttachment()
{
    if (!m_textView)
        return;
    const TextRange selection = m_textView->selectedRange();
    // Tables open by their range in the source, images by the record they carry, so the two part
    // here.
    if (selection.length == 1 && isTableAttachment(selection.location)) {
        openSelectedTable();
        return;
    }
    if (!takesPointerInput() || m_textView->rawText() != m_displayBaseline || selection.length != 1 ||
        !isImageAttachment(selection.location))
        return;
    // The image's record travels in the format of its character, so no lookup in the projection is
    // needed. A format without a usable record opens nothing.
    const QVariant record = characterFormat(selection.location).property(VisualDisplayAttributes::imageRecord);
    if (onOpenImage && record.canConvert<MarkdownVisualProjection::Image>())
        onOpenImage(record.value<MarkdownVisualProjection::Image>(), m_imageResourceContext);
}

void MacVisualNativeSurface::reportError(std::exception_ptr error) const
{
    // Without a handler the error is dropped here.
    if (onError)
        onError(std::move(error));
}

} // namespace lumaroo
