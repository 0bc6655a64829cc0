/*
 * Plays the participant behind a real native surface and text view, so that tests can drive edits
 * through an actual projection and then read a log of calls, errors and counts. A proposal or a
 * finished composition becomes one pending edit, which a submission installs in the surface at
 * once or keeps until the test releases it. Source changes take a separate path that tries a
 * single-paragraph update before the general install. On all these paths m_projection is the
 * display the view is expected to show, so it is replaced after the surface has taken the new one.
 */
#include "VisualSurfaceHarness.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/visual/VisualTextStyling.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"

#include <QTextBlock>
#include <QTextDocument>

#include <stdexcept>
#include <utility>

namespace lumaroo {

std::shared_ptr<VisualSurfaceHarness> VisualSurfaceHarness::make(const QString& source, qreal fontSize,
                                                                 DocumentTextRange sourceSelection)
{
    std::shared_ptr<VisualSurfaceHarness> harness(new VisualSurfaceHarness);
    harness->m_projection = MarkdownVisualProjection(source);
    harness->m_view = new MacVisualWorkspaceTextView;
    harness->m_view->resize(640, 480);
    harness->m_surface = std::make_unique<MacVisualNativeSurface>(harness->m_view, QUuid::createUuid(),
                                                                  harness->m_projection, sourceSelection, fontSize);
    // The surface holds its participant; here the participant holds the surface, so the surface's hold is a view.
    harness->m_surface->participant =
        std::shared_ptr<MarkdownVisualSurfaceParticipant>(harness.get(), [](MarkdownVisualSurfaceParticipant*) {});
    // The harness owns the surface and the surface keeps this callback, so a strong pointer here
    // would form a cycle and neither would be freed. With a weak one, a call that comes too late
    // does nothing.
    harness->m_surface->onError = [weak = std::weak_ptr<VisualSurfaceHarness>(harness)](std::exception_ptr error) {
        auto self = weak.lock();
        if (!self)
            return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            self->errors.append(QString::fromUtf8(e.what()));
        }
    };
    harness->m_surface->onSourceEditRequired = [weak = std::weak_ptr<VisualSurfaceHarness>(harness)] {
        if (auto self = weak.lock())
            self->calls.append(QStringLiteral("source edit required"));
    };
    return harness;
}

namespace {

QString describe(DocumentTextRange range)
{
    return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

} // namespace

// The surface's participant pointer has a deleter that does nothing and so does not keep the
// harness alive. It is cleared here, before the members are destroyed, so that the surface is not
// left pointing at a harness that is going away.
VisualSurfaceHarness::~VisualSurfaceHarness()
{
    if (m_surface)
        m_surface->participant.reset();
}

// The call is logged and the previous pending edit dropped before any check can throw, so a
// refused proposal leaves nothing to submit. refusedEdits counts the refusals set up by the test
// and the projection's own, but not the two state checks that come first.
void VisualSurfaceHarness::proposeNativeReplacement(DocumentTextRange displayRange, const QString& replacement,
                                                    DocumentEditOrigin)
{
    calls.append(QStringLiteral("propose %1 %2").arg(describe(displayRange), replacement));
    m_pending.reset();
    // As the participant does: nothing is proposed over a composition or over a view nobody can vouch for.
    if (m_composition)
        throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::submissionAlreadyInProgress);
    if (m_surface->makeSurfaceContentSnapshot().hasUnknownMutation)
        throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::unconfirmedInput);
    if (proposalRefusal) {
        ++refusedEdits;
        std::rethrow_exception(proposalRefusal);
    }
    if (refusesEverything) {
        ++refusedEdits;
        throw std::runtime_error("refused");
    }
    try {
        // If this throws, m_pending stays empty. The text for the log is built now, while the
        // display range and replacement are at hand, and is appended when the edit is submitted.
        m_pending = m_projection.prepareEdit(ProjectionRange{displayRange.location, displayRange.length}, replacement);
        m_pendingCall = QStringLiteral("submit visual %1 %2").arg(describe(displayRange), replacement);
    } catch (...) {
        ++refusedEdits;
        throw;
    }
}

// Remembers the display range that a composition will replace; the text itself is read from the
// view at submission. A second begin during a composition is logged and ignored, so the first
// range stays in force.
void VisualSurfaceHarness::beginComposition(DocumentTextRange displayRange)
{
    if (m_composition) {
        calls.append(QStringLiteral("begin %1 while composing").arg(describe(displayRange)));
        return;
    }
    calls.append(QStringLiteral("begin %1").arg(describe(displayRange)));
    if (m_pending)
        throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::submissionAlreadyInProgress);
    const MarkdownVisualNativeObservation observed = m_surface->makeSurfaceContentSnapshot();
    if (observed.mutationDepth != 0 || observed.hasMarkedText)
        throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::inputInProgress);
    if (compositionRefusal)
        std::rethrow_exception(compositionRefusal);
    // With composes off, the call succeeds but leaves no composition, and a submission that
    // follows finds nothing to send.
    if (composes)
        m_composition = displayRange;
}

