#pragma once

#include "editor/common/MarkdownPlatformTextView.h"

namespace lumaroo {

class DirectEditingController;

// The delegate a direct controller gives its text view. It turns the funnel's reports into the controller's
// operations and brackets each input-method event the way the controllers count input operations: a commit
// is inserted text (the input depth raised over it), a new or changed pre-edit (the empty one included) is marked
// text that the controller must agree to begin, and an event that brings both commits first, so that each
// committed syllable is a transaction of its own.
class DirectEditingDelegate final : public MarkdownPlatformTextView::Delegate {
public:
    explicit DirectEditingDelegate(DirectEditingController& controller) : m_controller(controller) {}

    bool shouldChangeText(MarkdownPlatformTextView& view, const TextChange& change) override;
    void didChangeText(MarkdownPlatformTextView& view, const TextChange& change) override;
    void didChangeSelection(MarkdownPlatformTextView& view, TextRange selection) override;

    void willHandleInputMethodEvent(MarkdownPlatformTextView& view, const QInputMethodEvent& event) override;
    bool shouldSetMarkedText(MarkdownPlatformTextView& view, const MarkdownPlatformTextView::MarkedText& marked,
                             TextRange replaced) override;
    void didHandleInputMethodEvent(MarkdownPlatformTextView& view) override;

    bool canUndo(const MarkdownPlatformTextView& view) const override;
    bool canRedo(const MarkdownPlatformTextView& view) const override;
    void undo(MarkdownPlatformTextView& view) override;
    void redo(MarkdownPlatformTextView& view) override;

private:
    void endCommitBracket();

    DirectEditingController& m_controller;
    bool m_commitBracketOpen = false;
    bool m_markedBracketOpen = false;
};

} // namespace lumaroo
