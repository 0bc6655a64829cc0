/*
 * Feeds the checks panel from the workspace: cached issues become cards, the rule list becomes
 * switches, and the refresh button runs the workspace's command.
 */
#include "preview/panels/PreflightPanel.h"

#include "workspace/commands/WorkspaceCommands.h"
#include "workspace/derived/WorkspaceDerivedState.h"

namespace lumaroo {

namespace {

PreflightPanel::Severity panelSeverity(PreflightSeverity severity)
{
    switch (severity) {
    case PreflightSeverity::error:
        return PreflightPanel::Severity::error;
    case PreflightSeverity::warning:
        return PreflightPanel::Severity::warning;
    case PreflightSeverity::info:
        return PreflightPanel::Severity::info;
    }
    return PreflightPanel::Severity::info;
}

} // namespace

PreflightPanel::Card PreflightPanel::card(const PreflightIssue& issue)
{
    return {issue.id, panelSeverity(issue.severity), issue.title, issue.detail};
}

PreflightPanel::Source PreflightPanel::workspaceSource(const WorkspaceDerivedState& derivedState,
                                                       WorkspaceCommands& commands)
{
    // Both lambdas hold references, so derivedState and commands must outlive the source and a
    // panel built on it.
    Source source;
    // The workspace already left out the findings of switched-off rules.
    source.cards = [&derivedState] {
        // The list is built anew at each call, so a refresh sees the issues cached at that moment.
        QList<Card> cards;
        for (const PreflightIssue& issue : derivedState.cachedPreflightIssues()) {
            cards.append(card(issue));
        }
        return cards;
    };
    // Ids and titles are read once here; the panel creates its switches from them in this order.
    for (PreflightRule rule : preflightRuleAllCases) {
        source.rules.append({preflightRuleRawValue(rule), preflightRuleTitle(rule)});
    }
    source.runPreflight = [&commands] { commands.runPreflight(); };
    return source;
}

} // namespace lumaroo
