/*
 * Keeps the export templates in one table and answers questions about raw value, appearance and
 * localisation keys from it. Both lookup directions read the same rows, so a template is added or
 * changed in a single place. The second half turns export failures into text: a dimension
 * violation or a list of image references becomes a localisation key with arguments, and the
 * caller's function does the formatting. The packaging error also carries a plain English text for
 * what().
 */
#include "markdown/page/ExportTemplate.h"

namespace lumaroo {

namespace {

// One template's row. The appearance is filled by position, so the values must follow the field
// order of ExportTemplateAppearance; swapping two numbers or two switches still compiles.
struct TemplateRow {
    ExportTemplate exportTemplate;
    const char* rawValue;
    ExportTemplateAppearance appearance;
};

// clang-format off
const std::array<TemplateRow, 5>& templateTable()
{
    // Built on the first call and kept until the program ends, so references into it stay valid.
    // In the compact row, 30 and 38 are the top and horizontal padding and 0.72 is the block
    // spacing.
    static const std::array<TemplateRow, 5> table{{
        {ExportTemplate::clean, "clean",
         {16, 1.72, 42, 46, 1.0, 760, true, false, false, true, QStringLiteral("#202124"), QStringLiteral("#69707a")}},
        {ExportTemplate::compact, "compact",
         {15, 1.72, 30, 38, 0.72, 760, true, false, false, true, QStringLiteral("#202124"), QStringLiteral("#69707a")}},
        {ExportTemplate::print, "print",
         {16, 1.72, 48, 52, 1.0, 720, false, false, false, true, QStringLiteral("#1f2328"), QStringLiteral("#5d6673")}},
        {ExportTemplate::spacious, "spacious",
         {17, 1.9, 56, 58, 1.18, 700, true, false, false, true, QStringLiteral("#202124"), QStringLiteral("#69707a")}},
        {ExportTemplate::newsletter, "newsletter",
         {16.2, 1.82, 44, 42, 1.0, 660, true, true, true, false, QStringLiteral("#202124"), QStringLiteral("#69707a")}},
    }};
    return table;
}
// clang-format on

const TemplateRow& row(ExportTemplate exportTemplate)
{
    for (const TemplateRow& candidate : templateTable()) {
        if (candidate.exportTemplate == exportTemplate) {
            return candidate;
        }
    }
    // A value without a row falls back to the first one, clean, so the order of the table matters
    // here.
    return templateTable().front();
}

std::string describeForLog(ExportImagePackagingError::Kind kind, const QStringList& sources)
{
    const QString lead = kind == ExportImagePackagingError::Kind::unreadable
                             ? QStringLiteral("Local images could not be read: ")
                             : QStringLiteral("Local images exceed the embedding budget: ");
    return (lead + sources.join(QStringLiteral(", "))).toStdString();
}

} // namespace

QString exportTemplateRawValue(ExportTemplate exportTemplate)
{
    return QString::fromLatin1(row(exportTemplate).rawValue);
}

std::optional<ExportTemplate> exportTemplateFromRawValue(const QString& rawValue)
{
    for (const TemplateRow& candidate : templateTable()) {
        if (rawValue == QLatin1String(candidate.rawValue)) {
            return candidate.exportTemplate;
        }
    }
    return std::nullopt;
}

QString exportTemplateTitleKey(ExportTemplate exportTemplate)
{
    return QStringLiteral("exportTemplate.") + exportTemplateRawValue(exportTemplate);
}

QString exportTemplateSummaryKey(ExportTemplate exportTemplate)
{
    // Builds on the title key: print gives "exportTemplate.print" and then
    // "exportTemplate.print.summary".
    return exportTemplateTitleKey(exportTemplate) + QStringLiteral(".summary");
}

ExportTemplateAppearance exportTemplateAppearance(ExportTemplate exportTemplate)
{
    return row(exportTemplate).appearance;
}

QString exportTemplateTitle(ExportTemplate exportTemplate, const LocalizedStringFunction& lookup)
{
    return lookup(exportTemplateTitleKey(exportTemplate));
}

QString exportTemplateSummary(ExportTemplate exportTemplate, const LocalizedStringFunction& lookup)
{
    return lookup(exportTemplateSummaryKey(exportTemplate));
}

QString exportDimensionViolationMessage(const ExportDimensionLimits::Violation& violation,
                                        const LocalizedFormatFunction& localizedFormat)
{
    // The measured numbers are left out of this message; once this case is ruled out, the variant
    // can only hold ExceedsLimit, so the std::get below cannot throw for a wrong alternative.
    if (std::holds_alternative<ExportDimensionLimits::Invalid>(violation)) {
        return localizedFormat(QStringLiteral("error.exportMeasurementInvalid"), {});
    }
    const auto& exceeds = std::get<ExportDimensionLimits::ExceedsLimit>(violation);
    // The order of the arguments is part of the contract with the localised text, which fills its
    // placeholders by position.
    return localizedFormat(QStringLiteral("error.exportContentExceedsLimit"),
                           {exceeds.width, exceeds.height, exceeds.maximumWidth, exceeds.maximumHeight});
}

// The log text is built from the members and not from the parameter, which has been moved from by
// then. This relies on m_what being declared after m_kind and m_sources. Storing the text lets
// what() return a pointer without allocating.
ExportImagePackagingError::ExportImagePackagingError(Kind kind, QStringList sources)
    : m_kind(kind), m_sources(std::move(sources)), m_what(describeForLog(m_kind, m_sources))
{
}

QString ExportImagePackagingError::errorDescription(const LocalizedFormatFunction& localizedFormat) const
{
    const QString key = m_kind == Kind::unreadable ? QStringLiteral("error.exportImagesUnreadable")
                                                   : QStringLiteral("error.exportImageBudgetExceeded");
    return localizedFormat(key, {m_sources.join(QStringLiteral(", "))});
}

} // namespace lumaroo