// Turns an open composition into a pending edit, then installs whatever is pending. A default
// result is returned both when there is nothing to submit and when the edit is held back; a
// committed outcome means the surface already shows the new projection.
MarkdownVisualSubmission VisualSurfaceHarness::submitPendingEdit(double)
{
    const MarkdownVisualNativeObservation observed = m_surface->makeSurfaceContentSnapshot();
    if (observed.mutationDepth != 0 || observed.hasMarkedText) {
        calls.append(QStringLiteral("submit while input is in progress"));
        throw MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::inputInProgress);
    }
    if (m_composition) {
        // The composed text is what the view shows between the composition's start and the unchanged rest.
        const DocumentTextRange composition = *m_composition;
        // Cleared before the checks below, so a composition that turns out unusable does not block
        // later proposals.
        m_composition.reset();
        const QString& before = m_projection.displayText.flat();
        const QString& after = observed.displayText;
        if (after == before) {
            calls.append(QStringLiteral("submit nothing"));
            return {};
        }
        // Both lengths follow from the unchanged ends. If "abcdef" with composition {2, 1} now
        // reads "abXYdef", the suffix is 6 - 2 - 1 = 3 and the composed part is 7 - 2 - 3 = 2
        // units, "XY".
        const qsizetype suffix = before.size() - composition.location - composition.length;
        const qsizetype composed = after.size() - composition.location - suffix;
        // The test for a negative length has to come first: it shows that the view's text is long
        // enough for the slices after it. Text that differs outside the composed range cannot be
        // expressed as this one edit, so it is rejected.
        if (composed < 0 || after.first(composition.location) != before.first(composition.location) ||
            after.sliced(composition.location + composed) != before.sliced(composition.location + composition.length))
            throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::unconfirmedInput);
        const QString text = after.sliced(composition.location, composed);
        m_pending = m_projection.prepareEdit(ProjectionRange{composition.location, composition.length}, text);
        m_pendingCall = QStringLiteral("submit inputMethod %1 %2").arg(describe(composition), text);
    }
    if (!m_pending) {
        calls.append(QStringLiteral("submit nothing"));
        return {};
    }
    calls.append(m_pendingCall);
    if (holdsSubmissions) {
        // m_pending is kept, since submitHeld installs it later.
        m_hasHeldSubmission = true;
        return {};
    }
    // A copy, because install takes a reference and the optional is emptied before the call.
    const MarkdownVisualProjection::PreparedEdit edit = *m_pending;
    m_pending.reset();
    install(edit);
    // The exchange hands a deferred error to one submission and clears it, so the next one does
    // not report it again.
    return {MarkdownVisualSubmission::Outcome::committed, std::exchange(deferredError, nullptr)};
}

// Completes a submission that was held back. Nothing happens if none is held, or if a proposal
// refused in the meantime has emptied m_pending.
void VisualSurfaceHarness::submitHeld()
{
    if (!m_hasHeldSubmission || !m_pending)
        return;
    m_hasHeldSubmission = false;
    const MarkdownVisualProjection::PreparedEdit edit = *m_pending;
    m_pending.reset();
    install(edit);
}

// Shows a prepared edit in the surface and makes its projection the current one. The snapshot is
// taken just before the install, so the surface is given the view's state as it is now.
void VisualSurfaceHarness::install(const MarkdownVisualProjection::PreparedEdit& edit)
{
    const MarkdownVisualProjection::Update& update = edit.update;
    const MarkdownVisualNativeObservation observed = m_surface->makeSurfaceContentSnapshot();
    // Where the view's caret is when the display came out as typed; else where the edit's end maps.
    qsizetype caret = m_view->selectedRange().location;
    // The end of the replacement is a source location in the new text: a patch at 4 that inserts 3
    // units ends at 7, which is then converted to a display location.
    if (!edit.matchesRequestedDisplay)
        caret = update.projection.convertLocation(edit.patch.range.location + edit.patch.replacementText.size(), false);
    // The new display may be shorter than the caret's location, so a caret at 12 in a display of 9
    // units is set to 9.
    const DocumentTextRange selection{std::min<qsizetype>(caret, update.projection.displayUTF16Count), 0};
    m_surface->installProjection(update.projection, selection, observed,
                                 MacVisualNativeSurface::ChangedBlocks{update.oldBlockRange, update.newBlockRange});
    m_projection = update.projection;
    ++appliedEdits;
}

