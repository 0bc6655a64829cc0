// Return, Tab and Shift+Tab in block quotes and lists, the list and quote items of the context menu and clicks on
// task boxes: each is one command the participant plans on the Markdown source. The view shows the prepared display
// at once, inside one native mutation, so that the staged source edit is submitted as the mutation closes.

#include "editor/visual/MacVisualNativeSurface.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualListRefusal.h"
#include "workspace/visual/MarkdownVisualParticipantError.h"
#include "workspace/visual/MarkdownVisualStructureContext.h"
#include "workspace/visual/MarkdownVisualSurfaceParticipant.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <functional>

namespace lumaroo {

namespace {

using ParticipantError = MarkdownVisualParticipantError;
using ListCommandRefusal = MarkdownVisualEditorContentParticipant::ListCommandRefusal;

const QChar openTaskBox(0x2610);
const QChar completedTaskBox(0x2611);

bool needsSourceEditor(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ParticipantError& refusal) {
        return refusal.errorCase() == ParticipantError::Case::unsupportedDisplayChange;
    } catch (const ListCommandRefusal& refusal) {
        return listRefusalNeedsSource(refusal.reason);
    } catch (...) {
        return false;
    }
}

bool isListCommandRefusal(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ListCommandRefusal&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Shows what `prepare` planned as one change of the view, inside a native mutation so that the participant's staged
// edit is submitted once it closes, also after a failed application. Answers the error, if any.
std::exception_ptr applyPreparedCommand(MacVisualNativeSurface& surface,
                                        const std::function<MarkdownVisualPreparedNativeChange()>& prepare,
                                        bool& applied)
{
    std::exception_ptr error;
    try {
        const MarkdownVisualPreparedNativeChange prepared = prepare();
        if (!surface.beginNativeMutation())
            throw ParticipantError(ParticipantError::Case::unconfirmedInput);
        surface.applyingPreparedCommand = true;
        try {
            surface.applyPreparedDisplay(prepared);
            applied = true;
        } catch (...) {
            error = std::current_exception();
        }
        surface.endPreparedCommand();
    } catch (...) {
        error = std::current_exception();
    }
    return error;
}

} // namespace

bool MacVisualNativeSurface::isInQuoteContext(qsizetype caret) const
{
    return participant && MarkdownVisualStructureContext::isInQuote(participant->projection(), caret);
}

bool MacVisualNativeSurface::isInListContext(qsizetype caret) const
{
    return participant && MarkdownVisualStructureContext::isInList(participant->projection(), caret);
}

bool MacVisualNativeSurface::runStructuralCommandAtCaret(VisualStructureCommand command)
{
    if (!m_textView || !participant)
        return false;
    const qsizetype caret = m_textView->selectedRange().location;
    if (isInQuoteContext(caret)) {
        runQuoteCommand(command);
        return true;
    }
    if (isInListContext(caret)) {
        // A refused command still takes the key: nothing is typed in its place.
        runListCommand(command);
        return true;
    }
    return false;
}

bool MacVisualNativeSurface::runQuoteCommand(VisualStructureCommand command)
{
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    if (!m_textView || !routeInputEnabled || m_isInstalling || m_nativeDepth != 0 || !owner)
        return false;
    const MarkdownVisualNativeObservation observed = makeSurfaceContentSnapshot();
    if (!observed.hasUnknownMutation && owner->hasComposition()) {
        reportError(std::make_exception_ptr(
            MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::inputInProgress)));
        return false;
    }
    bool applied = false;
    const std::exception_ptr error =
        applyPreparedCommand(*this, [&] { return owner->prepareQuoteNativeChange(command); }, applied);
    if (!error)
        return applied;
    if (needsSourceEditor(error)) {
        if (onUnsupportedQuote)
            onUnsupportedQuote();
    } else {
        reportError(error);
    }
    return false;
}

