#pragma once

#include "platform/localization/Localization.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace lumaroo {

// The page style the user chooses for exported and copied articles.
enum class ExportTemplate { clean, compact, print, spacious, newsletter };

// Every picker lists the templates in this order.
inline constexpr std::array<ExportTemplate, 5> exportTemplateAllCases{ExportTemplate::clean, ExportTemplate::compact,
                                                                      ExportTemplate::print, ExportTemplate::spacious,
                                                                      ExportTemplate::newsletter};

// The raw value is also the template's identity; it is what the workspace stores under
// "LumarooMarkdown2.ExportTemplate".
QString exportTemplateRawValue(ExportTemplate exportTemplate);
// Exact match only (letter case and blanks count); the workspace turns none into `clean`.
std::optional<ExportTemplate> exportTemplateFromRawValue(const QString& rawValue);
QString exportTemplateTitleKey(ExportTemplate exportTemplate);
QString exportTemplateSummaryKey(ExportTemplate exportTemplate);

// The measurements, colours and accent switches of one template. The accent colour itself is not part
// of it: each user supplies its own.
struct ExportTemplateAppearance {
    double bodyFontSize = 16;
    double lineHeight = 1.72;
    double paddingTop = 42;
    double paddingHorizontal = 46;
    double blockSpacing = 1.0;
    double maxWidth = 760;
    bool linksUseAccent = true;
    bool accentTitleRule = false;
    bool accentSectionHeadings = false;
    bool quoteBar = true;
    QString textHex = QStringLiteral("#202124");
    QString mutedHex = QStringLiteral("#69707a");

    bool operator==(const ExportTemplateAppearance&) const = default;
};

ExportTemplateAppearance exportTemplateAppearance(ExportTemplate exportTemplate);

// The application's lookup of a localisation key in the current language, the key itself when the
// table has no text; and the same text filled with printf-style arguments in that language's locale.
// The workspace owns both; the values here only name keys and arguments.
using LocalizedStringFunction = std::function<QString(const QString& key)>;
using LocalizedFormatFunction = std::function<QString(const QString& key, const QVariantList& arguments)>;

QString exportTemplateTitle(ExportTemplate exportTemplate,
                            const LocalizedStringFunction& lookup = lumaroo::localizedString);
QString exportTemplateSummary(ExportTemplate exportTemplate,
                              const LocalizedStringFunction& lookup = lumaroo::localizedString);

namespace ExportDimensionLimits {

// The measured size of the rendered page is not usable (not finite, or not greater than 0).
struct Invalid {
    double width = 0;
    double height = 0;
    bool operator==(const Invalid&) const = default;
};

// The measured size exceeds the largest image the export draws.
struct ExceedsLimit {
    double width = 0;
    double height = 0;
    double maximumWidth = 0;
    double maximumHeight = 0;
    bool operator==(const ExceedsLimit&) const = default;
};

using Violation = std::variant<Invalid, ExceedsLimit>;

} // namespace ExportDimensionLimits

// "error.exportMeasurementInvalid" without numbers, or "error.exportContentExceedsLimit" with width,
// height, maximum width and maximum height.
QString exportDimensionViolationMessage(const ExportDimensionLimits::Violation& violation,
                                        const LocalizedFormatFunction& localizedFormat);

// Thrown when an export cannot go on without its local images.
class ExportImagePackagingError final : public std::exception {
public:
    enum class Kind { unreadable, budgetExceeded };

    ExportImagePackagingError(Kind kind, QStringList sources);
    static ExportImagePackagingError unreadable(QStringList sources) { return {Kind::unreadable, std::move(sources)}; }
    static ExportImagePackagingError budgetExceeded(QStringList sources)
    {
        return {Kind::budgetExceeded, std::move(sources)};
    }

    Kind kind() const { return m_kind; }
    // The image references as written in the document, in document order.
    const QStringList& sources() const { return m_sources; }

    // "error.exportImagesUnreadable" or "error.exportImageBudgetExceeded" with the references joined
    // by ", " as the one argument.
    QString errorDescription(const LocalizedFormatFunction& localizedFormat) const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const ExportImagePackagingError& other) const
    {
        return m_kind == other.m_kind && m_sources == other.m_sources;
    }

private:
    Kind m_kind;
    QStringList m_sources;
    std::string m_what;
};

// Thrown by the export when the off-screen page's layout does not settle; shown under
// "error.exportLayoutDidNotStabilize".
class ExportLayoutStabilizationFailure final : public std::exception {
public:
    enum class Kind { didNotStabilize };

    Kind kind() const { return Kind::didNotStabilize; }
    const char* what() const noexcept override { return "The exported page's layout did not settle."; }
    bool operator==(const ExportLayoutStabilizationFailure&) const { return true; }
};

inline constexpr const char* exportLayoutDidNotStabilizeKey = "error.exportLayoutDidNotStabilize";

} // namespace lumaroo
