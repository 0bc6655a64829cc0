#pragma once

#include <QStringView>

namespace lumaroo {

// Whether any scalar of the text is a control (Cc) or format (Cf) character: such a destination could hide
// what it names (a zero-width space, a bidirectional override) and is never resolved.
bool stringContainsControlCharacter(QStringView text);

} // namespace lumaroo
