#pragma once

#include <QString>

namespace lumaroo {

// The text with every CR LF and every lone CR turned into LF, in one pass: repeated in-place
// replacement takes time quadratic in the number of matches on a whole document.
QString normalizedLineBreaks(const QString& text);

} // namespace lumaroo
