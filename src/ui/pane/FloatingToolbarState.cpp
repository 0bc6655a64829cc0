/*
 * Turns the live selection, the pointer's hover and the open panel into one answer: which range
 * the toolbar acts on, if any. syncSelection and textChanged record the selection and toolbarRange
 * reads it back; clickDismisses only answers, leaving dismiss to change the state. A dismissal
 * lasts until syncSelection sees a changed or emptied selection.
 */
#include "ui/pane/FloatingToolbarState.h"

#include <algorithm>

namespace lumaroo {

namespace {

// Clicks this close to the toolbar count as on it, so a press on its edge does not put it away.
constexpr double clickSlop = 10;

} // namespace

std::optional<DocumentTextRange> FloatingToolbarState::toolbarRange(DocumentTextRange live) const
{
    if (live.length > 0)
        return isDismissed ? std::nullopt : std::optional(live);
    if (selection.length < 1 || isDismissed || !(isInteracting || isPanelOpen))
        return std::nullopt;
    return selection;
}

void FloatingToolbarState::forgetSelection()
{
    selection = DocumentTextRange{0, 0};
    anchor.reset();
    frame = QRectF();
}

void FloatingToolbarState::syncSelection(DocumentTextRange live)
{
    if (live.length < 1) {
        if (isInteracting || isPanelOpen)
            return;
        forgetSelection();
        isDismissed = false;
        return;
    }
    if (live.location != selection.location || live.length != selection.length)
        isDismissed = false;
    selection = live;
}

void FloatingToolbarState::textChanged(DocumentTextRange live)
{
    // isDismissed is left alone here, so an edit by itself does not bring back a dismissed
    // toolbar.
    if (live.length > 0) {
        selection = live;
        return;
    }
    forgetSelection();
}

void FloatingToolbarState::setAnchor(std::optional<QPointF> point)
{
    if (!point && isInteracting)
        return; // the toolbar keeps its place while the pointer is on it
    anchor = point;
}

bool FloatingToolbarState::clickDismisses(QPointF point, DocumentTextRange live) const
{
    if (isDismissed)
        return false;
    if (live.length < 1 && selection.length < 1 && !isPanelOpen)
        return false;
    if (!frame.isEmpty() && frame.adjusted(-clickSlop, -clickSlop, clickSlop, clickSlop).contains(point))
        return false;
    // With no frame reported, a press while the pointer is on the toolbar counts as on it.
    return !(frame.isNull() && isInteracting);
}

void FloatingToolbarState::dismiss(DocumentTextRange live)
{
    isDismissed = true;
    isPanelOpen = false;
    isInteracting = false;
    ++dismissToken;
    frame = QRectF();
    // A range still selected stays remembered, so syncSelection with that same range leaves
    // isDismissed set.
    if (live.length == 0) {
        selection = DocumentTextRange{0, 0};
        anchor.reset();
    }
}

QPointF FloatingToolbarState::position(QSizeF area) const
{
    const double w = area.width();
    const double h = area.height();
    // A width of 400 gives 88; from 600 up the margin stays 132.
    const double margin = std::min(std::max(w * 0.22, 28.0), 132.0);
    const QPointF wanted = anchor.value_or(QPointF(w * 0.5, 32));
    const QPointF lower(margin, 24);
    // A width of 40 would put the right bound at 12, so it is raised to the left one, 28.
    const QPointF upper(std::max(w - margin, lower.x()), std::max(h - 24, lower.y()));
    return QPointF(std::min(std::max(wanted.x(), lower.x()), upper.x()),
                   std::min(std::max(wanted.y(), lower.y()), upper.y()));
}

} // namespace lumaroo
