#include "editor/alternate/DirectEditingDelegate.h"

#include "editor/alternate/DirectEditingController.h"
#include "editor/alternate/DirectEditingTextView.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>

namespace lumaroo {

namespace {

// Controllers attach only direct text views.
const DirectEditingTextView& directView(const MarkdownPlatformTextView& view)
{
    return static_cast<const DirectEditingTextView&>(view);
}

DirectEditingTextView& directView(MarkdownPlatformTextView& view)
{
    return static_cast<DirectEditingTextView&>(view);
}

} // namespace

bool DirectEditingDelegate::shouldChangeText(MarkdownPlatformTextView&, const TextChange& change)
{
    return m_controller.shouldChangeText(change);
}

void DirectEditingDelegate::didChangeText(MarkdownPlatformTextView&, const TextChange& change)
{
    m_controller.textDidChange(change);
}

void DirectEditingDelegate::didChangeSelection(MarkdownPlatformTextView&, TextRange)
{
    m_controller.textViewDidChangeSelection();
}

void DirectEditingDelegate::willHandleInputMethodEvent(MarkdownPlatformTextView& view, const QInputMethodEvent& event)
{
    m_commitBracketOpen = false;
    m_markedBracketOpen = false;
    const bool commits = !event.commitString().isEmpty() || event.replacementLength() > 0;
    if (commits) {
        m_controller.raiseInputDepth();
        m_commitBracketOpen = true;
        return;
    }
    // A pre-edit taken away without a commit is marked text set to nothing: the composition ends with what the
    // view holds in its range, which for a composition over a selection is the selection removed.
    if (event.preeditString().isEmpty() && view.hasMarkedText())
        m_markedBracketOpen = m_controller.beginNativeOperation(std::nullopt);
}

bool DirectEditingDelegate::shouldSetMarkedText(MarkdownPlatformTextView&, const MarkdownPlatformTextView::MarkedText&,
                                                TextRange replaced)
{
    // The commit the same event brought comes first: the composition it ends is committed before a new one begins.
    endCommitBracket();
    if (m_markedBracketOpen)
        return true;
    if (!m_controller.beginNativeOperation(replaced)) {
        // The input method still holds the composition the view refused; left alone it would go on showing it.
        QGuiApplication::inputMethod()->reset();
        return false;
    }
    m_markedBracketOpen = true;
    return true;
}

void DirectEditingDelegate::didHandleInputMethodEvent(MarkdownPlatformTextView&)
{
    endCommitBracket();
    if (m_markedBracketOpen) {
        m_markedBracketOpen = false;
        m_controller.endNativeOperation();
    }
}

void DirectEditingDelegate::endCommitBracket()
{
    if (!m_commitBracketOpen)
        return;
    m_commitBracketOpen = false;
    m_controller.endNativeOperation();
}

bool DirectEditingDelegate::canUndo(const MarkdownPlatformTextView& view) const
{
    return directView(view).undoManager().canUndo();
}

bool DirectEditingDelegate::canRedo(const MarkdownPlatformTextView& view) const
{
    return directView(view).undoManager().canRedo();
}

void DirectEditingDelegate::undo(MarkdownPlatformTextView& view)
{
    directView(view).undoManager().undo();
}

void DirectEditingDelegate::redo(MarkdownPlatformTextView& view)
{
    directView(view).undoManager().redo();
}

} // namespace lumaroo
