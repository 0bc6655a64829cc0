/*
 * Checks the export templates and the error texts of an export. Each template has a raw value,
 * from which its title and summary keys follow, and a row of appearance values. Size violations
 * and image packaging errors carry their data and become messages through a lookup passed in by
 * the caller. The last test uses the application's global string table instead, and so has to
 * empty it again.
 */
#include "markdown/page/ExportTemplate.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumaroo;

namespace {

// Stands in for the workspace's lookup: shows the key and every argument, so the test sees both.
QString echoFormat(const QString& key, const QVariantList& arguments)
{
    // The key comes first and a bar precedes each argument, so a message without arguments shows
    // no bar and an empty argument shows a trailing one.
    QStringList parts{key};
    for (const QVariant& argument : arguments) {
        parts << argument.toString();
    }
    return parts.join(QLatin1Char('|'));
}

} // namespace

TEST(ExportTemplate, CasesComeInPickerOrderWithTheirRawValuesAndKeys)
{
    const QStringList rawValues{"clean", "compact", "print", "spacious", "newsletter"};
    // A different number of templates ends the test here, before the loop can index past the five
    // names.
    ASSERT_EQ(exportTemplateAllCases.size(), 5u);
    for (size_t index = 0; index < exportTemplateAllCases.size(); ++index) {
        const ExportTemplate exportTemplate = exportTemplateAllCases[index];
        EXPECT_EQ(exportTemplateRawValue(exportTemplate), rawValues[index]);
        EXPECT_EQ(exportTemplateFromRawValue(rawValues[index]), exportTemplate);
        EXPECT_EQ(exportTemplateTitleKey(exportTemplate), "exportTemplate." + rawValues[index]);
        EXPECT_EQ(exportTemplateSummaryKey(exportTemplate), "exportTemplate." + rawValues[index] + ".summary");
    }
}

TEST(ExportTemplate, RawValuesMatchExactlyOrNotAtAll)
{
    // Neither case nor outer spaces are forgiven, and a null string is refused as well.
    for (const QString& rawValue :
         {QString("Clean"), QString(" clean"), QString("clean "), QString(), QString("PRINT")}) {
        EXPECT_EQ(exportTemplateFromRawValue(rawValue), std::nullopt) << rawValue.toStdString();
    }
}

TEST(ExportTemplate, AppearanceTableHoldsEveryTemplatesValues)
{
    struct Case {
        ExportTemplate exportTemplate;
        ExportTemplateAppearance appearance;
    };
    // The values are given by position, so reordering the fields of ExportTemplateAppearance
    // changes what these rows mean. Compact, for instance, differs from clean in the first, third,
    // fourth and fifth values only.
    const Case cases[] = {
        {ExportTemplate::clean, {16, 1.72, 42, 46, 1.0, 760, true, false, false, true, "#202124", "#69707a"}},
        {ExportTemplate::compact, {15, 1.72, 30, 38, 0.72, 760, true, false, false, true, "#202124", "#69707a"}},
        {ExportTemplate::print, {16, 1.72, 48, 52, 1.0, 720, false, false, false, true, "#1f2328", "#5d6673"}},
        {ExportTemplate::spacious, {17, 1.9, 56, 58, 1.18, 700, true, false, false, true, "#202124", "#69707a"}},
        {ExportTemplate::newsletter, {16.2, 1.82, 44, 42, 1.0, 660, true, true, true, false, "#202124", "#69707a"}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(exportTemplateAppearance(testCase.exportTemplate), testCase.appearance)
            << exportTemplateRawValue(testCase.exportTemplate).toStdString();
    }
    // The newsletter size is 16.2; this fails if the fraction is lost on the way.
    EXPECT_NE(exportTemplateAppearance(ExportTemplate::newsletter).bodyFontSize, 16.0);
}

TEST(ExportTemplate, TitlesAndSummariesAreLookedUpByKey)
{
    const LocalizedStringFunction bracket = [](const QString& key) { return "<" + key + ">"; };
    EXPECT_EQ(exportTemplateTitle(ExportTemplate::spacious, bracket), "<exportTemplate.spacious>");
    EXPECT_EQ(exportTemplateSummary(ExportTemplate::print, bracket), "<exportTemplate.print.summary>");
}

TEST(ExportTemplate, DimensionViolationsCompareByCaseAndValues)
{
    using namespace ExportDimensionLimits;
    // Two violations of the same case are unequal when a single value differs.
    EXPECT_NE(Violation(Invalid{1, 2}), Violation(Invalid{3, 2}));
    EXPECT_EQ(Violation(ExceedsLimit{5000, 60000, 4096, 48000}), Violation(ExceedsLimit{5000, 60000, 4096, 48000}));
    // All numbers are zero here, so the case alone makes them unequal.
    EXPECT_NE(Violation(Invalid{0, 0}), Violation(ExceedsLimit{0, 0, 0, 0}));
}

TEST(ExportTemplate, DimensionMessagesNameTheirKeyAndNumbers)
{
    using namespace ExportDimensionLimits;
    // The invalid measurements are not passed on, so the message is the bare key and NAN never
    // reaches the text.
    EXPECT_EQ(exportDimensionViolationMessage(Invalid{NAN, 12}, echoFormat), "error.exportMeasurementInvalid");
    // All four numbers are passed in field order, and the fraction in 5000.5 is kept.
    EXPECT_EQ(exportDimensionViolationMessage(ExceedsLimit{5000.5, 60000, 4096, 48000}, echoFormat),
              "error.exportContentExceedsLimit|5000.5|60000|4096|48000");
}

TEST(ExportTemplate, PackagingErrorsJoinTheirSourcesIntoOneArgument)
{
    // The sources are joined with a comma and a space into one argument, so the lookup gets a
    // single value however many images failed.
    const auto unreadable = ExportImagePackagingError::unreadable({"a.png", "images/b c.png"});
    EXPECT_EQ(unreadable.errorDescription(echoFormat), "error.exportImagesUnreadable|a.png, images/b c.png");
    // An empty list still passes one argument, an empty string, hence the trailing bar.
    EXPECT_EQ(ExportImagePackagingError::budgetExceeded({}).errorDescription(echoFormat),
              "error.exportImageBudgetExceeded|");
    EXPECT_EQ(unreadable, ExportImagePackagingError::unreadable({"a.png", "images/b c.png"}));
    // The sources are the same, so the kind of error must take part in the comparison.
    EXPECT_FALSE(unreadable == ExportImagePackagingError::budgetExceeded({"a.png", "images/b c.png"}));
    // what() has a text of its own, without any lookup.
    EXPECT_STRNE(unreadable.what(), "");
}

TEST(ExportTemplate, TitlesUseTheApplicationsStringTableByDefault)
{
    // The table is shared by the whole process, so titles read without a lookup argument see it
    // from here on.
    installLocalizedStringTable({{"exportTemplate.compact", "Compact"}});
    EXPECT_EQ(exportTemplateTitle(ExportTemplate::compact), "Compact");
    EXPECT_EQ(exportTemplateSummary(ExportTemplate::compact), "exportTemplate.compact.summary"); // missing: the key
    // Installing an empty table keeps this translation from reaching later tests. The checks above
    // use EXPECT, which continues after a failure, so this line is still reached.
    installLocalizedStringTable({});
}
