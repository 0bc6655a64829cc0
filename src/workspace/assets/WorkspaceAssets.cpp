// The images' state and the check that waits for the active tab to be ready for the repair offer.

#include "workspace/assets/WorkspaceAssets.h"

#include "workspace/core/WorkspaceContext.h"
#include "workspace/tabs/WorkspaceTabs.h"

namespace lumaroo {

// The readiness and planning hooks start out bound to this object's own methods, which the setters
// can replace; the check itself calls only the hooks.
WorkspaceAssets::WorkspaceAssets(const WorkspaceContext& context, DelayedTaskRunner& tasks, Components components,
                                 Callbacks callbacks, std::function<void()> announceChange)
    : m_context(context), m_components(components), m_callbacks(std::move(callbacks)),
      m_announceChange(std::move(announceChange)),
      m_imageNameRepairReadiness([this](const QUuid& id) { return imageNameRepairReadinessOfTab(id); }),
      m_planImageNameRepairs([this](const QUuid& id) { planImageNameRepairsOfTab(id); }),
      m_imageNameRepairCheckTask(tasks)
{
}

WorkspaceAssets::~WorkspaceAssets()
{
    // A plan may still hold folder access when the component goes, so it is ended here.
    if (m_endImageNameRepairPlanningAccess)
        m_endImageNameRepairPlanningAccess();
}

void WorkspaceAssets::setImageResourceRevision(quint64 revision)
{
    m_imageResourceRevision = revision;
    m_announceChange();
}

void WorkspaceAssets::setImageNameRepairPrompt(std::optional<MarkdownImageReferenceRepair::Prompt> prompt)
{
    m_imageNameRepairPrompt = std::move(prompt);
    m_announceChange();
}

void WorkspaceAssets::setImageNameRepairPlanningAccess(std::function<void()> end)
{
    m_endImageNameRepairPlanningAccess = std::move(end);
}

void WorkspaceAssets::setImageNameRepairReadiness(
    std::function<MarkdownImageReferenceRepair::Readiness(const QUuid&)> readiness)
{
    m_imageNameRepairReadiness = std::move(readiness);
}

void WorkspaceAssets::setPlanImageNameRepairs(std::function<void(const QUuid&)> plan)
{
    m_planImageNameRepairs = std::move(plan);
}

void WorkspaceAssets::setImageRepairFileChecks(MarkdownImageReferenceRepair::FileChecks checks)
{
    m_imageRepairFileChecks = std::move(checks);
}

void WorkspaceAssets::endImageNameRepairPlanningAccess()
{
    if (m_endImageNameRepairPlanningAccess) {
        // The callback is taken out and the field cleared before the call, so a nested call finds
        // nothing to end and the access ends once. A moved-from function has no specified content,
        // hence the explicit null.
        const std::function<void()> end = std::move(m_endImageNameRepairPlanningAccess);
        m_endImageNameRepairPlanningAccess = nullptr;
        end();
    }
}

void WorkspaceAssets::restartImageNameRepairCheck()
{
    m_imageNameRepairCheckTask.cancel();
    // A plan started earlier carries the old number, which is how its late result is recognised as
    // outdated.
    ++m_imageNameRepairGeneration;
    endImageNameRepairPlanningAccess();
    const std::optional<QUuid> active = m_context.tabs().activeSessionID();
    // A prompt for the tab that is still active stays; with no active tab, any prompt goes.
    if (m_imageNameRepairPrompt && (!active || m_imageNameRepairPrompt->documentID != *active))
        setImageNameRepairPrompt(std::nullopt);
    if (!active)
        return;
    const QUuid documentID = *active;
    // The first question comes after one full wait, not at once, so the count starts at 1.
    m_imageNameRepairCheckTask.start(imageNameRepairWait,
                                     [this, documentID] { runImageNameRepairCheck(documentID, 1); });
}

// One round of the check: a ready tab is planned, a hopeless one ends the check, and otherwise the
// next round is scheduled. A switch to another tab ends it too.
void WorkspaceAssets::runImageNameRepairCheck(QUuid documentID, int waitsSoFar)
{
    // The task lives in a field of this component and is cancelled with it, so `this` is alive here.
    if (m_context.tabs().activeSessionID() != documentID)
        return;
    switch (m_imageNameRepairReadiness(documentID)) {
    case MarkdownImageReferenceRepair::Readiness::ready:
        m_planImageNameRepairs(documentID);
        return;
    case MarkdownImageReferenceRepair::Readiness::giveUp:
        return;
    case MarkdownImageReferenceRepair::Readiness::wait:
        break;
    }
    // Round 2,400 still asks before stopping here, so with 0.5 s between rounds the check lasts
    // about 20 minutes.
    if (waitsSoFar >= imageNameRepairMaximumWaits)
        return;
    m_imageNameRepairCheckTask.start(
        imageNameRepairWait, [this, documentID, waitsSoFar] { runImageNameRepairCheck(documentID, waitsSoFar + 1); });
}

} // namespace lumaroo
