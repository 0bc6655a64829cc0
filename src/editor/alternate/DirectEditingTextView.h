#pragma once

#include "editor/alternate/DirectUndoManager.h"
#include "editor/common/MarkdownPlatformTextView.h"

namespace lumaroo {

class DirectEditingController;

// The base of both direct editors' text views: a funnel view whose controller (held weakly) decides every change
// and whose undo manager forwards to that controller. Everything else, line breaks in typed and pasted text, the
// refusal of every input path while read-only, the undo keys, is the funnel's own.
class DirectEditingTextView : public MarkdownPlatformTextView {
public:
    explicit DirectEditingTextView(QWidget* parent = nullptr);

    DirectUndoManager& undoManager() { return m_undoManager; }
    const DirectUndoManager& undoManager() const { return m_undoManager; }
    // The look both hosting views give their view: 700 x 500 at first, wrapped at its width, a vertical scroll bar as
    // needed, and the given insets around the text.
    void setUpHostedLook(const QMarginsF& insets);

    // The controller that attached this view, while it lives.
    DirectEditingController* directController() const { return m_undoManager.controller(); }

protected:
    // Without a controller nothing would ever commit a composition: the pre-edit is not shown, commits go in.
    void inputMethodEvent(QInputMethodEvent* event) override;

    // Called by a controller's attach only.
    void setDirectController(DirectEditingController* controller) { m_undoManager.setController(controller); }

private:
    DirectUndoManager m_undoManager;
};

} // namespace lumaroo