// Applies a change made to the source rather than typed in the view. If the projection rejects the
// patch, the message is recorded and false returned, with the view and m_projection untouched.
bool VisualSurfaceHarness::replaceSource(const DocumentTextPatch& patch)
{
    MarkdownVisualProjection::Update update;
    try {
        update = m_projection.applying(patch);
    } catch (const std::exception& error) {
        errors.append(QString::fromUtf8(error.what()));
        return false;
    }
    // A false result comes before the surface has been changed, so the general install can still
    // start from the old display.
    if (!installParagraph(update)) {
        const TextRange caret = m_view->selectedRange();
        const DocumentTextRange selection{std::min<qsizetype>(caret.location, update.projection.displayUTF16Count), 0};
        m_surface->installProjection(update.projection, selection, m_surface->makeSurfaceContentSnapshot(),
                                     MacVisualNativeSurface::ChangedBlocks{update.oldBlockRange, update.newBlockRange});
    }
    m_projection = update.projection;
    return true;
}

// Updates one paragraph in place when the change stays inside it. It reads the old block from
// m_projection, so the caller must not replace that until this returns.
bool VisualSurfaceHarness::installParagraph(const MarkdownVisualProjection::Update& update)
{
    using BlockKind = MarkdownVisualProjection::BlockKind;
    // Block ranges exclude their upper bound, so a difference of 1 means a single block, such as
    // [3, 4). These length tests precede the block lookups, which would otherwise index with an
    // empty range's bound.
    const bool oneParagraph = update.usedLocalProjection &&
                              update.oldBlockRange.upperBound - update.oldBlockRange.lowerBound == 1 &&
                              update.newBlockRange.upperBound - update.newBlockRange.lowerBound == 1 &&
                              m_projection.blocks[update.oldBlockRange.lowerBound].kind == BlockKind::paragraph &&
                              update.projection.blocks[update.newBlockRange.lowerBound].kind == BlockKind::paragraph;
    if (!oneParagraph)
        return false;
    const MarkdownVisualProjection::Block oldBlock = m_projection.blocks[update.oldBlockRange.lowerBound];
    const MarkdownVisualProjection::Block newBlock = update.projection.blocks[update.newBlockRange.lowerBound];
    if (oldBlock.displayRange.location != newBlock.displayRange.location)
        return false;
    const MarkdownVisualNativeObservation observed = m_surface->makeSurfaceContentSnapshot();
    MarkdownVisualCommittedParagraphUpdate paragraph;
    paragraph.projection = update.projection;
    // The patch is placed in old display coordinates and newDisplayRange in new ones. A paragraph
    // at {10, 5} that grows to 8 units gives a patch over {10, 5} and a new range of {10, 8}.
    paragraph.displayPatch.range = {oldBlock.displayRange.location, oldBlock.displayRange.length};
    paragraph.displayPatch.expectedText =
        m_projection.displayText.sliced(oldBlock.displayRange.location, oldBlock.displayRange.length);
    paragraph.displayPatch.replacementText =
        update.projection.displayText.sliced(newBlock.displayRange.location, newBlock.displayRange.length);
    paragraph.newDisplayRange = {newBlock.displayRange.location, newBlock.displayRange.length};
    paragraph.expectedNative = observed;
    const TextRange caret = m_view->selectedRange();
    const DocumentTextRange selection{std::min<qsizetype>(caret.location, update.projection.displayUTF16Count), 0};
    m_surface->applyCommittedParagraphUpdate(paragraph, selection, observed);
    ++paragraphUpdates;
    return true;
}

// Reads a positive count from the environment. An unset, non-numeric, zero or negative value gives
// the fallback, so with a fallback of 200 a setting of "0" still yields 200.
int environmentCount(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace lumaroo

namespace lumaroo {

namespace {

// Logs the command by its enum number, then lets the test's structureCommand supply the change.
// The log entry is written first, so a command also shows up when no handler is set and it is
// refused as unsupported.
MarkdownVisualPreparedNativeChange playStructureCommand(VisualSurfaceHarness& harness, const QString& kind,
                                                        VisualStructureCommand command)
{
    harness.calls.append(QStringLiteral("%1 %2").arg(kind).arg(int(command)));
    if (!harness.structureCommand)
        throw MarkdownVisualParticipantError(MarkdownVisualParticipantError::Case::unsupportedDisplayChange);
    return harness.structureCommand(kind, command);
}

} // namespace

MarkdownVisualPreparedNativeChange VisualSurfaceHarness::prepareQuoteNativeChange(VisualStructureCommand command)
{
    return playStructureCommand(*this, QStringLiteral("quote"), command);
}

MarkdownVisualPreparedNativeChange VisualSurfaceHarness::prepareListNativeChange(VisualStructureCommand command)
{
    return playStructureCommand(*this, QStringLiteral("list"), command);
}

} // namespace lumaroo
