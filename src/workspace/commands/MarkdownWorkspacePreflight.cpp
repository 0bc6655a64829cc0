/*
 * Checks the active document against the article rules of the effective publishing platform and
 * reports the result in the status line. The editor's content is confirmed before the text is
 * read, issues from disabled rules are removed, and what remains is counted. Only the count is
 * shown, not the issues.
 */
#include "markdown/page/ArticlePreflight.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/MarkdownWorkspace.h"
#include "workspace/core/WorkspacePublishing.h"
#include "workspace/derived/WorkspaceDerivedState.h"
#include "workspace/tabs/WorkspaceTabs.h"

#include <algorithm>

namespace lumaroo {

void MarkdownWorkspace::runPreflight()
{
    // Publishing first: without the tools the user learns that, even with no document open.
    if (!m_publishing->ensurePublishingEnabled() || !requireOpenDocument()) {
        return;
    }
    if (m_tabs->activeSessionID() && !confirmEditorContent(*m_tabs->activeSessionID(), true)) {
        return;
    }
    // The session list is indexed directly below, so a missing index must end the command here.
    const std::optional<qsizetype> index = activeSessionIndex();
    if (!index) {
        return;
    }
    const QList<PreflightIssue> issues = WorkspaceDerivedState::removeDisabledPreflightIssues(
        runArticlePreflight(m_tabs->sessions()[*index].text(), m_publishing->effectivePublishingPlatform()),
        m_publishing->disabledPreflightRuleIDs());
    // Informational issues and the entry with the ID "ok" do not count: one of each beside two
    // other issues gives 2, and with nothing else the check passes.
    const auto warnings = std::count_if(issues.begin(), issues.end(), [](const PreflightIssue& issue) {
        return issue.severity != PreflightSeverity::info && issue.id != QLatin1String("ok");
    });
    if (warnings > 0) {
        setStatusMessage(
            m_services.localization.localizedFormat(QStringLiteral("status.preflightWarnings"), {int(warnings)}));
    } else {
        setStatusMessage(localizedString(QStringLiteral("status.preflightPassed")));
    }
}

} // namespace lumaroo
