#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lumaroo {

// The font family of the editors, stored by raw value (the case name) under
// "LumarooMarkdown2.EditorFontChoice".
enum class EditorFontChoice { cjkSans, system, serif, songti, monospaced };

inline constexpr std::array<EditorFontChoice, 5> editorFontChoiceAllCases{
    EditorFontChoice::cjkSans, EditorFontChoice::system, EditorFontChoice::serif, EditorFontChoice::songti,
    EditorFontChoice::monospaced};

QString editorFontChoiceRawValue(EditorFontChoice choice);
// Exact match only.
std::optional<EditorFontChoice> editorFontChoiceFromRawValue(const QString& rawValue);
// The font's name in the interface language: the text of "editorFont." followed by the raw value.
QString editorFontChoiceTitle(EditorFontChoice choice);

} // namespace lumaroo
