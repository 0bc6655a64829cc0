/*
 * Holds the publishing and typography choices and keeps them in step with their stored values. A
 * setter updates the member, then the store, and only then asks for any refresh and announces, so
 * a listener reads the new value. Loading fills the typography members directly, but sends the
 * platform and theme through their setters. What is in effect is worked out from the choice and
 * the preferences on every read, so it is never stored.
 */
#include "workspace/core/WorkspacePublishing.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/localization/Localization.h"
#include "workspace/core/AppLocalization.h"
#include "workspace/core/PublishingChoices.h"
#include "workspace/core/WorkspaceContext.h"
#include "workspace/core/WorkspaceUtilities.h"
#include "workspace/core/WritingPreferences.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lumaroo {

namespace {

// A stored typography number as its setting allows it: a value edited by hand or left by another version
// could otherwise lay the editor out a pixel high, or for ever. Anything not a finite number gives the default.
double storedTypography(const UserDefaults& defaults, const QString& key, double fallback, double minimum,
                        double maximum)
{
    const double value = defaultsDouble(defaults, key, fallback);
    // The finite check comes first because clamping NaN returns NaN. For the editor font size, a
    // stored 40 gives 26, while NaN or infinity gives the default 17.
    return std::isfinite(value) ? std::clamp(value, minimum, maximum) : fallback;
}

} // namespace

WorkspacePublishing::WorkspacePublishing(const WorkspaceContext& context, UserDefaults& defaults,
                                         WritingPreferences& preferences, Callbacks callbacks,
                                         Announcements announcements)
    : m_context(context), m_defaults(defaults), m_preferences(preferences), m_callbacks(std::move(callbacks)),
      m_announcements(std::move(announcements))
{
    // The members are assigned directly here rather than through the setters, so loading neither
    // writes defaults, asks for a refresh nor announces typography. A raw value that is not
    // recognised gives the default choice.
    m_selectedExportTemplate = exportTemplateFromRawValue(defaults.string(exportTemplateKey).value_or(QString()))
                                   .value_or(ExportTemplate::clean);
    m_editorFontChoice = editorFontChoiceFromRawValue(defaults.string(editorFontChoiceKey).value_or(QString()))
                             .value_or(EditorFontChoice::cjkSans);
    m_editorFontSize = storedTypography(defaults, editorFontSizeKey, 17, 12, 26);
    m_editorLineHeight = storedTypography(defaults, editorLineHeightKey, 1.72, 1.2, 2.2);
    m_editorParagraphSpacing = storedTypography(defaults, editorParagraphSpacingKey, 8, 0, 24);
    m_editorMaxWidth = storedTypography(defaults, editorMaxWidthKey, 760, 0, 1200);
    m_previewFontSize = storedTypography(defaults, previewFontSizeKey, 17, 12, 24);
    // Without a stored list the set stays empty, which leaves no check switched off.
    if (const std::optional<QStringList> rules = defaults.stringList(disabledPreflightRulesKey))
        m_disabledPreflightRuleIDs = QSet<QString>(rules->begin(), rules->end());
    // Runs the setters, so both publishing announcements are made from inside the constructor and
    // their callback must already work by then.
    applyInitialPublishingChoice();
}

void WorkspacePublishing::applyInitialPublishingChoice()
{
    const std::optional<QString> platform = m_preferences.selectedPublishingPlatformRawValue();
    // The setter writes back what it is given, so an unrecognised stored platform is replaced in
    // the preferences by the standard one. The theme below is treated the same way with its own
    // default.
    setSelectedPlatform(platform ? previewPlatformFromRawValue(*platform).value_or(PreviewPlatform::standard)
                                 : PreviewPlatform::standard);
    const std::optional<QString> theme = m_preferences.selectedPublishingThemeRawValue();
    setSelectedTheme(theme ? publishingThemeFromRawValue(*theme).value_or(PublishingTheme::qingyu)
                           : PublishingTheme::qingyu);
}

void WorkspacePublishing::setSelectedPlatform(PreviewPlatform platform)
{
    m_selectedPlatform = platform;
    m_preferences.setSelectedPublishingPlatform(previewPlatformRawValue(platform));
    m_announcements.publishingChanged();
}

void WorkspacePublishing::setSelectedTheme(PublishingTheme theme)
{
    m_selectedTheme = theme;
    m_preferences.setSelectedPublishingTheme(publishingThemeRawValue(theme));
    m_announcements.publishingChanged();
}

void WorkspacePublishing::setSelectedExportTemplate(ExportTemplate exportTemplate)
{
    m_selectedExportTemplate = exportTemplate;
    m_defaults.set(exportTemplateKey, exportTemplateRawValue(exportTemplate));
    // The template is the one choice here that schedules its refresh for later; the font and size
    // setters ask for none.
    m_callbacks.scheduleDerivedStateRefresh();
    m_announcements.typographyChanged();
}

void WorkspacePublishing::setEditorFontChoice(EditorFontChoice choice)
{
    m_editorFontChoice = choice;
    m_defaults.set(editorFontChoiceKey, editorFontChoiceRawValue(choice));
    m_announcements.typographyChanged();
}

// Limits only what is stored; the calling setter has already kept the value as given. After
// setEditorFontSize(40) the getter returns 40 and the store holds 26, which is what the next start
// reads.
void WorkspacePublishing::writeClampedDouble(const QString& key, double value, double minimum, double maximum)
{
    m_defaults.set(key, std::clamp(value, minimum, maximum));
    m_announcements.typographyChanged();
}

