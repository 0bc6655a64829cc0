#pragma once

#include "document/history/DocumentEditOrigin.h"
#include "document/history/DocumentEditTransaction.h"
#include "editor/common/MarkdownPlatformTextView.h"
#include "markdown/projection/ProjectionRange.h"

namespace lumaroo {

struct MarkdownEditingSession;

// Steps both direct controllers take the same way.
namespace DirectEditingSteps {

// One span in the three range types the controllers pass between the view, the session and the projection.
inline TextRange textRange(DocumentTextRange range)
{
    return TextRange{range.location, range.length};
}
inline TextRange textRange(ProjectionRange range)
{
    return TextRange{range.location, range.length};
}
inline DocumentTextRange documentRange(TextRange range)
{
    return DocumentTextRange{range.location, range.length};
}
inline ProjectionRange projectionRange(TextRange range)
{
    return ProjectionRange{range.location, range.length};
}

// The default clock of edit timestamps: monotonic seconds.
double uptimeSeconds();

// A transaction for the session's document at its current revision, with a new identifier, no undo group and no
// retained payload.
DocumentEditTransaction transaction(const MarkdownEditingSession& session, const DocumentTextPatch& patch,
                                    TextRange selectionBefore, TextRange selectionAfter, DocumentEditOrigin origin);

// Whether the session's history holds a group to undo (or redo) and is open; the controllers add their own state.
bool historyCanReplay(const MarkdownEditingSession& session, bool undo);

// The origin a funnel change carries: a paste is a paste, everything else the controller's edit origin.
DocumentEditOrigin originOf(const TextChange& change, DocumentEditOrigin editOrigin);

// Lets go of a view a controller was the delegate of, so that a view outliving it calls nothing.
void release(MarkdownPlatformTextView* view, const MarkdownPlatformTextView::Delegate* delegate);

} // namespace DirectEditingSteps

} // namespace lumaroo
