/*
 * Lists editor input that the content boundary reports as missing and lets the user discard it
 * after a warning. Each item remembers the revision its document's tab had when the item was made,
 * and that revision must still hold both before and after the modal alert. Resolving the review in
 * the boundary comes first; only then do the document's live routes try to flush their staged
 * source, each asking flushReviewedRecoverySource for permission. The boundary is read once more
 * at the end, because the outcome shown to the user depends on whether the document is missing
 * input again.
 */
#include "workspace/core/MarkdownWorkspace.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

#include <QPointer>

#include <algorithm>

namespace lumaroo {

namespace {

using EditorRevision = MarkdownWorkspaceEditingState::EditorRevision;

// The alert's answers, counted as the platform counts its buttons.
constexpr int cancelResponse = 1000;
// The alert itself answers with a button index: 1 becomes 1001 in confirmDiscardMissingInput, and
// anything else becomes 1000.
constexpr int confirmResponse = 1001;

// Gives nullopt when no tab has the document. Two such answers compare equal, so an item made for
// a closed document stays valid as long as no tab for it opens.
std::optional<EditorRevision> tabRevision(const QList<DocumentSession>& sessions, const QUuid& documentID)
{
    const std::optional<qsizetype> index = indexOfSession(sessions, documentID);
    if (!index)
        return std::nullopt;
    return sessions[*index].editingState.currentRevision();
}

} // namespace

// The items are built anew on each call and are not updated afterwards;
// isMissingInputRecoveryItemValid tells whether an older one may still be acted on.
QList<MarkdownWorkspace::MissingInputRecoveryItem> MarkdownWorkspace::missingInputRecoveryItems() const
{
    QList<MissingInputRecoveryItem> items;
    for (const MarkdownEditorContentBoundary::MissingInputReview& review :
         m_editorContentBoundary.missingInputReviews())
        items.append(makeMissingInputRecoveryItem(review));
    return items;
}

MarkdownWorkspace::MissingInputRecoveryItem
MarkdownWorkspace::makeMissingInputRecoveryItem(const MarkdownEditorContentBoundary::MissingInputReview& review) const
{
    const QList<DocumentSession>& tabs = m_tabs->sessions();
    const std::optional<qsizetype> index = indexOfSession(tabs, review.documentID);
    // With an open tab the item carries its title and current revision; without one it gets a
    // generic label and no revision.
    if (index)
        return {review, tabTitle(tabs[*index]), tabs[*index].editingState.currentRevision()};
    // The first eight characters tell closed documents apart in the list: an ID starting 3f2a9c41-
    // is shown as 3F2A9C41.
    const QString shortID = review.documentID.toString(QUuid::WithoutBraces).toUpper().left(8);
    return {review,
            localizedString(QStringLiteral("visual.recovery.missingClosedDocument")) + QStringLiteral(" \u00B7 ") +
                shortID,
            std::nullopt};
}

// Three things must hold: no recovery or history loading is under way, the boundary still accepts
// the review, and the tab is at the revision the item was made with.
bool MarkdownWorkspace::isMissingInputRecoveryItemValid(const MissingInputRecoveryItem& item) const
{
    // History loading for any document holds this back, not just for the item's own.
    if (m_editorRoutes->isProjectedRecoveryBusy() || !m_history->historyLoadingDocumentIDs().isEmpty())
        return false;
    if (!m_editorContentBoundary.isMissingInputReviewValid(item.review))
        return false;
    // A tab opened, closed or edited since the row was drawn: the user acknowledged something else.
    return tabRevision(m_tabs->sessions(), item.review.documentID) == item.ownerRevision;
}

// Discards the missing input once the user agrees. A stale item, before or after the alert, ends
// with the message that things changed and leaves the boundary as it is.
void MarkdownWorkspace::resolveMissingInputRecovery(const MissingInputRecoveryItem& item)
{
    const QString changed = QStringLiteral("visual.recovery.missingChanged");
    if (!isMissingInputRecoveryItemValid(item)) {
        setStatusMessage(localizedString(changed));
        return;
    }
    if (confirmDiscardMissingInput(item) != confirmResponse)
        return;
    // The alert ran a modal loop: a tab may have been edited or closed behind it.
    if (!isMissingInputRecoveryItemValid(item)) {
        setStatusMessage(localizedString(changed));
        return;
    }
    // The boundary can still refuse the review by throwing; the user then gets the same message as
    // for a stale item, and no route is flushed.
    try {
        m_editorContentBoundary.resolveMissingInputReview(item.review);
    } catch (const MarkdownEditorContentBoundaryError&) {
        setStatusMessage(localizedString(changed));
        return;
    }
    const QUuid documentID = item.review.documentID;
    // Becomes null when the workspace is destroyed, which lets the callback answer false and the
    // code after the loop stop instead of using a dead object.
    const QPointer<MarkdownWorkspace> workspace(this);
    // The loop does not stop at the first match, since more than one live route may show the same
    // document.
    for (const std::shared_ptr<MacEditorRouteController>& route : m_editorRoutes->liveRoutes()) {
        if (route->documentID != documentID)
            continue;
        // The route's answer does not matter: a source it cannot release stays staged for a later flush.
        route->flushStagedRecoverySource([workspace, documentID](const MarkdownVisualOwnerRead& read) {
            return workspace && workspace->flushReviewedRecoverySource(documentID, read);
        });
    }
    if (!workspace)
        return;
    emit workspaceChanged();
    // Read again only after the flushes: if the document is among the missing ones once more,
    // saying it was handled would be untrue.
    const QList<MarkdownEditorContentBoundary::MissingInputReview> remaining =
        m_editorContentBoundary.missingInputReviews();
    const bool recordedAgain = std::any_of(remaining.cbegin(), remaining.cend(),
                                           [&](const MarkdownEditorContentBoundary::MissingInputReview& review) {
                                               return review.documentID == documentID;
                                           });
    setStatusMessage(localizedString(recordedAgain ? changed : QStringLiteral("visual.recovery.missingHandled")));
}

// Shows the warning with the item's title and translates the button into the two response values
// above.
int MarkdownWorkspace::confirmDiscardMissingInput(const MissingInputRecoveryItem& item)
{
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(QStringLiteral("visual.recovery.missingConfirmTitle"));
    alert.informativeText =
        item.title + QStringLiteral("\n\n") + localizedString(QStringLiteral("visual.recovery.missingConfirmBody"));
    // Cancel is first and so the default that Return answers; the confirmation has no key at all.
    alert.buttons = {localizedString(QStringLiteral("visual.recovery.cancel")),
                     localizedString(QStringLiteral("visual.recovery.missingConfirm"))};
    const int button = m_services.dialogs.runAlert(alert);
    return button == 1 ? confirmResponse : cancelResponse;
}

// Decides whether a route may release its staged source. A false answer changes nothing here; true
// requires that the read matches both the tab and what the editors confirm.
bool MarkdownWorkspace::flushReviewedRecoverySource(const QUuid& documentID, const MarkdownVisualOwnerRead& read)
{
    if (m_editorRoutes->isProjectedRecoveryBusy() || !m_history->historyLoadingDocumentIDs().isEmpty())
        return false;
    // Retained projected input for the same document still awaits its own recovery, so the source
    // is not released past it.
    const QList<MacRetainedProjectedInput>& retained = m_launchRestore->retainedProjectedInputs();
    if (std::any_of(retained.cbegin(), retained.cend(),
                    [&](const MacRetainedProjectedInput& input) { return input.snapshot.documentID == documentID; }))
        return false;
    // A tab that was edited or closed since the read no longer has the revision the source was
    // read at, so the read is out of date.
    if (tabRevision(m_tabs->sessions(), documentID) != read.revision)
        return false;
    // The revision alone does not show text an editor has yet to commit, so the editors are asked
    // about the source itself.
    if (!m_editorContentBoundary.editorsConfirmText(documentID, read.source))
        return false;
    // Asking the editors may have let one of them commit: the read must still be the tab's revision.
    return tabRevision(m_tabs->sessions(), documentID) == read.revision;
}

} // namespace lumaroo
