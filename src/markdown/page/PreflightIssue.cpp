#include "markdown/page/PreflightIssue.h"

#include "platform/localization/Localization.h"

#include <QHash>

namespace lumaroo {

namespace {

struct RuleEntry {
    PreflightRule rule;
    const char* rawValue;
    PreflightSeverity severity;
    const char* titleKey;
};

constexpr RuleEntry ruleTable[] = {
    {PreflightRule::empty, "empty", PreflightSeverity::error, "preflight.empty.title"},
    {PreflightRule::missingTitle, "missing-title", PreflightSeverity::warning, "preflight.missingTitle.title"},
    {PreflightRule::multipleTitle, "multiple-title", PreflightSeverity::warning, "preflight.multipleTitle.title"},
    {PreflightRule::longTitle, "long-title", PreflightSeverity::info, "preflight.longTitle.title"},
    {PreflightRule::noH2, "no-h2", PreflightSeverity::info, "preflight.noH2.title"},
    {PreflightRule::codeFence, "code-fence", PreflightSeverity::error, "preflight.codeFence.title"},
    {PreflightRule::localImages, "local-images", PreflightSeverity::warning, "preflight.localImages.title"},
    {PreflightRule::imageAlt, "image-alt", PreflightSeverity::info, "preflight.imageAlt.title"},
    {PreflightRule::taskList, "task-list", PreflightSeverity::warning, "preflight.taskList.title"},
    {PreflightRule::manyLinks, "many-links", PreflightSeverity::info, "preflight.manyLinks.title"},
};

const RuleEntry& entry(PreflightRule rule)
{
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

QString preflightRuleTitle(PreflightRule rule)
{
    return localizedString(QString::fromLatin1(entry(rule).titleKey));
}

size_t qHash(const PreflightIssue& issue, size_t seed) noexcept
{
    return qHashMulti(seed, issue.id, static_cast<int>(issue.severity), issue.title, issue.detail);
}

} // namespace lumaroo