bool MacVisualNativeSurface::runListCommand(VisualStructureCommand command)
{
    const std::shared_ptr<MarkdownVisualSurfaceParticipant> owner = participant;
    if (!m_textView || !routeInputEnabled || m_isInstalling || m_nativeDepth != 0 || !owner)
        return false;
    const MarkdownVisualNativeObservation observed = makeSurfaceContentSnapshot();
    if (!observed.hasUnknownMutation && (observed.hasMarkedText || owner->hasComposition())) {
        reportError(std::make_exception_ptr(
            MarkdownEditorContentBoundaryError(MarkdownEditorContentBoundaryError::Case::inputInProgress)));
        return false;
    }
    bool applied = false;
    const std::exception_ptr error =
        applyPreparedCommand(*this, [&] { return owner->prepareListNativeChange(command); }, applied);
    if (!error)
        return applied;
    if (needsSourceEditor(error)) {
        if (onUnsupportedList)
            onUnsupportedList();
    } else if (!isListCommandRefusal(error)) {
        reportError(error);
    }
    return false;
}

void MacVisualNativeSurface::applyPreparedDisplay(const MarkdownVisualPreparedNativeChange& prepared)
{
    if (!m_textView)
        throw ParticipantError(ParticipantError::Case::unconfirmedInput);
    const QString& shown = m_textView->rawText();
    const QString& next = prepared.projection.displayText;
    const TextRange selection{prepared.selection.location, prepared.selection.length};
    if (shown == next) {
        m_textView->setSelectedRange(selection);
        return;
    }
    // Only the stretch between the common prefix and suffix changes, so that the layout, the scroll position and
    // the attachments around it stay as they are.
    const qsizetype limit = std::min(shown.size(), next.size());
    qsizetype prefix = 0;
    while (prefix < limit && shown.at(prefix) == next.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < limit - prefix && shown.at(shown.size() - 1 - suffix) == next.at(next.size() - 1 - suffix))
        ++suffix;
    // Never split a surrogate pair: the view's text stays well formed at every step.
    while (prefix > 0 && QChar::isHighSurrogate(next.at(prefix - 1).unicode()))
        --prefix;
    while (suffix > 0 && QChar::isLowSurrogate(next.at(next.size() - suffix).unicode()))
        --suffix;
    const TextRange replaced{prefix, shown.size() - prefix - suffix};
    const QString replacement = next.mid(prefix, next.size() - prefix - suffix);
    ++m_textView->inputScrollDepth;
    const MarkdownPlatformTextView::ChangeOutcome outcome =
        m_textView->replaceText(replaced, replacement, TextChangeOrigin::Command, selection);
    --m_textView->inputScrollDepth;
    if (outcome != MarkdownPlatformTextView::ChangeOutcome::Applied)
        throw ParticipantError(ParticipantError::Case::unconfirmedInput);
}

void MacVisualNativeSurface::endPreparedCommand()
{
    applyingPreparedCommand = false;
    endNativeMutation();
}

bool MacVisualNativeSurface::toggleTaskAtPoint(QPoint viewportPoint)
{
    if (!takesPointerInput() || !participant)
        return false;
    const QPointF documentPoint = QPointF(viewportPoint) + QPointF(m_textView->horizontalScrollBar()->value(),
                                                                   m_textView->verticalScrollBar()->value());
    const int hit = m_textView->document()->documentLayout()->hitTest(documentPoint, Qt::FuzzyHit);
    if (hit < 0)
        return false;
    const QString& text = m_textView->rawText();
    // Qt's hit test answers the nearer edge of a character, so the box is tested on both sides of it.
    for (const qsizetype index : {qsizetype(hit), qsizetype(hit) - 1}) {
        if (index < 0 || index >= text.size() || (text.at(index) != openTaskBox && text.at(index) != completedTaskBox))
            continue;
        const std::optional<QRectF> box = attachmentRect(index);
        if (!box || !box->contains(documentPoint))
            continue;
        const std::optional<MarkdownVisualProjection::Run> marker =
            MarkdownVisualStructureContext::listMarkerRun(participant->projection(), index);
        if (!marker || !marker->listMarkerText ||
            !(marker->listMarkerText->contains(openTaskBox) || marker->listMarkerText->contains(completedTaskBox)))
            return false;
        m_textView->setSelectedRange(TextRange{marker->displayRange.end(), 0});
        runListCommand(VisualStructureCommand::toggleTask);
        return true;
    }
    return false;
}

bool MacVisualNativeSurface::offersListCommands() const
{
    return m_textView && routeInputEnabled && !m_textView->hasMarkedText() &&
           !(participant && participant->hasComposition());
}

} // namespace lumaroo
