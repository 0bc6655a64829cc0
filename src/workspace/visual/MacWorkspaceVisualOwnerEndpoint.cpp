/*
 * Connects one visual editor to its tab in the workspace. Calls go through workspace(), which
 * throws once the workspace is gone, and then either on to the editor routes or to the tab's
 * session. An edit takes two steps: replaceVisualSource() checks it against the session and
 * prepares it without changing anything, and commitVisualEdit() passes the prepared edit on.
 * validateVisualEdit() can repeat the check on the session as it is at that moment.
 */
#include "workspace/visual/MacWorkspaceVisualOwnerEndpoint.h"

#include "document/editing/MarkdownEditorContentBoundaryError.h"
#include "document/editing/MarkdownWorkspaceEditorEditError.h"
#include "document/history/DocumentTransactionError.h"
#include "document/session/MarkdownEditingSession.h"
#include "document/session/MarkdownEditingSessionError.h"
#include "workspace/core/WorkspaceAnnouncements.h"
#include "workspace/files/WorkspaceFileOperations.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

namespace lumaroo {

namespace {

using BoundaryError = MarkdownEditorContentBoundaryError;
using EditError = MarkdownWorkspaceEditorEditError;

// The pair has to go first: the other way round, "a\r\nb" would become "a\n\nb", one line break
// too many. The text is taken by value, so the caller's copy keeps its line ends.
QString withLineFeeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

MacWorkspaceVisualOwnerEndpoint::MacWorkspaceVisualOwnerEndpoint(const Components& components,
                                                                 const QUuid& documentID)
    : m_alive(&components.announcements), m_components(components), m_documentID(documentID)
{
}

MacWorkspaceVisualOwnerEndpoint::MacWorkspaceVisualOwnerEndpoint(const QUuid& documentID) : m_documentID(documentID)
{
}

// The guarded pointer turns null when the announcements object is destroyed, and the components
// stay empty in an endpoint made without a workspace. The references may be used only after both
// tests, so callers fetch them anew for each call instead of keeping them.
const MacWorkspaceVisualOwnerEndpoint::Components& MacWorkspaceVisualOwnerEndpoint::workspace() const
{
    if (!m_alive || !m_components)
        throw BoundaryError(BoundaryError::Case::editorUnavailable);
    return *m_components;
}

MarkdownVisualOwnerRead MacWorkspaceVisualOwnerEndpoint::visualOwnerRead() const
{
    return workspace().editorRoutes.visualOwnerRead(m_documentID);
}

MarkdownVisualOwnerRead MacWorkspaceVisualOwnerEndpoint::selectVisualSource(DocumentTextRange range,
                                                                            const EditorRevision& expected)
{
    return workspace().editorRoutes.selectVisualSource(range, m_documentID, expected);
}

// The session of the endpoint's tab, once no file move holds edits back.
static const DocumentSession& editableSession(const WorkspaceFileOperations& fileOperations, const WorkspaceTabs& tabs,
                                              const QUuid& documentID)
{
    // A running file move is reported as a save in progress, before the tab is even looked up.
    if (fileOperations.isFileMoveInProgress())
        throw MarkdownEditingSessionError(MarkdownEditingSessionError::Case::saveInProgress);
    const std::optional<qsizetype> index = indexOfSession(tabs.sessions(), documentID);
    if (!index)
        throw BoundaryError(BoundaryError::Case::editorUnavailable);
    return tabs.sessions()[*index];
}

// Builds the transaction for a visual edit. The session is only read, so a refusal at any point
// leaves the document as it was.
MacWorkspaceVisualOwnerEndpoint::PreparedEditorEdit MacWorkspaceVisualOwnerEndpoint::replaceVisualSource(
    const EditorRevision& expected, const QList<DocumentTextPatch>& patches, DocumentTextRange selectionBefore,
    DocumentTextRange selectionAfter, DocumentEditOrigin origin)
{
    const MarkdownWorkspaceEditingState& state =
        editableSession(workspace().fileOperations, workspace().tabs, m_documentID).editingState;
    // The checks run from coarse to fine, so the error names the widest mismatch. An edit for
    // another owner with an old revision fails as wrongOwner, not as a stale revision.
    if (expected.ownerID != state.ownerID || expected.documentID != state.session.documentID())
        throw EditError(EditError::Case::wrongOwner);
    if (expected.revision != state.session.revision())
        throw DocumentTransactionError::staleRevision(expected.revision, state.session.revision());
    if (expected.contextID != state.editorContextID)
        throw EditError(EditError::Case::staleContext);
    // The selection can differ although the revision matches, so it is compared on its own. Only
    // selectionBefore is tested here; selectionAfter goes into the transaction unchecked.
    if (state.session.selection != selectionBefore)
        throw EditError(EditError::Case::selectionChanged);

    QList<DocumentTextPatch> normalized = patches;
    // Line ends are normalized before the patches are combined, so the combined patch and the list
    // returned with it hold the same replacement text.
    for (DocumentTextPatch& patch : normalized)
        patch.replacementText = withLineFeeds(patch.replacementText);
    const MarkdownEditingSession::CombinedSourcePatches combined =
        MarkdownEditingSession::combineSourcePatches(state.session.buffer, normalized);

    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = state.session.documentID();
    transaction.baseRevision = expected.revision;
    transaction.patch = combined.patch;
    transaction.selectionBefore = selectionBefore;
    transaction.selectionAfter = selectionAfter;
    transaction.origin = origin;
    // The finished transaction has to pass the same check that validateVisualEdit() makes later.
    state.validateEditorRevision(expected, transaction);
    return PreparedEditorEdit{transaction, expected, normalized};
}

// Looks the session up again, so a tab closed or a file move begun since the edit was prepared
// refuses it here.
void MacWorkspaceVisualOwnerEndpoint::validateVisualEdit(const EditorRevision& expected,
                                                         const DocumentEditTransaction& transaction) const
{
    editableSession(workspace().fileOperations, workspace().tabs, m_documentID)
        .editingState.validateEditorRevision(expected, transaction);
}

std::exception_ptr
MacWorkspaceVisualOwnerEndpoint::commitVisualEdit(const PreparedEditorEdit& edit,
                                                  const MarkdownEditorContentBoundary::Registration& registration,
                                                  const MarkdownEditorContentSnapshot& snapshot,
                                                  const std::function<void(const MarkdownVisualOwnerRead&)>& completion,
                                                  const std::function<void()>& check, double timestamp)
{
    // A workspace that is gone makes workspace() throw; that failure does not come back as the
    // returned exception pointer.
    return workspace().editorRoutes.commitVisualEdit(m_documentID, edit, registration, snapshot, completion, check,
                                                       timestamp);
}

} // namespace lumaroo
