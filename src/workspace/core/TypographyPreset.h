#pragma once

#include "workspace/core/EditorFontChoice.h"

#include <QString>

#include <array>
#include <optional>

namespace lumaroo {

// A named set of typography values for the editors and the preview.
enum class TypographyPreset { writing, proofreading, longform, wechat };

inline constexpr std::array<TypographyPreset, 4> typographyPresetAllCases{
    TypographyPreset::writing, TypographyPreset::proofreading, TypographyPreset::longform, TypographyPreset::wechat};

struct TypographyValues {
    EditorFontChoice fontChoice = EditorFontChoice::cjkSans;
    double editorFontSize = 17;
    double editorLineHeight = 1.72;
    double editorParagraphSpacing = 8;
    double editorMaxWidth = 760;
    double previewFontSize = 17;

    bool operator==(const TypographyValues&) const = default;
};

QString typographyPresetRawValue(TypographyPreset preset);
std::optional<TypographyPreset> typographyPresetFromRawValue(const QString& rawValue);
TypographyValues typographyPresetValues(TypographyPreset preset);
// "typographyPreset." followed by the raw value.
QString typographyPresetTitleKey(TypographyPreset preset);
// The preset's name in the interface language.
QString typographyPresetTitle(TypographyPreset preset);

} // namespace lumaroo
