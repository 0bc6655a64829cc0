#pragma once

#include <QString>

namespace lumaroo {

// The alternative text the insert-image dialog starts with, from the selected text (empty when nothing is
// selected): the alternative text of an image reference when the selection is exactly one, else the
// selection on one line. Longer selections are never parsed, only flattened.
QString imageDialogAltTextFromSelection(const QString& selectedText);

} // namespace lumaroo