void WorkspacePublishing::setEditorFontSize(double size)
{
    // Assigned before the write because writeClampedDouble announces at its end, and a listener
    // may read the size at once. The other size setters keep the same order.
    m_editorFontSize = size;
    writeClampedDouble(editorFontSizeKey, size, 12, 26);
}

void WorkspacePublishing::setEditorLineHeight(double height)
{
    m_editorLineHeight = height;
    writeClampedDouble(editorLineHeightKey, height, 1.2, 2.2);
}

void WorkspacePublishing::setEditorParagraphSpacing(double spacing)
{
    m_editorParagraphSpacing = spacing;
    writeClampedDouble(editorParagraphSpacingKey, spacing, 0, 24);
}

void WorkspacePublishing::setEditorMaxWidth(double width)
{
    m_editorMaxWidth = width;
    writeClampedDouble(editorMaxWidthKey, width, 0, 1200);
}

void WorkspacePublishing::setPreviewFontSize(double size)
{
    m_previewFontSize = size;
    writeClampedDouble(previewFontSizeKey, size, 12, 24);
}

void WorkspacePublishing::setDisabledPreflightRuleIDs(QSet<QString> ids)
{
    m_disabledPreflightRuleIDs = std::move(ids);
    // Built from the member, since ids has been moved from. A QSet has no fixed order, so the
    // stored list may come out in a different order for the same rules.
    m_defaults.set(disabledPreflightRulesKey,
                   UserDefaultsValue::stringList(
                       QStringList(m_disabledPreflightRuleIDs.begin(), m_disabledPreflightRuleIDs.end())));
    m_callbacks.refreshDerivedStateNow();
    m_announcements.typographyChanged();
}

bool WorkspacePublishing::isPreviewPlatformVisible(PreviewPlatform platform) const
{
    return visiblePreviewPlatforms(m_preferences.showsChinesePlatforms()).contains(platform);
}

PreviewPlatform WorkspacePublishing::effectivePublishingPlatform() const
{
    if (!m_preferences.publishingEnabled())
        return PreviewPlatform::standard;
    // The selection itself is left alone, so it takes effect again once the tools are on and the
    // platform is visible.
    return isPreviewPlatformVisible(m_selectedPlatform) ? m_selectedPlatform : PreviewPlatform::standard;
}

PublishingTheme WorkspacePublishing::effectivePublishingTheme() const
{
    // Asks for the effective platform, not the selected one. With WeChat selected but the tools
    // off, the platform is standard and the theme is therefore qingyu, whatever theme was chosen.
    return effectivePublishingPlatform() == PreviewPlatform::wechat ? m_selectedTheme : PublishingTheme::qingyu;
}

bool WorkspacePublishing::showsChinesePlatforms() const
{
    return m_preferences.showsChinesePlatforms();
}

bool WorkspacePublishing::ensurePublishingEnabled()
{
    if (m_preferences.publishingEnabled()) {
        return true;
    }
    m_context.setStatusMessage(localizedString(QStringLiteral("publishing.enableInSettings")));
    return false;
}

void WorkspacePublishing::setPublishingToolsEnabled(bool enabled)
{
    m_preferences.setPublishingEnabled(enabled);
    // Using the switch in either direction also dismisses the migration notice.
    m_preferences.dismissPublishingMigrationNotice();
    m_context.setStatusMessage(
        localizedString(enabled ? QStringLiteral("publishing.enabled") : QStringLiteral("publishing.disabled")));
}

void WorkspacePublishing::togglePublishingTools()
{
    // With the tools already off, this reports how to enable them and stops, so the notice is not
    // dismissed and nothing is switched.
    if (!ensurePublishingEnabled())
        return;
    m_preferences.setPublishingEnabled(false);
    m_preferences.dismissPublishingMigrationNotice();
    m_context.setStatusMessage(localizedString(QStringLiteral("publishing.disabled")));
}

void WorkspacePublishing::applyTypographyPreset(TypographyPreset preset)
{
    // Going through the setters stores each value within its range and calls typographyChanged six
    // times, once per setter. The status message comes last, when the whole preset is in place.
    const TypographyValues values = typographyPresetValues(preset);
    setEditorFontChoice(values.fontChoice);
    setEditorFontSize(values.editorFontSize);
    setEditorLineHeight(values.editorLineHeight);
    setEditorParagraphSpacing(values.editorParagraphSpacing);
    setEditorMaxWidth(values.editorMaxWidth);
    setPreviewFontSize(values.previewFontSize);
    m_context.setStatusMessage(m_context.localization().localizedFormat(
        QStringLiteral("status.typographyPresetApplied"), {typographyPresetTitle(preset)}));
}

void WorkspacePublishing::setPreflightRuleEnabled(const QString& ruleID, bool enabled)
{
    // Works on a copy and hands it to the setter, which stores, refreshes and announces. The set
    // names the checks that are off, so enabling removes an id; repeating a choice leaves the set
    // equal but still runs all of those steps.
    QSet<QString> ids = m_disabledPreflightRuleIDs;
    if (enabled) {
        ids.remove(ruleID);
    } else {
        ids.insert(ruleID);
    }
    setDisabledPreflightRuleIDs(std::move(ids));
    m_context.setStatusMessage(localizedString(QStringLiteral("status.preflightRulesUpdated")));
}

} // namespace lumaroo
