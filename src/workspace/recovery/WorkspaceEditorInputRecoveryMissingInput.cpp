/*
 * Lists evidence of input that could not be read back and lets the user dismiss one row after a
 * modal confirmation. Each item carries the tab revision seen when it was built, and the same
 * validity check runs before and after the dialog. Once the boundary has forgotten the review, a
 * callback offers staged sources back to the source editor, with flushReviewedRecoverySource
 * deciding whether each may go. That flush can destroy this object, so the steps after it depend
 * on a lifetime guard.
 */
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/tabs/DocumentSession.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <QPointer>

#include <algorithm>

namespace lumaroo {

namespace {

using EditorRevision = MarkdownWorkspaceEditingState::EditorRevision;

// The alert's answers, counted as the platform counts its buttons.
constexpr int cancelResponse = 1000;
constexpr int confirmResponse = 1001;

// No tab gives an empty revision, which equals the empty one in an item built while the document
// was closed. Such a row stays valid until a tab for the document opens.
std::optional<EditorRevision> tabRevision(const QList<DocumentSession>& sessions, const QUuid& documentID)
{
    const std::optional<qsizetype> index = indexOfSession(sessions, documentID);
    if (!index)
        return std::nullopt;
    return sessions[*index].editingState.currentRevision();
}

} // namespace

QList<MissingInputRecoveryItem> WorkspaceEditorInputRecovery::missingInputRecoveryItems() const
{
    QList<MissingInputRecoveryItem> items;
    for (const MarkdownEditorContentBoundary::MissingInputReview& review :
         m_components.editorContentBoundary.missingInputReviews())
        items.append(makeMissingInputRecoveryItem(review));
    return items;
}

MissingInputRecoveryItem WorkspaceEditorInputRecovery::makeMissingInputRecoveryItem(
    const MarkdownEditorContentBoundary::MissingInputReview& review) const
{
    const QList<DocumentSession>& tabs = m_context.tabs().sessions();
    const std::optional<qsizetype> index = indexOfSession(tabs, review.documentID);
    // Title and revision are read from the same tab in one go, so the row describes the document
    // as it stood at that moment.
    if (index)
        return {review, m_callbacks.tabTitle(tabs[*index]), tabs[*index].editingState.currentRevision()};
    // The first eight characters are the identifier's first group:
    // 3F2504E0-4F89-41D3-9A0C-0305E82C3301 is shown as 3F2504E0.
    const QString shortID = review.documentID.toString(QUuid::WithoutBraces).toUpper().left(8);
    return {review,
            localizedString(QStringLiteral("visual.recovery.missingClosedDocument")) + QStringLiteral(" \u00B7 ") +
                shortID,
            std::nullopt};
}

bool WorkspaceEditorInputRecovery::isMissingInputRecoveryItemValid(const MissingInputRecoveryItem& item) const
{
    // A history load for whichever document blocks the row, not just one for the document it
    // names.
    if (m_callbacks.isProjectedRecoveryBusy() || !m_components.history.historyLoadingDocumentIDs().isEmpty())
        return false;
    if (!m_components.editorContentBoundary.isMissingInputReviewValid(item.review))
        return false;
    // A tab opened, closed or edited since the row was drawn: the user acknowledged something else.
    return tabRevision(m_context.tabs().sessions(), item.review.documentID) == item.ownerRevision;
}

// Nothing is forgotten until both checks and the confirmation have passed; cancelling leaves the
// registry and the status line untouched.
void WorkspaceEditorInputRecovery::resolveMissingInputRecovery(const MissingInputRecoveryItem& item)
{
    const QString changed = QStringLiteral("visual.recovery.missingChanged");
    if (!isMissingInputRecoveryItemValid(item)) {
        m_context.setStatusMessage(localizedString(changed));
        return;
    }
    if (confirmDiscardMissingInput(item) != confirmResponse)
        return;
    // The alert ran a modal loop: a tab may have been edited or closed behind it.
    if (!isMissingInputRecoveryItemValid(item)) {
        m_context.setStatusMessage(localizedString(changed));
        return;
    }
    try {
        // The boundary has the last word and may still refuse the review by throwing, which is
        // reported like a stale row.
        m_components.editorContentBoundary.resolveMissingInputReview(item.review);
    } catch (const MarkdownEditorContentBoundaryError&) {
        m_context.setStatusMessage(localizedString(changed));
        return;
    }
    const QUuid documentID = item.review.documentID;
    // This pointer becomes null when the recovery object is destroyed, because the object it
    // watches is a member.
    const QPointer<QObject> alive(&m_lifetime);
    // The route's answer does not matter: a source it cannot release stays staged for a later flush.
    m_callbacks.flushStagedRecoverySources(
        documentID, [this, alive, documentID](const EditorRevision& revision, const QString& source) {
            // The guard is tested first, so a destroyed recovery answers false without any member
            // being reached.
            return alive && flushReviewedRecoverySource(documentID, revision, source);
        });
    // The flush may have ended this object; the callbacks and context used below would then be
    // gone.
    if (!alive)
        return;
    m_callbacks.announceWorkspaceChange();
    // The registry is read anew after the flush. If a review for this document stands in it, the
    // user is told that things changed instead of that the input was handled.
    const QList<MarkdownEditorContentBoundary::MissingInputReview> remaining =
        m_components.editorContentBoundary.missingInputReviews();
    const bool recordedAgain = std::any_of(remaining.cbegin(), remaining.cend(),
                                           [&](const MarkdownEditorContentBoundary::MissingInputReview& review) {
                                               return review.documentID == documentID;
                                           });
    m_context.setStatusMessage(
        localizedString(recordedAgain ? changed : QStringLiteral("visual.recovery.missingHandled")));
}

int WorkspaceEditorInputRecovery::confirmDiscardMissingInput(const MissingInputRecoveryItem& item)
{
    Dialogs::Alert alert;
    alert.style = Dialogs::AlertStyle::warning;
    alert.message = localizedString(QStringLiteral("visual.recovery.missingConfirmTitle"));
    alert.informativeText =
        item.title + QStringLiteral("\n\n") + localizedString(QStringLiteral("visual.recovery.missingConfirmBody"));
    // Cancel is first and so the default that Return answers; the confirmation has no key at all.
    alert.buttons = {localizedString(QStringLiteral("visual.recovery.cancel")),
                     localizedString(QStringLiteral("visual.recovery.missingConfirm"))};
    // The answer is a position in the button list: 0 is Cancel and gives 1000, 1 confirms and
    // gives 1001. Whatever else comes back counts as Cancel, so nothing is discarded without the
    // confirming button.
    const int button = m_context.dialogs().runAlert(alert);
    return button == 1 ? confirmResponse : cancelResponse;
}

// Answers true only if every condition holds, and asks the editors last because that step can
// itself change the tab.
bool WorkspaceEditorInputRecovery::flushReviewedRecoverySource(const QUuid& documentID, const EditorRevision& revision,
                                                               const QString& source)
{
    if (m_callbacks.isProjectedRecoveryBusy() || !m_components.history.historyLoadingDocumentIDs().isEmpty())
        return false;
    const QList<MacRetainedProjectedInput>& retained = m_components.launchRestore.retainedProjectedInputs();
    // While projected input is still retained for the document, its source has to stay staged.
    if (std::any_of(retained.cbegin(), retained.cend(),
                    [&](const MacRetainedProjectedInput& input) { return input.snapshot.documentID == documentID; }))
        return false;
    // A closed tab has no revision and so never matches, which refuses the source as well.
    if (tabRevision(m_context.tabs().sessions(), documentID) != revision)
        return false;
    if (!m_components.editorContentBoundary.editorsConfirmText(documentID, source))
        return false;
    // Asking the editors may have let one of them commit: the read must still be the tab's revision.
    return tabRevision(m_context.tabs().sessions(), documentID) == revision;
}

} // namespace lumaroo
