#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lumaroo {

enum class PreflightSeverity { error, warning, info };

inline constexpr std::array<PreflightSeverity, 3> preflightSeverityAllCases{
    PreflightSeverity::error, PreflightSeverity::warning, PreflightSeverity::info};

QString preflightSeverityRawValue(PreflightSeverity severity);
std::optional<PreflightSeverity> preflightSeverityFromRawValue(const QString& rawValue);

// The checks a user can switch off; a rule's raw id is the id of the findings it produces.
enum class PreflightRule {
    empty,
    missingTitle,
    multipleTitle,
    longTitle,
    noH2,
    codeFence,
    localImages,
    imageAlt,
    taskList,
    manyLinks,
};

inline constexpr std::array<PreflightRule, 10> preflightRuleAllCases{
    PreflightRule::empty,    PreflightRule::missingTitle, PreflightRule::multipleTitle, PreflightRule::longTitle,
    PreflightRule::noH2,     PreflightRule::codeFence,    PreflightRule::localImages,   PreflightRule::imageAlt,
    PreflightRule::taskList, PreflightRule::manyLinks};

QString preflightRuleRawValue(PreflightRule rule);
std::optional<PreflightRule> preflightRuleFromRawValue(const QString& rawValue);
PreflightSeverity preflightRuleSeverity(PreflightRule rule);
// The localisation keys of the rule's title and detail.
QString preflightRuleTitleKey(PreflightRule rule);
QString preflightRuleDetailKey(PreflightRule rule);
// The localised title of the rule, as the switches of the preflight panel show it.
QString preflightRuleTitle(PreflightRule rule);

// One finding of the article checks: the rule's raw id ("ok" for the all-clear entry), and texts
// already localised when the finding was made.
struct PreflightIssue {
    QString id;
    PreflightSeverity severity = PreflightSeverity::info;
    QString title;
    QString detail;

    bool operator==(const PreflightIssue&) const = default;
};

size_t qHash(const PreflightIssue& issue, size_t seed = 0) noexcept;

} // namespace lumaroo
