#pragma once

#include <QFont>

namespace lumaroo {

// The text styles the sheets set their texts in, from the largest down, each derived from the body
// font the sheet inherits so that they follow the desktop's font choice.
enum class SheetTextStyle { title2, title3, headline, body, callout, caption, caption2 };

// The style's font over the body font; `monospaced` keeps the size and takes the fixed-pitch family.
QFont sheetFont(SheetTextStyle style, const QFont& body, QFont::Weight weight = QFont::Normal, bool monospaced = false);

} // namespace lumaroo
