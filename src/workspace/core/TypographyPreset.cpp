/*
 * Keeps the typography presets in one table and answers lookups by scanning it, from preset to raw
 * value or values and from raw value back to preset. Titles are built on the raw value, so
 * changing one also changes its localization key.
 */
#include "workspace/core/TypographyPreset.h"

#include "platform/localization/Localization.h"

namespace lumaroo {

namespace {

struct PresetRow {
    TypographyPreset preset;
    const char* rawValue;
    TypographyValues values;
};

// The values are positional and must follow the field order of TypographyValues.
const PresetRow presetRows[] = {
    {TypographyPreset::writing, "writing", {EditorFontChoice::cjkSans, 17, 1.72, 8, 760, 17}},
    {TypographyPreset::proofreading, "proofreading", {EditorFontChoice::monospaced, 16, 1.58, 6, 980, 16}},
    {TypographyPreset::longform, "longform", {EditorFontChoice::cjkSans, 18, 1.86, 12, 700, 18}},
    {TypographyPreset::wechat, "wechat", {EditorFontChoice::cjkSans, 16, 1.78, 10, 680, 16}},
};

} // namespace

QString typographyPresetRawValue(TypographyPreset preset)
{
    for (const PresetRow& row : presetRows) {
        if (row.preset == preset)
            return QString::fromLatin1(row.rawValue);
    }
    return QString();
}

std::optional<TypographyPreset> typographyPresetFromRawValue(const QString& rawValue)
{
    for (const PresetRow& row : presetRows) {
        // The match is exact, case included; "Writing" yields nullopt.
        if (rawValue == QLatin1String(row.rawValue))
            return row.preset;
    }
    return std::nullopt;
}

TypographyValues typographyPresetValues(TypographyPreset preset)
{
    for (const PresetRow& row : presetRows) {
        if (row.preset == preset)
            return row.values;
    }
    // A preset without a row gets the member defaults, which equal the writing row.
    return {};
}

QString typographyPresetTitleKey(TypographyPreset preset)
{
    return QStringLiteral("typographyPreset.") + typographyPresetRawValue(preset);
}

QString typographyPresetTitle(TypographyPreset preset)
{
    return localizedString(typographyPresetTitleKey(preset));
}

} // namespace lumaroo
