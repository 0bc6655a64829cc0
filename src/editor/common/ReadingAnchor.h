#pragma once

#include <QtGlobal>

#include <optional>

namespace lumaroo {

class MarkdownPlatformTextView;

// The first character of the line at the top of the visible text; 0 for an empty text.
std::optional<qint64> readingAnchorCharacterIndex(const MarkdownPlatformTextView& view);

// Scrolls so that the line holding the character starts at the top of the visible text (as far as the scroll
// range allows); an empty text scrolls to the top.
void scrollTextViewToCharacter(qint64 index, MarkdownPlatformTextView& view);

} // namespace lumaroo
