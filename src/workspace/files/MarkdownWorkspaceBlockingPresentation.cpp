/*
 * Answers whether something already holds the user's attention: onboarding, an assistant draft or
 * session, a sheet or prompt, recovery input that is not settled, or a modal window. The checks
 * only read state owned by other components and stop at the first yes. The recovery part sits in
 * TabSteps, which compares input held in memory with the records saved for it.
 */
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/MarkdownWorkspaceTabSteps.h"

#include "ai/controller/AIController.h"
#include "workspace/assets/WorkspaceAssets.h"
#include "workspace/core/WorkspaceSheets.h"
#include "workspace/core/WritingPreferences.h"
#include "workspace/files/WorkspaceExternalChanges.h"
#include "workspace/history/WorkspaceHistory.h"
#include "workspace/ai/WorkspaceAI.h"
#include "workspace/projects/WorkspaceProjects.h"
#include "workspace/recovery/WorkspaceEditorInputRecovery.h"
#include "workspace/tabs/WorkspaceLaunchRestore.h"

#include <algorithm>

namespace lumaroo {

bool MarkdownWorkspace::hasBlockingPresentation() const
{
    if (m_preferences.isEditorOnboardingPresented())
        return true;
    // The AI component and its controller may each be absent, and then nothing of the assistant
    // blocks.
    if (const AIController* assistant = m_ai ? m_ai->controller() : nullptr; assistant && (assistant->draft() || assistant->session()))
        return true;
    const WorkspaceSheets& shown = *m_sheets;
    // The missing-input and projected-input recovery sheets come with the visual editor's recovery; until
    // then the input they would show counts through holdsUnsettledRecoveryInput.
    if (shown.tableEditorRequest() || shown.isVersionHistoryVisible() || shown.isFileRecoveryManagerVisible() ||
        m_history->isDocumentHistoryVisible() || shown.isGoToLinePromptVisible() || shown.isCommandPaletteVisible() ||
        m_assets->imageNameRepairPrompt() || shown.isDefaultMarkdownPromptVisible() ||
        m_projects->isShowingContainingProjectOffer())
        return true;
    if (m_tabSteps->holdsUnsettledRecoveryInput())
        return true;
    // The modal window check is a callback that may be unset; calling an empty std::function would
    // throw, so it is tested first and counts as no window.
    const std::function<bool()>& modalWindow = m_externalChanges->isModalWindowShowing();
    return modalWindow && modalWindow();
}

bool MarkdownWorkspace::TabSteps::holdsUnsettledRecoveryInput() const
{
    if (!m_workspace.m_editorContentBoundary.missingInputReviews().isEmpty() ||
        m_workspace.m_editorInputRecovery->hasDetachedEditorInput())
        return true;
    // A detached review blocks here only when its snapshot carries projected input; the others are
    // passed over.
    for (const MarkdownEditorContentBoundary::DetachedInputReview& review :
         m_workspace.m_editorContentBoundary.detachedInputReviews()) {
        if (review.snapshot.projectedInput)
            return true;
    }
    // Live observations of a visual editor come with the visual editor; there are none before it.
    const QList<MarkdownProjectedInputRecoveryStore::Record>& saved =
        m_workspace.m_launchRestore->projectedRecoveryRecords();
    // Retained input is settled once a saved record has its id. With inputs 1 and 2 held and only
    // 1 saved, input 2 makes the result true; with no saved records, a single held input is
    // enough.
    for (const MacRetainedProjectedInput& held : m_workspace.m_launchRestore->retainedProjectedInputs()) {
        if (std::none_of(saved.cbegin(), saved.cend(), [&](const auto& record) { return record.id() == held.id; }))
            return true;
    }
    return false;
}

} // namespace lumaroo
