/*
 * A text view that takes plain text only and shows a composition only while a controller is
 * attached; without one, input-method events are reduced to their commit before the base class
 * sees them.
 */
#include "editor/alternate/DirectEditingTextView.h"

#include <QInputMethodEvent>

namespace lumaroo {

DirectEditingTextView::DirectEditingTextView(QWidget* parent) : MarkdownPlatformTextView(parent)
{
    // The text is Markdown source or the controller's own display: nothing rich comes in from outside.
    setAcceptRichText(false);
}

void DirectEditingTextView::setUpHostedLook(const QMarginsF& insets)
{
    resize(700, 500);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Copied and set back whole, so the other typography values stay.
    Typography look = typography();
    look.insets = insets;
    setTypography(look);
}

void DirectEditingTextView::inputMethodEvent(QInputMethodEvent* event)
{
    if (directController() || event->preeditString().isEmpty()) {
        MarkdownPlatformTextView::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent commitOnly(QString(), {});
    // The replacement range goes along, so a commit that replaces text around the cursor still
    // does.
    commitOnly.setCommitString(event->commitString(), event->replacementStart(), event->replacementLength());
    MarkdownPlatformTextView::inputMethodEvent(&commitOnly);
    // The base class handled only the local copy; the original event needs its own acceptance.
    event->accept();
}

} // namespace lumaroo
