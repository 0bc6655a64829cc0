/*
 * Answers questions about preflight rules and severities: raw ids, parsing of raw ids,
 * localisation keys and hashing of findings. What is fixed about a rule sits in one table, read by
 * index to go from rule to data and searched row by row to go from raw id to rule, so both
 * directions rest on the same strings. Severities have no table; parsing one compares the text
 * with the forward mapping of each case.
 */
#include "markdown/page/PreflightIssue.h"

#include "platform/localization/Localization.h"

#include <QHash>

namespace lumaroo {

namespace {

struct RuleEntry {
    PreflightRule rule;
    const char* rawValue;
    PreflightSeverity severity;
    // The keys of its title and detail: "preflight.<stem>.title" and "preflight.<stem>.detail".
    const char* keyStem;
};

// Rows must stand in the order of the PreflightRule enumerators, because entry uses the enum value
// as the index: codeFence has the value 5 and is the sixth row. A rule inserted in the enum and
// here at different places would give its neighbours each other's data.
constexpr RuleEntry ruleTable[] = {
    {PreflightRule::empty, "empty", PreflightSeverity::error, "empty"},
    {PreflightRule::missingTitle, "missing-title", PreflightSeverity::warning, "missingTitle"},
    {PreflightRule::multipleTitle, "multiple-title", PreflightSeverity::warning, "multipleTitle"},
    {PreflightRule::longTitle, "long-title", PreflightSeverity::info, "longTitle"},
    {PreflightRule::noH2, "no-h2", PreflightSeverity::info, "noH2"},
    {PreflightRule::codeFence, "code-fence", PreflightSeverity::error, "codeFence"},
    {PreflightRule::localImages, "local-images", PreflightSeverity::warning, "localImages"},
    {PreflightRule::imageAlt, "image-alt", PreflightSeverity::info, "imageAlt"},
    {PreflightRule::taskList, "task-list", PreflightSeverity::warning, "taskList"},
    {PreflightRule::manyLinks, "many-links", PreflightSeverity::info, "manyLinks"},
};

const RuleEntry& entry(PreflightRule rule)
{
    // The index is not checked, so the rule must be a declared enumerator.
    return ruleTable[static_cast<int>(rule)];
}

} // namespace

QString preflightSeverityRawValue(PreflightSeverity severity)
{
    switch (severity) {
    case PreflightSeverity::error:
        return QStringLiteral("error");
    case PreflightSeverity::warning:
        return QStringLiteral("warning");
    case PreflightSeverity::info:
        break;
    }
    return QStringLiteral("info");
}

std::optional<PreflightSeverity> preflightSeverityFromRawValue(const QString& rawValue)
{
    // The comparison is exact, so "Error" gives none.
    for (PreflightSeverity severity : preflightSeverityAllCases) {
        if (preflightSeverityRawValue(severity) == rawValue)
            return severity;
    }
    return std::nullopt;
}

QString preflightRuleRawValue(PreflightRule rule)
{
    return QString::fromLatin1(entry(rule).rawValue);
}

std::optional<PreflightRule> preflightRuleFromRawValue(const QString& rawValue)
{
    for (const RuleEntry& candidate : ruleTable) {
        if (rawValue == QLatin1String(candidate.rawValue))
            return candidate.rule;
    }
    return std::nullopt;
}

PreflightSeverity preflightRuleSeverity(PreflightRule rule)
{
    return entry(rule).severity;
}

QString preflightRuleTitleKey(PreflightRule rule)
{
    // The stem differs from the raw id: missingTitle gives "preflight.missingTitle.title", while
    // its id is "missing-title".
    return QStringLiteral("preflight.") + QLatin1String(entry(rule).keyStem) + QStringLiteral(".title");
}

QString preflightRuleDetailKey(PreflightRule rule)
{
    return QStringLiteral("preflight.") + QLatin1String(entry(rule).keyStem) + QStringLiteral(".detail");
}

QString preflightRuleTitle(PreflightRule rule)
{
    return localizedString(preflightRuleTitleKey(rule));
}

size_t qHash(const PreflightIssue& issue, size_t seed) noexcept
{
    // Hashes the same four fields the defaulted equality compares, so equal issues get equal
    // hashes.
    return qHashMulti(seed, issue.id, static_cast<int>(issue.severity), issue.title, issue.detail);
}

} // namespace lumaroo
