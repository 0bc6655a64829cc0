#pragma once

#include <QString>

namespace lumaroo {

// The number of characters a writer sees in the text: extended grapheme clusters, so that a composed emoji
// or a letter with its combining marks counts once.
qsizetype aiRequestCharacterCount(const QString& text);

} // namespace lumaroo
