#pragma once

#include "editor/visual/VisualAttributedString.h"

#include <QStringList>

class QTextDocument;

namespace lumaroo {

// Where a visual view's document differs from a fresh build of its display: one line per differing block format and
// per differing stretch of character formats; empty when they agree. Both visual editors' tests check their views
// against it after every change.
QStringList displayMismatches(const QTextDocument& document, const VisualAttributedString& display);

} // namespace lumaroo
