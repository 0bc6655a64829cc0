// The article-check command.

#include "workspace/commands/WorkspaceCommands.h"

#include "markdown/page/ArticlePreflight.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

namespace lumaroo {

// Runs the article checks on the active tab's text and puts only the outcome in the status line.
// The editors are folded in first, because the checks read the session's stored text and would
// otherwise miss recent typing. The issues found stay local to this call.
void WorkspaceCommands::runPreflight()
{
    WorkspacePublishing& publishing = m_components.publishing;
    // Publishing first: without the tools the user learns that, even with no document open.
    if (!publishing.ensurePublishingEnabled() || !m_callbacks.requireOpenDocument()) {
        return;
    }
    if (!confirmActiveEditorContent()) {
        return;
    }
    const std::optional<qsizetype> index = m_context.tabs().activeSessionIndex();
    // The index is needed to reach into the session list, so an empty one ends the command.
    if (!index) {
        return;
    }
    // Rules the user has disabled are dropped before counting, so they cannot turn a pass into a
    // warning.
    const QList<PreflightIssue> issues = WorkspaceDerivedState::removeDisabledPreflightIssues(
        runArticlePreflight(m_context.tabs().sessions()[*index].text(), publishing.effectivePublishingPlatform()),
        publishing.disabledPreflightRuleIDs());
    // Entries of info severity and the one with the ID ok are left out: an ok entry, one info
    // issue and two others count as 2.
    const auto warnings = std::count_if(issues.begin(), issues.end(), [](const PreflightIssue& issue) {
        return issue.severity != PreflightSeverity::info && issue.id != QLatin1String("ok");
    });
    if (warnings > 0) {
        m_context.setStatusMessage(
            m_context.localization().localizedFormat(QStringLiteral("status.preflightWarnings"), {int(warnings)}));
    } else {
        m_context.setStatusMessage(localizedString(QStringLiteral("status.preflightPassed")));
    }
}

} // namespace lumaroo
