/*
 * Small stateless steps behind both direct controllers' edits: stamping, building transactions,
 * asking about undo and letting go of a view. Session facts are read at the moment of the call, so
 * a transaction fits only the revision current when it was made.
 */
#include "editor/alternate/DirectEditingSteps.h"

#include "document/session/MarkdownEditingSession.h"

#include <QUuid>

#include <chrono>

namespace lumaroo::DirectEditingSteps {

double uptimeSeconds()
{
    // Setting the wall clock does not move this one, so differences between two stamps hold; a
    // single value is no date.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

DocumentEditTransaction transaction(const MarkdownEditingSession& session, const DocumentTextPatch& patch,
                                    TextRange selectionBefore, TextRange selectionAfter, DocumentEditOrigin origin)
{
    DocumentEditTransaction made;
    made.id = QUuid::createUuid();
    made.documentID = session.history.documentID();
    made.baseRevision = session.history.revision();
    made.patch = patch;
    made.selectionBefore = documentRange(selectionBefore);
    made.selectionAfter = documentRange(selectionAfter);
    made.origin = origin;
    return made;
}

bool historyCanReplay(const MarkdownEditingSession& session, bool undo)
{
    const DocumentTransactionHistory& history = session.history;
    return !history.isClosed() && !(undo ? history.undoGroups() : history.redoGroups()).isEmpty();
}

DocumentEditOrigin originOf(const TextChange& change, DocumentEditOrigin editOrigin)
{
    return change.origin == TextChangeOrigin::Paste ? DocumentEditOrigin::paste : editOrigin;
}

void release(MarkdownPlatformTextView* view, const MarkdownPlatformTextView::Delegate* delegate)
{
    // Another delegate may have taken the view since, and its attachment must survive this call.
    if (view && view->delegate() == delegate)
        view->setDelegate(nullptr);
}

} // namespace lumaroo::DirectEditingSteps
